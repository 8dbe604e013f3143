// The list's own controls, driven through the real window with input queued
// as a display delivers it: sorting by a column, the search box, checking
// what is shown, the jump to the next checked line, and Stop in the middle of
// a slow listing and of a deletion.
#include "app/AccountBook.h"
#include "app/WindowMemory.h"
#include "tests/support/AsyncInput.h"
#include "tests/support/Eventually.h"
#include "tests/support/RuleFileInAppFolder.h"
#include "tests/support/TestServers.h"
#include "tests/support/WindowDriver.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

void clickColumnHeader(QTableView *view, int column)
{
    QHeaderView *header = view->horizontalHeader();
    QTest::qWait(QApplication::doubleClickInterval() + 50);  // one click each, never a double click
    clickAsync(header->viewport(), QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                          header->height() / 2));
}

// Forty messages, three of them offers (5, 12, 30); the rules check the
// offers, but keep the one from s12.
const char *const OfferRules = "[rfstart]\nmsgsubjectcontains=offer\nkeep:msgfromcontains=<s12@\n[rfend]\n";
QStringList fortyWithThreeOffers()
{
    QStringList options{QStringLiteral("--messages"), QStringLiteral("40")};
    for (const int n : {5, 12, 30})
        options << QStringLiteral("--subject") << QStringLiteral("%1=big OFFER %1").arg(n);
    return options;
}

QStringList column(const MessageListDriver &list, int column)
{
    QStringList texts;
    for (int row = 0; row < list.count(); ++row)
        texts << list.item(row).text(column);
    return texts;
}

