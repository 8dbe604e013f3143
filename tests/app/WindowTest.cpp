/*
 * Drives the main mail-preview window through Qt Test and GoogleTest. Each test builds an
 * EmailPreview, usually shows it and waits until it is exposed, then finds its controls by object
 * name and checks their text, geometry, palette, focus order, accessible names and enabled state.
 * The child helper is the shared lookup for all of these checks. Layout checks after a resize poll
 * through eventually until the new geometry has been applied. The last test removes the
 * WindowMemory file before and after it runs, so the size, sort order and column widths saved by
 * its first window are read back only by its second.
 */
#include "app/EmailPreview.h"
#include "app/ElidingLabel.h"
#include "app/WindowMemory.h"
#include "flows/Listing.h"
#include "messages/MessageListModel.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/Eventually.h"
#include "tests/support/RecordBuilder.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QScreen>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Searches every descendant of w for an object of type T with this name (findChild is recursive by
// default). When none is found it records a non-fatal failure carrying the name and returns
// nullptr.
template <typename T> T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

TEST(Window, InitialState)
{
    EmailPreview w;
    w.show();
    // Focus and enabled state only mean something once the window is mapped, so the checks wait
    // for exposure first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Purgelet - With E-mail Preview"));
    EXPECT_EQ(child<QLabel>(w, "labversion")->text(), QStringLiteral("Version 1.0.106"));
    EXPECT_EQ(child<QLabel>(w, "LabStatus")->text(), QStringLiteral("Not Connected"));
    EXPECT_EQ(child<QLabel>(w, "LabTitle")->text(), QStringLiteral("Total Messages"));
    EXPECT_EQ(child<QTableView>(w, "EmailList")->model()->rowCount(), 0);
    EXPECT_EQ(child<QLabel>(w, "LabChecked")->text(), QStringLiteral("0 of 0 checked"));
    // The window's own list of shown records must be empty as well as the table model.
    EXPECT_EQ(w.shownRecords().count(), 0);
    EXPECT_EQ(child<QPlainTextEdit>(w, "HeaderBox")->toPlainText(), QStringLiteral("Message Header Preview\n"));
    EXPECT_EQ(child<QLineEdit>(w, "Txthostname")->text(), QLatin1String(EmailPreview::PresetHost));
    EXPECT_TRUE(child<QLineEdit>(w, "Txtusername")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(w, "Txtpassword")->text().isEmpty());
    EXPECT_EQ(child<QLineEdit>(w, "Txtpassword")->echoMode(), QLineEdit::Password);
    for (const char *name : {"cmdcheck", "CmdFilters", "CmdViewReadme", "CmdExit"})
        EXPECT_TRUE(child<QPushButton>(w, name)->isEnabled()) << name;
    for (const char *name : {"CmdUpdate", "CmdDeleteOnSvr"})
        EXPECT_FALSE(child<QPushButton>(w, name)->isEnabled()) << name;
    // Keyboard focus starts in the password field rather than in the first field of the form.
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(w, "Txtpassword"));
}

