/*
 * Turns the bytes of a rule file into a RuleBlock. readRuleFile sorts out a missing or unreadable
 * file, then readRuleBlock splits the bytes into decoded lines. It takes the lines of the first
 * [rfstart] … [rfend] block and hands each to readConditionLine, collecting conditions and ignored
 * lines. Every failure state yields a block without conditions and stops reading there. The text
 * functions then turn one block into short or full notices for the user.
 */
#include "filter/RuleFile.h"

#include "filter/RuleLine.h"

#include "messages/TextDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {
const QString BlockStart = QStringLiteral("[rfstart]");
const QString BlockEnd = QStringLiteral("[rfend]");
} // namespace

// Exact tests only, meant for a line already passed through trimSpaces.
bool IsEmpty(const QString &text) { return text.isEmpty(); }

bool IsComment(const QString &text) { return text == QLatin1String("#"); }

// Strips only U+0020, so "  a\t " becomes "a\t", and a line of spaces becomes "".
QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

namespace {
// Cuts text at every CR LF, CR or LF, with whatever each piece is.
template <typename Text, typename Decode>
QStringList splitAtLineEnds(const Text &text, Decode decode)
{
    // An empty text gives no lines, and a final line end adds no empty line after it. "a\r\nb\n"
    // gives "a" and "b", while "a\n\nb" gives "a", "" and "b".
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text.at(end) != '\r' && text.at(end) != '\n')
            ++end;
        lines.append(decode(text.mid(start, end - start)));
        // This skips a lone CR or LF. A CR directly followed by LF skips one more, so CR LF counts
        // as one line end.
        start = end + 1;
        if (end + 1 < size && text.at(end) == '\r' && text.at(end + 1) == '\n')
            ++start;
    }
    return lines;
}
} // namespace

