// The remembered password against a real Secret Service (run by
// secret_store_check.sh inside a private D-Bus session with an unlocked
// keyring): kept only when asked for, never in a file, forgotten on untick.
#include "app/OAuth2AccountStore.h"
#include "app/RememberedLogIn.h"
#include "tests/support/AsyncInput.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/Eventually.h"

#include <QCheckBox>
#include <cstring>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A distinctive value, so that a search of files for it finds only real copies of the password.
const QString Password = QStringLiteral("Pw-7f3a9c-only-in-the-keyring");

// Walks every file under folder, hidden ones and subfolders included, and returns the names of
// those whose bytes contain text. Files that cannot be opened are skipped, and each file is read
// whole into memory.
QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList found;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            found << file.fileName();
    }
    return found;
}

QCheckBox *rememberBox(WindowDriver &d)
{
    // Looked up by object name; this returns null if the window has no such check box.
    return d.window.findChild<QCheckBox *>(QStringLiteral("ChkRememberPassword"));
}

// The program's exit code and everything it wrote to standard output and standard error.
struct CliRun
{
    int exit;
    QString out;
    QString err;
};

// The program on the command line, with no display and no terminal; during
// the run, whenever a line of its output arrives, `reading` is told it.
CliRun purgelet(const QStringList &arguments, const std::function<void(const QString &)> &reading = {})
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables are removed, so the program cannot reach any display and must run as a
    // command-line tool.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    cli.setProcessEnvironment(env);
    // Input comes from the null device, so any prompt reads end of file at once instead of
    // waiting.
    cli.setStandardInputFile(QProcess::nullDevice());
    QString out;
    QObject::connect(&cli, &QProcess::readyReadStandardOutput, [&] {
        // out collects everything written so far, so reading always gets all of it. For example,
        // after "a\n" and then "b\n" it is called with "a\n" and then with "a\nb\n".
        out += QString::fromUtf8(cli.readAllStandardOutput());
        if (reading)
            reading(out);
    });
    cli.start(QStringLiteral(PURGELET_EXECUTABLE), arguments);
    EXPECT_TRUE(cli.waitForStarted());
    // The program gets up to 60 seconds. Waiting with qWait keeps this process's event loop
    // running, so readyRead is delivered and callbacks can answer the program while it runs.
    QDeadlineTimer deadline(60000);
    while (cli.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    // Output that arrived after the last readyRead is added here before returning.
    return {cli.exitCode(), out + QString::fromUtf8(cli.readAllStandardOutput()), QString::fromUtf8(cli.readAllStandardError())};
}

