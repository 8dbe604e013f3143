#include "pop3/Pop3ReadAhead.h"

void Pop3ReadAhead::begin(const QString &mailbox, bool pipelining, const Reading &reading, const QStringList &capabilities)
{
    m_capabilities = capabilities;
    m_listing = nullptr;
    m_mailbox = mailbox;
    m_pipelining = pipelining;
    m_reading = reading;
    m_requests.clear();
    m_requestedUpTo = 0;
    m_wholeSent = m_wholeRefused = false;
}

void Pop3ReadAhead::startAtCount(Pop3Connection::CommandId statId)
{
    const std::optional<Pop3Reply> stat = m_connection.wait(statId);
    if (!stat || !stat->ok || !m_pipelining || m_reading.wanted || (m_reading.fromCache && m_cache.holds(m_mailbox)))
        return;
    const auto count = numberedLine(stat->status);
    if (count && count->first > 0)
        request(1, qMin<qsizetype>(count->first, Depth));
}

std::optional<HeaderValues> Pop3ReadAhead::cached(qsizetype n) const
{
    const size_t i = size_t(n - 1);
    if (!m_reading.fromCache || !m_listing || i >= m_listing->cacheable.size() || !m_listing->cacheable[i])
        return std::nullopt;
    return m_cache.find(m_mailbox, m_listing->uids[i], m_listing->sizes[i], m_reading.furtherHeaders);
}

void Pop3ReadAhead::request(qsizetype from, qsizetype to)
{
    for (qsizetype k = qMax(from, m_requestedUpTo + 1); k <= to; ++k)
        if (!cached(k) && (!m_reading.wanted || m_reading.wanted(k))) {
            m_requests[k] = ask(k);
            // Until the server has sent one message whole, one RETR at a time:
            // a server that refuses them must not meet thousands (many drop
            // the session after a few refused commands).
            if (m_requests[k].whole && !m_wholeSent) {
                m_requestedUpTo = qMax(m_requestedUpTo, k);
                return;
            }
        }
    m_requestedUpTo = qMax(m_requestedUpTo, to);
}

void Pop3ReadAhead::keepAhead(qsizetype n)
{
    if (!m_pipelining || !m_listing || m_requestedUpTo - n >= Refill || m_connection.waitingReplyBytes() > MaxWaitingAnswerBytes)
        return;
    request(n, qMin(m_listing->count(), n + Depth - 1));
}

Pop3ReadAhead::Request Pop3ReadAhead::take(qsizetype n)
{
    keepAhead(n);
    while (!m_requests.empty() && m_requests.begin()->first < n) {
        m_connection.discard(m_requests.begin()->second.id);
        m_requests.erase(m_requests.begin());
    }
    auto ahead = m_requests.extract(n);
    return ahead ? ahead.mapped() : ask(n);
}

Pop3ReadAhead::Request Pop3ReadAhead::ask(qsizetype n)
{
    if (asksWhole(n))
        return {m_connection.send("RETR " + QByteArray::number(n), true, MaxWholeBytes), true};
    return {m_connection.send("TOP " + QByteArray::number(n) + " 0", true, MaxHeaderBytes), false};
}

Pop3ReadAhead::Headers Pop3ReadAhead::read(qsizetype n)
{
    if (std::optional<HeaderValues> kept = cached(n)) {
        keepAhead(n + 1);
        return {std::move(*kept), std::nullopt, Pop3Failure::None, {}};
    }
    const Request request = take(n);
    std::optional<Pop3Reply> reply = m_connection.wait(request.id);
    // What was asked for, not what would be asked now: RETRs already in flight
    // when the server refused one still bring their messages whole.
    bool whole = request.whole;
    // A server that will not send a message whole may still send its header:
    // the message then has no copy and stays.
    if (whole && reply && !reply->ok && reply->problem == Pop3Reply::Problem::None) {
        m_wholeRefused = true;
        reply = m_connection.run("TOP " + QByteArray::number(n) + " 0", true, MaxHeaderBytes);
        whole = false;
    }
    m_wholeSent = m_wholeSent || (whole && reply && reply->ok);
    Headers headers = fromAnswer(n, reply);
    if (whole && headers.failure == Pop3Failure::None)
        headers.whole = wholeOf(*reply);
    // A header cut short is not kept for later sessions.
    const size_t i = size_t(n - 1);
    if (headers.failure == Pop3Failure::None && !reply->truncated && m_listing->cacheable[i])
        m_cache.store(m_mailbox, m_listing->uids[i], m_listing->sizes[i], headers.values);
    return headers;
}

