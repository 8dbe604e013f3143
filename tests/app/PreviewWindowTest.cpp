/*
 * Tests of the main window's preview box and of how it hands the read-me, the rule file and its
 * two links to the desktop. PreviewDriver keeps one Listing and shows all of it again after each
 * record it adds, so list row n always holds the record with uid n. DesktopOpenerStandIn swaps
 * PATH for its lifetime and puts there a script named xdg-open that logs each request. The tests
 * then read that log, look for message boxes, or look for the program's own read-me and rule-file
 * dialogs. Each object is built before the driver, so the window starts with the swapped PATH, and
 * it is destroyed after the driver.
 */
#include "app/ApplicationFolder.h"
#include "flows/Listing.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/Eventually.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Adds to WindowDriver a listing that grows by one record per add, plus the preview's text and
// colours.
struct PreviewDriver : WindowDriver
{
    QPlainTextEdit *box() { return preview(); }
    // Base is the palette role a text edit paints behind its text, so this is the colour the
    // current record is shown on; Text is the colour of the letters.
    QColor background() { return box()->palette().color(QPalette::Base); }
    QColor textColour() { return box()->palette().color(QPalette::Text); }

    // Kept across calls so that each showListing gets every record added so far, not only the
    // newest.
    Listing listing;
    void add(const char *from, const char *subject, const char *mark)
    {
        // The uid comes from the count before appending, so the first record is uid0 and the third
        // is uid2. Date and size are the same in every record, so only sender, subject and mark
        // differ between lines.
        listing.records.append(aRecord(QStringLiteral("uid%1").arg(listing.records.count()))
                                   .date("Tue, 8 Dec 2026 09:30:00 +0100")
                                   .from(QString::fromUtf8(from))
                                   .subject(QString::fromUtf8(subject))
                                   .size("2048")
                                   .mark(QString::fromLatin1(mark)));
        // The whole listing is shown again, and the tests rely on the list then holding one line
        // per record, in the order added.
        window.showListing(listing);
    }
};

// A DOFILTER record opens with a deletion banner and is shown white on red. A NOFILTER or FMARK
// record has no banner and is black on white. Each label is padded to twelve columns before ": ".
TEST(PreviewWindow, CurrentLineShowsItsRecordInItsColours)
{
    PreviewDriver d;
    d.add("Mega Deals <promo@deals.example>", "FREE OFFER", "DOFILTER");
    d.add("Alice <alice@example.org>", "", "NOFILTER");
    d.add("Bob <bob@example.org>", "Hi", "FMARK");

    // Row 0 is the DOFILTER record.
    d.list()->setCurrentRow(0);
    // Four labelled fields follow the banner, with no newline after the last one.
    EXPECT_EQ(d.box()->toPlainText(), QStringLiteral("MESSAGE MARKED FOR DELETION\nFROM        : Mega Deals <promo@deals.example>\n"
                                                     "SUBJECT     : FREE OFFER\nDATE        : Tue, 8 Dec 2026 09:30:00 +0100\n"
                                                     "SIZE        : 2048"));
    EXPECT_EQ(d.background(), QColor(255, 0, 0));
    EXPECT_EQ(d.textColour(), QColor(255, 255, 255));

    QTest::keyClick(d.list().view(), Qt::Key_Down);  // the keyboard moves the current line too
    // An empty subject still gets its line, with nothing after the colon.
    EXPECT_EQ(d.box()->toPlainText(), QStringLiteral("FROM        : Alice <alice@example.org>\nSUBJECT     : \n"
                                                     "DATE        : Tue, 8 Dec 2026 09:30:00 +0100\nSIZE        : 2048"));
    EXPECT_EQ(d.background(), QColor(255, 255, 255));
    EXPECT_EQ(d.textColour(), QColor(0, 0, 0));
    // The cursor is left at the end of the text, so the cursor's position equals the text's
    // length.
    EXPECT_EQ(d.box()->textCursor().position(), d.box()->toPlainText().size());

    // A mouse click on a line.
    const QRect third = d.list()->visualItemRect(d.list()->item(2));
    // The item's rect is in viewport coordinates, so the click is sent to the viewport and not to
    // the list widget itself.
    QTest::mouseClick(d.list()->viewport(), Qt::LeftButton, {}, third.center());
    // The FMARK record is shown like an unmarked one: no banner and a white background.
    EXPECT_TRUE(d.box()->toPlainText().startsWith(QStringLiteral("FROM        : Bob")));
    EXPECT_EQ(d.background(), QColor(255, 255, 255));
}