TEST(ListWindow, SortSearchCheckShownAndJumpToCheckedLines)
{
    RuleFileInAppFolder rules(OfferRules);
    ScriptedServer server(fortyWithThreeOffers());
    WindowDriver d;
    BoxAnswerer boxes;
    d.checkMailsOn(server);
    MessageListDriver list = d.list();
    ASSERT_EQ(list.count(), 40);
    EXPECT_EQ(d.label("LabChecked")->text(), QStringLiteral("2 of 40 checked"));
    EXPECT_EQ(list.item(11).text(MessageListModel::Rule), QStringLiteral("keep:msgfromcontains=<s12@"));
    EXPECT_EQ(list.item(11).checkState(), Qt::Unchecked);

    // A click on a column header sorts by it, letter case ignored; Date by time.
    clickColumnHeader(list.view(), MessageListModel::Subject);
    ASSERT_TRUE(eventually([&] { return list.view()->horizontalHeader()->sortIndicatorSection() == MessageListModel::Subject; }));
    QStringList subjects = column(list, MessageListModel::Subject);
    EXPECT_EQ(subjects.mid(0, 4), QStringList({"big OFFER 12", "big OFFER 30", "big OFFER 5", "Subject 1"}));
    clickColumnHeader(list.view(), MessageListModel::Date);
    ASSERT_TRUE(eventually([&] { return list.view()->horizontalHeader()->sortIndicatorSection() == MessageListModel::Date; }));
    subjects = column(list, MessageListModel::Subject);
    EXPECT_EQ(subjects.mid(0, 3), QStringList({"Subject 1", "Subject 2", "Subject 3"})) << "seconds 1, 2, 3 of the minute";

    // F3 goes to the next checked line, Shift+F3 back, round the end.
    list.view()->setFocus();
    keyAsync(list.view(), Qt::Key_F3);
    ASSERT_TRUE(eventually([&] { return list.currentRow() >= 0; }));
    EXPECT_EQ(list.item(list.currentRow()).text(MessageListModel::Subject), QStringLiteral("big OFFER 5"));
    keyAsync(list.view(), Qt::Key_F3);
    ASSERT_TRUE(eventually([&] { return list.item(list.currentRow()).text(MessageListModel::Subject) == QStringLiteral("big OFFER 30"); }));
    keyAsync(list.view(), Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(eventually([&] { return list.item(list.currentRow()).text(MessageListModel::Subject) == QStringLiteral("big OFFER 5"); }));
    // Space unchecks the current line, whichever column is current.
    keyAsync(list.view(), Qt::Key_Space);
    ASSERT_TRUE(eventually([&] { return d.label("LabChecked")->text() == QStringLiteral("1 of 40 checked"); }));
    EXPECT_TRUE(d.preview()->toPlainText().startsWith(QStringLiteral("FROM ")));

    // The search narrows the list; Check Shown and Uncheck Shown touch only that.
    clickAsync(d.window.findChild<QLineEdit *>(QStringLiteral("TxtSearch")));
    typeAsync(&d.window, QStringLiteral("offer"));
    ASSERT_TRUE(eventually([&] { return list.count() == 3; }));
    EXPECT_EQ(d.label("LabChecked")->text(), QStringLiteral("1 of 40 checked, 3 shown"));
    clickAsync(d.button("CmdCheckShown"));
    ASSERT_TRUE(eventually([&] { return d.label("LabChecked")->text() == QStringLiteral("3 of 40 checked, 3 shown"); }));
    clickAsync(d.window.findChild<QLineEdit *>(QStringLiteral("TxtSearch")));  // the button took the focus
    keyAsync(&d.window, Qt::Key_A, Qt::ControlModifier);
    keyAsync(&d.window, Qt::Key_Backspace);
    ASSERT_TRUE(eventually([&] { return list.count() == 40; }));
    clickColumnHeader(list.view(), MessageListModel::Subject);
    QTest::qWait(100);
    for (int row = 0; row < list.count(); ++row)
        EXPECT_EQ(list.item(row).checkState() == Qt::Checked, list.item(row).text(MessageListModel::Subject).contains(QStringLiteral("OFFER")))
            << row;

    // What is checked, sorted or not, is what goes: the three offers, the
    // friend's (kept by its rule, checked by hand) included.
    clickAsync(d.button("CmdDeleteOnSvr"));
    ASSERT_TRUE(eventually([&] { return d.button("cmdcheck")->isEnabled() && list.count() == 37; }));
    EXPECT_EQ(server.commands().filter(QStringLiteral("DELE")), QStringList({"DELE 5", "DELE 12", "DELE 30"}));
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

// Stop, pressed while a slow server sends headers: the session ends with
// QUIT and what was read is listed. Pressed during a log-in: the attempt ends
// at once, without a box. Pressed during a deletion, with DELEs sent one at a
// time or pipelined: RSET and QUIT, and the server deletes nothing at all.
// A click meant for Stop that comes a moment late lands on nothing.
TEST(ListWindow, StopEndsTheSessionAndADeletionDeletesNothing)
{
    ScriptedServer server({QStringLiteral("--messages"), QStringLiteral("200")});
    DelayedLink link(server.port(), 40);  // 80 ms for each message without pipelining
    WindowDriver d;
    BoxAnswerer boxes;
    MessageListDriver list = d.list();
    auto *progress = d.window.findChild<QProgressBar *>(QStringLiteral("FlowProgress"));
    d.logIn(link.host(), QStringLiteral("tester"), QStringLiteral("secret"));

    QString progressShown;
    OnceWhen stopListing([&] { return server.commands().filter(QStringLiteral("TOP")).size() >= 10; },
                         [&] {
                             progressShown = progress->isVisible() ? progress->text() : QString();
                             clickAsync(d.button("CmdStop"));
                         });
    clickAsync(d.button("cmdcheck"));
    ASSERT_TRUE(eventually([&] { return stopListing.done() && d.button("cmdcheck")->isEnabled(); }, 30000));
    EXPECT_TRUE(progressShown.contains(QStringLiteral(" of 200 messages"))) << progressShown.toStdString();
    const QStringList listing = server.commandsEndingWith(QStringLiteral("QUIT"));
    const int read = int(listing.filter(QStringLiteral("TOP")).size());
    EXPECT_LT(read, 100) << "the stop came long before the end";
    EXPECT_EQ(list.count(), read);
    EXPECT_EQ(d.label("LabStatus")->text(),
              QStringLiteral("Stopped: %1 of 200 messages read and listed, the session ended properly; "
                             "No rules applied: no filters.txt in %2; Create Filters makes one")
                  .arg(read).arg(QCoreApplication::applicationDirPath()));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(d.window.findChild<QLineEdit *>(QStringLiteral("TxtSearch"))->isVisible());

    // Every line checked.
    QTest::qWait(1100);  // the second in which nothing takes Stop's place
    clickAsync(d.button("CmdCheckShown"));
    ASSERT_TRUE(eventually([&] { return list.count() > 0 && list.item(list.count() - 1).checkState() == Qt::Checked; }));
    const QString allChecked = QStringLiteral("%1 of %1 checked").arg(read);
    const QRect stopPlace = d.button("CmdStop")->geometry();

    // Stopped during its log-in, the deletion ends at once; a late click where
    // Stop was unchecks nothing.
    const qsizetype logIns = server.commands().filter(QStringLiteral("USER")).size();
    OnceWhen stopLoggingIn([&] { return server.commands().filter(QStringLiteral("USER")).size() > logIns; },
                           [&] { clickAsync(d.button("CmdStop")); });
    clickAsync(d.button("CmdDeleteOnSvr"));
    ASSERT_TRUE(eventually([&] { return stopLoggingIn.done() && d.button("cmdcheck")->isEnabled(); }, 30000));
    clickAsync(&d.window, stopPlace.center());
    QTest::qWait(200);
    EXPECT_EQ(d.label("LabChecked")->text(), allChecked) << "the late click for Stop hit nothing";
    EXPECT_EQ(server.commands().filter(QStringLiteral("DELE")).size(), 0);
    EXPECT_EQ(d.label("LabStatus")->text(), QStringLiteral("Stopped while logging in to 127.0.0.1: nothing was read or deleted"));

    // Stopped after DELEs went out: RSET takes them back before QUIT.
    const int topsBefore = int(server.commands().filter(QStringLiteral("TOP")).size());
    OnceWhen stopDeleting([&] { return server.commands().filter(QStringLiteral("DELE")).size() >= 5; },
                          [&] { clickAsync(d.button("CmdStop")); });
    clickAsync(d.button("CmdDeleteOnSvr"));
    ASSERT_TRUE(eventually([&] { return stopDeleting.done() && d.button("cmdcheck")->isEnabled(); }, 30000));
    const QStringList deletion = server.commandsEndingWith(QStringLiteral("QUIT"));
    EXPECT_GE(deletion.filter(QStringLiteral("DELE")).size(), 5);
    EXPECT_EQ(deletion.mid(deletion.size() - 2), QStringList({"RSET", "QUIT"}));
    EXPECT_LE(server.commands().filter(QStringLiteral("TOP")).size() - topsBefore, deletion.filter(QStringLiteral("DELE")).size() + 1)
        << "at most the message at hand read after the stop, and no listing after it";
    EXPECT_EQ(d.label("LabStatus")->text(), QStringLiteral("Stopped: nothing was deleted; the list and its checks stay"));
    EXPECT_EQ(d.label("LabChecked")->text(), allChecked);
    // The next listing finds every message; it is stopped once it says so.
    OnceWhen stopUpdating([&] { return d.label("LabTitle")->text() == QStringLiteral("Total 200 Messages in Inbox of tester"); },
                          [&] { clickAsync(d.button("CmdStop")); });
    clickAsync(d.button("CmdUpdate"));
    ASSERT_TRUE(eventually([&] { return stopUpdating.done() && d.button("cmdcheck")->isEnabled(); }, 30000));
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST(ListWindow, StopDuringPipelinedDeletionsAndASilentServerDeletesNothingAndWaitsForNothing)
{
    RuleFileInAppFolder rules("[rfstart]\nmsgsubjectcontains=subject\n[rfend]\n");
    ScriptedServer server({QStringLiteral("--messages"), QStringLiteral("3000"), QStringLiteral("--pipelining")});
    DelayedLink link(server.port(), 10);
    WindowDriver d;
    BoxAnswerer boxes;
    d.logIn(link.host(), QStringLiteral("tester"), QStringLiteral("secret"));
    d.click("cmdcheck");
    ASSERT_EQ(d.list()->count(), 3000);
    // Stopped once the walk has passed a message, whose DELE is then out.
    auto *progress = d.window.findChild<QProgressBar *>(QStringLiteral("FlowProgress"));
    OnceWhen stopDeleting([&] { return !d.button("CmdDeleteOnSvr")->isEnabled() && progress->isVisible() && progress->value() > 0; },
                          [&] { clickAsync(d.button("CmdStop")); });
    clickAsync(d.button("CmdDeleteOnSvr"));
    ASSERT_TRUE(eventually([&] { return stopDeleting.done() && d.button("cmdcheck")->isEnabled(); }, 30000));
    const QStringList deletion = server.commandsEndingWith(QStringLiteral("QUIT"));
    EXPECT_GT(deletion.filter(QStringLiteral("DELE")).size(), 0);
    EXPECT_EQ(deletion.mid(deletion.size() - 2), QStringList({"RSET", "QUIT"}));
    EXPECT_EQ(d.label("LabStatus")->text(), QStringLiteral("Stopped: nothing was deleted; the list and its checks stay"));
    d.click("CmdUpdate");
    EXPECT_EQ(d.label("LabTitle")->text(), QStringLiteral("Total 3,000 Messages in Inbox of tester"));
    ASSERT_EQ(boxes.deletionQuestions().size(), 1);
    EXPECT_TRUE(boxes.deletionQuestions()[0].text.startsWith(QStringLiteral("Delete 3,000 checked messages on 127.0.0.1:")));

    // A server that never greets: Stop ends the attempt at once, no box.
    ScriptedServer silent({QStringLiteral("--greeting-delay"), QStringLiteral("30")});
    d.logIn(silent.host(), QStringLiteral("tester"), QStringLiteral("secret"));
    OnceWhen stopConnecting([&] { return d.label("LabStatus")->text().startsWith(QStringLiteral("Connecting to")); },
                            [&] { clickAsync(d.button("CmdStop")); });
    QElapsedTimer clock;
    clock.start();
    clickAsync(d.button("cmdcheck"));
    ASSERT_TRUE(eventually([&] { return stopConnecting.done() && d.button("cmdcheck")->isEnabled(); }, 30000));
    EXPECT_LT(clock.elapsed(), 3000) << "not the 10 s time-out";
    EXPECT_EQ(d.label("LabStatus")->text(), QStringLiteral("Stopped while logging in to 127.0.0.1: nothing was read or deleted"));
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

// Stop, clicked while Check All Accounts lists the second of three accounts,
// which is read over a slow link: what was listed of it stays, every session
// (the third's too, read side by side) ends properly, the third is not
// listed, and no box shows. The next Check All lists all three.
TEST(AccountsWindow, StopDuringCheckAllListsWhatWasReadAndGoesNoFurther)
{
    ScriptedServer first({QStringLiteral("--messages"), QStringLiteral("3")});
    ScriptedServer slow({QStringLiteral("--messages"), QStringLiteral("40")});
    ScriptedServer last({QStringLiteral("--messages"), QStringLiteral("3")});
    DelayedLink link(slow.port(), 20);
    // The picker and Check All go by label: a-first, b-slow, c-last.
    const QString a = QStringLiteral("a-first@") + first.host(), b = QStringLiteral("b-slow@") + link.host();
    AccountBook::remember(first.host(), QStringLiteral("a-first"), false);
    AccountBook::remember(link.host(), QStringLiteral("b-slow"), false);
    AccountBook::remember(last.host(), QStringLiteral("c-last"), false);
    WindowDriver d;
    BoxAnswerer boxes;
    boxes.password = QStringLiteral("secret");
    d.logIn(first.host(), QStringLiteral("a-first"), QStringLiteral("secret"));

    OnceWhen stop([&] { return slow.commands().filter(QStringLiteral("TOP")).size() >= 5; },
                  [&] { clickAsync(d.button("CmdStop")); });
    d.pick(QStringLiteral("ActCheckAll"));
    ASSERT_TRUE(eventually([&] { return stop.done() && d.button("cmdcheck")->isEnabled(); }, 30000));
    const int read = d.list()->count() - 3;
    EXPECT_LT(read, 20) << "the stop came long before the end";
    EXPECT_LE(read, slow.commandsEndingWith(QStringLiteral("QUIT")).filter(QStringLiteral("TOP")).size());
    EXPECT_EQ(last.commandsEndingWith(QStringLiteral("QUIT")).last(), QStringLiteral("QUIT"))
        << "the account read side by side ends properly too";
    EXPECT_EQ(d.label("LabTitle")->text(), QStringLiteral("Total 43 Messages in 2 of 3 Accounts"));
    EXPECT_TRUE(d.label("LabStatus")->text().startsWith(
        QStringLiteral("%1: Stopped: %2 of 40 messages read and listed, the session ended properly; ").arg(b).arg(read)))
        << qPrintable(d.label("LabStatus")->text());
    EXPECT_TRUE(d.label("LabStatus")->text().endsWith(QStringLiteral("Stopped before c-last@") + last.host()))
        << qPrintable(d.label("LabStatus")->text());

    d.pick(QStringLiteral("ActCheckAll"));
    EXPECT_EQ(d.list()->count(), 46);
    EXPECT_EQ(d.label("LabTitle")->text(), QStringLiteral("Total 46 Messages in 3 of 3 Accounts"));
    EXPECT_TRUE(boxes.boxes().isEmpty());
    const QStringList asked = boxes.passwordsAskedFor();
    ASSERT_EQ(asked.size(), 2) << "each asked once, and " << qPrintable(a) << " has its password in the boxes";
    EXPECT_TRUE(asked[0].contains(b + u'.') && asked[1].contains(QStringLiteral("c-last@") + last.host() + u'.'));
}

// Delete Now asks first (Cancel the default, Escape cancels, and the count
// the search hides is said). What a person checked or unchecked by hand
// outlasts every later listing of the mailbox, over every rule, keep rules
// included; the Rule column says so.
TEST(ListWindow, DeleteNowAsksAndAPersonsChecksOutlastTheListing)
{
    RuleFileInAppFolder rules(OfferRules);
    ScriptedServer server(fortyWithThreeOffers());
    WindowDriver d;
    std::optional<BoxAnswerer> boxes;
    boxes.emplace();
    d.checkMailsOn(server);
    MessageListDriver list = d.list();
    ASSERT_EQ(list.count(), 40);
    const auto checkedSubjects = [&] {
        QStringList out;
        for (int row = 0; row < list.count(); ++row)
            if (list.item(row).checkState() == Qt::Checked)
                out << list.item(row).text(MessageListModel::Subject);
        return out;
    };
    EXPECT_EQ(checkedSubjects(), QStringList({"big OFFER 5", "big OFFER 30"}));

    // By hand, with Space: the rule's offer 30 unchecked, the friend's offer
    // 12 and the plain Subject 1 checked.
    list.view()->setFocus();
    for (const int row : {29, 11, 0}) {
        list.setCurrentRow(row);
        keyAsync(list.view(), Qt::Key_Space);
        QTest::qWait(50);
    }
    ASSERT_EQ(checkedSubjects(), QStringList({"Subject 1", "big OFFER 5", "big OFFER 12"}));
    EXPECT_EQ(list.item(29).text(MessageListModel::Rule), QStringLiteral("unchecked by you (rule: msgsubjectcontains=offer)"));
    EXPECT_EQ(list.item(11).text(MessageListModel::Rule), QStringLiteral("checked by you (rule: keep:msgfromcontains=<s12@)"));

    // The search hides Subject 1; the question says so, and Escape cancels.
    clickAsync(d.window.findChild<QLineEdit *>(QStringLiteral("TxtSearch")));
    typeAsync(&d.window, QStringLiteral("offer"));
    ASSERT_TRUE(eventually([&] { return list.count() == 3; }));
    QString asked;
    bool cancelIsDefault = false;
    boxes.reset();  // this question is answered here
    OnceWhen escape([] { return QApplication::activeModalWidget() != nullptr; }, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        asked = box->text();
        cancelIsDefault = box->defaultButton() == box->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        keyAsync(box, Qt::Key_Escape);
    });
    QTimer::singleShot(0, [&] { clickAsync(d.button("CmdDeleteOnSvr")); });
    ASSERT_TRUE(eventually([&] { return escape.done() && !QApplication::activeModalWidget(); }));
    QTest::qWait(100);
    EXPECT_EQ(asked, QStringLiteral("Delete 3 checked messages on %1? The server cannot undo this.\n\n"
                                    "1 of them is not shown: the search hides it.").arg(server.host()));
    EXPECT_TRUE(cancelIsDefault);
    EXPECT_TRUE(server.commands().filter(QStringLiteral("DELE")).isEmpty());
    EXPECT_EQ(server.commands().filter(QStringLiteral("USER")).size(), 1) << "cancelled before any log-in";

    // A new listing keeps every hand decision.
    d.click("CmdUpdate");
    clickAsync(d.window.findChild<QLineEdit *>(QStringLiteral("TxtSearch")));
    keyAsync(&d.window, Qt::Key_A, Qt::ControlModifier);
    keyAsync(&d.window, Qt::Key_Backspace);
    ASSERT_TRUE(eventually([&] { return list.count() == 40; }));
    EXPECT_EQ(checkedSubjects(), QStringList({"Subject 1", "big OFFER 5", "big OFFER 12"}));
    EXPECT_EQ(list.item(29).text(MessageListModel::Rule), QStringLiteral("unchecked by you (rule: msgsubjectcontains=offer)"));

    // Delete, and do not ask again: exactly those three go; offer 30 stays
    // unchecked in the listing that follows.
    boxes.emplace();
    boxes->dontAskAgain = true;
    d.click("CmdDeleteOnSvr");
    EXPECT_EQ(server.commands().filter(QStringLiteral("DELE")), QStringList({"DELE 1", "DELE 5", "DELE 12"}));
    ASSERT_EQ(list.count(), 37);
    EXPECT_TRUE(checkedSubjects().isEmpty());
    EXPECT_EQ(boxes->deletionQuestions().size(), 1);
    list.item(0).setCheckState(Qt::Checked);
    d.click("CmdDeleteOnSvr");
    EXPECT_EQ(boxes->deletionQuestions().size(), 1) << "not asked again";
    EXPECT_EQ(server.commands().filter(QStringLiteral("DELE")).size(), 4);
    WindowMemory::setAsksBeforeDeleting(true);
    EXPECT_TRUE(boxes->boxes().isEmpty());
}

} // namespace
