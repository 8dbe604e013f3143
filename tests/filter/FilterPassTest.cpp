/*
 * Tests the pass that reads a rules file and marks the records in a RecordStore. The fixture
 * writes filters.txt into a temporary directory. pass() reads the rules, marks the records and
 * returns the notice for the user, and marks() collects each record's mark in store order. The
 * tests cover matching, keep rules overriding marking rules, overwriting of earlier marks,
 * unusable files that mark nothing, '#' inside field values, and records keeping their positions
 * in a large store.
 */
#include "filter/FilterPass.h"
#include "messages/RecordStore.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/RecordBuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// All four fields are passed as strings, size included; the uid defaults to "u" for tests that do
// not look at it.
MessageRecord record(const char *from, const char *subject, const char *size, const char *uid = "u")
{
    return aRecord(QString::fromUtf8(uid)).from(QString::fromUtf8(from)).subject(QString::fromUtf8(subject)).size(QString::fromUtf8(size));
}

class FilterPass : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // path is built from dir, so dir must be declared first: members are initialised in
    // declaration order.
    QString path = dir.filePath(QStringLiteral("filters.txt"));
    RecordStore records;

    // Each call replaces the whole file. A failed open records a fatal failure but, since ASSERT
    // only returns from this helper, the test itself goes on.
    void writeRules(const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // As a listing does it: the rules read first, then the pass; the notice
    // for the person.
    QString pass()
    {
        const RuleBlock rules = readRuleFile(path);
        markRecords(records, rules);
        return ruleNotice(rules, path);
    }
    QStringList marks() const
    {
        QStringList out;
        for (qsizetype i = 0; i < records.count(); ++i)
            out << records.read(i).mark;
        return out;
    }
};

TEST_F(FilterPass, MarksInRecordOrder)
{
    // "OFFER" matching "offer" shows that subject matching ignores case. The size rule is strictly
    // greater than: 70001 is marked, 70000 is not.
    writeRules("[rfstart]\r\nmsgsubjectcontains=offer\r\nmsgsizeisgreaterthan=70000\r\n[rfend]\r\n");
    records.append(record("Alice", "Hello", "1200", "u1"));
    records.append(record("Shop #1", "Special OFFER #7", "900", "u2"));
    records.append(record("newsletter-sender-01", "Big attachment", "70001", "u3"));
    records.append(record("Bob", "Re: Hello", "70000", "u4"));

    // An empty notice means the rules were read and applied without complaint.
    EXPECT_EQ(pass(), QString());

    EXPECT_EQ(marks(), QStringList({"NOFILTER", "DOFILTER", "DOFILTER", "NOFILTER"}));
    // Marking rewrites the mark and nothing else.
    const MessageRecord second = records.read(1);
    EXPECT_EQ(second.uid, QStringLiteral("u2"));
    EXPECT_EQ(second.from, QStringLiteral("Shop #1"));
    EXPECT_EQ(second.subject, QStringLiteral("Special OFFER #7"));
    EXPECT_EQ(second.size, QStringLiteral("900"));
}

TEST_F(FilterPass, OverwritesEveryEarlierMark)
{
    writeRules("[rfstart]\r\nmsgfromis=bob\r\n[rfend]\r\n");
    records.append(record("Alice", "x", "1"));
    records.append(record("Bob", "x", "1"));
    // Record 0 starts marked by hand, yet the pass sets it to NOFILTER because "Alice" does not
    // match. An empty rule block later clears both records.
    records.rewriteMark(0, true);  // a manual mark of an earlier run
    pass();
    EXPECT_EQ(marks(), QStringList({"NOFILTER", "DOFILTER"}));

    writeRules("[rfstart]\r\n[rfend]\r\n");
    pass();
    EXPECT_EQ(marks(), QStringList({"NOFILTER", "NOFILTER"}));
}

