/*
 * Turns server text into something fit to show. clean() quotes at most the first 300 bytes, with
 * control characters blanked, and withholds the whole quote if it contains any registered secret.
 * explain() maps a -ERR response code to plain words and a failure kind, and appends that quote.
 */
#include "pop3/ServerQuote.h"

#include "messages/TextDecoding.h"

void ServerQuote::setSecrets(const QStringList &secrets)
{
    m_secrets.clear();
    for (const QString &secret : secrets)
        addSecret(secret);
}

void ServerQuote::addSecret(const QString &secret)
{
    // An empty secret is skipped: QString::contains of an empty string is true, so it would hide
    // every quote.
    if (!secret.isEmpty())
        m_secrets << secret;
}

QString ServerQuote::clean(const QByteArray &text) const
{
    const QString quote = blankControls(decodeEightBitText(text.left(300))).trimmed();
    for (const QString &secret : m_secrets)
        if (quote.contains(secret))
            return QStringLiteral("[not shown, because it contains the password]");
    return quote;
}

ServerQuote::Refusal ServerQuote::explain(const QByteArray &status, const QString &fallback, Pop3Failure fallbackKind) const
{
    struct Code { const char *code; const char *words; Pop3Failure kind; };
    static const Code codes[] = {
        {"[IN-USE]", "The mailbox is in use by another session (another mail program may be logged in). Try again later.",
         Pop3Failure::InUse},
        {"[LOGIN-DELAY]", "The server allows only so many log-ins in a given time. Try again later.", Pop3Failure::LogInDelay},
        {"[AUTH]", "The server refused the user name or password.", Pop3Failure::AuthFailed},
        {"[SYS/TEMP]", "The server has a temporary problem. Try again later.", Pop3Failure::ServerTrouble},
        {"[SYS/PERM]", "The server has a permanent problem with this mailbox; ask the mail provider.", Pop3Failure::ServerTrouble},
    };
    const QString server = clean(status);
    for (const Code &c : codes)
        if (status.toUpper().startsWith(c.code))
            return {QString::fromLatin1(c.words) + QStringLiteral(" (server said: %1)").arg(server), c.kind};
    // With nothing quotable, the fallback stands alone.
    return {server.isEmpty() ? fallback : QStringLiteral("%1 (server said: %2)").arg(fallback, server), fallbackKind};
}
