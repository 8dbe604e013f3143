/*
 * Turns raw header bytes into text, trying ASCII, then UTF-8, then windows-1252, then Latin-1, and
 * blanks control characters before the text is shown.
 */
#include "messages/TextDecoding.h"

#include <QStringDecoder>

#include <algorithm>

std::optional<QString> decodeCharset(const QByteArray &charset, const QByteArray &bytes)
{
    // An unknown charset name gives an invalid decoder and nullopt, so callers can fall back.
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return std::nullopt;
    return decoder.decode(bytes);
}

QString decodeEightBitText(const QByteArray &bytes)
{
    // Plain ASCII, as most header values are, reads the same in every charset.
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Runs only when the bytes are not valid UTF-8. Latin-1 is the last resort because it accepts
    // any byte.
    if (auto windows = decodeCharset("windows-1252", bytes))
        return *windows;
    return QString::fromLatin1(bytes);
}

QString blankControls(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        // Replaces C0 controls, DEL and C1 controls with spaces one for one, so the text keeps its
        // length.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            c = u' ';
    }
    return text;
}
