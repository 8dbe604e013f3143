/*
 * Holds a rule file as lines of decoded text, each with its exact bytes and line end, so an editor
 * can change the text and save without touching lines left alone. fromBytes detects the byte-order
 * mark and encoding, cuts the lines and counts line ends to find the most common one. bytesFor
 * matches the edited lines to the old ones and copies matched lines byte for byte. Unmatched lines
 * go through encode, in the file's own UTF-16 or else UTF-8.
 */
#include "filter/RuleFileText.h"

#include "messages/TextDecoding.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <vector>

namespace {
// Cuts at every CR LF, CR or LF; each piece keeps its line end.
template <typename Text>
QList<std::pair<Text, Text>> cutLines(const Text &all)
{
    // Each pair is (content, end), and a last line without a line end gets an empty end. "a\r\nb"
    // gives ("a", "\r\n") and ("b", ""), and an empty input gives no pairs.
    QList<std::pair<Text, Text>> lines;
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = start;
        while (end < all.size() && all.at(end) != '\r' && all.at(end) != '\n')
            ++end;
        // When the content runs to the end of the input, the line has no end and next stays put.
        qsizetype next = end < all.size() ? end + 1 : end;
        if (end + 1 < all.size() && all.at(end) == '\r' && all.at(end + 1) == '\n')
            ++next;
        lines.append({all.mid(start, end - start), all.mid(end, next - end)});
        start = next;
    }
    return lines;
}
} // namespace

RuleFileText RuleFileText::fromBytes(const QByteArray &bytes)
{
    RuleFileText file;
    QHash<QByteArray, int> lineEnds;
    file.m_utf16 = bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff");
    if (file.m_utf16) {
        file.m_bigEndian = bytes.startsWith("\xfe\xff");
        file.m_start = bytes.left(2);
        QStringDecoder utf16(file.m_bigEndian ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE);
        // In a UTF-16 file the stored bytes are the decoded text encoded again, and the end is
        // kept as Latin-1 characters. bytesFor encodes it back into UTF-16 when writing.
        for (const auto &[text, end] : cutLines(QString(utf16.decode(bytes.mid(2))))) {
            file.m_lines.append({text, file.encode(text), end.toLatin1()});
            if (!end.isEmpty())
                ++lineEnds[end.toLatin1()];
        }
    } else {
        // The UTF-8 mark is kept in m_start, so saving writes it back, and it is cut off before
        // the lines.
        file.m_start = bytes.startsWith("\xef\xbb\xbf") ? bytes.left(3) : QByteArray();
        for (const auto &[line, end] : cutLines(bytes.mid(file.m_start.size()))) {
            // The original bytes of the line are kept as they are, whatever decodeEightBitText
            // made of them.
            file.m_lines.append({decodeEightBitText(line), line, end});
            if (!end.isEmpty())
                ++lineEnds[end];
        }
    }
    // With 5 CR LF ends and 1 LF, CR LF wins. A file with no line end at all keeps the default
    // "\n".
    for (auto it = lineEnds.cbegin(); it != lineEnds.cend(); ++it)
        if (it.value() > lineEnds.value(file.m_lineEnd))
            file.m_lineEnd = it.key();
    return file;
}

QString RuleFileText::text() const
{
    QStringList lines;
    for (const Line &line : m_lines)
        lines << line.text;
    // Every line end becomes '\n' and a final line end leaves no empty last line, so bytes
    // "a\r\nb\n" give the text "a\nb".
    return lines.join(u'\n');
}

QByteArray RuleFileText::encode(const QString &text) const
{
    // Outside UTF-16, encoding is always UTF-8, even in a file whose untouched lines are
    // windows-1252.
    if (!m_utf16)
        return text.toUtf8();
    QStringEncoder utf16(m_bigEndian ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE);
    return utf16.encode(text);
}

