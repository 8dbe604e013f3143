/*
 * Converts between the program's values and IMAP wire text: folder names to and from modified
 * UTF-7, bytes to quoted strings, UID lists to and from sequence sets, and a tagged refusal to
 * plain words with a failure kind. The functions share no state, and each works only on its
 * arguments.
 */
#include "imap/ImapText.h"

#include <algorithm>

// "Entwürfe" becomes "Entw&APw-rfe": ü is U+00FC, whose UTF-16 bytes 00 FC give "APw" in base64
// without padding.
QByteArray folderOnWire(const QString &folder)
{
    // Printable ASCII stands for itself, "&" is "&-", and every other run of
    // characters is "&", their UTF-16 in base64 with "," for "/", and "-".
    QByteArray out;
    QString run;
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        QByteArray utf16;
        for (const QChar c : run)
            utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        out += '&' + utf16.toBase64(QByteArray::OmitTrailingEquals).replace('/', ',') + '-';
        run.clear();
    };
    for (const QChar c : folder) {
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7e) {
            flush();
            out += c == u'&' ? QByteArray("&-") : QByteArray(1, char(c.unicode()));
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

// Bytes outside a '&' run are taken as Latin-1; "&-" gives '&', a '&' with no '-' after it is
// copied as it stands, and an odd trailing decoded byte is dropped.
QString folderFromWire(const QByteArray &wire)
{
    QString out;
    for (qsizetype i = 0; i < wire.size(); ++i) {
        if (wire[i] != '&') {
            out += QChar::fromLatin1(wire[i]);
            continue;
        }
        const qsizetype end = wire.indexOf('-', i);
        if (end < 0) {
            out += QString::fromLatin1(wire.mid(i));
            break;
        }
        if (end == i + 1) {
            out += u'&';
        } else {
            QByteArray b64 = wire.mid(i + 1, end - i - 1).replace(',', '/');
            const QByteArray utf16 = QByteArray::fromBase64(b64);
            for (qsizetype k = 0; k + 1 < utf16.size(); k += 2)
                out += QChar(char16_t((uchar(utf16[k]) << 8) | uchar(utf16[k + 1])));
        }
        i = end;
    }
    return out;
}

// he said "hi" becomes "he said \"hi\"" in quotes; any control byte or byte past '~' gives
// nothing.
std::optional<QByteArray> quoted(const QByteArray &text)
{
    QByteArray out("\"");
    for (const char c : text) {
        if (uchar(c) < 0x20 || uchar(c) > 0x7e)
            return std::nullopt;
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// {9, 3, 5, 4, 4} is sorted and made unique as 3, 4, 5, 9, giving "3:5,9"; an empty list gives an
// empty set.
QByteArray sequenceSet(QList<quint32> uids)
{
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    QByteArray out;
    for (qsizetype i = 0; i < uids.size();) {
        qsizetype j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(uids[i]);
        if (j > i)
            out += ':' + QByteArray::number(uids[j]);
        i = j + 1;
    }
    return out;
}

// Each comma-separated part is one UID or a range of two; "5:3" counts as 3 to 5, while zero, '*',
// a leading '+', values past 32 bits, an empty part or three ends give nothing. Duplicates across
// parts are kept.
std::optional<QList<quint32>> uidsOfSet(const QByteArray &set, qsizetype maxCount)
{
    QList<quint32> uids;
    const auto number = [](const QByteArray &text) -> std::optional<quint32> {
        bool ok = false;
        const qulonglong n = text.toULongLong(&ok);
        if (!ok || n == 0 || n > 0xffffffffULL || text.startsWith('+'))
            return std::nullopt;
        return quint32(n);
    };
    for (const QByteArray &range : set.split(',')) {
        const QList<QByteArray> ends = range.split(':');
        if (ends.size() > 2)
            return std::nullopt;
        const std::optional<quint32> first = number(ends[0]), last = number(ends.value(1, ends[0]));
        if (!first || !last)
            return std::nullopt;
        const quint32 low = qMin(*first, *last), high = qMax(*first, *last);
        // A range adds high - low + 1 UIDs, so the total may reach maxCount but not exceed it.
        if (qsizetype(high - low) + uids.size() >= maxCount)
            return std::nullopt;
        // Stopping on u == high rather than testing u <= high keeps a range ending at 0xffffffff
        // from wrapping around to 0.
        for (quint32 u = low;; ++u) {
            uids.append(u);
            if (u == high)
                break;
        }
    }
    return uids;
}

ServerQuote::Refusal explainImapRefusal(const ServerQuote &quote, const ImapResponse &response, const QString &fallback,
                                        Pop3Failure fallbackKind)
{
    struct Code { const char *code; const char *words; Pop3Failure kind; };
    static const Code codes[] = {
        {"AUTHENTICATIONFAILED", "The server refused the user name or password.", Pop3Failure::AuthFailed},
        {"AUTHORIZATIONFAILED", "The server refused to let this user in.", Pop3Failure::AuthFailed},
        {"EXPIRED", "The password (or the account) has expired; renew it with the mail provider.", Pop3Failure::AuthFailed},
        {"PRIVACYREQUIRED", "The server accepts the log-in only over an encrypted connection.", Pop3Failure::Tls},
        {"CONTACTADMIN", "The server wants you to contact the mail provider.", Pop3Failure::ServerTrouble},
        {"UNAVAILABLE", "The server has a temporary problem. Try again later.", Pop3Failure::ServerTrouble},
        {"SERVERBUG", "The server has a problem of its own; ask the mail provider.", Pop3Failure::ServerTrouble},
        {"INUSE", "The folder is in use by another session. Try again later.", Pop3Failure::InUse},
        {"LIMIT", "The server allows only so many log-ins or commands in a given time. Try again later.",
         Pop3Failure::LogInDelay},
        {"NONEXISTENT", "There is no such folder on the server.", Pop3Failure::NoFolder},
        {"OVERQUOTA", "The mailbox is over its quota.", Pop3Failure::ServerTrouble},
    };
    const QString server = quote.clean(response.text);
    // Codes are compared exactly, which works because the parser upper-cases them: "NO
    // [AUTHENTICATIONFAILED] Invalid credentials" gives the user-name words with AuthFailed and
    // the server's words after them.
    for (const Code &c : codes)
        if (response.code == c.code)
            return {QString::fromLatin1(c.words) + QStringLiteral(" (server said: %1)").arg(server), c.kind};
    // Without a known code, the fallback is used, with the server's words after it only when there
    // are any.
    return {server.isEmpty() ? fallback : QStringLiteral("%1 (server said: %2)").arg(fallback, server), fallbackKind};
}
