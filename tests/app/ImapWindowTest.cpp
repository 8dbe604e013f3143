// An IMAP mailbox through the window: the host box names it, Delete Now asks
// where the mail goes, the status line says where it went, and Undo brings
// it back while that is on screen.
#include "app/AccountSettings.h"
#include "tests/support/RuleFileInAppFolder.h"
#include "tests/support/TestServers.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>

namespace {

TEST(ImapWindow, MovedToTrashAndBackWithUndo)
{
    const auto &f = DovecotFixture::get();
    RuleFileInAppFolder rules("[rfstart]\nmsgsubjectcontains=free offer\n[rfend]\n");
    // The odd k (1, 3 and 5) get offer subjects, so the rule checks three of the six messages.
    QList<QByteArray> messages;
    for (int k = 0; k < 6; ++k)
        messages << (k % 2 ? emlMessage("Deals <d@deals.example>", "FREE OFFER " + QByteArray::number(k))
                           : emlMessage("Ann <ann@example.org>", "Lunch " + QByteArray::number(k)));
    const QString user = f.addMailbox(QStringLiteral("imapwindow"), messages);
    WindowDriver d;
    BoxAnswerer boxes;
    // Answers the deletion question with the Trash choice.
    boxes.deletionButton = "trashButton";
    d.logIn(f.imapsHost(), user, f.password);
    d.click("cmdcheck");
    ASSERT_EQ(d.list()->count(), 6);
    EXPECT_EQ(d.checkedRows().size(), 3);
    EXPECT_TRUE(d.label("LabTitle")->text().startsWith(QStringLiteral("Total 6 Messages"))) << qPrintable(d.label("LabTitle")->text());

    // With row 1 unchecked, two of the three offers go and 6 − 2 = 4 stay.
    d.list()->item(1)->setCheckState(Qt::Unchecked);  // this offer stays
    d.click("CmdDeleteOnSvr");
    ASSERT_EQ(boxes.deletionQuestions().size(), 1);
    EXPECT_TRUE(boxes.deletionQuestions()[0].text.contains(QStringLiteral("brought back with Undo")));
    EXPECT_TRUE(boxes.boxes().isEmpty()) << qPrintable(boxes.boxes().value(0).text);
    EXPECT_EQ(d.label("LabStatus")->text(), QStringLiteral("Moved 2 messages to Trash, 4 left"));
    EXPECT_EQ(d.list()->count(), 4);
    EXPECT_EQ(f.messagesInFolder(user, QStringLiteral("Trash")).size(), 2);
    QPushButton *undo = d.button("CmdUndo");
    ASSERT_TRUE(undo->isVisible());
    EXPECT_LE(undo->geometry().right(), d.window.width()) << "inside the window";
    // The deletion is recorded beyond the window and is cleared again by Undo below.
    EXPECT_TRUE(AccountSettings::lastDeletion().has_value()) << "kept for the command line's --undo-last";

    // Undo brings both messages back to INBOX, empties Trash and hides its own button.
    d.click("CmdUndo");
    EXPECT_TRUE(boxes.boxes().isEmpty()) << qPrintable(boxes.boxes().value(0).text);
    EXPECT_TRUE(d.label("LabStatus")->text().startsWith(QStringLiteral("Moved 2 messages back to INBOX")))
        << qPrintable(d.label("LabStatus")->text());
    EXPECT_EQ(d.list()->count(), 6);
    EXPECT_TRUE(f.messagesInFolder(user, QStringLiteral("Trash")).isEmpty());
    EXPECT_FALSE(undo->isVisible()) << "there is nothing left to take back";
    EXPECT_FALSE(AccountSettings::lastDeletion().has_value());

    // The choice made in the question is the account's from now on.
    boxes.deletionButton = "junkButton";
    // After the undo the hand-unchecked offer is still unchecked, so again two go, now to Junk.
    d.click("CmdDeleteOnSvr");
    EXPECT_EQ(d.label("LabStatus")->text(), QStringLiteral("Moved 2 messages to Junk, 4 left")) << "the offer unchecked by hand stays";
    // The answer is stored per host and user as the account's setting.
    EXPECT_EQ(AccountSettings::deletedMail(f.imapsHost(), user), DeletedMail::ToJunk);
    // A new listing hides Undo, because it belongs to the result that was replaced.
    d.click("cmdcheck");
    EXPECT_FALSE(undo->isVisible()) << "Undo goes with the result it belongs to";
}

} // namespace
