// The IMAP client against a scripted server, for what Dovecot does not do on
// request: no MOVE, no UIDPLUS, no Trash, answers a byte at a time, a folder
// rebuilt between the listing and the deletion, another program expunging
// during the listing, BYE in the middle of it, a server far away.
#include "flows/Listing.h"
#include "flows/MailboxFlows.h"
#include "imap/ImapClient.h"
#include "tests/support/HeadlessView.h"
#include "tests/support/TestServers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ScriptedImap
{
    ScriptedServer server;
    std::optional<DelayedLink> link;
    HeadlessView view;
    ImapClient client;
    MailboxFlows flows{view};
    QTemporaryDir dir;
    MailboxAccount account;

    explicit ScriptedImap(const QStringList &options, int oneWayMs = 0) : server(options, ScriptedServer::Protocol::Imap)
    {
        if (oneWayMs > 0)
            link.emplace(server.port(), oneWayMs);
        QFile rules(dir.filePath(QStringLiteral("filters.txt")));
        EXPECT_TRUE(rules.open(QIODevice::WriteOnly));
        rules.write("[rfstart]\nmsgsubjectis=subject 2\nmsgsubjectis=subject 4\n[rfend]\n");
        rules.close();
        client.Timeout = 5;
        account = testAccount(link ? QStringLiteral("imap://") + link->host() : server.host(), rules.fileName());
    }
    MailboxFlows::Outcome list() { return flows.checkMails(client, account); }
    MailboxFlows::Outcome remove() { return flows.deleteOnServer(client, account); }
    QStringList subjects() const
    {
        QStringList out;
        for (qsizetype k = 0; k < view.listing.records.count(); ++k)
            out << view.listing.records.read(k).subject;
        return out;
    }
    QString status() const { return view.statuses.value(view.statuses.size() - 1); }
};

const QStringList Five{"Subject 1", "Subject 2", "Subject 3", "Subject 4", "Subject 5"};
const QStringList Left{"Subject 1", "Subject 3", "Subject 5"};

