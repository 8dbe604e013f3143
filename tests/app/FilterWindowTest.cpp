/*
 * Drives the real window against a mailbox fixture of 14 messages to check how a rule file in the
 * application folder decides which lines are checked. Each test places the file with
 * RuleFileInAppFolder, logs in and clicks cmdcheck through WindowDriver, then reads check states,
 * the status and warning labels, the preview and the list's columns. Rewriting the file and
 * clicking CmdUpdate shows that edits are read again at the next check. BoxAnswerer collects any
 * message box, so an empty list of boxes means none was shown.
 */
#include "app/ApplicationFolder.h"
#include "tests/support/RuleFileInAppFolder.h"
#include "tests/support/TestServers.h"
#include "tests/support/WindowDriver.h"

#include <QFile>
#include <QHeaderView>
#include <gtest/gtest.h>

namespace {

// Reads a whole file for a test; if it cannot be opened, the failure names the path and the test
// goes on with whatever readAll returns.
QByteArray fileBytes(const char *path)
{
    QFile file(QString::fromUtf8(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll();
}

TEST(FilterWindow, SampleChecksNothingAndDemoRulesCheckExactlyTheDemoSpam)
{
    const auto &f = DovecotFixture::get();
    RuleFileInAppFolder rules(fileBytes(PURGELET_SAMPLE_RULES));
    WindowDriver d;
    BoxAnswerer boxes;
    d.logIn(f.host(), QStringLiteral("alice"), f.password);
    d.click("cmdcheck");
    // Fatal here so the row indices used below always exist.
    ASSERT_EQ(d.list()->count(), 14);
    // The sample file checks nothing, and the same sentence appears in both the status line and
    // the visible warning band.
    EXPECT_EQ(d.checkedRows(), QList<int>()) << "the shipped sample only shows examples";
    const QString checksNothing = QStringLiteral("No rule checks anything yet: Create Filters opens the rule file");
    EXPECT_EQ(d.label("LabStatus")->text(), checksNothing);
    EXPECT_EQ(d.label("LabRuleWarning")->text(), checksNothing);
    EXPECT_TRUE(d.label("LabRuleWarning")->isVisible());

    rules.write(fileBytes(PURGELET_DEMO_RULES));
    d.click("CmdUpdate");
    // CmdUpdate re-reads the rewritten file without showing any box.
    EXPECT_TRUE(boxes.boxes().isEmpty());
    ASSERT_EQ(d.list()->count(), 14);
    // 02, 05, 07, 09, 11 and 13 of the demo mailbox are the spam.
    EXPECT_EQ(d.checkedRows(), QList<int>({1, 4, 6, 8, 10, 12}));
    // For every row, the record behind the list agrees with the visible check box, and its mark
    // text is DOFILTER exactly when it is marked.
    for (int k = 0; k < 14; ++k) {
        const MessageRecord record = d.window.shownRecords().read(k);
        EXPECT_EQ(record.isMarked(), d.list()->item(k)->checkState() == Qt::Checked) << k;
        EXPECT_EQ(record.mark, record.isMarked() ? QStringLiteral("DOFILTER") : QStringLiteral("NOFILTER")) << k;
    }
    // Row 10 is message 11, one of the spam, whose From and Subject are non-ASCII text shown as
    // such.
    EXPECT_TRUE(d.list()->item(10)->text(MessageListModel::From).startsWith(QString::fromUtf8("Продвижение бизнеса")));
    EXPECT_TRUE(d.list()->item(10)->text(MessageListModel::Subject).startsWith(QString::fromUtf8("Ваш бизнес на в")));
    EXPECT_FALSE(d.list()->item(10)->text(MessageListModel::Rule).isEmpty()) << "the Rule column names the rule";
    // and is wide enough for its longest rule (up to a third of the list).
    const QTableView *view = d.list().view();
    // The expected width is the smaller of a third of the viewport and the advance of the longest
    // rule text; with a 900-pixel viewport and a 250-pixel text, the column must be at least 250
    // wide.
    const int ruleWidth = view->horizontalHeader()->sectionSize(MessageListModel::Rule);
    EXPECT_GE(ruleWidth, qMin(view->viewport()->width() / 3,
                              QFontMetrics(view->font()).horizontalAdvance(QStringLiteral("msgsizeisgreaterthan=1000000"))));
    // The preview says which rule checked a message: the first that holds.
    d.list()->setCurrentRow(8);
    // Row 8 is message 09, and its preview ends with the size rule that checked it.
    EXPECT_TRUE(d.preview()->toPlainText().endsWith(QStringLiteral("\nRULE        : msgsizeisgreaterthan=1000000")))
        << qPrintable(d.preview()->toPlainText());
    d.list()->setCurrentRow(12);
    EXPECT_TRUE(d.preview()->toPlainText().endsWith(QStringLiteral("\nRULE        : msgsubjectcontains=free offer")));
    d.list()->setCurrentRow(0);
    // Row 0 is not checked, so its preview carries no RULE line at all.
    EXPECT_FALSE(d.preview()->toPlainText().contains(QStringLiteral("RULE")));
    // After the check the session is over, and the status says so.
    EXPECT_TRUE(d.label("LabStatus")->text().startsWith(QStringLiteral("Disconnected from 127.0.0.1")))
        << qPrintable(d.label("LabStatus")->text());
    EXPECT_FALSE(d.label("LabRuleWarning")->isVisible()) << "rules in order need no warning";
}

// A rule file written for the program as it always read them: the lines that
// are no rule do nothing, the others check, and each such line is named above
// the list with its reason (the status line names the first).
TEST(FilterWindow, LinesThatAreNoRuleAreNamedAndTheOtherRulesCheck)
{
    const auto &f = DovecotFixture::get();
    RuleFileInAppFolder rules("my spam rules\n[rfstart]\nmy spam rules\nmsgfromis =nobody@x.test\n\t\n#msgfromis=sales\n"
                              "msgsubjectcontains=free offer\nmsgsubjectmatches=(broken\n[rfend]\n");
    WindowDriver d;
    BoxAnswerer boxes;
    d.logIn(f.host(), QStringLiteral("alice"), f.password);
    d.click("cmdcheck");
    ASSERT_EQ(d.list()->count(), 14);
    // Only the subject rule works, so rows 1 and 12, the two free offers, are checked.
    EXPECT_EQ(d.checkedRows(), QList<int>({1, 12})) << "the two free offers";
    EXPECT_EQ(d.label("LabStatus")->text(),
              QStringLiteral("filters.txt line 3 ignored: \"my spam rules\" is not a rule: it has no \"=\" between a rule "
                             "and its value, and 2 more"));
    const QStringList warning = d.label("LabRuleWarning")->text().split(u'\n');
    ASSERT_EQ(warning.size(), 3) << qPrintable(d.label("LabRuleWarning")->text());
    EXPECT_EQ(warning[1], QStringLiteral("filters.txt line 4 ignored: \"msgfromis \" is not a rule"));
    EXPECT_TRUE(warning[2].startsWith(QStringLiteral("filters.txt line 8 ignored: the regular expression \"(broken\" is not valid")));
    // Above the list, wrapped whole, and the list gives it the room.
    QLabel *band = d.label("LabRuleWarning");
    EXPECT_TRUE(band->isVisible() && band->wordWrap());
    // The band ends at or above the top of the list, and its height is at least what its wrapped
    // text needs, so no line is cut off.
    EXPECT_LE(band->geometry().bottom(), d.list().view()->geometry().top());
    EXPECT_GE(band->height(), band->heightForWidth(band->width()));
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST(FilterWindow, RuleFileEditsTakeEffectAtTheNextCheck)
{
    const auto &f = DovecotFixture::get();
    // CRLF endings, a mixed-case rule name and an upper-case address still check rows 0 and 11.
    RuleFileInAppFolder rules("[rfstart]\r\nMsgFromIs=Alice Walker <ALICE.WALKER@example.org>\r\n[rfend]\r\n");
    WindowDriver d;
    BoxAnswerer boxes;
    d.logIn(f.host(), QStringLiteral("alice"), f.password);
    d.click("cmdcheck");
    EXPECT_EQ(d.checkedRows(), QList<int>({0, 11}));

    // Sizes beyond 16 bits compare as they are: only the 1.5 MB message is
    // over 1,000,000 octets, the 400 kB one is not.
    rules.write("[rfstart]\rmsgsizeisgreaterthan=1000000\rmsgsubjectis=\r[rfend]\r");
    // A file with bare CR line endings is parsed too, and it replaces the earlier rules at this
    // update.
    d.click("CmdUpdate");
    EXPECT_EQ(d.checkedRows(), QList<int>({8, 13}));
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST(FilterWindow, BrokenRuleFileChecksNothingAndSaysSoOnce)
{
    const auto &f = DovecotFixture::get();
    // Each case lacks one of the two block markers.
    const struct { const char *name; QByteArray file; const char *notice; } cases[] = {
        {"no end", "[rfstart]\r\nmsgsubjectcontains=\r\n", "No rules applied: filters.txt has no [rfend] line"},
        {"no start", "msgsubjectcontains=\r\n[rfend]\r\n", "No rules applied: filters.txt has no [rfstart] line"},
    };
    // A new rule file and a new window for each case, so no state carries over between them.
    for (const auto &c : cases) {
        RuleFileInAppFolder rules(c.file);
        WindowDriver d;
        BoxAnswerer boxes;
        d.logIn(f.host(), QStringLiteral("alice"), f.password);
        d.click("cmdcheck");
        EXPECT_TRUE(boxes.boxes().isEmpty()) << c.name;
        // The listing still happens in full; only the rules are skipped, and the notice replaces
        // the status.
        EXPECT_EQ(d.list()->count(), 14) << c.name;
        EXPECT_TRUE(d.checkedRows().isEmpty()) << c.name;
        EXPECT_EQ(d.label("LabStatus")->text(), QString::fromLatin1(c.notice)) << c.name;
        EXPECT_EQ(d.label("LabTitle")->text(), QStringLiteral("Total 14 Messages in Inbox of alice")) << c.name;
    }
}

} // namespace
