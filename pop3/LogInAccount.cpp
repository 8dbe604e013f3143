#include "pop3/LogInAccount.h"

QString secretName(LogInMethod method)
{
    return method == LogInMethod::OAuth2 ? QStringLiteral("access token") : QStringLiteral("password");
}

QByteArray plainCredentials(const LogInAccount &account)
{
    return (QByteArray(1, '\0') + account.user.toUtf8() + '\0' + account.password.toUtf8()).toBase64();
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

FailedLogIn failedLogIn(const QString &host, bool stopped, bool certificateDeclined, const QString &certificateWarning,
                        LogInMethod method)
{
    if (stopped)
        return {Pop3Failure::Stopped, QStringLiteral("The log-in to %1 was stopped.").arg(host),
                QStringLiteral("Stopped while logging in to %1: nothing was read or deleted").arg(host)};
    if (!certificateDeclined)
        return {std::nullopt, QString(), QStringLiteral("Not connected to %1").arg(host)};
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
    m_quote.setSecrets({account.password, QString::fromLatin1(plainCredentials(account))});
}

bool LogInSteps::fail(const QString &text, Pop3Failure kind)
{
    m_error = text;
    m_failure = kind;
    return false;
}
