/*
 * Carries out one IMAP log-in on an ImapConnection. It connects and reads the greeting, learns the
 * capabilities, and upgrades with STARTTLS when offered. It then takes PREAUTH as it stands, or
 * logs in with a password (AUTHENTICATE PLAIN, else LOGIN) or with an access token over SASL. The
 * afterLogIn callback given to run() is called once, through loggedInSent, as soon as the log-in
 * command or its last line is on the wire, together with a pipelined CAPABILITY. That lets the
 * session's next commands follow without a round trip. capabilitiesAfter then settles the
 * capabilities from the log-in answer, the pipelined reply, or a new CAPABILITY.
 */
#include "imap/ImapLogIn.h"

#include "imap/ImapText.h"

#include <utility>

ImapLogIn::ImapLogIn(ImapConnection &connection, const LogInAccount &account, ServerQuote &quote, Announce announce)
    : LogInSteps(account, quote, std::move(announce)), m_connection(connection)
{
}

bool ImapLogIn::failLost()
{
    // A connection that failed without naming a kind counts as Lost. A server BYE is appended to
    // the text, cleaned by ServerQuote.
    const Pop3Failure kind = m_connection.failure();
    QString text = m_connection.lastError();
    if (!m_connection.farewell().isEmpty())
        text += QStringLiteral(" (server said: %1)").arg(m_quote.clean(m_connection.farewell()));
    return fail(text, kind == Pop3Failure::None ? Pop3Failure::Lost : kind);
}

bool ImapLogIn::refused(const ImapResponse &response, const QString &fallback, Pop3Failure kind)
{
    const ServerQuote::Refusal why = explainImapRefusal(m_quote, response, fallback, kind);
    return fail(why.text, why.kind);
}

void ImapLogIn::takeCapabilities(const QList<ImapValue> &values)
{
    // Each report replaces the whole set. Only atoms are kept, upper-cased, so "IMAP4rev1" is
    // stored as "IMAP4REV1".
    m_capabilities.clear();
    for (const ImapValue &v : values)
        if (v.kind == ImapValue::Kind::Atom)
            m_capabilities << QString::fromLatin1(v.text).toUpper();
}

bool ImapLogIn::askCapabilities()
{
    // The list itself arrives as an untagged CAPABILITY that the handler set in run() takes; only
    // the tagged OK is checked here.
    const std::optional<ImapResponse> reply = m_connection.run("CAPABILITY");
    if (!reply)
        return failLost();
    if (!reply->ok())
        return refused(*reply, QStringLiteral("The server would not say what it offers."), Pop3Failure::Refused);
    return true;
}

void ImapLogIn::loggedInSent()
{
    if (!m_afterLogIn)
        return;
    // What the server offers once logged in is asked for in the same round
    // trip, before what the session sends next.
    m_capabilitiesAsked = m_connection.send("CAPABILITY");
    // The callback is emptied before it is called, so later calls (after a successful log-in, say)
    // do nothing and the session's commands go out once.
    std::exchange(m_afterLogIn, nullptr)();
}

bool ImapLogIn::capabilitiesAfter(const ImapResponse &logInAnswer)
{
    // A tagged OK carrying [CAPABILITY ...] answers the question at once.
    if (logInAnswer.code == "CAPABILITY") {
        takeCapabilities(logInAnswer.codeArguments);
        return true;
    }
    // No CAPABILITY was pipelined (there was no afterLogIn callback), so one is asked now, at the
    // cost of a round trip.
    if (!m_capabilitiesAsked)
        return askCapabilities();
    // The pipelined CAPABILITY's untagged list already reached the handler; only its tagged answer
    // is awaited here.
    const std::optional<ImapResponse> reply = m_connection.wait(*m_capabilitiesAsked);
    if (!reply)
        return failLost();
    return reply->ok() || refused(*reply, QStringLiteral("The server would not say what it offers."), Pop3Failure::Refused);
}

