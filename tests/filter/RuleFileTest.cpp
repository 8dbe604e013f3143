/*
 * Checks how rule files become conditions, in three stages: bytes are split into decoded lines,
 * the single [rfstart]…[rfend] block is read into a RuleBlock, and a RuleBlock is turned into the
 * text shown to the user. readRuleBlock works on bytes in memory, while readRuleFile adds the
 * file-system problems on top of the same reading. ruleNotice and ruleProblemText only format a
 * RuleBlock, so every notice case is built by reading a file first. A block is either usable with
 * its conditions, or carries a Problem and then no conditions at all.
 */
#include "filter/RuleFile.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/Utf16Text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Lets failing comparisons print the conditions.
void PrintTo(const RuleCondition &c, std::ostream *out)
{
    *out << (c.keep ? "keep " : "") << int(c.key) << ":" << c.headers.join(u',').toStdString() << "='"
         << c.value.toStdString() << "'";
}

namespace {

using Problem = RuleBlock::Problem;
using Conditions = QList<RuleCondition>;

// Builds a plain condition from a key and a UTF-8 value. The brace form leaves the header list and
// the keep flag at the type's defaults, which is what every non-header, non-keep expectation below
// relies on.
RuleCondition cond(RuleKey key, const char *value) { return {key, QString::fromUtf8(value)}; }

// IsEmpty is true only for zero length, so a line of blanks or tabs is not empty here. IsComment
// is true only for a line that is exactly one hash. The block tests below still pass
// "#msgfromis=sales" and "# my spam rules" silently, so that silence comes from the block reader,
// not from IsComment.
TEST(RuleLineTests, EmptyAndComment)
{
    EXPECT_TRUE(IsEmpty(QString()));
    EXPECT_TRUE(IsEmpty(QStringLiteral("")));
    EXPECT_FALSE(IsEmpty(QStringLiteral(" ")));
    EXPECT_FALSE(IsEmpty(QStringLiteral("\t")));
    EXPECT_TRUE(IsComment(QStringLiteral("#")));
    EXPECT_FALSE(IsComment(QString()));
    EXPECT_FALSE(IsComment(QStringLiteral("##")));
    EXPECT_FALSE(IsComment(QStringLiteral("# note")));
    EXPECT_FALSE(IsComment(QStringLiteral(" #")));
}

TEST(RuleLineTests, TrimsSpacesOnly)
{
    // Only U+0020 blanks are cut, from both ends; the tab case shows tabs survive, and a line of
    // blanks alone trims to an empty string.
    EXPECT_EQ(trimSpaces(QStringLiteral("   a b   ")), QStringLiteral("a b"));
    EXPECT_EQ(trimSpaces(QStringLiteral("\ta\t")), QStringLiteral("\ta\t"));
    EXPECT_EQ(trimSpaces(QStringLiteral("    ")), QString());
}

TEST(RuleFileLines, EndAtCrLfCrOrLf)
{
    // Each of CR LF, a lone CR and a lone LF ends one line, and a final line end adds no empty
    // line after it. "a\n\rb" is LF then CR, two ends, so an empty line sits between; "a\r\n\r\nb"
    // gives the same result. An empty input gives no lines at all, not one empty line.
    const struct { QByteArray bytes; QStringList lines; } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb\r\nc", {"a", "b", "c"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitRuleFileLines(c.bytes), c.lines) << c.bytes.toStdString();
}

TEST(RuleFileLines, InvalidUtf8IsReadAsWindows1252AndNothingVanishes)
{
    // The second line is valid UTF-8 and is read as UTF-8 even though the first line of the same
    // bytes is not, so the fallback is chosen line by line rather than for the whole file.
    const QStringList lines = splitRuleFileLines("msgfromis=M\xfcller\r\nmsgsubjectis=caf\xc3\xa9\r\nx\x80\xff");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QString::fromUtf8("msgfromis=Müller"));
    EXPECT_EQ(lines[1], QString::fromUtf8("msgsubjectis=café"));
    // Nothing vanishes: each of the odd bytes becomes exactly one character instead of being
    // dropped or replaced by a marker.
    EXPECT_EQ(lines[2], QString::fromUtf8("x€ÿ"));
}