QByteArray RuleFileText::bytesFor(const QString &editedText) const
{
    // An empty text is no line at all only where the file had none.
    const QStringList edited = editedText.isEmpty() && m_lines.isEmpty() ? QStringList() : editedText.split(u'\n');
    // Which edited lines are old lines unchanged: the longest common
    // subsequence, after the common start and end are taken off.
    const qsizetype oldCount = m_lines.size(), newCount = edited.size();
    // The common head and tail match at once. The tail loop stops where the head ended, so no line
    // is matched twice.
    qsizetype head = 0;
    while (head < oldCount && head < newCount && m_lines[head].text == edited[head])
        ++head;
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head && m_lines[oldCount - 1 - tail].text == edited[newCount - 1 - tail])
        ++tail;
    // -1 marks an edited line with no old line behind it, which is written freshly.
    std::vector<qsizetype> oldLineOf(size_t(newCount), -1);
    for (qsizetype k = 0; k < head; ++k)
        oldLineOf[size_t(k)] = k;
    for (qsizetype k = 0; k < tail; ++k)
        oldLineOf[size_t(newCount - 1 - k)] = oldCount - 1 - k;
    const qsizetype oldMiddle = oldCount - head - tail, newMiddle = newCount - head - tail;
    // With quint32 cells this caps the table at about 64 MiB. A larger middle is written entirely
    // as new lines, with no unchanged bytes there.
    constexpr qsizetype MaxMiddleCells = 16 * 1024 * 1024;  // beyond, the middle counts as changed
    if (oldMiddle > 0 && newMiddle > 0 && oldMiddle * newMiddle <= MaxMiddleCells) {
        // lengths[i][j]: common lines of old[i..] and new[j..] in the middle.
        std::vector<std::vector<quint32>> lengths(size_t(oldMiddle + 1), std::vector<quint32>(size_t(newMiddle + 1), 0));
        for (qsizetype i = oldMiddle - 1; i >= 0; --i)
            for (qsizetype j = newMiddle - 1; j >= 0; --j)
                lengths[size_t(i)][size_t(j)] = m_lines[head + i].text == edited[head + j]
                    ? lengths[size_t(i + 1)][size_t(j + 1)] + 1
                    : std::max(lengths[size_t(i + 1)][size_t(j)], lengths[size_t(i)][size_t(j + 1)]);
        // This walks back one longest common subsequence. On a tie it skips the old line. With old
        // [a,b,c] and new [a,x,c], head and tail take a and c, and x has no match.
        for (qsizetype i = 0, j = 0; i < oldMiddle && j < newMiddle;) {
            if (m_lines[head + i].text == edited[head + j]) {
                oldLineOf[size_t(head + j)] = head + i;
                ++i, ++j;
            } else if (lengths[size_t(i + 1)][size_t(j)] >= lengths[size_t(i)][size_t(j + 1)]) {
                ++i;
            } else {
                ++j;
            }
        }
    }

    // New lines end as the file's last line did (a file saved without a
    // final line end stays so).
    const bool endsLastLine = m_lines.isEmpty() || !m_lines.last().end.isEmpty();
    QByteArray bytes = m_start;
    for (qsizetype k = 0; k < newCount; ++k) {
        const bool last = k == newCount - 1;
        if (const qsizetype old = oldLineOf[size_t(k)]; old >= 0) {
            const Line &line = m_lines[old];
            bytes += line.bytes;
            // With old bytes "a\nb" edited to "a\nb\nc", b is no longer last and gets m_lineEnd. c
            // is last and the file had no final end, so c gets none: "a\nb\nc".
            bytes += !line.end.isEmpty() ? encode(QString::fromLatin1(line.end))
                     : last && !endsLastLine ? QByteArray()
                                             : encode(QString::fromLatin1(m_lineEnd));
        } else {
            bytes += encode(edited[k]);
            if (!last || endsLastLine)
                bytes += encode(QString::fromLatin1(m_lineEnd));
        }
    }
    return bytes;
}
