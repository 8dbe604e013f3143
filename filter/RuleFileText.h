#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A rule file as an editor works on it: its text, and the bytes to save for
// an edited text. Saving keeps every byte of every line the user did not
// change (its encoding, its line end, a byte-order mark, a last line without
// a line end); a changed or new line is written as UTF-8 (UTF-16 in a UTF-16
// file) with the line end the file uses most. The rule file reader decodes
// each line on its own, so lines of different encodings stay readable.
class RuleFileText
{
public:
    static RuleFileText fromBytes(const QByteArray &bytes);

    // The lines, joined by '\n'.
    QString text() const;
    QByteArray bytesFor(const QString &editedText) const;

private:
    struct Line
    {
        QString text;
        QByteArray bytes;       // as in the file
        QByteArray end;         // its line end as in the file; none on a last line without one
    };
    QByteArray m_start;         // a byte-order mark
    bool m_utf16 = false, m_bigEndian = false;
    QByteArray m_lineEnd = "\n";  // the one the file uses most
    QList<Line> m_lines;

    QByteArray encode(const QString &text) const;
};
