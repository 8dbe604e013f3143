#pragma once

#include "oauth2/OAuth2Sasl.h"
#include "oauth2/OAuth2Tokens.h"
#include "pop3/HostAddress.h"
#include "pop3/Pop3Connection.h"
#include "pop3/ServerQuote.h"

#include <QStringList>
#include <functional>
#include <optional>

// How a session logs in: with a password, or with an OAuth2 access token
// (SASL OAUTHBEARER or XOAUTH2, over TLS only).
enum class LogInMethod { Password, OAuth2 };

// Who logs in, and how.
struct LogInAccount
{
    QString user;
    QString password;
    LogInMethod method = LogInMethod::Password;
    // Asked once per log-in; lastRefused says the server refused the token
    // it gave last, which must not be given again.
    std::function<AccessTokenAnswer(bool lastRefused)> accessToken;
    // The mechanism the account's provider asks for; without one, OAUTHBEARER
    // when the server offers it, else XOAUTH2.
    std::optional<TokenMechanism> mechanismWanted;
};

// The commands sent right after the log-in, in the same write when the
// server pipelines: one round trip instead of five.
struct Pop3SessionStart
{
    // The most of a LIST or UIDL answer read: 64 MB, a million messages.
    static constexpr qsizetype MaxListingBytes = 64 * 1024 * 1024;
    std::optional<Pop3Connection::CommandId> capabilities, stat, list, uidl;
};

// One log-in to a POP3 server on an open connection's way: the greeting,
// CAPA, STLS whenever offered (a promise of TLS that fails never lets the
// secret go out in clear), then AUTH PLAIN (RFC 5034) when SASL PLAIN is
// offered, else USER/PASS, or an OAuth2 token; then CAPA again, since what a
// server offers may change with the log-in.
class Pop3LogIn
{
public:
    using Announce = std::function<void(const QString &)>;
    Pop3LogIn(Pop3Connection &connection, const LogInAccount &account, ServerQuote &quote, Announce announce);

    // pipelining: whether the server may get the log-in and the session start
    // at once when it offers PIPELINING; lastTokenRefused: the server refused
    // the access token of the try before, so a new one is asked for.
    bool run(const HostAddress &target, bool pipelining, bool lastTokenRefused = false);

    Pop3Failure failure() const { return m_failure; }
    QString error() const { return m_error; }
    // "AUTH PLAIN", "USER/PASS", "OAUTHBEARER" or "XOAUTH2".
    QString mechanism() const { return m_mechanism; }
    // What the server offers once logged in (upper case, first word of each line).
    const QStringList &capabilities() const { return m_capabilities; }
    // Whether the server refused the access token itself: another try needs a new one.
    bool tokenRefused() const { return m_tokenRefused; }
    const Pop3SessionStart &sessionStart() const { return m_start; }

    // The secret's name for the user: "password", or "access token".
    static QString secretName(LogInMethod method);

private:
    bool fail(const QString &text, Pop3Failure kind);
    bool failLost();
    bool readCapabilities(std::optional<Pop3Connection::CommandId> sent = std::nullopt);
    bool startTls(const HostAddress &target);
    bool withPassword(const HostAddress &target, bool together);
    bool withToken(const HostAddress &target);
    void sendSessionStart();

    Pop3Connection &m_connection;
    const LogInAccount &m_account;
    ServerQuote &m_quote;
    Announce m_announce;
    Pop3Failure m_failure = Pop3Failure::None;
    QString m_error;
    QString m_mechanism;
    QStringList m_capabilities;
    QStringList m_saslMechanisms;
    bool m_tokenRefused = false;
    bool m_lastTokenRefused = false;
    Pop3SessionStart m_start;
};
