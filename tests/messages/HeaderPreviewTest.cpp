/*
 * Checks the header preview shown for one listed message: a banner only for the exact mark
 * "DOFILTER", then label-and-value lines joined by CRLF with no line break at the end, an optional
 * RULE line, and an ACCOUNT line only when asked for. It also checks that RecordStore's mark
 * rewrites and filter verdicts change only the mark and the rule of one line. That line's hashes
 * and percent signs survive every rewrite, and its neighbours stay as they were.
 */
#include "messages/HeaderPreview.h"
#include "messages/RecordStore.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/RecordBuilder.h"

#include <gtest/gtest.h>

namespace {

MessageRecord record(const char *mark, const char *subject = "Hello there")
{
    return aRecord().subject(QString::fromUtf8(subject)).mark(QString::fromLatin1(mark));
}

TEST(HeaderPreview, TextAndMarkFollowTheExactMark)
{
    const QString body = QStringLiteral("FROM        : Alice <alice@example.org>\r\n"
                                        "SUBJECT     : Hello there\r\n"
                                        "DATE        : Mon, 7 Dec 2026 10:00:00 +0000\r\n"
                                        "SIZE        : 1234");
    // Lower case, a trailing space and an empty mark all count as unmarked, so only the exact
    // string switches on the banner.
    const struct { const char *mark; bool marked; } cases[] = {
        {"DOFILTER", true}, {"NOFILTER", false}, {"FMARK", false}, {"dofilter", false}, {"DOFILTER ", false}, {"", false},
    };
    for (const auto &c : cases) {
        const HeaderPreview preview = headerPreview(record(c.mark));
        EXPECT_EQ(preview.marked, c.marked) << c.mark;
        // The banner is the one difference between marked and unmarked text; the body lines stay
        // the same.
        EXPECT_EQ(preview.text, (c.marked ? QStringLiteral("MESSAGE MARKED FOR DELETION\r\n") : QString()) + body) << c.mark;
    }
}

TEST(HeaderPreview, ValuesWholeAndEmptySubjectKeepsItsLine)
{
    const HeaderPreview empty = headerPreview(record("NOFILTER", ""));
    // An empty subject still gets its labelled line, so the DATE line follows it at once.
    EXPECT_TRUE(empty.text.contains(QStringLiteral("\r\nSUBJECT     : \r\nDATE")));
    EXPECT_FALSE(empty.text.endsWith(u'\n'));

    const char *longSubject = "A subject much longer than fifteen characters, with # and ## inside";
    MessageRecord ruled = record("DOFILTER", longSubject);
    // The rule holds the same "#" and "##" that separate record fields, so the preview must show
    // the stored value unescaped.
    ruled.rule = QStringLiteral("msgsubjectcontains=# and ##");
    const HeaderPreview full = headerPreview(ruled);
    EXPECT_TRUE(full.text.contains(QStringLiteral("SUBJECT     : ") + QString::fromUtf8(longSubject) + QStringLiteral("\r\n")));
    EXPECT_TRUE(full.text.endsWith(QStringLiteral("SIZE        : 1234\r\nRULE        : msgsubjectcontains=# and ##")));
    // Where the list shows several accounts, the account comes last.
    ruled.mailbox = mailboxName(QStringLiteral("pop.example.org"), QStringLiteral("ann"));
    // Passing true adds the account as user@host after the rule; without it the mailbox is
    // ignored, as the next check shows.
    const HeaderPreview several = headerPreview(ruled, true);
    EXPECT_TRUE(several.text.endsWith(QStringLiteral("RULE        : msgsubjectcontains=# and ##\r\nACCOUNT     : ann@pop.example.org")));
    EXPECT_EQ(headerPreview(ruled).text, full.text);
    // Every label is 14 characters, so every value starts in column 15.
    for (const QString &line : several.text.split(QStringLiteral("\r\n")).mid(1))
        EXPECT_EQ(line.indexOf(QStringLiteral(": ")), 12) << line.toStdString();
}

TEST(Marking, CheckUncheckRoundTripKeepsEveryOtherField)
{
    RecordStore store;
    store.append(record("FMARK", "first"));
    // Hashes and a percent sign in the subject check that rewriting the mark leaves the escaped
    // fields whole.
    store.append(record("FMARK", "Ticket ##2211 # 100%"));
    store.append(record("FMARK", "third"));
    const QString before0 = store.line(0), before2 = store.line(2);

    store.rewriteMark(1, true);
    EXPECT_EQ(store.read(1).mark, QStringLiteral("DOFILTER"));
    const QString checkedLine = store.line(1);
    store.rewriteMark(1, true);  // the same state again changes nothing
    EXPECT_EQ(store.line(1), checkedLine);
    store.rewriteMark(1, false);

    const MessageRecord back = store.read(1);
    MessageRecord expected = record("NOFILTER", "Ticket ##2211 # 100%");
    // Unchecking ends at "NOFILTER", not at the first "FMARK", so the expected record is built
    // with that mark.
    EXPECT_EQ(back.toLine(), expected.toLine());
    EXPECT_EQ(store.count(), 3);
    EXPECT_EQ(store.line(0), before0);
    EXPECT_EQ(store.line(2), before2);

    // The filter's verdict names its rule; the user's uncheck keeps the
    // rule, a later pass in which no rule holds drops it.
    auto verdict = [&store](const QString &rule) {
        // The lambda reads, judges and writes back the whole record, as the filter would; an empty
        // rule means "not marked".
        MessageRecord judged = store.read(1);
        judged.setVerdict(!rule.isEmpty(), rule);
        store.rewrite(1, judged);
    };
    verdict(QStringLiteral("msgsubjectcontains=##2211"));
    EXPECT_TRUE(store.read(1).isMarked());
    store.rewriteMark(1, false);
    EXPECT_EQ(store.read(1).rule, QStringLiteral("msgsubjectcontains=##2211"));
    EXPECT_EQ(store.read(1).subject, QStringLiteral("Ticket ##2211 # 100%"));
    // A pass with no rule clears both the mark and the kept rule, so the line equals a plain
    // unchecked record again.
    verdict(QString());
    EXPECT_EQ(store.line(1), expected.toLine());
}

} // namespace