TEST(PreviewWindow, NoCurrentLineLeavesThePreviewAloneAnEmptiedListEmptiesIt)
{
    PreviewDriver d;
    // Captured before any listing is shown, so it holds whatever the preview starts with.
    const QString initial = d.box()->toPlainText();
    d.add("a", "b", "DOFILTER");
    // Row -1 leaves no current line, and the preview must keep its old text rather than blank out
    // or show row 0.
    d.list()->setCurrentRow(-1);
    EXPECT_EQ(d.box()->toPlainText(), initial);

    d.list()->setCurrentRow(0);
    EXPECT_EQ(d.background(), QColor(255, 0, 0));
    d.window.clearListing();  // a new download empties the list, and the preview with it
    EXPECT_EQ(d.box()->toPlainText(), QString());
    // It is enough that the red of the deleted DOFILTER record is gone; no other colour is
    // required.
    EXPECT_NE(d.background(), QColor(255, 0, 0));
}

// Toggling a check box sets only that record's mark and appends a rule note to its stored line.
// The preview changes only when the toggled line is the current one.
TEST(PreviewWindow, CheckBoxesRewriteOnlyTheirRecordsMark)
{
    PreviewDriver d;
    // The '#' and '##' in these fields check that rewriting the mark keeps the sender and subject
    // whole when read back, even though a stored line carries the rule after '##'.
    d.add("Shop #1", "Sale ##5", "NOFILTER");
    d.add("Bob", "Hi", "FMARK");
    d.add("Carol", "Photos", "DOFILTER");
    // Taken before any toggle, for comparison once the marks have changed.
    const QString line1 = d.window.shownRecords().line(1), line2 = d.window.shownRecords().line(2);

    d.list()->setCurrentRow(0);
    const QString preview = d.box()->toPlainText();
    // Space on the current line toggles its check box, as a user would, and
    // the preview follows, naming the hand that decided.
    QTest::keyClick(d.list().view(), Qt::Key_Space);
    // ASSERT stops the test here, because every later expectation depends on the Space key having
    // checked this line.
    ASSERT_EQ(d.list()->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(d.window.shownRecords().read(0).mark, QStringLiteral("DOFILTER"));
    // The checked preview is the unchecked one with the banner before it and a RULE line after it.
    const QString checkedPreview = QStringLiteral("MESSAGE MARKED FOR DELETION\n") + preview + QStringLiteral("\nRULE        : checked by you");
    EXPECT_EQ(d.box()->toPlainText(), checkedPreview);
    // The Rule column shows the same words as the preview's RULE line.
    EXPECT_EQ(d.list()->item(0).text(MessageListModel::Rule), QStringLiteral("checked by you"));
    EXPECT_EQ(d.background(), QColor(255, 0, 0));
    d.list()->item(2)->setCheckState(Qt::Unchecked);  // not the current line: its preview is not shown
    EXPECT_EQ(d.box()->toPlainText(), checkedPreview);
    // Checked again, so the record ends where it began but now carries a rule note.
    d.list()->item(2)->setCheckState(Qt::Checked);
    // A second Space unchecks the current line: the mark goes back to NOFILTER, the banner goes,
    // and the background turns white.
    QTest::keyClick(d.list().view(), Qt::Key_Space);
    EXPECT_EQ(d.box()->toPlainText(), preview + QStringLiteral("\nRULE        : unchecked by you"));
    EXPECT_EQ(d.background(), QColor(255, 255, 255));
    EXPECT_EQ(d.window.shownRecords().read(0).mark, QStringLiteral("NOFILTER"));
    EXPECT_EQ(d.window.shownRecords().read(0).from, QStringLiteral("Shop #1"));
    EXPECT_EQ(d.window.shownRecords().read(0).subject, QStringLiteral("Sale ##5"));

    // Checking the FMARK line marks it; a text change of a line is no check change.
    d.list()->item(1)->setCheckState(Qt::Checked);
    // Checking an FMARK record makes it DOFILTER.
    EXPECT_EQ(d.window.shownRecords().read(1).mark, QStringLiteral("DOFILTER"));
    d.list()->item(1)->setCheckState(Qt::Unchecked);
    // Unchecking gives NOFILTER, not the earlier FMARK. The replace acts on a copy, and only the
    // mark of this record holds the word FMARK.
    EXPECT_EQ(d.window.shownRecords().line(1),
              QString(line1).replace(QStringLiteral("FMARK"), QStringLiteral("NOFILTER")) + QStringLiteral("##unchecked by you"));
    // The model refuses text edits through setData, so the only change to a record comes from its
    // check box.
    EXPECT_FALSE(d.list().view()->model()->setData(d.list()->item(2).index(1), QStringLiteral("renamed"), Qt::EditRole));
    // The line was unchecked and then checked, yet it carries one note: the rule note is replaced
    // on each change, not added to.
    EXPECT_EQ(d.window.shownRecords().line(2), line2 + QStringLiteral("##checked by you"));
    // No toggle adds or drops a record.
    EXPECT_EQ(d.window.shownRecords().count(), 3);
}

// The desktop's opener on PATH for the life of the object: a stand-in for
// xdg-open that logs what it was asked to open and ends with the given code,
// or none at all (exitCode < 0), as on a desktop without xdg-utils.
struct DesktopOpenerStandIn
{
    // The script's folder and its log live here, and both are deleted with the object.
    QTemporaryDir dir;
    // Members are initialised before the constructor body runs, so this is the PATH from before
    // the constructor's own change.
    QByteArray oldPath = qgetenv("PATH");
    explicit DesktopOpenerStandIn(int exitCode)
    {
        // A negative code writes no script, so no command named xdg-open can be found on PATH at
        // all.
        if (exitCode >= 0) {
            QFile script(dir.filePath(QStringLiteral("xdg-open")));
            EXPECT_TRUE(script.open(QIODevice::WriteOnly));
            // The script appends its first argument as one line to the log file and then exits
            // with the given code.
            script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log().toUtf8() + "'\nexit " + QByteArray::number(exitCode) + "\n");
            // Without the owner's execute bit, the lookup on PATH would not run the script.
            script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        }
        // PATH is replaced, not extended, so this folder is the only place searched.
        qputenv("PATH", dir.path().toUtf8());
    }
    // Put back on destruction, so the next test sees the real PATH.
    ~DesktopOpenerStandIn() { qputenv("PATH", oldPath); }
    QString log() const { return dir.filePath(QStringLiteral("opened.txt")); }
    QStringList opened() const
    {
        QFile file(log());
        // A missing log means nothing was opened, so this gives an empty list. SkipEmptyParts
        // drops the empty piece after the final newline.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    }
};

// Presses the mouse at the centre of the named label, which is how its link is followed.
void clickLabel(WindowDriver &d, const char *name)
{
    QLabel *l = d.label(name);
    QTest::mouseClick(l, Qt::LeftButton, {}, l->rect().center());
}

TEST(DocumentsAndLinks, EachClickHandsOneRequestToTheDesktop)
{
    // Exit code 0, so every request succeeds and no error box should appear.
    DesktopOpenerStandIn opener(0);
    PreviewDriver d;
    const QString readme = QCoreApplication::applicationDirPath() + QStringLiteral("/readme.txt");
    const QString rules = ruleFilePath();
    // Removed so that the first Create Filters finds no rule file.
    QFile::remove(rules);

    d.click("CmdViewReadme");
    // The second click must send a second request, not be merged with the first.
    d.click("CmdViewReadme");
    d.click("CmdFilters");  // no rule file: it is made from the built-in sample
    EXPECT_EQ(d.label("LabStatus")->text(), QStringLiteral("Made the rule file %1 from the sample").arg(rules));
    // The new rule file must be a byte-for-byte copy of the sample.
    QFile made(rules), sample(QStringLiteral(PURGELET_SAMPLE_RULES));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly) && sample.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.readAll(), sample.readAll());
    // The owner must be able to write the copy, so it can be edited.
    EXPECT_TRUE(made.permissions() & QFileDevice::WriteOwner);
    // Now the file exists: the status only names it, and nothing is copied.
    d.click("CmdFilters");
    EXPECT_EQ(d.label("LabStatus")->text(), QStringLiteral("Rule file: %1").arg(rules));
    clickLabel(d, "LabEmail");
    clickLabel(d, "LabURL");
    // Each request goes out on its own; a document's after a look at the desktop's text editor.
    const QStringList expected{readme, readme, rules, rules, QStringLiteral("mailto:purgelet@example.org"),
                               QStringLiteral("https://purgelet.example.org/")};
    // Requests reach the script asynchronously, so the test waits until the log holds six lines.
    EXPECT_TRUE(eventually([&] { return opener.opened().size() == expected.size(); }));
    // The order of arrival is not fixed, so both lists are sorted before they are compared.
    QStringList opened = opener.opened(), sortedExpected = expected;
    opened.sort();
    sortedExpected.sort();
    EXPECT_EQ(opened, sortedExpected);
    // A short wait gives any late error box time to appear before the check that there is none.
    QTest::qWait(50);
    EXPECT_TRUE(d.window.findChildren<QMessageBox *>().isEmpty());
    // The rule file is removed again, so the next test starts without it.
    QFile::remove(rules);
}