bool ImapLogIn::run(const HostAddress &target, bool lastTokenRefused, std::function<void()> afterLogIn)
{
    m_afterLogIn = std::move(afterLogIn);
    // A line break would end the command line early, so such a name or password is refused before
    // connecting.
    if (hasLineBreak(m_account.user) || hasLineBreak(m_account.password))
        return fail(QStringLiteral("The user name and password must not contain line breaks."), Pop3Failure::BadCredentials);
    // Capabilities come either as an untagged CAPABILITY response or as a [CAPABILITY ...] code,
    // such as on an untagged OK; everything else goes to others when it is set.
    m_connection.setUntaggedHandler([this](const ImapResponse &r) {
        if (r.name == "CAPABILITY")
            takeCapabilities(r.data);
        else if (r.code == "CAPABILITY")
            takeCapabilities(r.codeArguments);
        else if (others)
            others(r);
    });

    QString error;
    m_announce(target.implicitTls ? QStringLiteral("Connecting to %1 (TLS) ...").arg(target.host)
                                  : QStringLiteral("Connecting to %1 ...").arg(target.host));
    if (!m_connection.open(target.host, target.port, target.implicitTls, &error)) {
        if (m_connection.greeting().name == "BYE")
            return fail(QStringLiteral("Could not connect to %1 port %2. The server did not accept the connection (server "
                                       "said: %3)").arg(target.host).arg(target.port).arg(m_quote.clean(m_connection.greeting().text)),
                        Pop3Failure::Refused);
        return fail(QStringLiteral("Could not connect to %1 port %2. %3").arg(target.host).arg(target.port).arg(error),
                    m_connection.failure());
    }
    m_announce(QStringLiteral("Connected to %1; asking what it offers ...").arg(target.host));
    // A greeting carrying [CAPABILITY ...] saves the first CAPABILITY round trip.
    if (m_connection.greeting().code == "CAPABILITY")
        takeCapabilities(m_connection.greeting().codeArguments);
    else if (!askCapabilities())
        return false;
    // STARTTLS is used only on a plain connection that offers it. Without it, a password log-in
    // goes on in plain text, while withToken refuses.
    if (!m_connection.isEncrypted() && m_capabilities.contains(QStringLiteral("STARTTLS")) && !startTls(target))
        return false;

    // PREAUTH means the server has already logged the user in. With an empty answer,
    // capabilitiesAfter falls back to the pipelined or a new CAPABILITY.
    if (m_connection.greeting().name == "PREAUTH") {
        m_mechanism = QStringLiteral("PREAUTH");
        loggedInSent();
        return capabilitiesAfter(ImapResponse());
    }
    m_lastTokenRefused = lastTokenRefused;
    return m_account.method == LogInMethod::OAuth2 ? withToken(target) : withPassword(target);
}

bool ImapLogIn::startTls(const HostAddress &target)
{
    // secretName names what was withheld, password or token, in the messages below.
    const QString secret = secretName(m_account.method);
    m_announce(QStringLiteral("Starting TLS with %1 ...").arg(target.host));
    const std::optional<ImapResponse> reply = m_connection.run("STARTTLS");
    if (!reply)
        return failLost();
    if (!reply->ok())
        return refused(*reply, QStringLiteral("The server offered TLS but then refused to start it; the %1 was not sent.").arg(secret),
                       Pop3Failure::Tls);
    QString error;
    if (!m_connection.startTls(target.host, &error))
        return fail(error + QStringLiteral(" The %1 was not sent.").arg(secret), m_connection.failure());
    // What the server said before TLS cannot be trusted.
    m_capabilities.clear();
    return askCapabilities();
}

std::optional<ImapResponse> ImapLogIn::authenticate(const QByteArray &mechanism, const QByteArray &response,
                                                    const QByteArray &errorAnswer, QString *challengeWords)
{
    // With SASL-IR the response goes on the AUTHENTICATE line itself; otherwise it waits for the
    // server's "+".
    const bool initial = m_capabilities.contains(QStringLiteral("SASL-IR"));
    // An empty first response is "=" on the command line (RFC 4959).
    const ImapConnection::Tag tag =
        m_connection.send("AUTHENTICATE " + mechanism + (initial ? ' ' + (response.isEmpty() ? QByteArray("=") : response) : QByteArray()));
    // What follows the log-in goes out with it, unless the server may answer
    // with a challenge (a refused token) that the next line must answer.
    const bool pipelined = !challengeWords;
    // With an initial response, everything the log-in needs is already sent, so the session's
    // commands may follow straight away.
    if (initial && pipelined)
        loggedInSent();
    std::optional<ImapResponse> reply = m_connection.wait(tag);
    // Without SASL-IR the first "+" asks for the response. The session's commands are then sent
    // right after it, for a password log-in.
    if (reply && reply->kind == ImapResponse::Kind::Continuation && !initial) {
        m_connection.sendLine(response);
        if (pipelined)
            loggedInSent();
        reply = m_connection.wait(tag);
    }
    if (reply && reply->kind == ImapResponse::Kind::Continuation) {
        // A refusal that comes as a challenge; its answer makes the server end
        // the exchange with NO.
        if (challengeWords)
            *challengeWords = describeTokenRefusal(parseTokenRefusal(reply->text));
        m_connection.sendLine(errorAnswer);
        reply = m_connection.wait(tag);
        // A second "+" after the error answer means the exchange will not end; the connection is
        // aborted and nothing is returned.
        if (reply && reply->kind == ImapResponse::Kind::Continuation) {
            m_connection.abort(QStringLiteral("The server did not end the refused log-in."), Pop3Failure::OutOfStep);
            reply.reset();
        }
    }
    return reply;
}