TEST(RuleBlockReading, ConditionLines)
{
    using K = RuleKey;
    // Names print with failures. The rules shown: keys match in any letter case, values keep their
    // case and any blank after "=". A plain key's value stops at the next "=", but
    // regular-expression and keep lines take the whole rest. Header lists split at commas, lose
    // blanks and are lower-cased ("To, Cc" gives to and cc). Only the first block counts, markers
    // are found after blank-trimming, byte-order marks of UTF-8 and both UTF-16 orders are
    // honoured, and repeated lines stay in file order.
    const struct { const char *name; QByteArray file; Conditions expected; } cases[] = {
        {"all five keys", "[rfstart]\r\n#\r\nmsgsubjectcontains=free offer\r\nmsgfromcontains=promo\r\n"
                          "msgsubjectis=hello\r\nmsgfromis=sales\r\nmsgsizeisgreaterthan=800\r\n[rfend]\r\n",
         {cond(K::SubjectContains, "free offer"), cond(K::FromContains, "promo"), cond(K::SubjectIs, "hello"),
          cond(K::FromIs, "sales"), cond(K::SizeGreaterThan, "800")}},
        {"empty block", "[rfstart]\r\n[rfend]\r\n", {}},
        {"key in capitals, value kept", "[rfstart]\r\nMSGSUBJECTCONTAINS=Offer\r\nMsgFromIs=Sales\r\n[rfend]",
         {cond(K::SubjectContains, "Offer"), cond(K::FromIs, "Sales")}},
        {"blank after = stays", "[rfstart]\r\nmsgfromis= sales\r\n[rfend]", {cond(K::FromIs, " sales")}},
        {"second = cuts the value", "[rfstart]\r\nmsgsubjectcontains=a=b\r\n[rfend]", {cond(K::SubjectContains, "a")}},
        {"empty value", "[rfstart]\r\nmsgfromis=\r\nmsgsubjectcontains=   \r\n[rfend]",
         {cond(K::FromIs, ""), cond(K::SubjectContains, "")}},
        {"line trimmed of spaces", "[rfstart]\r\n   msgfromis=sales   \r\n[rfend]", {cond(K::FromIs, "sales")}},
        {"tab line skipped, tabs in a value kept", "[rfstart]\r\n\t\t\r\nmsgfromis=a\tb\t\r\n[rfend]",
         {cond(K::FromIs, "a\tb\t")}},
        {"hash lines", "[rfstart]\r\n#\r\n#msgfromis=sales\r\n# msgfromis=sales\r\n[rfend]", {}},
        {"regular expressions take the whole rest of the line",
         "[rfstart]\nMsgSubjectMatches=^\\[SPAM\\] (a|b)=c\nmsgfrommatches=@(x|y)\\.ru$\n[rfend]",
         {cond(K::SubjectMatches, "^\\[SPAM\\] (a|b)=c"), cond(K::FromMatches, "@(x|y)\\.ru$")}},
        {"header rules name their headers, lower-cased",
         "[rfstart]\nheaderis:X-Spam-Flag=YES\nheadercontains:To, Cc=me@example.org\n"
         "headerisgreaterthan:X-Spam-Score=5.5\nheaderlacks:to=\nHeaderMatches:Received=from \\S+\\.ru\n[rfend]",
         {RuleCondition(K::HeaderIs, "YES", {"x-spam-flag"}), RuleCondition(K::HeaderContains, "me@example.org", {"to", "cc"}),
          RuleCondition(K::HeaderGreaterThan, "5.5", {"x-spam-score"}), RuleCondition(K::HeaderLacks, "", {"to"}),
          RuleCondition(K::HeaderMatches, "from \\S+\\.ru", {"received"})}},
        {"keep before any form, the whole rest its value",
         "[rfstart]\nkeep:msgfromcontains=@friends.org\nKEEP:headercontains:list-id=a=b\nmsgfromcontains=@\n[rfend]",
         {RuleCondition(K::FromContains, "@friends.org", {}, true),
          RuleCondition(K::HeaderContains, "a=b", {"list-id"}, true), cond(K::FromContains, "@")}},
        {"before the block and second block ignored",
         "msgfromis=before\r\n[rfstart]\r\nmsgfromis=inside\r\n[rfend]\r\nmsgfromis=after\r\n"
         "[rfstart]\r\nmsgfromis=second\r\n[rfend]\r\n",
         {cond(K::FromIs, "inside")}},
        {"a second [rfstart] inside the block is no condition",
         "[rfstart]\r\n[rfstart]\r\nmsgfromis=a\r\n[rfend]", {cond(K::FromIs, "a")}},
        {"markers found after trimming spaces", "  [rfstart]  \r\nmsgfromis=a\r\n [rfend] \r\n", {cond(K::FromIs, "a")}},
        {"CR-only file", "[rfstart]\rmsgsubjectis=hi\rmsgfromis=x\r[rfend]\r", {cond(K::SubjectIs, "hi"), cond(K::FromIs, "x")}},
        {"LF-only file, as every editor here writes", "[rfstart]\nmsgfromis=a\nmsgsubjectis=b\n[rfend]\n",
         {cond(K::FromIs, "a"), cond(K::SubjectIs, "b")}},
        {"line ends mixed line by line", "[rfstart]\r\nmsgfromis=a\nmsgsubjectis=b\rmsgfromis=c\r\n[rfend]",
         {cond(K::FromIs, "a"), cond(K::SubjectIs, "b"), cond(K::FromIs, "c")}},
        {"UTF-8 byte-order mark", "\xef\xbb\xbf[rfstart]\nmsgsubjectis=gr\xc3\xbc\xc3\x9f\x65\n[rfend]\n",
         {cond(K::SubjectIs, "grüße")}},
        {"UTF-16 little-endian with its mark", utf16("[rfstart]\r\nmsgfromis=ü\n[rfend]", true), {cond(K::FromIs, "ü")}},
        {"UTF-16 big-endian with its mark", utf16("[rfstart]\nmsgfromis=x\n[rfend]", false), {cond(K::FromIs, "x")}},
        {"repeated keys all count", "[rfstart]\r\nmsgfromis=a\r\nmsgfromis=b\r\nmsgfromis=a\r\n[rfend]",
         {cond(K::FromIs, "a"), cond(K::FromIs, "b"), cond(K::FromIs, "a")}},
    };
    for (const auto &c : cases) {
        // Every case here is a well-formed file, so no Problem is expected and the order of the
        // conditions must equal the file's order exactly.
        const RuleBlock block = readRuleBlock(c.file);
        EXPECT_EQ(block.problem, Problem::None) << c.name;
        EXPECT_EQ(block.conditions, c.expected) << c.name;
    }
}

