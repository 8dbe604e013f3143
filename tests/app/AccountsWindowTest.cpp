// Several accounts through the window: the picker offers every account that
// logged in, Check All Accounts lists them in one table, Delete Now deletes
// in each account's own session, and Forget this account leaves no trace.
#include "app/AccountBook.h"
#include "app/AccountSettings.h"
#include "app/RememberedLogIn.h"
#include "tests/support/RuleFileInAppFolder.h"
#include "tests/support/TestServers.h"
#include "tests/support/WindowDriver.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

QList<QByteArray> mailbox(int offers, int letters, const QByteArray &tag)
{
    QList<QByteArray> messages;
    for (int k = 0; k < offers + letters; ++k)
        messages << (k < offers ? emlMessage("Deals <d@deals.example>", "FREE OFFER " + tag + QByteArray::number(k))
                                : emlMessage("Ann <ann@example.org>", "Lunch " + tag + QByteArray::number(k)));
    return messages;
}

int column(QTableView *view, MessageListModel::Column c) { return view->isColumnHidden(c) ? -1 : c; }

// Three remembered accounts: POP3 and IMAP on Dovecot, and one whose server
// is gone. One box names the one that failed; the others are listed in one
// table, judged by the same rules, and each deletes its own checked lines.
TEST(AccountsWindow, CheckAllAccountsListsAndDeletesEachInItsOwnSession)
{
    const auto &f = DovecotFixture::get();
    RuleFileInAppFolder rules("[rfstart]\nmsgsubjectcontains=free offer\n[rfend]\n");
    const QString pop = f.addMailbox(QStringLiteral("allpop"), mailbox(2, 2, "p"));
    const QString imap = f.addMailbox(QStringLiteral("allimap"), mailbox(1, 2, "i"));
    const QString gone = QStringLiteral("127.0.0.1:1");
    AccountBook::remember(gone, QStringLiteral("nobody"), false);
    AccountBook::remember(f.host(), pop, false);
    AccountBook::remember(f.imapHost(), imap, false);

    WindowDriver d;
    BoxAnswerer boxes;
    boxes.password = f.password;
    EXPECT_EQ(d.pickerEntries(), QStringList({imap + u'@' + f.imapHost(), pop + u'@' + f.host(), "nobody@" + gone,
                                              "Check All Accounts", "Forget this account",
                                              "Keep a copy of deleted mail (disabled)", "Open Deleted Mail Folder"}))
        << "sorted by name; the boxes hold the last log-in, an IMAP account";
    d.pick(pop + u'@' + f.host());
    EXPECT_EQ(d.boxText("Txthostname"), f.host());
    EXPECT_EQ(d.boxText("Txtusername"), pop);
    QTest::keyClicks(d.window.findChild<QLineEdit *>(QStringLiteral("Txtpassword")), f.password);

    d.pick(QStringLiteral("ActCheckAll"));
    EXPECT_EQ(boxes.passwordsAskedFor().size(), 2) << "the boxes' account has its password typed";
    ASSERT_EQ(boxes.boxes().size(), 1) << "one box for the account that failed";
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith("nobody@" + gone + ": ")) << qPrintable(boxes.boxes()[0].text);
    ASSERT_EQ(d.list()->count(), 7);
    EXPECT_EQ(d.label("LabTitle")->text(), QStringLiteral("Total 7 Messages in 2 of 3 Accounts"));
    QTableView *view = d.list()->view();
    ASSERT_EQ(column(view, MessageListModel::Account), MessageListModel::Account) << "whose line it is shows";
    QStringList accounts;
    for (int row = 0; row < 7; ++row)
        accounts << d.list()->item(row).text(MessageListModel::Account);
    EXPECT_EQ(accounts.count(pop + u'@' + f.host()), 4);
    EXPECT_EQ(accounts.count(imap + u'@' + f.imapHost()), 3);
    // Seen at the window's opening size, within the list and not beyond its edge.
    EXPECT_GT(view->columnWidth(MessageListModel::Account), 0);
    EXPECT_LE(view->columnViewportPosition(MessageListModel::Account) + view->columnWidth(MessageListModel::Account),
              view->viewport()->width());
    view->setCurrentIndex(view->model()->index(0, MessageListModel::From));
    EXPECT_TRUE(d.preview()->toPlainText().endsWith(QStringLiteral("ACCOUNT     : ") + accounts[0])) << qPrintable(d.preview()->toPlainText());
    EXPECT_EQ(d.checkedRows().size(), 3) << "the rules checked the offers of both";
    EXPECT_EQ(d.label("LabChecked")->text(), QStringLiteral("3 of 7 checked"));

    // A person keeps one POP3 offer; the question names each account.
    for (int row = 0; row < 7; ++row)
        if (d.list()->item(row).text(MessageListModel::Subject) == QStringLiteral("FREE OFFER p0"))
            d.list()->item(row).setCheckState(Qt::Unchecked);
    d.click("CmdDeleteOnSvr");
    ASSERT_EQ(boxes.deletionQuestions().size(), 1);
    EXPECT_EQ(boxes.deletionQuestions()[0].text,
              QStringLiteral("Delete 2 checked messages in these accounts?\n%1: 1, moved to Trash\n%2: 1, the server cannot undo this")
                  .arg(imap + u'@' + f.imapHost(), pop + u'@' + f.host()));
    EXPECT_EQ(f.messagesInMaildir(pop).size(), 3);
    EXPECT_TRUE(f.messagesInMaildir(pop).contains(QStringLiteral("Deals <d@deals.example> | FREE OFFER p0")));
    EXPECT_EQ(f.messagesInFolder(imap, QStringLiteral("Trash")), QStringList({"Deals <d@deals.example> | FREE OFFER i0"}));
    const QString status = d.label("LabStatus")->text();
    EXPECT_EQ(status, QStringLiteral("%1: Moved 1 message to Trash; %2: Deleted 1 message on the server; 5 left in all")
                          .arg(imap + u'@' + f.imapHost(), pop + u'@' + f.host()));
    ASSERT_EQ(d.list()->count(), 5) << "every account is listed again";
    EXPECT_EQ(d.checkedRows().size(), 0) << "the offer kept by hand stays unchecked";
    EXPECT_EQ(boxes.passwordsAskedFor().size(), 2) << "a password typed once serves while the program runs";

    // Update lists every account again; a search and Check Shown work across them.
    d.click("CmdUpdate");
    EXPECT_EQ(d.list()->count(), 5);
    auto *search = d.window.findChild<QLineEdit *>(QStringLiteral("TxtSearch"));
    QTest::keyClicks(search, QStringLiteral("lunch"));
    EXPECT_EQ(d.list()->count(), 4);
    d.click("CmdCheckShown");
    EXPECT_EQ(d.label("LabChecked")->text(), QStringLiteral("4 of 5 checked, 4 shown"));
}

