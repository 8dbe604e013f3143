/*
 * Hands a path or address to xdg-open, run as a child process, and turns its outcome into a
 * report. A crash, a non-zero exit code or a failed start calls the caller's fallback when one is
 * given; otherwise it opens a warning box that does not block. For a text file with a fallback,
 * xdg-mime is first asked for the default text/plain handler, and that handler's desktop file is
 * read: one that runs in a terminal goes straight to the fallback. Each child is parented to the
 * window and deleted once its outcome is handled, and its handlers live only as long as the
 * window.
 */
#include "app/DesktopOpener.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace {

// xdg-open's exit codes, in plain words.
QString whyNotOpened(int exitCode)
{
    switch (exitCode) {
    case 2: return QStringLiteral("the file was not found");
    case 3: return QStringLiteral("no program on this computer is set up to open it");
    case 4: return QStringLiteral("the program that should open it failed");
    default: return QStringLiteral("the desktop's opener (xdg-open) ended with code %1").arg(exitCode);
    }
}

void tellNotOpened(QWidget *window, const QString &what, const QString &target, const QString &why)
{
    // Opened without blocking and deleted when closed, so the caller returns at once; the target
    // can be selected and copied.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Could not open %1").arg(what),
                                QStringLiteral("Purgelet could not open %1: %2.\n\n%3").arg(what, why, target),
                                QMessageBox::Ok, window);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Whether the desktop entry (as xdg-mime names it, "vim.desktop") runs its
// program in a terminal, which xdg-open cannot give it.
bool needsTerminal(const QString &desktopEntry)
{
    // An empty name (xdg-mime printed nothing) or an entry that cannot be found counts as not
    // needing a terminal, so the file goes on to xdg-open.
    if (desktopEntry.isEmpty())
        return false;
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopEntry);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Only keys in the [Desktop Entry] group count; a Terminal= line under another group, such as
    // an action, is skipped. mid(9) drops the nine characters of "Terminal=", so "Terminal=True"
    // gives true.
    bool inEntry = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.startsWith("Terminal="))
            return line.mid(9).trimmed().toLower() == "true";
    }
    return false;
}

} // namespace

void openOnDesktop(QWidget *window, const QString &what, const QString &target, const std::function<void()> &instead)
{
    auto *opener = new QProcess(window);
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    const auto failed = [=](const QString &why) {
        if (instead)
            instead();
        else
            tellNotOpened(window, what, target, why);
    };
    QObject::connect(opener, &QProcess::finished, window, [=](int exitCode, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit)
            failed(QStringLiteral("the desktop's opener (xdg-open) crashed"));
        else if (exitCode != 0)
            failed(whyNotOpened(exitCode));
        opener->deleteLater();
    });
    // For other errors, such as a crash, finished also follows and does the reporting;
    // FailedToStart is the one case where finished never comes, so cleanup happens here.
    QObject::connect(opener, &QProcess::errorOccurred, window, [=](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        failed(QStringLiteral("the desktop's opener, xdg-open, could not be started (it comes with the "
                              "package xdg-utils)"));
        opener->deleteLater();
    });
    opener->start(QStringLiteral("xdg-open"), {target});
}

void openFileOnDesktop(QWidget *window, const QString &what, const QString &path, const std::function<void()> &instead)
{
    const QString shown = QDir::toNativeSeparators(path);
    // A missing file is reported in a box even when a fallback is given.
    if (!QFile::exists(path)) {
        tellNotOpened(window, what, shown, QStringLiteral("the file was not found"));
        return;
    }
    if (!instead) {
        openOnDesktop(window, what, shown);
        return;
    }
    // The desktop's text editor may be one for a terminal: asked first, in
    // the background, so that the window never waits.
    auto *query = new QProcess(window);
    query->setStandardInputFile(QProcess::nullDevice());
    query->setProcessChannelMode(QProcess::SeparateChannels);
    // The output is used whatever the exit code; empty output leads to xdg-open.
    QObject::connect(query, &QProcess::finished, window, [=] {
        const QString entry = QString::fromUtf8(query->readAllStandardOutput()).trimmed();
        query->deleteLater();
        if (needsTerminal(entry))
            instead();
        else
            openOnDesktop(window, what, shown, instead);
    });
    // Without xdg-mime the opener is tried directly, and its own failure then calls the fallback.
    QObject::connect(query, &QProcess::errorOccurred, window, [=](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        query->deleteLater();
        openOnDesktop(window, what, shown, instead);
    });
    query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
}