TEST(RuleBlockReading, BrokenFilesGiveNoConditionsAtAll)
{
    // The markers must be exactly "[rfstart]" and "[rfend]" in small letters with nothing inside
    // the brackets; anything else counts as missing. A block without its end is refused whole,
    // even when the lines before it were good conditions.
    const struct { const char *name; QByteArray file; Problem problem; } cases[] = {
        {"empty file", "", Problem::NoBlockStart},
        {"markers in capitals", "[RFSTART]\r\nmsgfromis=a\r\n[RFEND]\r\n", Problem::NoBlockStart},
        {"blank inside the brackets", "[ rfstart ]\r\nmsgfromis=a\r\n[rfend]\r\n", Problem::NoBlockStart},
        {"LF lines without a start", "msgfromis=a\n[rfend]\n", Problem::NoBlockStart},
        {"no end", "[rfstart]\r\nmsgfromis=a\r\nmsgsubjectis=b\r\n", Problem::NoBlockEnd},
        {"end in capitals", "[rfstart]\r\nmsgfromis=a\r\n[RFEND]\r\n", Problem::NoBlockEnd},
    };
    for (const auto &c : cases) {
        const RuleBlock block = readRuleBlock(c.file);
        EXPECT_EQ(block.problem, c.problem) << c.name;
        EXPECT_TRUE(block.conditions.isEmpty()) << c.name;
        // usable() is false for each of these problems, so a caller that checks only usable()
        // cannot apply a partly read file.
        EXPECT_FALSE(block.usable()) << c.name;
    }
}

