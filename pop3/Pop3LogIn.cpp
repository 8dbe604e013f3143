/*
 * Carries one log-in through a Pop3Connection. run checks the credentials, opens the connection,
 * reads CAPA, and upgrades with STLS when a clear connection offers it. It then sets how many
 * commands may be in flight and logs in with a password or a token, and reads CAPA once more. That
 * last CAPA is the one sendSessionStart already queued, when it ran. Every failure goes through
 * fail() with a Pop3Failure kind. m_capabilities and m_saslMechanisms hold the latest CAPA, and
 * the mechanism is chosen from them, so CAPA must be read before either log-in.
 */
#include "pop3/Pop3LogIn.h"

namespace {
// USER and PASS add five octets ("USER " or "PASS "), which leaves 250 bytes for each value.
constexpr qsizetype MaxCommandLength = 255;  // octets, CRLF excluded
// The log-in and the session start, at most, are in flight at once.
constexpr int LogInInFlight = 8;
} // namespace

Pop3LogIn::Pop3LogIn(Pop3Connection &connection, const LogInAccount &account, ServerQuote &quote, Announce announce)
    : LogInSteps(account, quote, std::move(announce)), m_connection(connection)
{
}

bool Pop3LogIn::failLost()
{
    const Pop3Failure kind = m_connection.failure();
    // A connection that failed without naming a kind still reports Lost.
    return fail(m_connection.lastError(), kind == Pop3Failure::None ? Pop3Failure::Lost : kind);
}

bool Pop3LogIn::run(const HostAddress &target, bool pipelining, bool lastTokenRefused)
{
    m_lastTokenRefused = lastTokenRefused;
    // A line break would split the value into a second command.
    if (hasLineBreak(m_account.user) || hasLineBreak(m_account.password))
        return fail(QStringLiteral("The user name and password must not contain line breaks."), Pop3Failure::BadCredentials);
    // Counted in UTF-8 bytes, not characters: a 251-byte password gives 256 > 255 and is refused
    // before anything is sent.
    if (m_account.user.toUtf8().size() + 5 > MaxCommandLength || m_account.password.toUtf8().size() + 5 > MaxCommandLength)
        return fail(QStringLiteral("The user name or password is too long for POP3 (at most 250 bytes each)."),
                    Pop3Failure::BadCredentials);

    QString error;
    m_announce(target.implicitTls ? QStringLiteral("Connecting to %1 (TLS) ...").arg(target.host)
                                  : QStringLiteral("Connecting to %1 ...").arg(target.host));
    if (!m_connection.open(target.host, target.port, target.implicitTls, &error)) {
        const QByteArray refusal = m_connection.refusedGreeting();
        // An empty greeting status means the greeting was never refused, so the connection's own
        // error and kind are reported.
        const ServerQuote::Refusal why = refusal.isEmpty() ? ServerQuote::Refusal{error, m_connection.failure()}
                                                           : m_quote.explain(refusal, error, Pop3Failure::Refused);
        return fail(QStringLiteral("Could not connect to %1 port %2. %3").arg(target.host).arg(target.port).arg(why.text),
                    why.kind);
    }
    m_announce(QStringLiteral("Connected to %1; asking what it offers ...").arg(target.host));
    if (!readCapabilities())
        return false;
    // An implicit-TLS connection is already encrypted and never sends STLS.
    if (!m_connection.isEncrypted() && m_capabilities.contains(QStringLiteral("STLS")) && !startTls(target))
        return false;

    // A server that pipelines gets the log-in, the capabilities after it and
    // the listing in one write (TLS, where offered, is up by now).
    const bool together = pipelining && m_capabilities.contains(QStringLiteral("PIPELINING"));
    // Set before any log-in command is queued, so that with pipelining the commands can go out in
    // one write.
    m_connection.setMaxInFlight(together ? LogInInFlight : 1);
    if (m_account.method == LogInMethod::OAuth2) {
        if (!withToken(target))
            return false;
        // With a token the session start is queued only after the log-in has succeeded.
        if (together)
            sendSessionStart();
    } else if (!withPassword(target, together)) {
        return false;
    }
    // What the server offers may change with the log-in.
    return readCapabilities(m_start.capabilities);
}

