// Times the window on several accounts and on a deletion that keeps copies,
// as a user meets them: input queued with the window system, as a display
// delivers it, until the result is painted and the display has it.
//
//   bench_accounts check HOST PASSWORD USER
//       "Check Mails" of one account, to the painted list.
//   bench_accounts check HOST PASSWORD USER1 USER2 ...
//       The accounts remembered (their passwords in the secret store, the
//       first one's in the boxes), then "Check All Accounts" chosen in the
//       account picker, to the painted list of every account; then once more,
//       every header known.
//   bench_accounts delete HOST PASSWORD USER [--keep-copies]
//       "Check Mails", every tenth line checked, then "Delete Now on Server"
//       to the painted new list; with --keep-copies the account keeps a copy
//       of each message it deletes.
// Prints one line of key=value pairs; exits 1 when a box showed or the
// result was not the one expected.

#include "app/AccountBook.h"
#include "app/EmailPreview.h"
#include "app/RememberedLogIn.h"
#include "app/WindowMemory.h"
#include "bench/WindowBench.h"
#include "tests/support/AsyncInput.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

// Keeps the password of each account in the secret store and waits until
// the store gives it back.
bool keepPasswords(const QString &host, const QStringList &users, const QString &password)
{
    RememberedLogIn store;
    for (const QString &user : users)
        store.storePassword(host, user, password);
    for (const QString &user : users) {
        QElapsedTimer waited;
        waited.start();
        while (RememberedLogIn::passwordOf(host, user) != password) {
            if (waited.elapsed() > 10000) {
                std::fprintf(stderr, "the secret store does not keep the password of %s\n", qPrintable(user));
                return false;
            }
            QTest::qWait(50);
        }
    }
    return true;
}

int copiesKept()
{
    int files = 0;
    for (QDirIterator it(AccountBook::deletedMailFolder(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++files;
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    // Configuration and data folders of this run: nothing the window
    // remembers comes from the user's, or goes there.
    QTemporaryDir folders;
    qputenv("XDG_CONFIG_HOME", (folders.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (folders.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 4 || (args[0] != QStringLiteral("check") && args[0] != QStringLiteral("delete"))) {
        std::fprintf(stderr, "usage: bench_accounts check HOST PASSWORD USER... | delete HOST PASSWORD USER [--keep-copies]\n");
        return 2;
    }
    const bool deleting = args[0] == QStringLiteral("delete");
    const QString host = args[1], password = args[2];
    const bool keepCopies = deleting && args.contains(QStringLiteral("--keep-copies"));
    QStringList users = args.mid(3);
    users.removeAll(QStringLiteral("--keep-copies"));

    for (const QString &user : users)
        AccountBook::remember(host, user, false);
    if (keepCopies)
        AccountBook::setKeepsCopies(host, users[0], true);
    if (users.size() > 1 && !keepPasswords(host, users.mid(1), password))
        return 2;
    // The question before Delete Now is a person's pause, not the program's.
    WindowMemory::setAsksBeforeDeleting(false);
    EmailPreview window;
    window.show();
    window.findChild<QLineEdit *>(QStringLiteral("Txthostname"))->setText(host);
    window.findChild<QLineEdit *>(QStringLiteral("Txtusername"))->setText(users[0]);
    window.findChild<QLineEdit *>(QStringLiteral("Txtpassword"))->setText(password);
    auto *list = window.findChild<QTableView *>(QStringLiteral("EmailList"));
    QAbstractItemModel *lines = list->model();
    auto *check = window.findChild<QPushButton *>(QStringLiteral("cmdcheck"));
    BoxCloser boxes;
    // The flow has ended with the result expected, or with a box (then the
    // figure is not printed as a success).
    const auto ended = [&](const std::function<bool()> &expected) {
        return [&, expected] { return check->isEnabled() && (expected() || boxes.closed > 0); };
    };
    PaintClock listPainted(list->viewport());
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowActive(&window))
        return 2;
    QCoreApplication::processEvents();

    if (!deleting && users.size() > 1) {
        // The picker open, as Alt+Down opens it; the clock starts with the
        // click on its entry.
        window.findChild<QLineEdit *>(QStringLiteral("Txthostname"))->findChild<QAction *>(QStringLiteral("ActAccounts"))->trigger();
        auto *menu = window.findChild<QMenu *>(QStringLiteral("AccountMenu"));
        QAction *all = menu->findChild<QAction *>(QStringLiteral("ActCheckAll"));
        if (!all || !QTest::qWaitForWindowExposed(menu))
            return 2;
        QTest::qWait(100);
        auto *title = window.findChild<QLabel *>(QStringLiteral("LabTitle"));
        const QString allListed = QStringLiteral("in %1 of %1 Accounts").arg(users.size());
        const auto checkAll = [&] {
            int resets = 0;
            const QMetaObject::Connection counting = QObject::connect(lines, &QAbstractItemModel::modelReset, [&] { ++resets; });
            const double seconds = listPainted.measure([&] { clickAsync(menu, menu->actionGeometry(all).center()); },
                                                       ended([&] { return resets >= 2 && title->text().endsWith(allListed); }));
            QObject::disconnect(counting);
            return seconds;
        };
        const double first = checkAll();
        const int listed = lines->rowCount();
        // Again, every header known: the picker opened anew.
        window.findChild<QLineEdit *>(QStringLiteral("Txthostname"))->findChild<QAction *>(QStringLiteral("ActAccounts"))->trigger();
        all = menu->findChild<QAction *>(QStringLiteral("ActCheckAll"));
        if (!all || !QTest::qWaitForWindowExposed(menu))
            return 2;
        QTest::qWait(100);
        const double second = checkAll();
        std::printf("check_s=%.3f check2_s=%.3f listed=%d title=\"%s\" peak_mb=%ld boxes=%d\n", first, second, listed,
                    qPrintable(title->text()), peakMemoryMb(), boxes.closed);
        return boxes.closed == 0 && first > 0 && second > 0 && lines->rowCount() == listed ? 0 : 1;
    }

    const double listing = listPainted.measure([&] { clickAsync(check); }, ended([&] { return lines->rowCount() > 0; }));
    if (!deleting) {
        std::printf("check_s=%.3f listed=%d peak_mb=%ld boxes=%d\n", listing, lines->rowCount(), peakMemoryMb(), boxes.closed);
        return boxes.closed == 0 && listing > 0 ? 0 : 1;
    }
    const int listed = lines->rowCount();
    if (boxes.closed > 0)
        return 1;
    int marked = 0;
    for (int row = 0; row < listed; ++row) {
        const bool on = row % 10 == 0;
        lines->setData(lines->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        marked += on;
    }
    QCoreApplication::processEvents();
    auto *remove = window.findChild<QPushButton *>(QStringLiteral("CmdDeleteOnSvr"));
    const double deletion = listPainted.measure([&] { clickAsync(remove); }, ended([&] { return lines->rowCount() == listed - marked; }));
    const int copies = copiesKept();
    std::printf("check_s=%.3f delete_s=%.3f listed=%d marked=%d left=%d copies=%d peak_mb=%ld boxes=%d\n", listing, deletion,
                listed, marked, lines->rowCount(), copies, peakMemoryMb(), boxes.closed);
    const bool right = deletion > 0 && copies == (keepCopies ? marked : 0);
    return boxes.closed == 0 && right ? 0 : 1;
}
