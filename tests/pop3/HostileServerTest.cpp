/*
 * Runs the POP3 client against a scripted server that misbehaves: lines with no end, answers that
 * never finish, NUL bytes and bad charsets, huge subjects, a very large mailbox, and connections
 * dropped before QUIT is answered. The readAll helper drives a ScriptedSession through Connect,
 * then SetCurrentMsg for each message, then Disconnect. It records each subject or error and the
 * peak growth of resident memory, read from /proc/self/statm. Memory checks compare that growth
 * with MemoryGrowthLimitMb, which is raised in AddressSanitizer builds.
 */
#include "pop3/Pop3Client.h"
#include "tests/support/ScriptedSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// AddressSanitizer keeps freed memory in quarantine (up to 256 MB), so the
// resident size says nothing about what the program holds in that build.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 MemoryGrowthLimitMb = 300;
#else
constexpr qint64 MemoryGrowthLimitMb = 40;
#endif

// Resident memory now, in MB.
qint64 residentMb()
{
    // Reads the Linux per-process memory figures; when the file cannot be opened, the function
    // gives 0.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field is the resident page count, taken as 4096-byte pages: 2560 pages give 2560
    // * 4096 / 1048576 = 10 MB.
    return fields.value(1).toLongLong() * 4096 / (1024 * 1024);
}

struct Outcome
{
    QStringList results;   // per message: the subject, or "error: " + ErrorText
    QString disconnect;    // "" when QUIT was confirmed, else ErrorText
    // Holds the largest growth seen after any message, not the growth at the end.
    qint64 memoryGrowthMb = 0;
};

// Reads every message of the scripted server, then ends the session.
Outcome readAll(const QStringList &options)
{
    ScriptedSession session(options, 1);
    Pop3Client &client = session.client;
    const qint64 before = residentMb();
    Outcome out;
    client.Connect();
    // A failed Connect leaves one error entry, a growth of 0 and an empty disconnect text.
    if (client.ResultCode() != 0) {
        out.results << QStringLiteral("error: ") + client.ErrorText();
        return out;
    }
    for (qsizetype i = 1; i <= client.MsgCount(); ++i) {
        client.SetCurrentMsg(i);
        out.results << (client.ResultCode() == 0 ? client.MsgSubject() : QStringLiteral("error: ") + client.ErrorText());
        // Memory is sampled after every message, so a peak is caught wherever it falls.
        out.memoryGrowthMb = std::max(out.memoryGrowthMb, residentMb() - before);
    }
    client.Disconnect();
    // An empty string here means Disconnect reported success, that is, QUIT was confirmed.
    out.disconnect = client.ResultCode() == 0 ? QString() : client.ErrorText();
    return out;
}

// The TOP answer for message 2 is one line with no line end. The client must lose that message,
// have no connection left for message 3 and report that nothing was deleted, all without keeping
// the line in memory.
TEST(HostileServer, TenMegabyteLineWithoutLineEnd)
{
    const Outcome out = readAll({QStringLiteral("--messages"), QStringLiteral("3"), QStringLiteral("--long-line-top"),
                                       QStringLiteral("2")});
    ASSERT_EQ(out.results.size(), 3);
    EXPECT_EQ(out.results[0], QStringLiteral("Subject 1"));
    EXPECT_TRUE(out.results[1].contains(QStringLiteral("closed the connection"))) << qPrintable(out.results[1]);
    EXPECT_TRUE(out.results[2].startsWith(QStringLiteral("error: Not connected")));
    EXPECT_TRUE(out.disconnect.contains(QStringLiteral("deleted nothing")));
    EXPECT_LT(out.memoryGrowthMb, MemoryGrowthLimitMb) << "the line is consumed, not kept";
}

// An answer that trickles in without end is cut off at twelve times the
// time-out, and only the first 256 kB of a header are kept meanwhile.
TEST(HostileServer, EndlessAnswerIsCutOffAtTheOverallLimit)
{
    // Drives Pop3Connection directly and logs in by hand, so that one command can be timed on its
    // own.
    ScriptedServer server({QStringLiteral("--messages"), QStringLiteral("2"), QStringLiteral("--endless-top"), QStringLiteral("1")});
    Pop3Connection connection;
    connection.setTimeout(250);
    QString error;
    ASSERT_TRUE(connection.open(QStringLiteral("127.0.0.1"), server.port(), false, &error)) << qPrintable(error);
    ASSERT_TRUE(connection.run("USER tester", false) && connection.run("PASS secret", false));
    const qint64 before = residentMb();
    QElapsedTimer clock;
    clock.start();
    // The last argument caps how much of the answer is kept while it keeps arriving.
    EXPECT_FALSE(connection.run("TOP 1 0", true, Pop3ReadAhead::MaxHeaderBytes));
    EXPECT_EQ(connection.failure(), Pop3Failure::TimedOut);
    EXPECT_EQ(connection.lastError(),
              QStringLiteral("The server's answer went on for more than 3 seconds without ending; the connection was closed."));
    // Twelve time-outs of 250 ms make 3000 ms, the 3 seconds named in the expected message; the
    // 4500 ms bound leaves margin above that.
    EXPECT_LT(clock.elapsed(), 4500) << "twelve time-outs at most";
    EXPECT_LT(residentMb() - before, MemoryGrowthLimitMb);
    // The cut-off also closes the connection, so no later answer can be read against the wrong
    // command.
    EXPECT_FALSE(connection.isOpen());
}