QStringList splitRuleFileLines(const QByteArray &bytes)
{
    // Editors that offer UTF-16 write its byte-order mark; the file is then
    // text as a whole. Otherwise each line is decoded on its own.
    const bool littleEndian = bytes.startsWith("\xff\xfe"), bigEndian = bytes.startsWith("\xfe\xff");
    // The two-byte mark is dropped and the rest decoded as one text, so a CR or LF byte inside a
    // UTF-16 unit cannot cut a line.
    if (littleEndian || bigEndian) {
        QStringDecoder utf16(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        const QString text = utf16.decode(bytes.mid(2));
        return splitAtLineEnds(text, [](const QString &line) { return line; });
    }
    // A UTF-8 mark is dropped. The cut is made on the bytes, so each line is decoded by itself and
    // one badly encoded line does not spoil the others.
    const QByteArray body = bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes;
    return splitAtLineEnds(body, [](const QByteArray &line) { return decodeEightBitText(line); });
}

namespace {
// Nothing but white space: a line of tabs, say, which no editor shows.
bool isBlank(const QString &line)
{
    // Also true for "". Tabs survive trimSpaces, so this is what skips a tab-only line.
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

// "keep:", in any letter case, also with blanks before the colon: whoever
// wrote it meant a keep rule.
bool isKeepLine(const QString &line)
{
    if (!line.startsWith(QLatin1String("keep"), Qt::CaseInsensitive))
        return false;
    // The check starts after the four letters. "Keep :x=" reaches the colon and counts, while
    // "keeper:" meets 'e' and does not.
    qsizetype k = 4;
    while (k < line.size() && (line.at(k) == u' ' || line.at(k) == u'\t'))
        ++k;
    return k < line.size() && line.at(k) == u':';
}
} // namespace

bool RuleBlock::checksNothing() const
{
    // True for a block with no conditions at all, and for one whose conditions are all keep rules.
    return usable() && std::none_of(conditions.begin(), conditions.end(), [](const RuleCondition &c) { return !c.keep; });
}

// The marker is compared after trimming spaces and only in small letters. Lines before the first
// marker and after the first end marker are never looked at.
RuleBlock readRuleBlock(const QByteArray &fileBytes)
{
    const QStringList lines = splitRuleFileLines(fileBytes);
    qsizetype next = 0;
    while (next < lines.size() && trimSpaces(lines.at(next)) != BlockStart)
        ++next;
    // With no block there are no ignored lines to report either.
    if (next == lines.size())
        return {RuleBlock::Problem::NoBlockStart, {}};

    RuleBlock block;
    // next indexes from 0, so next + 1 is the line's number in the file as people count it.
    for (++next; next < lines.size(); ++next) {
        const QString line = trimSpaces(lines.at(next));
        if (line == BlockEnd)
            return block;
        // Every line that begins with '#' is a note to oneself, as it always was.
        if (IsEmpty(line) || IsComment(line) || line.startsWith(u'#') || isBlank(line))
            continue;
        // A repeated start marker is not a keep line, so it lands in ignored with its own reason
        // and reading goes on.
        const ConditionLine read = line == BlockStart
            ? ConditionLine{std::nullopt, QStringLiteral("\"[rfstart]\" a second time: the block began further up")}
            : readConditionLine(line);
        if (read.condition) {
            block.conditions.append(*read.condition);
        } else if (isKeepLine(line)) {
            // Marking by the other rules could check a message this one keeps.
            RuleBlock bad{RuleBlock::Problem::BadKeepLine, {}};
            bad.badLine = next + 1;
            bad.badLineReason = read.problem;
            bad.ignored = block.ignored;
            return bad;
        } else {
            // The text stored is the space-trimmed line, as the notice quotes it.
            block.ignored.append({next + 1, line, read.problem});
        }
    }
    // A block that never ends may be a file saved half-way: none of it is used.
    RuleBlock unfinished{RuleBlock::Problem::NoBlockEnd, {}};
    unfinished.ignored = block.ignored;
    return unfinished;
}

// A path that is absent counts as missing. A directory, a failed open or a read error counts as
// unreadable, so the two get different notices.
RuleBlock readRuleFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {RuleBlock::Problem::FileMissing, {}};
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return {RuleBlock::Problem::FileUnreadable, {}};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {RuleBlock::Problem::FileUnreadable, {}};
    return readRuleBlock(bytes);
}

// Only the missing-file text names the folder, written with the platform's separators, so the user
// can find where to create the file.
QString ruleProblemText(const RuleBlock &block, const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    switch (block.problem) {
    case RuleBlock::Problem::None:
        return QString();
    case RuleBlock::Problem::FileMissing:
        return QStringLiteral("No rules applied: no %1 in %2; Create Filters makes one")
            .arg(name, QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    case RuleBlock::Problem::FileUnreadable:
        return QStringLiteral("No rules applied: %1 could not be read").arg(name);
    case RuleBlock::Problem::NoBlockStart:
        return QStringLiteral("No rules applied: %1 has no [rfstart] line").arg(name);
    case RuleBlock::Problem::NoBlockEnd:
        return QStringLiteral("No rules applied: %1 has no [rfend] line").arg(name);
    case RuleBlock::Problem::BadKeepLine:
        return QStringLiteral("No rules applied: %1 line %2: %3; a keep rule that cannot be read stops every rule, so "
                              "that no message it would keep is checked")
            .arg(name).arg(block.badLine).arg(block.badLineReason);
    }
    // Reached only for a value outside the listed enumerators.
    return QString();
}

QString ignoredLineText(const IgnoredRuleLine &ignored, const QString &path)
{
    return QStringLiteral("%1 line %2 ignored: %3").arg(QFileInfo(path).fileName()).arg(ignored.line).arg(ignored.reason);
}

QString ruleNotice(const RuleBlock &block, const QString &path)
{
    QString notice = ruleProblemText(block, path);
    if (!block.ignored.isEmpty()) {
        QString ignored = ignoredLineText(block.ignored.first(), path);
        if (block.ignored.size() > 1)
            ignored += QStringLiteral(", and %1 more").arg(block.ignored.size() - 1);
        notice = notice.isEmpty() ? ignored : notice + QStringLiteral("; ") + ignored;
    }
    if (notice.isEmpty() && block.checksNothing())
        notice = QStringLiteral("No rule checks anything yet: Create Filters opens the rule file");
    return notice;
}

QStringList ruleNoticeLines(const RuleBlock &block, const QString &path)
{
    // With 13 ignored lines, ten are listed one by one, followed by "and 3 more lines ignored".
    constexpr qsizetype Shown = 10;
    QStringList lines;
    if (!block.usable())
        lines << ruleProblemText(block, path);
    for (qsizetype k = 0; k < qMin(Shown, block.ignored.size()); ++k)
        lines << ignoredLineText(block.ignored.at(k), path);
    if (block.ignored.size() > Shown)
        lines << QStringLiteral("and %1 more lines ignored").arg(block.ignored.size() - Shown);
    // Only when nothing else is listed, so the hint matches the one-line notice.
    if (lines.isEmpty() && block.checksNothing())
        lines << ruleNotice(block, path);
    return lines;
}