TEST(DocumentsAndLinks, WhatCannotBeOpenedIsSaidWithItsPathToCopy)
{
    // Each opener is paired with a phrase its error box must contain: exit code 3, or no xdg-open
    // on PATH.
    const struct { const char *name; int exitCode; const char *reason; } openers[] = {
        {"no program for it", 3, "no program on this computer is set up to open it"},
        {"no xdg-open", -1, "xdg-utils"},
    };
    // Both objects are scoped to the loop body, so PATH is restored and the window is destroyed
    // before the next case.
    for (const auto &o : openers) {
        DesktopOpenerStandIn opener(o.exitCode);
        PreviewDriver d;
        clickLabel(d, "LabURL");
        ASSERT_TRUE(eventually([&] { return d.window.findChildren<QMessageBox *>().size() == 1; }));
        QMessageBox *box = d.window.findChildren<QMessageBox *>().first();
        EXPECT_TRUE(box->text().contains(QString::fromUtf8(o.reason))) << o.name << qPrintable(box->text());
        // The text ends with the address after a blank line, and the box's text can be selected,
        // so the user can copy the address by hand.
        EXPECT_TRUE(box->text().endsWith(QStringLiteral("\n\nhttps://purgelet.example.org/"))) << o.name << qPrintable(box->text());
        EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The box is accepted and the test waits until it is gone, so the next case starts with no
        // box.
        box->accept();
        ASSERT_TRUE(eventually([&] { return d.window.findChildren<QMessageBox *>().isEmpty(); }));
    }
    // A read-me that is gone is said before anything is started.
    DesktopOpenerStandIn opener(0);
    PreviewDriver d;
    QTemporaryDir elsewhere;
    const QString readme = QCoreApplication::applicationDirPath() + QStringLiteral("/readme.txt");
    // The read-me is moved out, not deleted, so it can be put back.
    ASSERT_TRUE(QFile::rename(readme, elsewhere.filePath(QStringLiteral("readme.txt"))));
    d.click("CmdViewReadme");
    // The boxes are collected right after the click, with no wait, so the check is made before any
    // request could start.
    const QList<QMessageBox *> boxes = d.window.findChildren<QMessageBox *>();
    // Put back before the assertions, so a failed ASSERT does not leave the read-me missing for
    // later tests.
    QFile::rename(elsewhere.filePath(QStringLiteral("readme.txt")), readme);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first()->text().contains(QStringLiteral("the file was not found")));
    // An empty log shows xdg-open was never run.
    EXPECT_TRUE(opener.opened().isEmpty());
}

