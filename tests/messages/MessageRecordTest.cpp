/*
 * Checks the text form of a MessageRecord: seven fields joined by "##", in the order uid,
 * Message-ID, date, from, subject, size, mark, with "#" and "%" in values escaped so the split
 * stays at seven. It also checks RecordStore's append, read, clear and mark rewrite by line
 * number.
 */
#include "messages/RecordStore.h"

#include "tests/support/QtPrinting.h"
#include "tests/support/RecordBuilder.h"

#include <gtest/gtest.h>

namespace {

MessageRecord sample(const QString &subject) { return aRecord().subject(subject); }

TEST(MessageRecord, PlainRecordHasTheSevenFieldTextForm)
{
    const QString line = sample(QStringLiteral("Hello")).toLine();
    EXPECT_EQ(line, QStringLiteral("uid-1##<uid-1@example.org>##Mon, 7 Dec 2026 10:00:00 +0000##"
                                   "Alice <alice@example.org>##Hello##1234##FMARK"));
}

TEST(MessageRecord, EmptyValuesGiveEmptyFields)
{
    MessageRecord r;
    // Six empty fields give twelve "#" before the mark, which shows a new record starts as
    // "FMARK".
    EXPECT_EQ(r.toLine(), QStringLiteral("############FMARK"));
    EXPECT_EQ(splitRecordLine(r.toLine()).size(), 7);
}

// Values with '#' and '%' keep the record at seven fields and round-trip.
TEST(MessageRecord, ValuesWithHashesRoundTrip)
{
    // Unescaping turns "%23" into "#" and "%25" into "%". So values such as "%23 literally" or
    // "%2523" only round-trip if "%" itself is escaped when written.
    const QStringList subjects{
        QStringLiteral("Ticket ##2211"), QStringLiteral("abc#"), QStringLiteral("#abc"),
        QStringLiteral("#"), QStringLiteral("##"), QStringLiteral("100% off #1"),
        QStringLiteral("%23 literally"), QStringLiteral("%"), QStringLiteral("a%2"),
        QStringLiteral("%%23#%"), QStringLiteral("%2523"), QStringLiteral("plain text"),
    };
    for (const QString &subject : subjects) {
        MessageRecord r = sample(subject);
        // A "#" at the end of one field or the start of the next would touch the "##" separator
        // and make "###". These two fields test both sides.
        r.from = subject + QStringLiteral("#");
        r.size = QStringLiteral("#") + subject;
        const QString line = r.toLine();
        EXPECT_EQ(splitRecordLine(line).size(), 7) << qPrintable(subject);
        const MessageRecord back = MessageRecord::fromLine(line);
        EXPECT_EQ(back.subject, subject);
        EXPECT_EQ(back.from, r.from);
        EXPECT_EQ(back.size, r.size);
        EXPECT_EQ(back.mark, QStringLiteral("FMARK"));
    }
}

TEST(MessageRecord, OnlyExactDofilterIsMarked)
{
    const struct { const char *mark; bool marked; } cases[] = {
        {"DOFILTER", true}, {"dofilter", false}, {"DOFILTER ", false}, {"NOFILTER", false}, {"FMARK", false}, {"", false},
    };
    for (const auto &c : cases) {
        MessageRecord r;
        r.mark = QString::fromLatin1(c.mark);
        EXPECT_EQ(r.isMarked(), c.marked) << c.mark;
    }
}

TEST(MessageRecord, ShortLineReadsMissingFieldsAsEmpty)
{
    // Missing trailing fields read as empty, and the mark too, rather than as "FMARK".
    const MessageRecord r = MessageRecord::fromLine(QStringLiteral("a##b##c"));
    EXPECT_EQ(r.date, QStringLiteral("c"));
    EXPECT_TRUE(r.from.isEmpty());
    EXPECT_TRUE(r.mark.isEmpty());
}

TEST(RecordStore, RewriteChangesOnlyTheMarkOfOneLine)
{
    RecordStore store;
    for (const char *s : {"one", "two ## with hashes", "three"})
        store.append(sample(QString::fromUtf8(s)));
    const QString before0 = store.line(0), before2 = store.line(2);

    store.rewriteMark(1, true);
    EXPECT_EQ(store.count(), 3);
    EXPECT_EQ(store.line(0), before0);
    EXPECT_EQ(store.line(2), before2);
    MessageRecord r = store.read(1);
    EXPECT_EQ(r.mark, QStringLiteral("DOFILTER"));
    EXPECT_EQ(r.subject, QStringLiteral("two ## with hashes"));
    // The size comes after a subject that holds "##", so a wrong split would shift it. Reading it
    // back unchanged shows that the split held.
    EXPECT_EQ(r.size, QStringLiteral("1234"));

    store.rewriteMark(1, false);
    r = store.read(1);
    EXPECT_EQ(r.mark, QStringLiteral("NOFILTER"));
    MessageRecord expected = sample(QStringLiteral("two ## with hashes"));
    expected.mark = QStringLiteral("NOFILTER");
    EXPECT_EQ(store.line(1), expected.toLine());
}

TEST(RecordStore, RewriteOutOfRangeOrOfShortLineIsSafe)
{
    RecordStore store;
    // Rewriting a row outside 0..count-1 does nothing, whether the store is empty or the index is
    // negative or too large.
    store.rewriteMark(0, true);
    EXPECT_EQ(store.count(), 0);
    store.append(sample(QStringLiteral("x")));
    store.rewriteMark(-1, true);
    store.rewriteMark(5, true);
    EXPECT_EQ(store.read(0).mark, QStringLiteral("FMARK"));
}

TEST(RecordStore, ClearAndAppendKeepOrder)
{
    RecordStore store;
    store.append(sample(QStringLiteral("first")));
    store.clear();
    EXPECT_EQ(store.count(), 0);
    for (int i = 0; i < 100; ++i)
        store.append(sample(QString::number(i)));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(store.read(i).subject, QString::number(i));
}

TEST(MessageRecord, UnescapeLeavesForeignPercentCodesAlone)
{
    // Only "%23" and "%25" are decoded, each once. "%%23" becomes "%#" because "%%2" is no code,
    // and "%2523" becomes "%23", not "#".
    const struct { const char *text; const char *value; } cases[] = {
        {"%41", "%41"}, {"50%", "50%"}, {"%2", "%2"}, {"%%23", "%#"}, {"%2523", "%23"}, {"a%23b%25c", "a#b%c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unescapeRecordValue(QString::fromLatin1(c.text)), QString::fromLatin1(c.value)) << c.text;
}

} // namespace
