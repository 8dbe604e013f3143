/*
 * Runs IMAP's tagged command exchange over a MailSocket. Every received chunk goes through
 * receive(), which parses it with ImapReader. receive() sorts the responses: the greeting goes to
 * its own slot, tagged answers go to a map keyed by tag, "+" continuations go to a queue, and
 * untagged responses go to the handler. wait() then picks the answer a command needs out of these.
 */
#include "imap/ImapConnection.h"

ImapConnection::ImapConnection()
{
    // Every chunk the socket reads is parsed at once, including while a wait is running.
    m_socket.setReceiver([this](const QByteArray &data) { receive(data); });
}

bool ImapConnection::open(const QString &host, quint16 port, bool tls, QString *error)
{
    // Parser and queues start empty for each connection. m_nextTag is not reset, so tags keep
    // rising across connections.
    m_reader = ImapReader();
    m_greeted = false;
    m_tagged.clear();
    m_continuations.clear();
    m_farewell.clear();
    if (!m_socket.connectTo(host, port, tls, error))
        return false;
    if (!m_socket.waitFor([this] { return m_greeted; })) {
        *error = lastError();
        return false;
    }
    // Only "* OK" or "* PREAUTH" opens a session. A BYE or anything else aborts with Refused, and
    // the greeting stays readable for the caller's message.
    if (m_greeting.name == "BYE" || !(m_greeting.name == "OK" || m_greeting.name == "PREAUTH")) {
        *error = QStringLiteral("The server did not accept the connection.");
        abort(*error, Pop3Failure::Refused);
        return false;
    }
    return true;
}

bool ImapConnection::startTls(const QString &host, QString *error)
{
    // Tells the socket whether anything has already arrived beyond the STARTTLS answer, bytes or
    // parsed responses, before the handshake starts.
    return m_socket.startTls(host, m_reader.hasBufferedBytes() || m_reader.hasResponse(), error);
}

ImapConnection::Tag ImapConnection::send(const QByteArray &command)
{
    // Tags count up from 1, so the third command sent goes out as "A3 <command>\r\n".
    const Tag tag = m_nextTag++;
    m_socket.write("A" + QByteArray::number(tag) + ' ' + command + "\r\n");
    return tag;
}

void ImapConnection::sendLine(const QByteArray &line) { m_socket.write(line + "\r\n"); }

void ImapConnection::endWith(const QByteArray &command)
{
    m_socket.endWith("A" + QByteArray::number(m_nextTag++) + ' ' + command);
}

std::optional<ImapResponse> ImapConnection::wait(Tag tag)
{
    // A continuation belongs to no tag: whichever wait runs first takes it. An arrived tagged
    // answer for this tag is preferred over a queued "+".
    if (!m_socket.waitFor([&] { return m_tagged.count(tag) > 0 || !m_continuations.empty(); }))
        return std::nullopt;
    if (auto node = m_tagged.extract(tag))
        return std::move(node.mapped());
    ImapResponse more = std::move(m_continuations.front());
    m_continuations.pop_front();
    return more;
}

void ImapConnection::receive(const QByteArray &data)
{
    m_reader.feed(data);
    while (m_reader.hasResponse()) {
        ImapResponse response = m_reader.takeResponse();
        // The first response of a connection is always taken as its greeting, whatever its kind.
        if (!m_greeted) {
            m_greeting = std::move(response);
            m_greeted = true;
            continue;
        }
        switch (response.kind) {
        case ImapResponse::Kind::Continuation:
            m_continuations.push_back(std::move(response));
            break;
        case ImapResponse::Kind::Tagged: {
            bool ok = false;
            // "A17" gives tag 17. A tag without the A, one that does not parse, 0, or a number not
            // yet sent all abort the connection; the rest of the chunk is then left unread.
            const Tag tag = response.tag.startsWith('A') ? response.tag.mid(1).toULongLong(&ok) : 0;
            if (!ok || tag == 0 || tag >= m_nextTag) {
                abort(QStringLiteral("The server answered a command that was never sent; the connection was closed."),
                      Pop3Failure::OutOfStep);
                return;
            }
            m_tagged.emplace(tag, std::move(response));
            break;
        }
        case ImapResponse::Kind::Untagged:
            // A BYE is kept for error messages and still passed to the handler like any other
            // untagged response.
            if (response.name == "BYE")
                m_farewell = response.text;
            if (m_untagged)
                m_untagged(response);
            break;
        }
    }
    // A parse failure is checked after the loop, so the responses complete before the bad bytes
    // are still delivered.
    if (m_reader.failed())
        abort(QStringLiteral("The server sent a reply that does not follow the IMAP protocol (%1); the connection was "
                             "closed.").arg(m_reader.failure()),
              Pop3Failure::OutOfStep);
}
