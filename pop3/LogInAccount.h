#pragma once

#include "oauth2/OAuth2Sasl.h"
#include "oauth2/OAuth2Tokens.h"
#include "pop3/HostAddress.h"
#include "pop3/Pop3Failure.h"
#include "pop3/ServerQuote.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// How a session logs in: with a password, or with an OAuth2 access token
// (SASL OAUTHBEARER or XOAUTH2, over TLS only).
enum class LogInMethod { Password, OAuth2 };

// Who logs in, and how; the same for POP3 and IMAP.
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

// The secret's name for the person: "password", or "access token".
QString secretName(LogInMethod method);
// SASL PLAIN's response, base64: an empty authorization identity, then user
// and password (RFC 4616).
QByteArray plainCredentials(const LogInAccount &account);
// A line break or NUL, which no command line may carry.
bool hasLineBreak(const QString &text);

// How a log-in that did not succeed ends, in the person's words: stopped, its
// certificate declined (changed: the warning says so), or just failed.
struct FailedLogIn
{
    std::optional<Pop3Failure> kind;  // none: the failure as the log-in met it
    QString error;                    // "" for the same
    QString status;
};
FailedLogIn failedLogIn(const QString &host, bool stopped, bool certificateDeclined, const QString &certificateWarning,
                        LogInMethod method);

// What a log-in keeps and says, whatever its protocol: the account, the
// secrets to keep out of what the server is quoted with, the steps announced
// as they begin, and how it went.
class LogInSteps
{
public:
    using Announce = std::function<void(const QString &)>;

    Pop3Failure failure() const { return m_failure; }
    QString error() const { return m_error; }
    // How the log-in went: "AUTH PLAIN", "AUTHENTICATE PLAIN", "USER/PASS", "LOGIN", "OAUTHBEARER", "XOAUTH2".
    QString mechanism() const { return m_mechanism; }
    // What the server offers once logged in, upper case.
    const QStringList &capabilities() const { return m_capabilities; }
    // Whether the server refused the access token itself: another try needs a new one.
    bool tokenRefused() const { return m_tokenRefused; }

protected:
    LogInSteps(const LogInAccount &account, ServerQuote &quote, Announce announce);
    bool fail(const QString &text, Pop3Failure kind);

    // An OAuth2 log-in's mechanism, among those the server offers (the
    // account's own when it asks for one), and its SASL response with the
    // access token, base64. The token is kept out of what the server is quoted
    // with and the step announced. Nothing, after fail(), when the server
    // offers none of them or no token comes. The refusal names the offer
    // with offerBefore in front of the mechanisms wanted and offerAfter behind.
    struct TokenLogIn
    {
        TokenMechanism mechanism;
        QByteArray response;
    };
    std::optional<TokenLogIn> prepareTokenLogIn(const HostAddress &target, const QStringList &offered,
                                                const QString &offerBefore, const QString &offerAfter);

    const LogInAccount &m_account;
    ServerQuote &m_quote;
    Announce m_announce;
    Pop3Failure m_failure = Pop3Failure::None;
    QString m_error;
    QString m_mechanism;
    QStringList m_capabilities;
    bool m_tokenRefused = false;
    bool m_lastTokenRefused = false;  // of the try before: a new token is asked for
};