// Every odd line between two good rules: it delivers nothing and the rules
// around it apply. Comments and blank lines are silent; any other such line
// is named with its line number and reason. Only a keep rule that cannot be
// read spoils the file, for skipping it could check a friend's mail.
TEST(RuleBlockReading, OddLinesDeliverNothingAndOnlyABrokenKeepRuleStopsTheOthers)
{
    // A null named text means the line must be skipped silently; otherwise the text is a fragment
    // that the recorded reason must contain. Lines that are not a rule cover a blank before "=", a
    // tab before the key, an unknown key, a second start marker, a marker in capitals, missing or
    // empty header names, a non-whole size, a bad regular expression and a non-numeric header
    // limit.
    const struct { const char *line; const char *named; } ignored[] = {
        {"msgfromis =sales", "\"msgfromis \" is not a rule"},
        {"\t\t", nullptr},
        {"\t \t", nullptr},
        {"#", nullptr},
        {"#msgfromis=sales", nullptr},
        {"# my spam rules", nullptr},
        {"my spam rules", "\"my spam rules\" is not a rule: it has no \"=\""},
        {"msgfromis", "has no \"=\""},
        {"msgtois=x", "\"msgtois\" is not a rule"},
        {"\tmsgfromis=x", "is not a rule"},
        {"=x", "\"\" is not a rule"},
        {"[rfstart]", "a second time"},
        {"[RFSTART]", "is no marker"},
        {"msgfromis:to=x", "tests no header"},
        {"msgsizeisgreaterthan=100KB", "is not a whole number"},
        {"headeris=YES", "needs the header it tests"},
        {"headeris:=YES", "\"\" is not a header name"},
        {"headercontains:to,=x", "\"\" is not a header name"},
        {"headercontains:reply to=x", "\"reply to\" is not a header name"},
        {"msgsubjectmatches=(free", "the regular expression \"(free\" is not valid"},
        {"headermatches:received=[a", "is not valid"},
        {"headerisgreaterthan:x-spam-score=high", "\"high\" is not a number"},
        {"headerisgreaterthan:x-spam-score=", "\"\" is not a number"},
    };
    // The good rules on either side of the odd line; each case must yield exactly these two, so an
    // odd line neither adds a condition nor swallows a neighbour.
    const Conditions around{cond(RuleKey::FromIs, "a"), cond(RuleKey::SubjectIs, "b")};
    for (const auto &c : ignored) {
        const RuleBlock block = readRuleBlock(QByteArray("[rfstart]\nmsgfromis=a\n") + c.line + "\nmsgsubjectis=b\n[rfend]\n");
        EXPECT_EQ(block.problem, Problem::None) << c.line;
        EXPECT_EQ(block.conditions, around) << c.line;
        if (!c.named) {
            EXPECT_TRUE(block.ignored.isEmpty()) << c.line;
            continue;
        }
        ASSERT_EQ(block.ignored.size(), 1) << c.line;
        EXPECT_EQ(block.ignored.first().line, 3) << c.line;
        EXPECT_TRUE(block.ignored.first().reason.contains(QString::fromUtf8(c.named)))
            << c.line << ": " << block.ignored.first().reason.toStdString();
        // The notice drops the folder: "/home/u/filters.txt" is named as just "filters.txt",
        // followed by the reason.
        EXPECT_EQ(ruleNotice(block, QStringLiteral("/home/u/filters.txt")),
                  QStringLiteral("filters.txt line 3 ignored: ") + block.ignored.first().reason);
    }

    // Each of these keep lines is unreadable: a bad expression, an unknown key, a blank on either
    // side of the colon, a header rule with no header, a non-whole size, and a line with no "=".
    for (const char *keep : {"keep:msgfrommatches=[a", "KEEP:msgtois=x", "keep :msgfromis=x", "Keep: msgfromis=x",
                             "keep:headeris=YES", "keep:msgsizeisgreaterthan=big", "keep:nothing"}) {
        const RuleBlock block = readRuleBlock(QByteArray("[rfstart]\nmsgfromis =a\nmsgfromis=a\n") + keep + "\n[rfend]\n");
        EXPECT_EQ(block.problem, Problem::BadKeepLine) << keep;
        // A broken keep rule discards even the good msgfromis=a rule, not only itself.
        EXPECT_TRUE(block.conditions.isEmpty()) << keep;
        EXPECT_EQ(block.badLine, 4) << keep;
        const QString text = ruleNotice(block, QStringLiteral("/home/u/filters.txt"));
        EXPECT_TRUE(text.startsWith(QStringLiteral("No rules applied: filters.txt line 4: "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("line 2 ignored"))) << text.toStdString();
    }
}

TEST(RuleBlockReading, NoticeNamesTheFirstIgnoredLineAndCountsTheRest)
{
    // The notice cases: a clean file gives an empty notice. Three ignored lines (2, 3 and 4) name
    // the first and count the other two as "and 2 more". A missing end still lists the ignored
    // "[RFEND]" after the refusal. Comments alone, or keep rules alone, give the hint that nothing
    // is checked.
    const struct { QByteArray file; const char *notice; } cases[] = {
        {"[rfstart]\nmsgfromis=a\n[rfend]\n", ""},
        {"[rfstart]\nmy rules\nmsgfromis =x\nheaderis=y\nmsgfromis=a\n[rfend]\n",
         "filters.txt line 2 ignored: \"my rules\" is not a rule: it has no \"=\" between a rule and its value, and 2 more"},
        {"[rfstart]\nmsgfromis=a\n[RFEND]\n",
         "No rules applied: filters.txt has no [rfend] line; filters.txt line 3 ignored: \"[RFEND]\" is no marker: "
         "the markers are \"[rfstart]\" and \"[rfend]\", in small letters"},
        // The sample: comments only. A file of keep rules alone checks nothing either.
        {"[rfstart]\n#\n# msgsubjectcontains=free offer\n[rfend]\n", "No rule checks anything yet: Create Filters opens the rule file"},
        {"[rfstart]\nkeep:msgfromis=mum\n[rfend]\n", "No rule checks anything yet: Create Filters opens the rule file"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ruleNotice(readRuleBlock(c.file), QStringLiteral("filters.txt")), QString::fromUtf8(c.notice)) << c.file.toStdString();
}

TEST(RuleFileReading, MissingUnreadableAndPresentFiles)
{
    // Each step reuses one path: first absent, then a directory, then an ordinary file.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("filters.txt"));
    EXPECT_EQ(readRuleFile(path).problem, Problem::FileMissing);

    // A directory at the path stands in for a file that exists but cannot be read as one, so
    // FileUnreadable is reached without changing any permissions.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("filters.txt")));
    EXPECT_EQ(readRuleFile(path).problem, Problem::FileUnreadable);
    // The directory must go before QFile can create an ordinary file of the same name.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("filters.txt")));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[rfstart]\r\nmsgfromis=a\r\n[rfend]\r\n");
    file.close();
    const RuleBlock block = readRuleFile(path);
    EXPECT_TRUE(block.usable());
    EXPECT_EQ(block.conditions, Conditions({cond(RuleKey::FromIs, "a")}));
}

TEST(RuleFileReading, ProblemTextsNameTheFileInPlainWords)
{
    // Every problem text names the file, but only FileMissing also names the folder that was
    // searched and the Create Filters remedy; the other texts must leave both out.
    for (Problem p : {Problem::FileMissing, Problem::FileUnreadable, Problem::NoBlockStart, Problem::NoBlockEnd}) {
        // The braces build a block holding only the problem and no conditions, since the texts
        // depend on the problem alone.
        const QString text = ruleProblemText({p, {}}, QStringLiteral("/some/folder/filters.txt"));
        EXPECT_TRUE(text.contains(QStringLiteral("filters.txt"))) << int(p);
        // Only a missing file needs the folder searched, and the remedy.
        EXPECT_EQ(text.contains(QStringLiteral("/some/folder")), p == Problem::FileMissing) << int(p);
        EXPECT_EQ(text.contains(QStringLiteral("Create Filters")), p == Problem::FileMissing) << int(p);
    }
    EXPECT_TRUE(ruleProblemText({Problem::NoBlockEnd, {}}, QStringLiteral("filters.txt")).contains(QStringLiteral("[rfend]")));
    // A block without a problem has no problem text, so callers can show the text only when it is
    // non-empty.
    EXPECT_TRUE(ruleProblemText({Problem::None, {}}, QStringLiteral("filters.txt")).isEmpty());
}

} // namespace
