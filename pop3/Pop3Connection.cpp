/*
 * Sends POP3 commands and matches replies to them. Commands are queued with a rising id, and
 * pump() writes them in batches while no more than m_maxInFlight are unanswered. m_reader parses
 * the replies in arrival order, and each reply is paired with the oldest id in m_sent and kept in
 * m_replies until wait() takes it or discard() drops it. m_waitingBytes tracks the size of the
 * replies kept. Every wait runs in MailSocket's nested event loop.
 */
#include "pop3/Pop3Connection.h"

namespace {
qsizetype replySize(const Pop3Reply &reply)
{
    // The status plus each line and its CRLF: a 3-byte status with two 10-byte lines gives 27.
    qsizetype bytes = reply.status.size();
    for (const QByteArray &line : reply.lines)
        bytes += line.size() + 2;
    return bytes;
}
} // namespace

Pop3Connection::Pop3Connection()
{
    m_socket.setReceiver([this](const QByteArray &data) { receive(data); });
}

bool Pop3Connection::hasUnreadBytes() const
{
    return m_socket.hasUnreadBytes() || m_reader.hasBufferedBytes() || !m_replies.empty();
}

bool Pop3Connection::open(const QString &host, quint16 port, bool tls, QString *error)
{
    // State is reset per connection, but m_nextId is not, so an id from an earlier connection
    // never matches a new reply.
    m_refusedGreeting.clear();
    m_reader = Pop3ReplyReader();
    m_queued.clear();
    m_sent.clear();
    m_replies.clear();
    m_discarded.clear();
    m_waitingBytes = 0;
    m_timedOutWithOthersPending = false;
    if (!m_socket.connectTo(host, port, tls, error))
        return false;

    // The greeting is the reply to "connecting".
    const CommandId greeting = m_nextId++;
    m_reader.expect(false, 0);
    m_sent.push_back(greeting);
    const std::optional<Pop3Reply> reply = wait(greeting);
    if (!reply) {
        *error = lastError();
        return false;
    }
    if (!reply->ok) {
        m_refusedGreeting = reply->status;
        *error = QStringLiteral("The server did not accept the connection.");
        abort(*error, Pop3Failure::Refused);
        return false;
    }
    return true;
}

bool Pop3Connection::startTls(const QString &host, QString *error)
{
    // Replies parsed but not yet taken count as unread bytes too.
    return m_socket.startTls(host, m_reader.hasBufferedBytes() || !m_replies.empty(), error);
}

void Pop3Connection::setMaxInFlight(int commands)
{
    // Raising the limit writes at once whatever the old limit held back.
    m_maxInFlight = qMax(1, commands);
    pump();
}

void Pop3Connection::discard(CommandId id)
{
    const auto it = m_replies.find(id);
    if (it == m_replies.end()) {
        // The reply has not arrived yet: receive() drops it when it does.
        m_discarded.insert(id);
        return;
    }
    m_waitingBytes -= replySize(it->second);
    m_replies.erase(it);
}

bool Pop3Connection::waitForAllReplies()
{
    // Done once nothing is queued and every command written has its answer.
    return waitFor([this] { return m_queued.empty() && m_sent.empty(); });
}

Pop3Connection::CommandId Pop3Connection::send(const QByteArray &command, bool multiLine, qsizetype keepBytes)
{
    return queue({0, command, multiLine, keepBytes});
}

Pop3Connection::CommandId Pop3Connection::sendSaslStep(const QByteArray &line)
{
    return queue({0, line, false, 0, true});
}

Pop3Connection::CommandId Pop3Connection::queue(Pending command)
{
    // Written at the next wait (or answer), together with whatever else was
    // queued by then.
    const CommandId id = command.id = m_nextId++;
    m_queued.push_back(std::move(command));
    return id;
}

void Pop3Connection::pump()
{
    if (!m_socket.usable())
        return;
    // One write for all that may go: over TLS each write is a record of its
    // own, and thousands of TOP commands in as many records and packets would
    // cost the server and the wire more than their answers.
    QByteArray batch;
    while (!m_queued.empty() && qsizetype(m_sent.size()) < m_maxInFlight) {
        Pending next = std::move(m_queued.front());
        m_queued.pop_front();
        // Expectations are queued in write order because POP3 answers in order.
        m_reader.expect(next.multiLine, next.keepBytes, next.saslStep);
        m_sent.push_back(next.id);
        batch += next.command + "\r\n";
    }
    if (!batch.isEmpty())
        m_socket.write(batch);
}

void Pop3Connection::receive(const QByteArray &data)
{
    m_reader.feed(data);
    while (m_reader.hasReply()) {
        // Pairs replies with the oldest unanswered command.
        const CommandId id = m_sent.front();
        m_sent.pop_front();
        Pop3Reply reply = m_reader.takeReply();
        if (m_discarded.erase(id) == 0) {
            m_waitingBytes += replySize(reply);
            m_replies.emplace(id, std::move(reply));
        }
    }
    if (m_reader.outOfStep()) {
        abort(QStringLiteral("The server sent a reply that does not follow the POP3 protocol; the connection was closed."),
              Pop3Failure::OutOfStep);
        return;
    }
    // Each reply frees room for another queued command.
    pump();
}

bool Pop3Connection::waitFor(const std::function<bool()> &done)
{
    pump();
    if (m_socket.waitFor(done))
        return true;
    if (m_socket.lastWaitTimedOut())
        m_timedOutWithOthersPending = m_maxInFlight > 1;
    return false;
}

std::optional<Pop3Reply> Pop3Connection::wait(CommandId id)
{
    if (!waitFor([&] { return m_replies.count(id) > 0; }))
        return std::nullopt;
    // extract() removes the entry so the reply can be moved out.
    auto node = m_replies.extract(id);
    m_waitingBytes -= replySize(node.mapped());
    return std::move(node.mapped());
}

std::optional<Pop3Reply> Pop3Connection::run(const QByteArray &command, bool multiLine, qsizetype keepBytes)
{
    return wait(send(command, multiLine, keepBytes));
}