TEST_F(FilterPass, UnusableRuleFileMarksNothingAndSaysWhy)
{
    // Each case either leaves the file missing or writes a broken one. The notice is matched only
    // by its start, because the missing-file text goes on to name the directory. The line number
    // counts from the first line of the file.
    const struct { const char *name; QByteArray file; bool write; const char *notice; } cases[] = {
        {"missing", "", false, "No rules applied: no filters.txt in "},
        {"no start", "msgfromis=alice\r\n", true, "No rules applied: filters.txt has no [rfstart] line"},
        {"no end", "[rfstart]\r\nmsgfromis=alice\r\nmsgsubjectcontains=\r\n", true,
         "No rules applied: filters.txt has no [rfend] line"},
        {"a broken keep rule", "[rfstart]\nmsgfromis=alice\nkeep:msgfrommatches=(\n[rfend]\n", true,
         "No rules applied: filters.txt line 3: the regular expression \"(\" is not valid"},
    };
    for (const auto &c : cases) {
        QFile::remove(path);
        if (c.write)
            writeRules(c.file);
        // The records are rebuilt for each case, and "alice" would be marked by msgfromis=alice if
        // the file were used at all.
        records.clear();
        records.append(record("alice", "hi", "99999"));
        records.append(record("bob", "", "1"));
        EXPECT_TRUE(pass().startsWith(QString::fromUtf8(c.notice))) << c.name;
        EXPECT_EQ(marks(), QStringList({"NOFILTER", "NOFILTER"})) << c.name;
    }
}

TEST_F(FilterPass, KeepRulesWinOverEveryMarkingRuleAndAreNamed)
{
    writeRules("[rfstart]\nheaderis:x-spam-flag=YES\nmsgsubjectmatches=^\\[spam\\]\n"
               "keep:headercontains:to,cc=me@home.example\nkeep:msgfromcontains=@friends.example\n[rfend]\n");
    // Each case gives the rule expected in the record's rule field, empty when none matched.
    // headeris matches "yes" against YES, so case is ignored there. A keep rule beats both marking
    // rules, and headercontains checks each listed header (here cc) regardless of case.
    const struct { const char *from; const char *subject; QList<std::pair<QString, QString>> headers; const char *rule; bool marked; } cases[] = {
        {"shop@x", "[SPAM] deal", {}, "msgsubjectmatches=^\\[spam\\]", true},
        {"shop@x", "deal", {{"x-spam-flag", "yes"}}, "headeris:x-spam-flag=YES", true},
        {"ann@friends.example", "[SPAM] funny", {{"x-spam-flag", "YES"}}, "keep:msgfromcontains=@friends.example", false},
        {"shop@x", "[SPAM] deal", {{"cc", "Me <ME@home.example>"}, {"x-spam-flag", "YES"}},
         "keep:headercontains:to,cc=me@home.example", false},
        {"shop@x", "deal", {{"x-spam-flag", "NO"}, {"to", "other@x"}}, "", false},
    };
    for (const auto &c : cases) {
        // No uid is given; records are compared by position, in the same order as the cases.
        RecordBuilder r = aRecord().from(QString::fromUtf8(c.from)).subject(QString::fromUtf8(c.subject)).size(QStringLiteral("10"));
        for (const auto &[name, value] : c.headers)
            r.header(name, value);
        records.append(r);
    }
    pass();
    for (qsizetype k = 0; k < records.count(); ++k) {
        EXPECT_EQ(records.read(k).rule, QString::fromUtf8(cases[k].rule)) << k;
        EXPECT_EQ(records.read(k).isMarked(), cases[k].marked) << k;
    }
}

TEST_F(FilterPass, ValuesHoldingHashesStayInTheirFields)
{
    // A '#' inside the sender must not push the size into another field.
    writeRules("[rfstart]\r\nmsgsizeisgreaterthan=1000\r\nmsgsubjectis=##\r\n[rfend]\r\n");
    // Record 0 is marked by the subject rule "##", and record 1 by the size rule because 5000 >
    // 1000.
    records.append(record("a##b", "##", "10"));
    records.append(record("c#", "#x#", "5000"));
    pass();
    EXPECT_EQ(marks(), QStringList({"DOFILTER", "DOFILTER"}));
    EXPECT_EQ(records.read(0).from, QStringLiteral("a##b"));
    EXPECT_EQ(records.read(1).size, QStringLiteral("5000"));
}

TEST_F(FilterPass, LargeMailboxKeepsPositions)
{
    writeRules("[rfstart]\r\nmsgsubjectis=spam\r\n[rfend]\r\n");
    // Every thousandth record (indices 999, 1999 and so on) has the subject SPAM, so 40 end up
    // marked. The loop below checks that each mark sits at its own index.
    for (int i = 0; i < 40000; ++i)
        records.append(record("x", i % 1000 == 999 ? "SPAM" : "ham", "1"));
    pass();
    ASSERT_EQ(records.count(), 40000);
    int checked = 0;
    for (int i = 0; i < 40000; ++i) {
        checked += records.read(i).isMarked();
        ASSERT_EQ(records.read(i).isMarked(), i % 1000 == 999) << i;
    }
    EXPECT_EQ(checked, 40);
}

} // namespace