// Without MOVE the messages are copied, flagged and expunged by their UIDs;
// without UIDPLUS as well they are only flagged, and the status line says
// so. A plain EXPUNGE, which would take what another program flagged, is
// never sent; without Trash nothing is touched at all.
TEST(ImapScripted, ServersWithoutMoveUidPlusOrTrash)
{
    const struct { const char *name; QStringList options; QStringList listedAfter; const char *words; QStringList commands; } cases[] = {
        {"no MOVE", {"--no-move"}, Left, "Moved 2 messages to Trash",
         {"UID COPY 2,4 \"Trash\"", "UID STORE 2,4 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE 2,4"}},
        {"neither MOVE nor UIDPLUS", {"--no-move", "--no-uidplus"}, Five, "Copied 2 messages to Trash and marked them deleted",
         {"UID COPY 2,4 \"Trash\"", "UID STORE 2,4 +FLAGS.SILENT (\\Deleted)"}},
        {"Trash only by its name", {"--no-special-use"}, Left, "Moved 2 messages to Trash", {"UID MOVE 2,4 \"Trash\""}},
        {"no Trash at all", {"--no-trash"}, Five, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedImap s(QStringList{"--messages", "5"} + c.options);
        ASSERT_EQ(s.list().failure, Pop3Failure::None) << qPrintable(s.client.errorText());
        ASSERT_EQ(s.subjects(), Five);
        const MailboxFlows::Outcome removed = s.remove();
        EXPECT_EQ(s.subjects(), c.listedAfter);
        QStringList sent;
        for (const QString &line : s.server.commands())
            if (const QString command = line.section(u' ', 1); command.contains(QStringLiteral("EXPUNGE")) ||
                command.startsWith(QStringLiteral("UID COPY")) || command.startsWith(QStringLiteral("UID MOVE")) ||
                command.startsWith(QStringLiteral("UID STORE")))
                sent << command;
        EXPECT_EQ(sent, c.commands);
        if (*c.words) {
            EXPECT_EQ(removed.failure, Pop3Failure::None);
            EXPECT_TRUE(s.status().startsWith(QLatin1String(c.words))) << qPrintable(s.status());
        } else {
            EXPECT_EQ(removed.failure, Pop3Failure::NoTrash);
            EXPECT_EQ(s.view.boxes, 1);
            EXPECT_TRUE(s.client.errorText().contains(QStringLiteral("nothing was deleted"))) << qPrintable(s.client.errorText());
        }
    }
}

// Answers a byte at a time, literals split anywhere, or 20 ms away: the same
// listing, twice in a row, and the deletion of exactly the checked lines.
TEST(ImapScripted, ByteAtATimeOrFarAwayTwiceInARow)
{
    const struct { const char *name; QStringList options; int oneWayMs; } cases[] = {
        {"a byte at a time", {"--byte-at-a-time"}, 0},
        {"20 ms away", {}, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedImap s(QStringList{"--messages", "5"} + c.options, c.oneWayMs);
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(s.list().failure, Pop3Failure::None) << qPrintable(s.client.errorText());
            EXPECT_EQ(s.subjects(), Five);
        }
        EXPECT_EQ(s.server.commands().filter(QStringLiteral("BODY.PEEK")).size(), 1) << "the headers are fetched once";
        ASSERT_EQ(s.remove().failure, Pop3Failure::None);
        EXPECT_EQ(s.subjects(), Left);
        EXPECT_EQ(s.view.boxes, 0);
    }
}

// The folder is rebuilt (a new UIDVALIDITY, new UIDs) after the listing:
// no listed line names a message any more, so nothing goes, and the status
// line says the checked ones were kept because they changed.
TEST(ImapScripted, AFolderRebuiltSinceTheListingLosesNothing)
{
    ScriptedImap s({"--messages", "5", "--new-uidvalidity-each-session"});
    ASSERT_EQ(s.list().failure, Pop3Failure::None);
    ASSERT_EQ(s.remove().failure, Pop3Failure::None);
    EXPECT_EQ(s.server.commands().filter(QStringLiteral("UID MOVE")), QStringList());
    EXPECT_EQ(s.subjects(), Five);
    EXPECT_TRUE(s.status().contains(QStringLiteral("2 messages kept because they changed on the server since the listing")))
        << qPrintable(s.status());
}

// Another program expunges message 2 while the headers of the others come
// in: it is not listed, and every other line keeps its own message.
TEST(ImapScripted, AnotherProgramExpungesDuringTheListing)
{
    ScriptedImap s({"--messages", "5", "--expunge-during-fetch", "3:2"});
    ASSERT_EQ(s.list().failure, Pop3Failure::None) << qPrintable(s.client.errorText());
    EXPECT_EQ(s.view.boxes, 0);
    EXPECT_EQ(s.subjects(), (QStringList{"Subject 1", "Subject 3", "Subject 4", "Subject 5"}));
    ASSERT_EQ(s.remove().failure, Pop3Failure::None);
    EXPECT_EQ(s.subjects(), (QStringList{"Subject 1", "Subject 3", "Subject 5"})) << "only Subject 4 went: 2 was gone already";
}

// BYE in the middle of the headers: one box that says where, what was read
// is listed, and nothing is deleted.
TEST(ImapScripted, ByeInTheMiddleOfTheListing)
{
    ScriptedImap s({"--messages", "5", "--bye-during-fetch", "3"});
    s.list();
    EXPECT_EQ(s.view.boxes, 1);
    EXPECT_EQ(s.subjects(), (QStringList{"Subject 1", "Subject 2", "Subject 3"}));
    EXPECT_TRUE(s.status().startsWith(QStringLiteral("Connection lost after message 3 of 5"))) << qPrintable(s.status());
}

// A server a second away: slow, but every step shows, and the listing ends.
TEST(ImapScripted, ASecondAway)
{
    ScriptedImap s({"--messages", "3"}, 1000);
    s.client.Timeout = 10;
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(s.list().failure, Pop3Failure::None) << qPrintable(s.client.errorText());
    EXPECT_EQ(s.subjects(), Five.mid(0, 3));
    EXPECT_GE(clock.elapsed(), 2900) << "the greeting's way here, and one round trip for the log-in and what follows it";
    EXPECT_LT(clock.elapsed(), 5000) << "EXAMINE and FETCH go out with the log-in, not a round trip each";
    for (const char *step : {"Connecting to 127.0.0.1 ...", "Logging in to 127.0.0.1 as tester with AUTHENTICATE PLAIN ...",
                             "Logged in to 127.0.0.1; reading the list of messages ..."})
        EXPECT_TRUE(s.view.statuses.contains(QLatin1String(step))) << step;
}

} // namespace