// An account whose certificate needs a question, read side by side with
// another: the question is asked in the window and answered there, and both
// are listed.
TEST(AccountsWindow, CertificateQuestionOfAnAccountReadSideBySide)
{
    const auto &f = DovecotFixture::get();
    const QString questioned = f.addMailbox(QStringLiteral("sbsquestion"), mailbox(1, 1, "q"));
    const QString plain = f.addMailbox(QStringLiteral("sbsplain"), mailbox(1, 2, "p"));
    const QString otherName = QStringLiteral("127.0.0.3:%1").arg(f.pop3Port);  // not the name its certificate has
    AccountBook::remember(otherName, questioned, false);
    AccountBook::remember(f.host(), plain, false);
    WindowDriver d;
    BoxAnswerer boxes;
    boxes.password = f.password;
    boxes.certificateButton = "trustButton";
    d.pick(QStringLiteral("ActCheckAll"));
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].title, QStringLiteral("Unverified certificate"));
    EXPECT_EQ(d.list()->count(), 5);
    EXPECT_EQ(d.label("LabTitle")->text(), QStringLiteral("Total 5 Messages in 2 of 2 Accounts"));
    EXPECT_EQ(d.checkedRows().size(), 0) << "no rule file: nothing checked";
}

// Forget this account: the picker no longer offers it, and login.ini holds
// nothing of it; the other account stays as it was.
TEST(AccountsWindow, ForgetThisAccountLeavesNoTrace)
{
    AccountBook::remember(QStringLiteral("imaps://mail.example.org"), QStringLiteral("ann"), false);
    AccountSettings::setDeletedMail(QStringLiteral("imaps://mail.example.org"), QStringLiteral("ann"), DeletedMail::ToJunk);
    AccountSettings::keepLastDeletion(QStringLiteral("imaps://mail.example.org"), QStringLiteral("ann"),
                                      {QStringLiteral("INBOX"), QStringLiteral("Junk"), 7, {1, 2}});
    AccountBook::remember(QStringLiteral("pop.example.org"), QStringLiteral("bob"), false);
    WindowDriver d;
    d.pick(QStringLiteral("ann@imaps://mail.example.org"));
    EXPECT_TRUE(d.pickerEntries().contains(QStringLiteral("Forget this account")));

    {
        BoxAnswerer boxes;  // answers the question with Cancel
        d.pick(QStringLiteral("ActForget"));
    }
    EXPECT_TRUE(AccountBook::find(QStringLiteral("imaps://mail.example.org"), QStringLiteral("ann"))) << "Cancel forgets nothing";

    QTimer::singleShot(50, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->findChild<QPushButton *>(QStringLiteral("forgetButton"))->click();
    });
    d.pick(QStringLiteral("ActForget"));
    EXPECT_FALSE(AccountBook::find(QStringLiteral("imaps://mail.example.org"), QStringLiteral("ann")));
    EXPECT_EQ(d.pickerEntries().first(), QStringLiteral("bob@pop.example.org"));
    EXPECT_FALSE(AccountSettings::lastDeletion());
    QFile ini(RememberedLogIn::file());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray kept = ini.readAll();
    EXPECT_FALSE(kept.contains("mail.example.org")) << kept.constData();
    EXPECT_FALSE(kept.contains(QByteArray("ann@imaps://mail.example.org").toHex())) << kept.constData();
    EXPECT_TRUE(kept.contains("bob")) << kept.constData();

    // Copies of deleted mail are a POP3 account's choice, with the days asked for.
    d.pick(QStringLiteral("bob@pop.example.org"));
    {
        BoxAnswerer boxes;
        boxes.password = QStringLiteral("accepted");  // the days question is answered as it stands
        d.pick(QStringLiteral("ActKeepCopies"));
        EXPECT_EQ(boxes.passwordsAskedFor().size(), 1);
    }
    const std::optional<RememberedAccount> bob = AccountBook::find(QStringLiteral("pop.example.org"), QStringLiteral("bob"));
    ASSERT_TRUE(bob);
    EXPECT_TRUE(bob->keepsCopies);
    EXPECT_EQ(bob->copyDays, 30);
    EXPECT_TRUE(d.pickerEntries().contains(QStringLiteral("Keep a copy of deleted mail (30 days)")));
    EXPECT_TRUE(AccountBook::toRun(QStringLiteral("pop.example.org"), QStringLiteral("bob"), QString()).copyFolder
                    .endsWith(QStringLiteral("/Deleted Mail/bob@pop.example.org")));
    d.window.findChild<QLineEdit *>(QStringLiteral("Txthostname"))->setText(QStringLiteral("imaps://mail.example.org"));
    EXPECT_TRUE(d.pickerEntries().contains(QStringLiteral("Keep a copy of deleted mail (disabled)"))) << "IMAP has Trash";
}

} // namespace
