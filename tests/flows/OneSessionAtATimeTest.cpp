// However the window's events come during a flow's pauses, a second flow
// does not start on the session the first one holds.
#include "flows/MailboxFlows.h"
#include "pop3/Pop3Client.h"
#include "tests/support/HeadlessView.h"
#include "tests/support/TestServers.h"

#include <gtest/gtest.h>

namespace {

// A view whose yield tries to start a second download, as a click would.
struct ReentrantView : HeadlessView
{
    MailboxFlows *flows = nullptr;
    MailboxSession *session = nullptr;
    int reentries = 0;
    MailboxFlows::Outcome (MailboxFlows::*onYield)(MailboxSession &, const MailboxAccount &) = &MailboxFlows::checkMails;
    MailboxAccount account;
    void yieldToEvents() override { ++reentries; (flows->*onYield)(*session, account); }
};

TEST(OneSessionAtATime, NoSecondFlowDuringThePauses)
{
    ScriptedServer server({QStringLiteral("--messages"), QStringLiteral("3")});
    ReentrantView view;
    view.account = testAccount(server.host());
    Pop3Client client;
    MailboxFlows flows(view);
    view.flows = &flows;
    view.session = &client;

    // A download whose yields try to start a download, then a deletion.
    for (auto second : {&MailboxFlows::checkMails, &MailboxFlows::deleteOnServer}) {
        view.onYield = second;
        view.reentries = 0;
        flows.checkMails(client, view.account);
        EXPECT_GE(view.reentries, 2) << "a listing pauses at its first and its last message at least";
        EXPECT_EQ(view.store.count(), 3);
        EXPECT_FALSE(flows.running());
    }
    EXPECT_EQ(server.commands().count(QStringLiteral("USER tester")), 2);

    // A deletion of every message (3 yields, then a download of an empty
    // mailbox) whose yields try to start a download: still one session at a
    // time, in order.
    for (qsizetype row = 0; row < 3; ++row)
        view.store.rewriteMark(row, true);
    view.onYield = &MailboxFlows::checkMails;
    view.reentries = 0;
    flows.deleteOnServer(client, view.account);
    EXPECT_EQ(view.reentries, 3);
    EXPECT_EQ(server.commands().count(QStringLiteral("USER tester")), 4);
    EXPECT_EQ(server.commands().filter(QStringLiteral("DELE")).size(), 3);
    EXPECT_EQ(view.store.count(), 0);
    EXPECT_FALSE(flows.running());
}

} // namespace