// A desktop that cannot open a text file in a window (no program for it, no
// xdg-open, or a default editor for a terminal): the read-me is shown and the
// rule file edited in windows of the program's own. Saving writes only what
// was changed and names the lines that are no rule.
TEST(DocumentsAndLinks, WithoutAGraphicalEditorTheProgramShowsAndEditsItsFiles)
{
    // Three desktops: exit code 3, no xdg-open, and an xdg-open that succeeds while the default
    // text editor needs a terminal.
    const struct { const char *name; int exitCode; bool terminalEditor; } desktops[] = {
        {"no program for it", 3, false}, {"no xdg-open", -1, false}, {"a terminal editor by default", 0, true}};
    const QString rules = ruleFilePath();
    for (const auto &desktop : desktops) {
        DesktopOpenerStandIn opener(desktop.exitCode);
        QTemporaryDir data;
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        // Here xdg-mime names a desktop entry that has Terminal=true, under a private
        // XDG_DATA_HOME, so the program can see that the default editor runs in a terminal.
        if (desktop.terminalEditor) {
            QFile mime(opener.dir.filePath(QStringLiteral("xdg-mime")));
            ASSERT_TRUE(mime.open(QIODevice::WriteOnly));
            mime.write("#!/bin/sh\necho vim.desktop\n");
            mime.setPermissions(mime.permissions() | QFileDevice::ExeOwner);
            QDir(data.path()).mkpath(QStringLiteral("applications"));
            QFile entry(data.filePath(QStringLiteral("applications/vim.desktop")));
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            entry.write("[Desktop Entry]\nName=Vim\nExec=vim %F\nTerminal=true\nType=Application\n");
            qputenv("XDG_DATA_HOME", data.path().toUtf8());
        }
        QFile file(rules);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // CRLF line endings and a byte that is not valid UTF-8 check that the editor decodes the
        // file and saves it back in the same form.
        file.write("# M\xfcller's rules\r\n[rfstart]\r\nmsgfromis=a\r\n[rfend]\r\n");
        file.close();
        PreviewDriver d;
        d.click("CmdViewReadme");
        // The dialog appears asynchronously, so the test waits for it by object name.
        ASSERT_TRUE(eventually([&] { return d.window.findChild<QDialog *>(QStringLiteral("ReadmeWindow")); }));
        auto *readme = d.window.findChild<QDialog *>(QStringLiteral("ReadmeWindow"));
        EXPECT_TRUE(readme->findChild<QPlainTextEdit *>()->toPlainText().startsWith(QStringLiteral("Purgelet - delete spam"))) << desktop.name;
        // The read-me window is read-only; only the rule file can be edited.
        EXPECT_TRUE(readme->findChild<QPlainTextEdit *>()->isReadOnly());
        readme->close();

        d.click("CmdFilters");
        ASSERT_TRUE(eventually([&] { return d.window.findChild<QDialog *>(QStringLiteral("RuleFileEditor")); }));
        auto *editor = d.window.findChild<QDialog *>(QStringLiteral("RuleFileEditor"));
        auto *text = editor->findChild<QPlainTextEdit *>();
        // The editor shows the decoded letter, plain newlines and no newline after the last line.
        EXPECT_EQ(text->toPlainText(), QString::fromUtf8("# Müller's rules\n[rfstart]\nmsgfromis=a\n[rfend]")) << desktop.name;
        // The added line has a space before '=', which makes its key not a rule.
        text->setPlainText(QString::fromUtf8("# Müller's rules\n[rfstart]\nmsgfromis=a\nmsgfromis =b\n[rfend]"));
        editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The saved bytes keep the original byte for the letter and CRLF endings, including the
        // CRLF after the last line, with the new line between the old ones.
        EXPECT_EQ(file.readAll(), QByteArray("# M\xfcller's rules\r\n[rfstart]\r\nmsgfromis=a\r\nmsgfromis =b\r\n[rfend]\r\n")) << desktop.name;
        file.close();
        // The rule file's fourth line is the one named as ignored, and the key is quoted with its
        // space.
        EXPECT_EQ(editor->findChild<QLabel *>(QStringLiteral("documentState"))->text(),
                  QStringLiteral("Saved. filters.txt line 4 ignored: \"msgfromis \" is not a rule")) << desktop.name;
        editor->close();
        if (desktop.terminalEditor) {
            // With a terminal editor as the default, the program never calls xdg-open, so the log
            // stays empty.
            EXPECT_TRUE(opener.opened().isEmpty()) << "xdg-open could not have shown a terminal editor";
        }
        EXPECT_TRUE(d.window.findChildren<QMessageBox *>().isEmpty()) << desktop.name;
        // Put back at the end of every case, not only the terminal one, since it was saved in
        // every case.
        qputenv("XDG_DATA_HOME", oldData);
    }
    // The rule file written here is removed, so later tests do not find it.
    QFile::remove(rules);
}

} // namespace