bool ImapLogIn::withPassword(const HostAddress &target)
{
    // AUTH=PLAIN is preferred. LOGINDISABLED stops only LOGIN, so it fails the log-in only when
    // PLAIN is not offered either.
    const bool plain = m_capabilities.contains(QStringLiteral("AUTH=PLAIN"));
    if (!plain && m_capabilities.contains(QStringLiteral("LOGINDISABLED")))
        return fail(QStringLiteral("%1 does not let a password log in on this connection (LOGINDISABLED)%2.")
                        .arg(target.host, m_connection.isEncrypted() ? QString() : QStringLiteral(" without TLS")),
                    Pop3Failure::Tls);
    m_mechanism = plain ? QStringLiteral("AUTHENTICATE PLAIN") : QStringLiteral("LOGIN");
    m_announce(QStringLiteral("Logging in to %1 as %2 with %3 ...").arg(target.host, m_account.user, m_mechanism));
    if (!plain)
        return withLogin();
    // The empty line ("*" would cancel) ends a refused exchange.
    const std::optional<ImapResponse> reply = authenticate("PLAIN", plainCredentials(m_account), "*", nullptr);
    if (!reply)
        return failLost();
    if (!reply->ok())
        return refused(*reply, QStringLiteral("The server refused the log-in with %1. Wrong user name or password?").arg(m_mechanism),
                       Pop3Failure::AuthFailed);
    return capabilitiesAfter(*reply);
}

bool ImapLogIn::withLogin()
{
    // LOGIN carries quoted strings; a name or password beyond plain ASCII
    // goes as a literal, sent once the server asks for it.
    QList<QByteArray> parts{"LOGIN"};
    QList<QByteArray> literals;
    // Example: user "ann" and a password of 9 UTF-8 bytes give "LOGIN \"ann\" {9}" and one
    // literal. A name of 4 bytes that also needs a literal gives the parts "LOGIN {4}", " {9}" and
    // "".
    for (const QString &value : {m_account.user, m_account.password}) {
        const QByteArray bytes = value.toUtf8();
        if (const std::optional<QByteArray> q = quoted(bytes)) {
            parts.last() += ' ' + *q;
        } else {
            parts.last() += " {" + QByteArray::number(bytes.size()) + '}';
            parts.append(QByteArray());
            literals.append(bytes);
        }
    }
    const ImapConnection::Tag tag = m_connection.send(parts[0]);
    std::optional<ImapResponse> reply;
    // Each literal waits for its "+" and then goes out with the rest of the command after it. A
    // tagged answer instead, such as a refusal, ends the loop with that answer kept.
    for (qsizetype k = 0; k < literals.size(); ++k) {
        reply = m_connection.wait(tag);
        if (!reply || reply->kind != ImapResponse::Kind::Continuation)
            break;
        m_connection.sendLine(literals[k] + parts[k + 1]);
        reply.reset();
    }
    // Reached with no answer yet when the whole command is out (no literals, or all sent), so the
    // session's commands follow before the tagged answer is read.
    if (!reply) {
        loggedInSent();
        reply = m_connection.wait(tag);
    }
    if (!reply)
        return failLost();
    if (!reply->ok())
        return refused(*reply, QStringLiteral("The server refused the log-in with LOGIN. Wrong user name or password?"),
                       Pop3Failure::AuthFailed);
    return capabilitiesAfter(*reply);
}

bool ImapLogIn::withToken(const HostAddress &target)
{
    // A token is never sent over an unencrypted connection, even when the server offers a
    // mechanism for it.
    if (!m_connection.isEncrypted())
        return fail(QStringLiteral("OAuth2 log-in needs an encrypted connection, and %1 offers no TLS on this port: the "
                                   "access token was not sent. Use imaps:// or a server that offers STARTTLS.").arg(target.host),
                    Pop3Failure::NoOAuth2);
    QStringList offered;
    // "AUTH=XOAUTH2" gives "XOAUTH2": the mechanisms the server lists, without the prefix.
    for (const QString &capability : m_capabilities)
        if (capability.startsWith(QLatin1String("AUTH=")))
            offered << capability.mid(5);
    const std::optional<TokenLogIn> prepared = prepareTokenLogIn(target, offered, QString(), QString());
    // prepareTokenLogIn gives nothing when no token log-in can be made, and the log-in ends here.
    if (!prepared)
        return false;
    const TokenMechanism mechanism = prepared->mechanism;
    const QByteArray &response = prepared->response;
    QString refusal;
    const std::optional<ImapResponse> reply =
        authenticate(mechanismName(mechanism), response, errorChallengeAnswer(mechanism), &refusal);
    if (!reply)
        return failLost();
    // A token exchange is not pipelined, because the server may answer with a challenge; the
    // session's commands go out only after the OK.
    if (reply->ok()) {
        loggedInSent();
        return capabilitiesAfter(*reply);
    }
    const ServerQuote::Refusal why = explainImapRefusal(
        m_quote, *reply, QStringLiteral("The access token was not accepted (expired or withdrawn?)."), Pop3Failure::TokenRefused);
    // Server trouble, an account in use or a log-in delay are temporary: they do not mark the
    // token refused, and their own kind and text are reported.
    const bool temporary = why.kind == Pop3Failure::ServerTrouble || why.kind == Pop3Failure::InUse || why.kind == Pop3Failure::LogInDelay;
    m_tokenRefused = !temporary;
    // For a real refusal, the words decoded from the server's challenge are preferred over the
    // tagged NO's text when there are any.
    return fail(QStringLiteral("The server refused the log-in with %1. %2").arg(m_mechanism, temporary || refusal.isEmpty() ? why.text : refusal),
                temporary ? why.kind : Pop3Failure::TokenRefused);
}