bool Pop3LogIn::readCapabilities(std::optional<Pop3Connection::CommandId> sent)
{
    // Cleared before the wait, so a connection failure leaves no capability list behind.
    m_capabilities.clear();
    const std::optional<Pop3Reply> reply = m_connection.wait(sent ? *sent : m_connection.send("CAPA", true, 64 * 1024));
    if (!reply)
        return failLost();
    m_saslMechanisms.clear();
    if (reply->ok)
        for (const QByteArray &line : reply->lines) {
            // Upper-cased, so matching ignores case. "sasl PLAIN xoauth2" records SASL as a
            // capability, with the mechanisms PLAIN and XOAUTH2.
            const QStringList words = QString::fromLatin1(line).toUpper().split(u' ', Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            m_capabilities << words.first();
            if (words.first() == QLatin1String("SASL"))
                m_saslMechanisms = words.mid(1);
        }
    // A "-ERR" to CAPA is not a failure; the capability and mechanism lists are simply left empty.
    return true;
}

bool Pop3LogIn::startTls(const HostAddress &target)
{
    m_announce(QStringLiteral("Starting TLS with %1 ...").arg(target.host));
    const std::optional<Pop3Reply> reply = m_connection.run("STLS", false);
    if (!reply)
        return failLost();
    if (!reply->ok) {
        // The server promised TLS; logging in without it would expose the secret.
        const ServerQuote::Refusal why = m_quote.explain(
            reply->status,
            QStringLiteral("The server offered TLS but then refused to start it; the %1 was not sent.").arg(secretName(m_account.method)),
            Pop3Failure::Tls);
        return fail(why.text, why.kind);
    }
    QString error;
    if (!m_connection.startTls(target.host, &error))
        return fail(error + QStringLiteral(" The %1 was not sent.").arg(secretName(m_account.method)), m_connection.failure());
    // What the server said before TLS cannot be trusted.
    return readCapabilities();
}

void Pop3LogIn::sendSessionStart()
{
    // The ids are kept so that the caller waits for these replies later; the connection matches
    // replies to commands in order.
    m_start.capabilities = m_connection.send("CAPA", true, 64 * 1024);
    m_start.stat = m_connection.send("STAT", false);
    m_start.list = m_connection.send("LIST", true, Pop3SessionStart::MaxListingBytes);
    m_start.uidl = m_connection.send("UIDL", true, Pop3SessionStart::MaxListingBytes);
}

bool Pop3LogIn::withPassword(const HostAddress &target, bool together)
{
    // AUTH PLAIN's initial response must keep the command within 255 octets.
    const QByteArray authPlain = "AUTH PLAIN " + plainCredentials(m_account);
    // PLAIN is used only when it fits in one command line; otherwise the log-in falls back to
    // USER/PASS.
    const bool plain = m_saslMechanisms.contains(QStringLiteral("PLAIN")) && authPlain.size() <= MaxCommandLength;
    m_mechanism = plain ? QStringLiteral("AUTH PLAIN") : QStringLiteral("USER/PASS");
    m_announce(QStringLiteral("Logging in to %1 as %2 with %3 ...").arg(target.host, m_account.user, m_mechanism));
    const QByteArray pass = "PASS " + m_account.password.toUtf8();
    const auto firstId = m_connection.send(plain ? authPlain : "USER " + m_account.user.toUtf8(), false);
    std::optional<Pop3Connection::CommandId> passId;
    // When pipelining, PASS goes in the same write as USER; otherwise PASS is sent only after USER
    // gets "+OK".
    if (together) {
        if (!plain)
            passId = m_connection.send(pass, false);
        sendSessionStart();
    }
    std::optional<Pop3Reply> reply = m_connection.wait(firstId);
    // With AUTH PLAIN the first reply already decides the log-in.
    if (!plain && reply && reply->ok)
        reply = m_connection.wait(passId ? *passId : m_connection.send(pass, false));
    if (!reply)
        return failLost();
    if (!reply->ok) {
        const ServerQuote::Refusal why =
            m_quote.explain(reply->status, QStringLiteral("Wrong user name or password?"), Pop3Failure::AuthFailed);
        return fail(QStringLiteral("The server refused the log-in with %1. %2").arg(m_mechanism, why.text), why.kind);
    }
    return true;
}

bool Pop3LogIn::withToken(const HostAddress &target)
{
    // Checked first, so the token never goes out in clear.
    if (!m_connection.isEncrypted())
        return fail(QStringLiteral("OAuth2 log-in needs an encrypted connection, and %1 offers no TLS on this port: the "
                                   "access token was not sent. Use port 995 or a server that offers STLS.").arg(target.host),
                    Pop3Failure::NoOAuth2);
    const std::optional<TokenLogIn> prepared = prepareTokenLogIn(
        target, m_saslMechanisms, QStringLiteral("SASL "),
        m_saslMechanisms.isEmpty() ? QString() : QStringLiteral("; it offers %1").arg(m_saslMechanisms.join(QStringLiteral(", "))));
    if (!prepared)
        return false;
    const TokenMechanism mechanism = prepared->mechanism;
    const QByteArray &response = prepared->response;

    // The response goes on the AUTH line only when the line stays within 255
    // octets (RFC 5034); tokens of a kilobyte and more wait for the "+ ".
    const QByteArray auth = "AUTH " + mechanismName(mechanism);
    std::optional<Pop3Reply> reply;
    // A server that refuses the mechanism itself never saw the token: no
    // reason to get another one.
    bool tokenSent = true;
    // The 1 counts the space and the 2 the CRLF. With "AUTH XOAUTH2" (12 octets), a response of up
    // to 240 bytes goes on the line.
    if (auth.size() + 1 + response.size() + 2 <= MaxCommandLength)
        reply = m_connection.wait(m_connection.sendSaslStep(auth + ' ' + response));
    else if ((reply = m_connection.wait(m_connection.sendSaslStep(auth))) && reply->continuation)
        reply = m_connection.wait(m_connection.sendSaslStep(response));
    else
        tokenSent = false;
    QString refusal;
    // A "+ " after the response is the server's refusal, carried as a challenge.
    if (reply && reply->continuation) {
        // The refusal comes as a challenge; its answer makes the server end
        // the exchange with -ERR.
        refusal = describeTokenRefusal(parseTokenRefusal(reply->status));
        reply = m_connection.wait(m_connection.sendSaslStep(errorChallengeAnswer(mechanism)));
        // A second challenge means the exchange will not end, so the connection is dropped.
        if (reply && reply->continuation) {
            m_connection.abort(QStringLiteral("The server did not end the refused OAuth2 log-in."), Pop3Failure::OutOfStep);
            reply.reset();
        }
    }
    if (!reply)
        return failLost();
    if (reply->ok)
        return true;
    const ServerQuote::Refusal why = m_quote.explain(
        reply->status, QStringLiteral("The access token was not accepted (expired or withdrawn?)."), Pop3Failure::TokenRefused);
    // These kinds do not blame the token, so m_tokenRefused stays false and no new token is asked
    // for.
    const bool temporary = why.kind == Pop3Failure::InUse || why.kind == Pop3Failure::LogInDelay ||
                           (why.kind == Pop3Failure::ServerTrouble && reply->status.toUpper().startsWith("[SYS/TEMP]"));
    m_tokenRefused = tokenSent && !temporary;
    // A temporary cause keeps the server's kind. Otherwise the result is TokenRefused when the
    // token was sent, and NoOAuth2 when the mechanism was refused before it.
    return fail(QStringLiteral("The server refused the log-in with %1. %2")
                    .arg(m_mechanism, temporary || refusal.isEmpty() ? why.text : refusal),
                temporary ? why.kind : tokenSent ? Pop3Failure::TokenRefused : Pop3Failure::NoOAuth2);
}
