#pragma once

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

// Text as a file saved as UTF-16 holds it, byte-order mark first.
inline QByteArray utf16(const char *text, bool littleEndian)
{
    QStringEncoder encoder(littleEndian ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(text));
}