TEST(HostileServer, NulBytesInvalidUtf8AndUnknownCharsets)
{
    ScriptedServer server({QStringLiteral("--messages"), QStringLiteral("2"), QStringLiteral("--nul-header"), QStringLiteral("1")});
    Pop3Client client;
    client.HostName = server.host();
    client.UserName = QStringLiteral("tester");
    client.Password = QStringLiteral("secret");
    client.Connect();
    client.SetCurrentMsg(1);
    ASSERT_EQ(client.ResultCode(), 0) << qPrintable(client.ErrorText());
    EXPECT_EQ(client.MsgFrom(), QStringLiteral("Nul Sender <n@example.com>"));
    // Bytes that are not valid UTF-8 still come through as characters. An encoded word that names
    // an unknown charset is left as written instead of failing the message.
    EXPECT_EQ(client.MsgSubject(), QString::fromUtf8("bad ÿþ bytes and =?x-unknown?Q?abc?="));
    client.SetCurrentMsg(2);
    // The message after the bad one reads normally.
    EXPECT_EQ(client.MsgSubject(), QStringLiteral("Subject 2"));
}

// Header text kept is bounded per value, so a mailbox of huge subjects costs
// memory by the number of messages, not by what the server sends.
TEST(HostileServer, HugeSubjectsAreKeptCut)
{
    // 400 subjects of 200000 bytes are 80,000,000 bytes on the wire. The growth limit is far below
    // that, so only a cut copy of each subject may stay.
    ScriptedSession s({QStringLiteral("--messages"), QStringLiteral("400"), QStringLiteral("--subject-bytes"),
                       QStringLiteral("200000"), QStringLiteral("--pipelining")}, 5);
    const qint64 before = residentMb();
    s.client.Connect();
    const QStringList subjects = s.readAll();  // kept, as a listing keeps them
    const qint64 growth = residentMb() - before;
    ASSERT_EQ(subjects.size(), 400);
    for (const QString &subject : subjects)
        ASSERT_LE(subject.size(), MaxKeptValueChars + 100);
    EXPECT_LT(growth, MemoryGrowthLimitMb) << "400 subjects of 200 kB each";
    std::printf("400 messages with 200 kB subjects: resident memory grew by %lld MB\n", growth);
}

TEST(HostileServer, HundredThousandMessages)
{
    // The same checks run once without pipelining and once with the server offering it.
    for (const bool pipelining : {false, true}) {
        QStringList options{QStringLiteral("--messages"), QStringLiteral("100000")};
        if (pipelining)
            options << QStringLiteral("--pipelining");
        ScriptedServer server(options);
        Pop3Client client;
        client.HostName = server.host();
        client.UserName = QStringLiteral("tester");
        client.Password = QStringLiteral("secret");
        client.Connect();
        ASSERT_EQ(client.ResultCode(), 0) << qPrintable(client.ErrorText());
        ASSERT_EQ(client.MsgCount(), 100000);
        // Samples the first message, the last and two in between, each checked for its own subject
        // and unique-id.
        for (qsizetype n : {qsizetype(1), qsizetype(32768), qsizetype(70000), qsizetype(100000)}) {
            client.SetCurrentMsg(n);
            ASSERT_EQ(client.ResultCode(), 0) << n;
            EXPECT_EQ(client.MsgSubject(), QStringLiteral("Subject %1").arg(n));
            EXPECT_EQ(client.MsgExtraA(), QStringLiteral("uid-%1").arg(n));
        }
        client.Disconnect();
        EXPECT_EQ(client.ResultCode(), 0);
    }
}

// Connections that break while deletions are pending: the server deletes
// nothing, the client says so, and the next session finds every message.
TEST(HostileServer, ConnectionLostBeforeQuitDeletesNothing)
{
    // Each case breaks the connection at a different point once deletions have been asked for:
    // during a TOP, on a DELE, or before QUIT is answered, with and without pipelining.
    const struct { const char *name; QStringList options; } cases[] = {
        {"mid-TOP", {"--messages", "4", "--drop-top", "3"}},
        {"mid-TOP, pipelined", {"--messages", "4", "--drop-top", "3", "--pipelining"}},
        {"on DELE", {"--messages", "4", "--drop-dele", "2"}},
        {"on DELE, pipelined", {"--messages", "4", "--drop-dele", "2", "--pipelining"}},
        {"before QUIT's answer", {"--messages", "4", "--drop-quit"}},
        {"before QUIT's answer, pipelined", {"--messages", "4", "--drop-quit", "--pipelining", "--odd-chunks", "4"}},
    };
    for (const auto &c : cases) {
        ScriptedServer server(c.options);
        Pop3Client client;
        client.HostName = server.host();
        client.UserName = QStringLiteral("tester");
        client.Password = QStringLiteral("secret");
        client.Timeout = 2;
        client.Connect();
        // Every message that reads without error is marked for deletion, so the break always
        // leaves deletions pending.
        for (qsizetype i = 1; i <= 4; ++i) {
            client.SetCurrentMsg(i);
            if (client.ResultCode() == 0)
                client.DeleteCurrentMsg();
        }
        client.Disconnect();
        // Disconnect must report failure whenever QUIT was not confirmed.
        EXPECT_NE(client.ResultCode(), 0) << c.name;
        EXPECT_TRUE(client.ErrorText().contains(QStringLiteral("deleted nothing"))) << c.name << ": " << qPrintable(client.ErrorText());
        EXPECT_FALSE(client.StatusText().startsWith(QStringLiteral("Disconnected from 127.0.0.1")) &&
                     client.StatusText() == QStringLiteral("Disconnected from 127.0.0.1")) << c.name;
        // Reconnecting to the same server must find all four messages, so no deletion took effect.
        client.Connect();
        EXPECT_EQ(client.MsgCount(), 4) << c.name;
    }
}

} // namespace
