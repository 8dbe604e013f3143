/*
 * Holds what POP3 and IMAP log-ins share: the secret's name, the SASL PLAIN response, the test for
 * text no command line may carry, the wording of a failed log-in, and the LogInSteps base. That
 * base's protected constructor leaves it to a subclass; it registers the account's secrets with
 * the server quote as it is built and prepares an OAuth2 token log-in.
 */
#include "pop3/LogInAccount.h"

QString secretName(LogInMethod method)
{
    return method == LogInMethod::OAuth2 ? QStringLiteral("access token") : QStringLiteral("password");
}

QByteArray plainCredentials(const LogInAccount &account)
{
    // Example: user "a" and password "b" give the bytes 00 61 00 62, base64 "AGEAYg==".
    return (QByteArray(1, '\0') + account.user.toUtf8() + '\0' + account.password.toUtf8()).toBase64();
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

FailedLogIn failedLogIn(const QString &host, bool stopped, bool certificateDeclined, const QString &certificateWarning,
                        LogInMethod method)
{
    // Stopping wins over a declined certificate. With neither, kind and error stay empty so the
    // caller keeps the failure it met, and only the status is set.
    if (stopped)
        return {Pop3Failure::Stopped, QStringLiteral("The log-in to %1 was stopped.").arg(host),
                QStringLiteral("Stopped while logging in to %1: nothing was read or deleted").arg(host)};
    if (!certificateDeclined)
        return {std::nullopt, QString(), QStringLiteral("Not connected to %1").arg(host)};
    // A non-empty warning, which tells of a changed certificate, becomes the error itself.
    if (certificateWarning.isEmpty())
        return {Pop3Failure::CertificateDeclined,
                QStringLiteral("The certificate of %1 was not accepted; the %2 was not sent.").arg(host, secretName(method)),
                QStringLiteral("Not connected to %1: its certificate was not accepted").arg(host)};
    return {Pop3Failure::CertificateDeclined, certificateWarning,
            QStringLiteral("Not connected to %1: its certificate has CHANGED and was not accepted").arg(host)};
}

LogInSteps::LogInSteps(const LogInAccount &account, ServerQuote &quote, Announce announce)
    : m_account(account), m_quote(quote), m_announce(std::move(announce))
{
    // The PLAIN response carries the password in base64, where the plain password would not be
    // found, so both are registered.
    m_quote.setSecrets({account.password, QString::fromLatin1(plainCredentials(account))});
}

bool LogInSteps::fail(const QString &text, Pop3Failure kind)
{
    m_error = text;
    m_failure = kind;
    return false;
}

std::optional<LogInSteps::TokenLogIn> LogInSteps::prepareTokenLogIn(const HostAddress &target, const QStringList &offered,
                                                                    const QString &offerBefore, const QString &offerAfter)
{
    std::optional<TokenMechanism> mechanism = chooseTokenMechanism(offered);
    // A wanted mechanism replaces the default choice only if the offer lists its name. Otherwise
    // there is none and the log-in fails below, even when the server offers another.
    if (m_account.mechanismWanted && mechanism)
        mechanism = offered.contains(QString::fromLatin1(mechanismName(*m_account.mechanismWanted))) ? m_account.mechanismWanted
                                                                                                   : std::nullopt;
    if (!mechanism) {
        fail(QStringLiteral("%1 does not offer OAuth2 log-in (%2%3)%4. Log in with a password instead, or check the server name.")
                 .arg(target.host, offerBefore,
                      m_account.mechanismWanted ? QString::fromLatin1(mechanismName(*m_account.mechanismWanted))
                                                : QStringLiteral("OAUTHBEARER or XOAUTH2"),
                      offerAfter),
             Pop3Failure::NoOAuth2);
        return std::nullopt;
    }
    // After a refusal the provider is asked for a fresh token; without a callback the log-in fails
    // with NoToken.
    const AccessTokenAnswer token = m_account.accessToken
                                        ? m_account.accessToken(m_lastTokenRefused)
                                        : AccessTokenAnswer{{}, QStringLiteral("No OAuth2 sign-in is set up for this account.")};
    if (token.token.isEmpty()) {
        fail(token.error, Pop3Failure::NoToken);
        return std::nullopt;
    }
    m_quote.addSecret(token.token);
    m_mechanism = QString::fromLatin1(mechanismName(*mechanism));
    m_announce(QStringLiteral("Logging in to %1 as %2 with %3 ...").arg(target.host, m_account.user, m_mechanism));
    return TokenLogIn{*mechanism, tokenResponse(*mechanism, m_account.user, target.host, target.port, token.token).toBase64()};
}