Pop3ReadAhead::Headers Pop3ReadAhead::lost(qsizetype n) const
{
    const Pop3Failure kind = m_connection.failure();
    return {{},
            std::nullopt,
            kind == Pop3Failure::None ? Pop3Failure::Lost : kind,
            QStringLiteral("Reading the headers of message %1 failed: %2").arg(n).arg(m_connection.lastError())};
}

Pop3ReadAhead::Headers Pop3ReadAhead::fromAnswer(qsizetype n, const std::optional<Pop3Reply> &reply)
{
    const auto failed = [](const QString &text, Pop3Failure kind) { return Headers{{}, std::nullopt, kind, text}; };
    if (!reply)
        return lost(n);
    if (reply->problem == Pop3Reply::Problem::StatusTooLong)
        return failed(QStringLiteral("The server's answer for message %1 was too long to be a POP3 reply line.").arg(n),
                      Pop3Failure::MessageRefused);
    if (!reply->ok) {
        if (!m_capabilities.isEmpty() && !m_capabilities.contains(QStringLiteral("TOP")))
            return failed(QStringLiteral("This server does not offer TOP, so the headers of message %1 cannot be read "
                                         "without downloading the whole message.").arg(n), Pop3Failure::NoTop);
        const ServerQuote::Refusal why = m_quote.explain(
            reply->status, QStringLiteral("The server would not send the headers of message %1.").arg(n), Pop3Failure::MessageRefused);
        return failed(why.text, why.kind);
    }
    if (!reply->lines.isEmpty() && (reply->lines.first().startsWith("+OK") || reply->lines.first().startsWith("-ERR"))) {
        // A header block never begins with a status line: an answer was taken
        // for another command's. Nothing that follows can be trusted, and
        // without QUIT the server deletes nothing.
        m_connection.abort(QStringLiteral("The server's answers got out of step with the commands; the connection was closed."),
                           Pop3Failure::OutOfStep);
        return lost(n);
    }
    return {parseHeaderBlock(reply->lines, m_reading.furtherHeaders), std::nullopt, Pop3Failure::None, {}};
}

Pop3ReadAhead::Headers Pop3ReadAhead::probe()
{
    if (!m_listing || m_listing->count() == 0 || m_capabilities.contains(QStringLiteral("TOP")))
        return {};
    if (!m_capabilities.isEmpty())
        return {{},
                std::nullopt,
                Pop3Failure::NoTop,
                QStringLiteral("This server does not offer the TOP command, so the headers of the messages cannot be read "
                               "without downloading every message whole. Nothing was read or deleted.")};
    const std::optional<Pop3Reply> reply = m_connection.run("TOP 1 0", true, MaxHeaderBytes);
    if (reply && !reply->ok) {
        const ServerQuote::Refusal why = m_quote.explain(
            reply->status,
            QStringLiteral("The server does not list its commands and would not send the headers of message 1: it probably "
                           "does not offer TOP, without which the headers cannot be read without downloading every message "
                           "whole. Nothing was read or deleted."),
            Pop3Failure::NoTop);
        return {{}, std::nullopt, why.kind, why.text};
    }
    return reply ? Headers{} : lost(1);
}

void Pop3ReadAhead::dropAll()
{
    for (const auto &request : m_requests)
        m_connection.discard(request.second.id);
    m_requests.clear();
}

bool Pop3ReadAhead::asksWhole(qsizetype n) const
{
    // A message without a unique-id must show its header before it can be
    // chosen: it is read whole only when it is (see readWhole).
    return m_reading.wholeMessages && !m_wholeRefused && m_listing && !m_listing->uids[size_t(n - 1)].isEmpty();
}

std::optional<QByteArray> Pop3ReadAhead::wholeOf(const Pop3Reply &reply)
{
    if (!reply.ok || reply.truncated)
        return std::nullopt;
    return reply.lines.join('\n') + '\n';
}

std::optional<QByteArray> Pop3ReadAhead::readWhole(qsizetype n)
{
    if (m_wholeRefused)
        return std::nullopt;
    // Behind whatever is in flight: the connection keeps those answers for
    // the commands they belong to.
    const std::optional<Pop3Reply> reply = m_connection.run("RETR " + QByteArray::number(n), true, MaxWholeBytes);
    if (reply && !reply->ok)
        m_wholeRefused = true;
    return reply ? wholeOf(*reply) : std::nullopt;
}