TEST(SecretStore, PasswordKeptOnlyThereAndForgottenOnUntick)
{
    // The server offers two messages and accepts only this password.
    ScriptedServer server({QStringLiteral("--messages"), QStringLiteral("2"), QStringLiteral("--password"), Password});
    {
        WindowDriver d;
        QTest::qWait(300);  // the probe of the store
        // On failure, the tooltip says why the store cannot be used.
        ASSERT_TRUE(rememberBox(d)->isEnabled()) << qPrintable(rememberBox(d)->toolTip());
        d.logIn(server.host(), QStringLiteral("tester"), Password);
        // Ticked before the check, so the successful log-in is what stores the password.
        rememberBox(d)->setChecked(true);
        d.click("cmdcheck");
        // Each block destroys its window on leaving, so the next block is a fresh start of the
        // program.
        ASSERT_EQ(d.list()->count(), 2);
    }
    {
        // The next start finds it, and it is in no file under the home folder.
        WindowDriver d;
        // The password is filled in asynchronously once the store answers, so the test waits for
        // it.
        EXPECT_TRUE(eventually([&] { return d.boxText("Txtpassword") == Password; }));
        EXPECT_TRUE(rememberBox(d)->isChecked());
        EXPECT_EQ(filesHolding(QDir::homePath(), Password.toUtf8()), QStringList());
        EXPECT_EQ(filesHolding(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")), Password.toUtf8()), QStringList());
        // The command line finds it there too, with no display and no other source.
        const CliRun cli = purgelet({QStringLiteral("--list"), QStringLiteral("--host"), server.host(), QStringLiteral("--user"),
                                     QStringLiteral("tester"), QStringLiteral("--rules"), QStringLiteral("/nonexistent")});
        // The run names no password and has no display, so reaching the rule-file step shows it
        // read the password from the store.
        EXPECT_EQ(cli.exit, 2) << "logged in, then stopped at the unusable rule file: " << qPrintable(cli.err);
        rememberBox(d)->setChecked(false);
        QTest::qWait(300);  // the deletion
    }
    // Both windows are gone, so this lookup uses only the store.
    RememberedLogIn store;
    QSignalSpy found(&store, &RememberedLogIn::passwordFound);
    store.lookUpPassword(server.host(), QStringLiteral("tester"));
    QTest::qWait(1000);
    // After a one-second wait, no passwordFound signal means the entry is gone.
    EXPECT_EQ(found.count(), 0) << "unticking removed it";
}

// OAuth2 on the command line from the device code to a listing and a
// deletion, through each mechanism: the refresh token and the client secret
// go only into the secret store, with the access token, which the runs that
// follow use without renewing it; an expired sign-in exits 1 with the
// reason; signing out forgets it.
TEST(SecretStore, OAuth2SignInOnTheCommandLineKeptOnlyInTheStore)
{
    // One shared fixture serves both cases; each case makes a fresh mailbox.
    const auto &f = DovecotFixture::get();
    const QString host = QStringLiteral("localhost:%1").arg(f.pop3Port);
    // The SHA-256 digest of the server certificate, in hex, is passed on the command line so the
    // program trusts that one certificate.
    const QByteArray fingerprint = QSslCertificate::fromPath(f.dir + QStringLiteral("/server.crt")).value(0).digest(QCryptographicHash::Sha256).toHex();
    // The device grant, and the browser's way for a provider without it (as Google).
    const struct { const char *mechanism; bool device; } cases[] = {{"OAUTHBEARER", true}, {"XOAUTH2", false}};
    for (const auto &[mechanism, device] : cases) {
        SCOPED_TRACE(mechanism);
        const QString user = f.addMailbox(QStringLiteral("oauth"), {emlMessage("Alice <alice@example.org>", "Hello"),
                                                                     emlMessage("Deals <promo@shop.example>", "Offer"),
                                                                     emlMessage("Bob <bob@example.org>", "Photos")});
        const QStringList account{QStringLiteral("--host"), host, QStringLiteral("--user"), user};
        const QStringList oauth2 = account + QStringList{QStringLiteral("--oauth2"), QStringLiteral("--trust-fingerprint"),
                                                         QString::fromLatin1(fingerprint), QStringLiteral("--rules"),
                                                         QStringLiteral(PURGELET_DEMO_RULES)};
        const QStringList listing = oauth2 + QStringList{QStringLiteral("--list")};
        // Before any sign-in, the listing exits 1.
        EXPECT_EQ(purgelet(listing).exit, 1);

        // The callback runs on every piece of output, so this flag makes it act only once.
        bool answered = false;
        QProcess browser;
        f.oauthAdmin(QStringLiteral("browser?user=") + user);
        // The client secret is only printed by a command, so it can be searched for in files
        // afterwards.
        QStringList signInOptions = account + QStringList{QStringLiteral("--sign-in"), QStringLiteral("--provider"), QStringLiteral("custom"),
                                                          QStringLiteral("--client-id"), QStringLiteral("purgelet-test"),
                                                          QStringLiteral("--client-secret-command"), QStringLiteral("echo not-for-any-file"),
                                                          QStringLiteral("--auth-url"), f.oauthUrl(QStringLiteral("/authorize")),
                                                          QStringLiteral("--token-url"), f.oauthUrl(QStringLiteral("/token")),
                                                          QStringLiteral("--scope"), QStringLiteral("mail offline_access"),
                                                          QStringLiteral("--mechanism"), QLatin1String(mechanism)};
        // Only the device case gets a device URL; without it, the program prints an address to
        // open instead of a code.
        if (device)
            signInOptions << QStringLiteral("--device-url") << f.oauthUrl(QStringLiteral("/device"));
        const CliRun signIn = purgelet(signInOptions, [&](const QString &out) {
            // The user reads the code and types it on the provider's page, or opens the address.
            const QRegularExpressionMatch code = QRegularExpression(QStringLiteral("enter the code (\\S+) ")).match(out);
            const QRegularExpressionMatch address = QRegularExpression(QStringLiteral("computer:\\n(\\S+)\\n")).match(out);
            if (answered || !(code.hasMatch() || address.hasMatch()))
                return;
            answered = true;
            // A device code is approved through the fixture's admin call; otherwise curl fetches
            // the address and follows redirects, as a browser would.
            if (code.hasMatch())
                f.oauthAdmin(QStringLiteral("approve?user=%1&user_code=%2").arg(user, code.captured(1)));
            else
                browser.start(QStringLiteral("curl"), {QStringLiteral("-sL"), QStringLiteral("--max-time"), QStringLiteral("20"), address.captured(1)});
        });
        ASSERT_EQ(signIn.exit, 0) << qPrintable(signIn.err);
        EXPECT_TRUE(signIn.out.contains(device ? f.oauthUrl(QStringLiteral("/activate")) : f.oauthUrl(QStringLiteral("/authorize"))))
            << qPrintable(signIn.out);
        // The browser fetch must finish before its outcome is checked.
        browser.waitForFinished(20000);
        const QJsonArray kept = f.oauthAdmin(QStringLiteral("refresh-tokens?user=") + user).value(QStringLiteral("tokens")).toArray();
        ASSERT_FALSE(kept.isEmpty());
        // Everything that must live only in the secret store: the client secret and every refresh
        // token the server issued.
        QList<QByteArray> secrets{"not-for-any-file"};
        for (const QJsonValue &token : kept)
            secrets << token.toString().toUtf8();
        for (const QByteArray &secret : secrets) {
            EXPECT_EQ(filesHolding(QDir::homePath(), secret), QStringList());
            EXPECT_EQ(filesHolding(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")), secret), QStringList());
        }
        const QFileInfo loginIni(RememberedLogIn::file());
        // The account file can be read by neither group nor others.
        EXPECT_EQ(loginIni.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

        // Only the server log written after this point is searched.
        const qsizetype logStart = f.log().size();
        const auto refreshes = [&] {
            // Counts the refresh requests in the provider's log; an unchanged count means the runs
            // used the access token they already had.
            return f.oauthAdmin(QStringLiteral("log")).value(QStringLiteral("text")).toString().count(QStringLiteral("/token refresh_token"));
        };
        const int refreshedBefore = refreshes();
        const CliRun listed = purgelet(listing);
        EXPECT_EQ(listed.exit, 0) << qPrintable(listed.err);
        // One output line for each of the three messages.
        EXPECT_EQ(listed.out.count(u'\n'), 3) << qPrintable(listed.out);
        EXPECT_TRUE(f.log().mid(logStart).contains(QStringLiteral("method=%1").arg(QLatin1String(mechanism)))) << qPrintable(f.log().mid(logStart));
        const CliRun deleted = purgelet(oauth2 + QStringList{QStringLiteral("--delete")});
        EXPECT_EQ(deleted.exit, 0) << qPrintable(deleted.err);
        EXPECT_EQ(refreshes(), refreshedBefore) << "three runs on the access token the sign-in got";
        // The delete run removed only the Deals message.
        EXPECT_EQ(f.messagesInMaildir(user), (QStringList{"Alice <alice@example.org> | Hello", "Bob <bob@example.org> | Photos"}));

        f.oauthAdmin(QStringLiteral("expire?user=") + user);
        // Expired and revoked, so neither the access token nor the refresh token can work.
        f.oauthAdmin(QStringLiteral("revoke?user=") + user);
        const CliRun expired = purgelet(listing);
        EXPECT_EQ(expired.exit, 1);
        EXPECT_TRUE(expired.err.contains(QStringLiteral("Sign in again"))) << qPrintable(expired.err);

        EXPECT_EQ(purgelet(account + QStringList{QStringLiteral("--sign-out")}).exit, 0);
        const CliRun signedOut = purgelet(listing);
        EXPECT_EQ(signedOut.exit, 1);
        // After sign-out, the same listing fails because the account has no sign-in.
        EXPECT_TRUE(signedOut.err.contains(QStringLiteral("has no OAuth2 sign-in"))) << qPrintable(signedOut.err);
    }
}

// The window's sign-in, as a user goes through it: the dialog from the
// window, a provider given by its addresses, the browser (a script standing in
// for the desktop's) sent to the provider and back; then Check Mails lists
// with OAuth2 and Delete Now deletes with it; a withdrawn sign-in costs one
// box that says so, and "Forget this account" removes the sign-in.
TEST(SecretStore, OAuth2SignInThroughTheWindowToAListingThenForgotten)
{
    const auto &f = DovecotFixture::get();
    QTemporaryDir browser;
    const QString page = browser.filePath(QStringLiteral("page.html"));
    // This xdg-open fetches the address with curl in the background and returns at once. It writes
    // to a .part file and renames it, so the page appears only when complete.
    QFile opener(browser.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // A browser, or, while the file "none" exists, none to be had.
    const QString noBrowser = browser.filePath(QStringLiteral("none"));
    opener.write("#!/bin/sh\n[ -e \"" + noBrowser.toUtf8() + "\" ] && exit 3\n(curl -sL --max-time 20 \"$1\" > \"" + page.toUtf8() +
                 ".part\" && mv \"" + page.toUtf8() + ".part\" \"" + page.toUtf8() + "\") &\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Prepended rather than replaced, so curl and the other commands are still found.
    qputenv("PATH", browser.path().toUtf8() + ':' + qgetenv("PATH"));

    const QString host = QStringLiteral("localhost:%1").arg(f.pop3Port);
    // One window serves both mechanisms, so the second pass also tests signing in again after
    // "Forget this account".
    WindowDriver d;
    // The server's choice (OAUTHBEARER) and the one an account can ask for.
    for (const char *mechanism : {"OAUTHBEARER", "XOAUTH2"}) {
        SCOPED_TRACE(mechanism);
        const QString user = f.addMailbox(QStringLiteral("window"), {emlMessage("Alice <alice@example.org>", "Hello"),
                                                                      emlMessage("Deals <promo@shop.example>", "Offer")});
        f.oauthAdmin(QStringLiteral("browser?user=") + user);
        // An empty password: only the OAuth2 sign-in can log in.
        d.logIn(host, user, QString());
        // Clicked asynchronously, because the dialog runs its own event loop and a plain click
        // would block the test.
        clickAsync(d.button("CmdOAuth2"));
        QDialog *dialog = nullptr;
        // The lambda also keeps the dialog it found, for the steps that follow.
        ASSERT_TRUE(eventually([&] { return (dialog = d.window.findChild<QDialog *>(QStringLiteral("OAuth2Dialog"))); }));
        auto *provider = dialog->findChild<QComboBox *>(QStringLiteral("CboProvider"));
        provider->setCurrentIndex(provider->findData(QStringLiteral("custom")));
        auto *chosen = dialog->findChild<QComboBox *>(QStringLiteral("CboMechanism"));
        // XOAUTH2 is chosen by its data; for the other pass, index 0 is kept.
        chosen->setCurrentIndex(std::strcmp(mechanism, "XOAUTH2") == 0 ? chosen->findData(QStringLiteral("XOAUTH2")) : 0);
        for (auto [name, text] : {std::pair{"TxtClientId", QStringLiteral("purgelet-test")},
                                  {"TxtAuthUrl", f.oauthUrl(QStringLiteral("/authorize"))},
                                  {"TxtTokenUrl", f.oauthUrl(QStringLiteral("/token"))},
                                  {"TxtScope", QStringLiteral("mail offline_access")}})
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QLatin1String(name)), text);
        auto *status = dialog->findChild<QLabel *>(QStringLiteral("LabSignInStatus"));
        const bool browserMissing = std::strcmp(mechanism, "XOAUTH2") == 0;
        QFile flag(noBrowser);
        // While the flag file exists, xdg-open exits 3, so the dialog reports that the address
        // could not be opened.
        if (browserMissing) {
            ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
        }
        // The address is there whole, to copy into a browser by hand (seen
        // from a timer: the dialog waits for the browser in a loop of its own).
        QProcess byHand;
        QString addressShown;
        // addressShown is filled only if the address is visible, read-only and selectable. Then
        // the flag is removed and curl fetches the address straight into the page, as a user would
        // by hand.
        OnceWhen copyAddress([&] { return browserMissing && status->text().contains(QStringLiteral("could not be opened")); }, [&] {
            auto *address = dialog->findChild<QPlainTextEdit *>(QStringLiteral("TxtSignInAddress"));
            if (address->isVisible() && address->isReadOnly() && (address->textInteractionFlags() & Qt::TextSelectableByMouse))
                addressShown = address->toPlainText();
            flag.remove();
            byHand.setStandardOutputFile(page);
            byHand.start(QStringLiteral("curl"), {QStringLiteral("-sL"), QStringLiteral("--max-time"), QStringLiteral("20"), addressShown});
        });
        clickAsync(dialog->findChild<QPushButton *>(QStringLiteral("CmdSignIn")));
        // Signing in may take up to 20 seconds.
        ASSERT_TRUE(eventually([&] { return status->text().startsWith(QStringLiteral("Signed in with")); }, 20000));
        byHand.waitForFinished(20000);
        if (browserMissing) {
            // If the address was not shown as required, addressShown is empty and this check
            // fails.
            EXPECT_TRUE(addressShown.startsWith(f.oauthUrl(QStringLiteral("/authorize?")))) << qPrintable(addressShown);
        }
        // The page comes from either the script or the hand fetch, and the script writes it in the
        // background, so the test waits for it.
        ASSERT_TRUE(eventually([&] { return QFile::exists(page); }));
        QFile shown(page);
        ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
        EXPECT_TRUE(shown.readAll().contains("You may close this page"));
        // Removed so that the next pass waits for a page of its own.
        shown.remove();
        dialog->reject();
        ASSERT_TRUE(eventually([&] { return !d.window.findChild<QDialog *>(QStringLiteral("OAuth2Dialog")); }));

        const qsizetype logStart = f.log().size();
        clickAsync(d.button("cmdcheck"));
        ASSERT_TRUE(eventually([&] { return d.list()->count() == 2; }, 20000));
        // The server log shows the chosen mechanism was used for this check.
        EXPECT_TRUE(f.log().mid(logStart).contains(QStringLiteral("method=%1").arg(QLatin1String(mechanism))));
        EXPECT_EQ(d.label("LabStatus")->text(), QStringLiteral("No rule checks anything yet: Create Filters opens the rule file"))
            << "the sample beside the program";
        for (const QJsonValue &token : f.oauthAdmin(QStringLiteral("refresh-tokens?user=") + user).value(QStringLiteral("tokens")).toArray())
            EXPECT_EQ(filesHolding(QDir::homePath(), token.toString().toUtf8()), QStringList()) << "the refresh token only in the store";
        // Row 1 is the Deals message.
        d.list()->item(1)->setCheckState(Qt::Checked);
        {
            BoxAnswerer question;  // "Delete 1 checked message on localhost?"
            clickAsync(d.button("CmdDeleteOnSvr"));
            ASSERT_TRUE(eventually([&] { return d.label("LabStatus")->text().startsWith(QStringLiteral("Deleted 1 message")); }, 20000));
            // Exactly one deletion question was asked.
            EXPECT_EQ(question.deletionQuestions().size(), 1);
        }
        EXPECT_EQ(f.messagesInMaildir(user), QStringList{"Alice <alice@example.org> | Hello"});

        f.oauthAdmin(QStringLiteral("expire?user=") + user);
        f.oauthAdmin(QStringLiteral("revoke?user=") + user);
        {
            BoxAnswerer boxes;
            clickAsync(d.button("cmdcheck"));
            // Waits until the check has ended and some box has appeared.
            ASSERT_TRUE(eventually([&] { return d.button("cmdcheck")->isEnabled() && !boxes.boxes().isEmpty(); }, 20000));
            // A short extra wait, so that a second box would be counted too.
            QTest::qWait(200);
            ASSERT_EQ(boxes.boxes().size(), 1);
            EXPECT_TRUE(boxes.boxes().first().text.contains(QStringLiteral("Sign in again"))) << qPrintable(boxes.boxes().first().text);
        }

        clickAsync(d.button("CmdOAuth2"));
        ASSERT_TRUE(eventually([&] { return (dialog = d.window.findChild<QDialog *>(QStringLiteral("OAuth2Dialog"))); }));
        clickAsync(dialog->findChild<QPushButton *>(QStringLiteral("CmdForget")));
        ASSERT_TRUE(eventually([&] { return dialog->findChild<QLabel *>(QStringLiteral("LabSignInStatus"))->text().contains(QStringLiteral("forgotten")); }));
        QString error;
        // Forgetting removes both the stored account and the kept sign-in; the error is printed if
        // reading fails.
        EXPECT_FALSE(OAuth2AccountStore::load(host, user));
        EXPECT_EQ(OAuth2AccountStore::readSignIn(host, user, &error), KeptSignIn()) << qPrintable(error);
        dialog->reject();
        ASSERT_TRUE(eventually([&] { return !d.window.findChild<QDialog *>(QStringLiteral("OAuth2Dialog")); }));
    }
}

} // namespace
