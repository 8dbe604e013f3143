// The rule file editor's saving: what the user did not change keeps every
// byte; what changed is written so that the reader reads it.
#include "filter/RuleFile.h"
#include "filter/RuleFileText.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/Utf16Text.h"

#include <gtest/gtest.h>

namespace {

// Reading and saving unedited text must give back the input exactly: mixed CR, LF and CR LF ends,
// a byte-order mark, windows-1252 bytes, trailing blank lines and UTF-16 in either byte order.
TEST(RuleFileText, UnchangedTextSavesTheSameBytes)
{
    const QByteArray files[] = {
        "", "\n", "[rfstart]\r\nmsgfromis=a\r\n[rfend]\r\n", "[rfstart]\nmsgfromis=a\n[rfend]", "a\rb\r\nc\nd",
        "\xef\xbb\xbf[rfstart]\nmsgfromis=M\xc3\xbcller\n[rfend]\n", "msgfromis=M\xfcller\r\n\r\n\r\n",
        utf16("[rfstart]\r\nmsgfromis=\xc3\xbc\r\n[rfend]", true), utf16("[rfstart]\nx\n", false),
    };
    for (const QByteArray &bytes : files) {
        const RuleFileText file = RuleFileText::fromBytes(bytes);
        EXPECT_EQ(file.bytesFor(file.text()), bytes) << bytes.toStdString();
        // text() joins the lines with LF. An empty file splits into no lines but its text is one
        // empty line, hence the special case.
        EXPECT_EQ(file.text().split(u'\n'), splitRuleFileLines(bytes).isEmpty() ? QStringList{QString()} : splitRuleFileLines(bytes))
            << bytes.toStdString();
    }
}

TEST(RuleFileText, EditsKeepEveryOtherByte)
{
    // Lines matched to the old text keep their old bytes and line ends. A changed line is written
    // as UTF-8 even in a windows-1252 file. A new line takes the most common end, so two CR LF
    // against one LF gives CR LF. In the moved case x1 and x2 keep their ends while x3, counted as
    // new, gets LF. A last line without an end stays without one, and encoding and mark are kept.
    const struct { const char *name; QByteArray file; QString edited; QByteArray saved; } cases[] = {
        {"a line changed in a windows-1252 file with CR LF", "# M\xfcller\r\nmsgfromis=a\r\n[rfend]\r\n",
         QString::fromUtf8("# Müller\nmsgfromis=ä\n[rfend]"), "# M\xfcller\r\nmsgfromis=\xc3\xa4\r\n[rfend]\r\n"},
        {"a line added in the middle, with the file's most common line end", "a\r\nb\r\nc\n",
         QStringLiteral("a\nnew\nb\nc"), "a\r\nnew\r\nb\r\nc\n"},
        {"a line taken out", "a\rb\rc\r", QStringLiteral("a\nc"), "a\rc\r"},
        {"a line added after a last line without a line end", "a\nb", QStringLiteral("a\nb\nc"), "a\nb\nc"},
        {"a line moved up is new; the others keep their bytes", "x1\r\nx2\nx3\r", QStringLiteral("x3\nx1\nx2"), "x3\nx1\r\nx2\n"},
        {"UTF-16 stays UTF-16", utf16("a\nb\n", true), QStringLiteral("a\nc"), utf16("a\nc\n", true)},
        {"a byte-order mark stays", "\xef\xbb\xbf" "a\n", QStringLiteral("b"), "\xef\xbb\xbf" "b\n"},
        {"a new file", "", QStringLiteral("[rfstart]\n[rfend]"), "[rfstart]\n[rfend]\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RuleFileText::fromBytes(c.file).bytesFor(c.edited), c.saved) << c.name;
}

} // namespace
