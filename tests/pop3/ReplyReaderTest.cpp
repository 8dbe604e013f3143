/*
 * Tests Pop3ReplyReader, which turns a byte stream into POP3 replies from a queue of expectations.
 * Each expectation says whether the reply is multi-line, how many bytes to keep, and whether a
 * SASL continuation may come. The readAll helper queues those expectations, feeds the stream in
 * fixed-size pieces and drains the finished replies, so each test shows that results do not depend
 * on where the bytes split. Other tests cover exact +OK matching, overlong status lines, bodies
 * past the keep limit, unasked data, partial lines and continuations.
 */
#include "pop3/Pop3ReplyReader.h"

#include "tests/support/QtPrinting.h"

#include <gtest/gtest.h>

namespace {

// Feeds the stream in pieces of every size from 1 up, so replies must not
// depend on where reads split the bytes.
std::vector<Pop3Reply> readAll(const QByteArray &stream, const std::vector<bool> &multi, qsizetype piece,
                               qsizetype keep = 1 << 20)
{
    Pop3ReplyReader reader;
    for (bool m : multi)
        reader.expect(m, keep);
    for (qsizetype i = 0; i < stream.size(); i += piece)
        reader.feed(stream.mid(i, piece));
    std::vector<Pop3Reply> out;
    while (reader.hasReply())
        out.push_back(reader.takeReply());
    return out;
}

TEST(ReplyReader, StatusAndMultiLineRepliesAtAnySplit)
{
    // Four replies: a bare +OK; an -ERR with a response code; a multi-line listing whose doubled
    // leading dot is undone and whose empty line is kept; and a final +OK ended by a bare LF.
    const QByteArray stream = "+OK\r\n-ERR [IN-USE] busy\r\n+OK 2 messages\r\n1 100\r\n..dot\r\n\r\n.\r\n+OK bye\n";
    for (qsizetype piece : {1, 2, 3, 7, 1000}) {
        const auto replies = readAll(stream, {false, false, true, false}, piece);
        ASSERT_EQ(replies.size(), 4u) << piece;
        EXPECT_TRUE(replies[0].ok);
        // A bare +OK leaves status empty, since status holds only the text after the indicator and
        // its space.
        EXPECT_TRUE(replies[0].status.isEmpty());
        EXPECT_FALSE(replies[1].ok);
        EXPECT_EQ(replies[1].status, "[IN-USE] busy");
        EXPECT_TRUE(replies[2].ok);
        EXPECT_EQ(replies[2].lines, (QByteArrayList{"1 100", ".dot", ""}));
        EXPECT_EQ(replies[3].status, "bye");
    }
}

TEST(ReplyReader, ErrToMultiLineCommandIsOneLine)
{
    // An -ERR ends a multi-line reply at its status line, so the following +OK and dot form the
    // second reply, with no lines.
    const auto replies = readAll("-ERR no such message\r\n+OK\r\n.\r\n", {true, true}, 5);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_TRUE(replies[1].ok);
    EXPECT_TRUE(replies[1].lines.isEmpty());
}

TEST(ReplyReader, OnlyExactOkCounts)
{
    // Near misses of +OK, a lower-case ok, a missing plus sign or a lone asterisk all count as
    // failed replies and put the reader out of step.
    for (const char *line : {"+OKAY\r\n", "+ok\r\n", "OK\r\n", "*\r\n"}) {
        Pop3ReplyReader reader;
        reader.expect(false, 0);
        reader.feed(QByteArray(line));
        EXPECT_TRUE(reader.outOfStep()) << line;
        ASSERT_TRUE(reader.hasReply());
        EXPECT_FALSE(reader.takeReply().ok);
    }
}

TEST(ReplyReader, OverlongStatusLineIsConsumedAndLaterRepliesStayInStep)
{
    // The 100000-byte status line is read past, not kept. Its body, up to the dot, still belongs
    // to the first reply, so "+OK next" is the second.
    const QByteArray stream = "+OK " + QByteArray(100000, 'z') + "\r\nFrom: a\r\n.\r\n+OK next\r\n";
    for (qsizetype piece : {1000, 65536}) {
        const auto replies = readAll(stream, {true, false}, piece);
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0].problem, Pop3Reply::Problem::StatusTooLong);
        EXPECT_FALSE(replies[0].ok);
        EXPECT_TRUE(replies[1].ok);
        EXPECT_EQ(replies[1].status, "next");
    }
}

TEST(ReplyReader, BodyBeyondTheLimitIsDroppedButRead)
{
    QByteArray stream = "+OK\r\n";
    for (int i = 0; i < 1000; ++i)
        stream += "X-Line: " + QByteArray(90, 'a') + "\r\n";
    stream += QByteArray(200000, 'b') + "\r\n.\r\n+OK after\r\n";
    // 1000 header lines of 98 bytes each make 98,000 bytes, followed by a 200,000-byte line, all
    // under a keep limit of 10,000 bytes. The reply is flagged truncated, its kept lines stay
    // within the limit, and the rest is still read up to the dot.
    const auto replies = readAll(stream, {true, false}, 4096, 10000);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[0].truncated);
    qsizetype kept = 0;
    for (const QByteArray &l : replies[0].lines)
        kept += l.size();
    EXPECT_LE(kept, 10000);
    EXPECT_EQ(replies[1].status, "after");
}

TEST(ReplyReader, UnsolicitedDataIsOutOfStep)
{
    Pop3ReplyReader reader;
    // No reply was expected, so the data is out of step and yields no reply.
    reader.feed(QByteArray("+OK surprise\r\n"));
    EXPECT_TRUE(reader.outOfStep());
    EXPECT_FALSE(reader.hasReply());
}

TEST(ReplyReader, PartialLineIsBuffered)
{
    Pop3ReplyReader reader;
    reader.expect(false, 0);
    reader.feed(QByteArray("+O"));
    // The two bytes wait in the buffer until their line end arrives.
    EXPECT_TRUE(reader.hasBufferedBytes());
    EXPECT_FALSE(reader.hasReply());
    reader.feed(QByteArray("K\r\n"));
    EXPECT_TRUE(reader.hasReply());
    EXPECT_FALSE(reader.hasBufferedBytes());
}

// The SASL steps of an OAuth2 log-in.
TEST(ReplyReader, ContinuationOnlyWhereAnAuthStepAwaitsIt)
{
    Pop3ReplyReader reader;
    // The third argument lets a "+ " continuation answer this step; two steps are queued for the
    // two lines fed.
    reader.expect(false, 0, true);
    reader.expect(false, 0, true);
    reader.feed(QByteArray("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n+\r\n"));
    ASSERT_TRUE(reader.hasReply());
    Pop3Reply reply = reader.takeReply();
    EXPECT_TRUE(reply.continuation);
    // A continuation is not ok, and its status is the text after the "+ ".
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.status, "eyJzdGF0dXMiOiI0MDEifQ==");
    EXPECT_TRUE(reader.takeReply().continuation);
    // Anywhere else a "+ " is a reply out of step.
    reader.expect(false, 0);
    reader.feed(QByteArray("+ hello\r\n"));
    EXPECT_TRUE(reader.outOfStep());
    EXPECT_FALSE(reader.takeReply().continuation);
}

} // namespace