TEST(Window, CaptionsAndLayoutInPixels)
{
    EmailPreview w;
    // The minimum size is the reference layout; the rectangles checked below are the ones expected
    // at exactly this size.
    EXPECT_EQ(w.minimumSize(), QSize(553, 376)) << "the window may grow, not shrink below its layout";
    w.resize(w.minimumSize());
    // Each entry pairs an object name with the caption read through the generic text property and
    // the geometry() rectangle the control must have at the minimum size.
    const struct { const char *name; const char *caption; QRect geometry; } controls[] = {
        {"lab_hostname", "Hostname", {16, 16, 49, 17}},
        {"Label1", "Username", {16, 40, 49, 17}},
        {"Label2", "Password", {16, 64, 49, 17}},
        {"cmdcheck", "Check Mails", {248, 16, 97, 25}},
        {"Label3", "Purgelet", {360, 8, 185, 33}},
        {"Label5", "Comments to", {360, 80, 65, 17}},
        {"CmdOAuth2", "OAuth2 Sign-in...", {416, 100, 129, 28}},
        {"CmdUpdate", "Update From Server", {416, 136, 129, 33}},
        {"CmdDeleteOnSvr", "Delete Now on Server", {416, 184, 129, 33}},
        {"CmdFilters", "Create Filters", {416, 232, 129, 33}},
        {"CmdViewReadme", "View Readme", {416, 280, 129, 33}},
        {"CmdExit", "Exit", {416, 328, 129, 33}},
        {"CmdCheckShown", "Check Shown", {203, 227, 96, 20}},
        {"CmdUncheckShown", "Uncheck Shown", {302, 227, 99, 20}},
        {"CmdStop", "Stop", {337, 227, 64, 20}},
    };
    for (const auto &c : controls) {
        QWidget *widget = child<QWidget>(w, c.name);
        EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
        // Labels and buttons both expose a text property, so one read serves every entry; a widget
        // without that property yields an empty string and fails the caption check.
        const QString text = widget->property("text").toString();
        EXPECT_EQ(text, QLatin1String(c.caption)) << c.name;
    }
    EXPECT_EQ(child<QWidget>(w, "EmailList")->geometry(), QRect(16, 128, 385, 98));
    EXPECT_EQ(child<QWidget>(w, "HeaderBox")->geometry(), QRect(16, 248, 385, 121));
    EXPECT_EQ(child<QWidget>(w, "TxtSearch")->geometry(), QRect(16, 227, 184, 20));

    // Grown, the list and the preview take the room; the buttons keep to the
    // right edge, the row under the list to the list.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The window grows by 400 by 300 pixels. The list widens from 385 to 785 and takes 240 of the
    // extra height (98 to 338), and the preview takes the other 60 (121 to 181). So the row under
    // the list moves from y 227 to 467, and the right-hand buttons move from x 416 to 816.
    w.resize(953, 676);
    // The new layout may not be in place right after resize, so eventually polls for the list's
    // new rectangle before the exact checks that follow.
    EXPECT_TRUE(eventually([&] { return child<QWidget>(w, "EmailList")->geometry() == QRect(16, 128, 785, 338); }));
    EXPECT_EQ(child<QWidget>(w, "EmailList")->geometry(), QRect(16, 128, 785, 338));
    EXPECT_EQ(child<QWidget>(w, "HeaderBox")->geometry(), QRect(16, 488, 785, 181));
    EXPECT_EQ(child<QWidget>(w, "TxtSearch")->geometry(), QRect(16, 467, 584, 20));
    EXPECT_EQ(child<QWidget>(w, "CmdUncheckShown")->geometry(), QRect(702, 467, 99, 20));
    EXPECT_EQ(child<QWidget>(w, "CmdExit")->geometry(), QRect(816, 328, 129, 33));
    // Only the host field's top-left corner is pinned; its width is not checked here.
    EXPECT_EQ(child<QWidget>(w, "Txthostname")->geometry().topLeft(), QPoint(80, 16));
    w.resize(w.minimumSize());
    // Shrinking back must give the list its original rectangle again, so the layout is reversible.
    EXPECT_TRUE(eventually([&] { return child<QWidget>(w, "EmailList")->geometry() == QRect(16, 128, 385, 98); }));
    EXPECT_EQ(child<QLabel>(w, "LabEmail")->text(), QLatin1String(EmailPreview::ContactAddress));
    EXPECT_EQ(child<QLabel>(w, "LabURL")->text(), QLatin1String(EmailPreview::WebAddress));
    // The status text is green, and the title label's background colour is set through its Window
    // role.
    EXPECT_EQ(child<QLabel>(w, "LabStatus")->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_EQ(child<QLabel>(w, "LabTitle")->palette().color(QPalette::Window), QColor(192, 192, 255));
    auto *list = child<QTableView>(w, "EmailList");
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(0, 128, 0));
    EXPECT_EQ(list->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_TRUE(list->font().bold());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    auto *box = child<QPlainTextEdit>(w, "HeaderBox");
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

TEST(Window, TabOrderStartsAtThePassword)
{
    EmailPreview w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The tests have no secret store: "Remember password" is disabled, says
    // why, and the keyboard passes it by.
    auto *remember = w.findChild<QCheckBox *>(QStringLiteral("ChkRememberPassword"));
    // The check box may be disabled only after the window is shown, so the test waits for it
    // instead of reading it at once.
    ASSERT_TRUE(eventually([&] { return !remember->isEnabled(); }));
    EXPECT_TRUE(remember->toolTip().contains(QStringLiteral("No secret store"))) << qPrintable(remember->toolTip());
    QStringList visited;
    // Eleven Tab presses walk the cycle once, recording the focused widget's name before each
    // press. The first name is therefore the password field, where focus starts.
    for (int i = 0; i < 11; ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Disabled buttons (Update, Delete) are skipped; labels never take focus.
    EXPECT_EQ(visited, (QStringList{"Txtpassword", "Txtusername", "Txthostname", "cmdcheck", "CmdOAuth2", "EmailList",
                                    "TxtSearch", "CmdCheckShown", "CmdUncheckShown", "CmdFilters", "HeaderBox"}));
}

TEST(Window, PasswordShowsOneStarPerCharacter)
{
    EmailPreview w;
    w.show();
    auto *password = child<QLineEdit>(w, "Txtpassword");
    QTest::keyClicks(password, QStringLiteral("abc"));
    EXPECT_EQ(password->text(), QStringLiteral("abc"));
    // text keeps the typed characters while displayText must show one asterisk for each of them.
    EXPECT_EQ(password->displayText(), QStringLiteral("***"));
}

TEST(Window, ExitClosesWithoutContactingAServer)
{
    EmailPreview w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(child<QPushButton>(w, "CmdExit"), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    // Exit hides the window, and closing it this way leaves the mail client unconnected.
    EXPECT_FALSE(w.mailClient().IsConnected());
}

// Every caption fits its control with the fonts at hand, at any scale (the
// suite runs this test again at 150% and 200%), and every control has a
// name for screen readers.
TEST(Window, CaptionsFitAndControlsHaveAccessibleNames)
{
    EmailPreview w;
    w.show();
    for (QLabel *l : w.findChildren<QLabel *>()) {
        // An ElidingLabel may draw a shortened form of its text, so the width check uses what is
        // actually shown. Word-wrapped labels are skipped because their text may span several
        // lines.
        const auto *eliding = qobject_cast<ElidingLabel *>(l);
        const QString shown = eliding ? eliding->shownText() : l->text();
        if (!shown.isEmpty() && !l->wordWrap()) {
            EXPECT_LE(l->fontMetrics().horizontalAdvance(shown), l->width()) << qPrintable(l->objectName());
        }
        EXPECT_FALSE(l->accessibleName().isEmpty()) << qPrintable(l->objectName());
    }
    for (QPushButton *b : w.findChildren<QPushButton *>()) {
        // Each button caption must fit in its width less 8 pixels, leaving room for the frame and
        // padding.
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width() - 8) << qPrintable(b->objectName());
        EXPECT_EQ(b->accessibleName(), b->text());
    }
    // A check box needs room for its box and the gap beside its caption too.
    for (QCheckBox *b : w.findChildren<QCheckBox *>()) {
        EXPECT_LE(b->sizeHint().width(), b->width()) << qPrintable(b->objectName());
        EXPECT_LE(b->sizeHint().height(), b->height()) << qPrintable(b->objectName());
        EXPECT_FALSE(b->accessibleName().isEmpty()) << qPrintable(b->objectName());
    }
    // These six input controls have no caption of their own, so they are only checked for an
    // accessible name.
    for (QWidget *c : std::initializer_list<QWidget *>{w.findChild<QLineEdit *>(QStringLiteral("Txthostname")),
                                                       w.findChild<QLineEdit *>(QStringLiteral("Txtusername")),
                                                       w.findChild<QLineEdit *>(QStringLiteral("Txtpassword")),
                                                       w.findChild<QTableView *>(QStringLiteral("EmailList")),
                                                       w.findChild<QLineEdit *>(QStringLiteral("TxtSearch")),
                                                       w.findChild<QPlainTextEdit *>(QStringLiteral("HeaderBox"))})
        EXPECT_FALSE(c->accessibleName().isEmpty()) << qPrintable(c->objectName());

    // A long status text is shrunk to fit and kept whole in the tool tip.
    const QString longText = QStringLiteral("No rules applied: filters.txt has no [rfstart] line, see the read-me");
    // The full string's advance in the label's current font must fit the label's width. So
    // setStatus has to make the label's font or width fit the whole text instead of eliding it.
    // The tool tip must also keep the whole text.
    w.setStatus(longText);
    auto *status = w.findChild<QLabel *>(QStringLiteral("LabStatus"));
    EXPECT_LE(status->fontMetrics().horizontalAdvance(longText), status->width());
    EXPECT_EQ(status->toolTip(), longText);
}

// The count of checked lines is what a person reads before a deletion: it is
// never cut, at the smallest window and at every scale (the suite runs this
// test at 150% and 200% too); the mailbox total gives up its room first.
TEST(Window, CaptionsFitTheWholeCheckedCountAtTheSmallestSize)
{
    EmailPreview w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.resize(w.minimumSize());
    // Each of the 100,000 records is built with marked(QString()), and the count expected below
    // shows all of them checked. That gives the widest count string at the smallest window.
    Listing listing;
    for (int k = 0; k < 100000; ++k)
        listing.records.append(aRecord(QString::number(k))
                                   .from(QStringLiteral("sender%1@example.org").arg(k))
                                   .subject(k == 0 ? QStringLiteral("hello") : QStringLiteral("offer %1").arg(k))
                                   .marked(QString()));
    w.showListing(listing);
    w.setTitle(QStringLiteral("Total 100,000 Messages in Inbox of somebody.with.a.long.name@example.org"));
    auto *count = child<QLabel>(w, "LabChecked");
    auto *title = child<ElidingLabel>(w, "LabTitle");
    // Waits for the count text, then requires four things. The whole text fits the count label's
    // contents rect. The title ends left of the count. The title's shown, possibly elided, text
    // fits its own contents rect. The title's tool tip holds its full text.
    const auto expectWhole = [&](const QString &text) {
        EXPECT_TRUE(eventually([&] { return count->text() == text; })) << qPrintable(count->text());
        EXPECT_EQ(count->accessibleName(), text);
        EXPECT_LE(count->fontMetrics().horizontalAdvance(text), count->contentsRect().width());
        EXPECT_LE(title->geometry().right(), count->geometry().left()) << "side by side, never over each other";
        EXPECT_LE(title->fontMetrics().horizontalAdvance(title->shownText()), title->contentsRect().width());
        EXPECT_EQ(title->toolTip(), title->text()) << "the total, cut, is whole in its tool tip";
    };
    expectWhole(QStringLiteral("100,000 of 100,000 checked"));
    // Only record 0 has the subject "hello", so filtering on "offer" leaves 99,999 shown and makes
    // the count string longer.
    child<QLineEdit>(w, "TxtSearch")->setText(QStringLiteral("offer"));
    expectWhole(QStringLiteral("100,000 of 100,000 checked, 99,999 shown"));
    // At the minimum size the title is cut and ends in the ellipsis character, while the longer
    // count stays whole.
    EXPECT_TRUE(title->shownText().endsWith(QChar(0x2026))) << "at this size the total gives way";
    w.resize(1200, 700);
    expectWhole(QStringLiteral("100,000 of 100,000 checked, 99,999 shown"));
    EXPECT_EQ(title->shownText(), title->text()) << "and comes back whole when there is room";
}

// A first start opens at a size to work in: 15 lines, From and Subject
// readable (30 characters each where the screen has room), within the screen. Size, place, column widths and the sort order
// are as the user left them at the next start.
TEST(Window, OpensAtAUsefulSizeAndAsItWasLeft)
{
    // Removing the memory file makes the first window a first start with no saved geometry.
    QFile::remove(WindowMemory::file());
    QSize leftAt;
    {
        EmailPreview w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        auto *list = child<QTableView>(w, "EmailList");
        // Whole visible lines are the viewport height divided by the default row height,
        // truncated.
        const int lines = list->viewport()->height() / list->verticalHeader()->defaultSectionSize();
        EXPECT_GE(lines, 15);
        const int characters = QFontMetrics(list->font()).averageCharWidth();
        for (const int column : {MessageListModel::From, MessageListModel::Subject})
            EXPECT_GE(list->horizontalHeader()->sectionSize(column), 22 * characters) << column << " (the test screen is 800 wide)";
        EXPECT_TRUE(w.screen()->availableGeometry().contains(w.geometry())) << "within the screen";

        // Changing the size, the sort order and the Rule column width, then closing, sets up the
        // state the second window must restore.
        w.resize(w.width() + 40, w.height() + 30);
        list->sortByColumn(MessageListModel::Subject, Qt::DescendingOrder);
        list->horizontalHeader()->resizeSection(MessageListModel::Rule, 140);
        leftAt = w.size();
        w.close();
    }
    // A second window in the same process must read that saved state back on its first show.
    EmailPreview again;
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.size(), leftAt);
    const QHeaderView *columns = child<QTableView>(again, "EmailList")->horizontalHeader();
    EXPECT_EQ(columns->sortIndicatorSection(), MessageListModel::Subject);
    EXPECT_EQ(columns->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(columns->sectionSize(MessageListModel::Rule), 140);
    // The file is removed again so later tests in the run start without saved state.
    QFile::remove(WindowMemory::file());
}

} // namespace
