// The command-line mode as a user runs it: the real program, no display, no
// secret store, against Dovecot.
#include "tests/support/QtPrinting.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Holds the result of one run of the program: its exit status, plus all it wrote to standard
// output and standard error, decoded as UTF-8.
struct Outcome
{
    int exitCode;
    QString out, err;
};

// gtest builds a new fixture object for each test, so config is a fresh empty directory and no
// remembered account, setting or copy folder carries over between tests. Within one test they do
// carry over, which the undo and all-accounts tests rely on.
class CommandLine : public ::testing::Test
{
protected:
    // Tests that change mail each create their own mailbox with addMailbox(), so alice's mailbox
    // stays as the listing test expects.
    const DovecotFixture &f = DovecotFixture::get();
    QTemporaryDir config;

    // The fixture's certificate is signed by a CA only the tests know: the
    // run accepts exactly it by its fingerprint, as a user would.
    QStringList account(const QString &user, const QString &password, const QString &host = QString()) const
    {
        // value(0) takes the first certificate in the file, and its SHA-256 digest in hex is what
        // --trust-fingerprint is given.
        const QSslCertificate server = QSslCertificate::fromPath(f.dir + QStringLiteral("/server.crt")).value(0);
        // The password reaches the program only as the output of --password-command, never as an
        // argument of its own. An empty host means the fixture's POP3 host.
        return {QStringLiteral("--host"), host.isEmpty() ? f.host() : host, QStringLiteral("--user"), user, QStringLiteral("--password-command"),
                QStringLiteral("printf '%s\\n' '%1'").arg(password), QStringLiteral("--trust-fingerprint"),
                QString::fromLatin1(server.digest(QCryptographicHash::Sha256).toHex())};
    }
    Outcome run(const QStringList &arguments) const
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With every display variable removed, the program cannot open a window and runs in its
        // command-line mode.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Configuration and data go into the test's temporary directory; the copies test looks for
        // Deleted Mail under its data folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), config.filePath(QStringLiteral("data")));
        // Points the session bus at a path that does not exist, so no secret store can be reached.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/purgelet-test-bus"));
        program.setProcessEnvironment(env);
        // Standard input is the null device, so the program sees no terminal; the "no password and
        // no terminal" case depends on this.
        program.setStandardInputFile(QProcess::nullDevice());
        program.start(QStringLiteral(PURGELET_EXECUTABLE), arguments);
        // ASSERT cannot return from a function that returns a value, so a timeout is only
        // recorded, and whatever output was produced is still returned.
        EXPECT_TRUE(program.waitForFinished(60000));
        return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
                QString::fromUtf8(program.readAllStandardError())};
    }
    // Pairs --rules with a path given as a UTF-8 C string, such as the demo rules or a file that
    // does not exist.
    QStringList rules(const char *file) const { return {QStringLiteral("--rules"), QString::fromUtf8(file)}; }
};

TEST_F(CommandLine, ListsAndPrintsJsonWithTheRulesThatMarked)
{
    // Runs the demo rules against alice's 14 messages, 6 of which are marked. Each listing line
    // gives the message number, the verdict ("keep" or "DELETE") and the rule that decided it, or
    // "-" when no rule did.
    const Outcome text = run(account(QStringLiteral("alice"), f.password) + rules(PURGELET_DEMO_RULES) << QStringLiteral("--list"));
    ASSERT_EQ(text.exitCode, 0) << qPrintable(text.err);
    const QStringList lines = text.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 14) << qPrintable(text.out);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("    2 ")) && lines[1].contains(QStringLiteral("DELETE  msgsubjectcontains=free offer")))
        << qPrintable(lines[1]);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("keep    -  Alice Walker")) && lines[0].endsWith(QStringLiteral("Minutes of Monday's team meeting")))
        << qPrintable(lines[0]);
    EXPECT_EQ(lines.filter(QStringLiteral(" DELETE ")).size(), 6);

    const Outcome json = run(account(QStringLiteral("alice"), f.password) + rules(PURGELET_DEMO_RULES) << QStringLiteral("--json"));
    ASSERT_EQ(json.exitCode, 0) << qPrintable(json.err);
    const QJsonObject listing = QJsonDocument::fromJson(json.out.toUtf8()).object();
    const QJsonArray messages = listing[QStringLiteral("messages")].toArray();
    ASSERT_EQ(messages.size(), 14);
    EXPECT_EQ(listing[QStringLiteral("ignored_rule_lines")].toArray().size(), 0);
    // The JSON array counts from 0 while "number" counts from 1, so index 4 is message 5.
    const QJsonObject lottery = messages[4].toObject();
    EXPECT_EQ(lottery[QStringLiteral("number")].toInt(), 5);
    EXPECT_TRUE(lottery[QStringLiteral("marked")].toBool());
    EXPECT_EQ(lottery[QStringLiteral("subject")].toString(), QString::fromUtf8("🎉 You have WON $1,000,000!"));
    EXPECT_EQ(lottery[QStringLiteral("rule")].toString(), QStringLiteral("msgsubjectcontains=you have won"));
    EXPECT_FALSE(lottery[QStringLiteral("uid")].toString().isEmpty());
    // An unmarked message has a null rule, not an empty string.
    EXPECT_TRUE(messages[0].toObject()[QStringLiteral("rule")].isNull());
}

TEST_F(CommandLine, DeletesExactlyTheMarkedAndOnlyWhenAsked)
{
    // Four messages, two of them from promo@. Carol's subject reads like an offer, but the sender
    // rule leaves it alone.
    const QString user = f.addMailbox(QStringLiteral("cli"), {
        emlMessage("Alice <alice@example.org>", "Hello"), emlMessage("Deals <promo@shop.example>", "Offer"),
        emlMessage("Deals <promo@shop.example>", "Offer"), emlMessage("Carol <carol@example.org>", "FREE OFFER? no, photos"),
    });
    // Listed in alphabetical order, not the order in which the messages were added, as the
    // comparisons with messagesInMaildir() expect.
    const QStringList all{"Alice <alice@example.org> | Hello", "Carol <carol@example.org> | FREE OFFER? no, photos",
                          "Deals <promo@shop.example> | Offer", "Deals <promo@shop.example> | Offer"};
    const QStringList promo{QStringLiteral("--rules"), config.filePath(QStringLiteral("promo.txt"))};
    QFile file(promo[1]);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[rfstart]\nmsgfromcontains=promo@\n[rfend]\n");
    file.close();

    // A trial run as people type it, with or without the --delete it tries.
    for (const QStringList &trial : {QStringList{"--dry-run"}, QStringList{"--delete", "--dry-run"}}) {
        // Both --dry-run and --delete --dry-run only report what would go, which is 2 of the 4.
        const Outcome dry = run(account(user, f.password) + promo + trial);
        EXPECT_EQ(dry.exitCode, 0) << qPrintable(dry.err);
        EXPECT_TRUE(dry.out.contains(QStringLiteral("--delete would delete 2 of 4 messages."))) << qPrintable(dry.out);
    }
    const Outcome listed = run(account(user, f.password) + promo);  // no mode: a listing
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(f.messagesInMaildir(user), all) << "nothing deleted without --delete";

    // A rule file that is not there: exit 2, nothing deleted.
    const Outcome missing = run(account(user, f.password) + rules("/nonexistent/filters.txt") << QStringLiteral("--delete"));
    // Exit 2 is the status for a rule file that stops the run. With --delete given, the message
    // must still say that nothing was deleted.
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("No rules applied")) && missing.err.contains(QStringLiteral("nothing was deleted")))
        << qPrintable(missing.err);
    EXPECT_EQ(f.messagesInMaildir(user), all);

    // A keep rule wins over the rules that mark, and --json names it; a line
    // that is no rule is named with its number and the others apply; a keep
    // rule that cannot be read stops the file.
    const QStringList keeping{QStringLiteral("--rules"), config.filePath(QStringLiteral("keep.txt"))};
    const struct { QByteArray bytes; int exitCode; const char *said; } files[] = {
        {"[rfstart]\nmsgsubjectmatches=^free\nmy spam rules\nkeep:headercontains:from,reply-to=carol@\nmsgfromis =x\n[rfend]\n", 0,
         "purgelet: keep.txt line 3 ignored: \"my spam rules\" is not a rule"},
        {"[rfstart]\nmsgfromcontains=promo@\nkeep:msgsubjectmatch=^free\n[rfend]\n", 2,
         "keep.txt line 3: \"keep:msgsubjectmatch\" is not a rule"},
    };
    for (const auto &c : files) {
        QFile keep(keeping[1]);
        // Truncate matters because the file is rewritten for each case and the second case is
        // shorter than the first.
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly | QIODevice::Truncate));
        keep.write(c.bytes);
        keep.close();
        const Outcome judged = run(account(user, f.password) + keeping << QStringLiteral("--json") << QStringLiteral("--delete"));
        ASSERT_EQ(judged.exitCode, c.exitCode) << qPrintable(judged.err);
        EXPECT_TRUE(judged.err.contains(QString::fromUtf8(c.said))) << qPrintable(judged.err);
        if (c.exitCode != 0)
            continue;
        EXPECT_TRUE(judged.err.contains(QStringLiteral("keep.txt line 5 ignored: \"msgfromis \" is not a rule"))) << qPrintable(judged.err);
        const QJsonObject listing = QJsonDocument::fromJson(judged.out.toUtf8()).object();
        const QJsonArray judgedMessages = listing[QStringLiteral("messages")].toArray();
        ASSERT_EQ(judgedMessages.size(), 4);
        // Index 3 is Carol's message, the fourth one added. It is not marked, and the keep rule is
        // named as the one that decided it.
        const QJsonObject carol = judgedMessages[3].toObject();
        EXPECT_FALSE(carol[QStringLiteral("marked")].toBool());
        EXPECT_EQ(carol[QStringLiteral("rule")].toString(), QStringLiteral("keep:headercontains:from,reply-to=carol@"));
        const QJsonArray ignored = listing[QStringLiteral("ignored_rule_lines")].toArray();
        ASSERT_EQ(ignored.size(), 2);
        EXPECT_EQ(ignored[1].toObject()[QStringLiteral("line")].toInt(), 5);
        EXPECT_EQ(ignored[1].toObject()[QStringLiteral("text")].toString(), QStringLiteral("msgfromis =x"));
    }
    EXPECT_EQ(f.messagesInMaildir(user), all) << "nothing matched but the friend's, and a friend's mail stays";

    // Only now, with the promo rule and --delete, do the two promo messages go; all.mid(0, 2) is
    // Alice's and Carol's, the two that are left.
    const Outcome removed = run(account(user, f.password) + promo << QStringLiteral("--delete"));
    EXPECT_EQ(removed.exitCode, 0) << qPrintable(removed.err);
    EXPECT_TRUE(removed.out.endsWith(QStringLiteral("Deleted 2 messages on the server, 2 left\n"))) << qPrintable(removed.out);
    EXPECT_EQ(f.messagesInMaildir(user), all.mid(0, 2));
    // Dovecot's POP3 session end records count RETR commands and bytes. 0/0 in every one of them
    // shows that listing and deleting never downloaded a whole message.
    for (const QString &session : f.sessionEnds(user, 6))
        EXPECT_TRUE(session.contains(QStringLiteral("retr=0/0"))) << qPrintable(session);
}

TEST_F(CommandLine, FailuresHaveTheirExitStatusAndPlainWords)
{
    // Each case gives a label, the arguments, the expected exit status and words its standard
    // error must contain. Across these tests, 1 marks a run that could not do its work (log-in,
    // password, certificate, nothing to undo), 2 a rule file that stopped the run, and 3 a misused
    // command line.
    const struct { const char *name; QStringList arguments; int exitCode; const char *words; } cases[] = {
        {"wrong password", account(QStringLiteral("alice"), QStringLiteral("not-it")) << QStringLiteral("--list"), 1,
         "refused the log-in with AUTH PLAIN"},
        {"no password and no terminal", {QStringLiteral("--host"), f.host(), QStringLiteral("--user"), QStringLiteral("alice")}, 1,
         "standard input is no terminal"},
        {"failing password command", {QStringLiteral("--host"), f.host(), QStringLiteral("--user"), QStringLiteral("alice"),
                                      QStringLiteral("--password-command"), QStringLiteral("exit 7")}, 1, "exit code 7"},
        {"unverified certificate", {QStringLiteral("--host"), f.host(), QStringLiteral("--user"), QStringLiteral("alice"),
                                    QStringLiteral("--password-command"), QStringLiteral("echo x")}, 1, "--trust-fingerprint"},
        {"password on the command line", {QStringLiteral("--list"), QStringLiteral("secret")}, 3, "never goes on the command line"},
        {"unknown option", {QStringLiteral("--frobnicate")}, 3, "Unknown option"},
    };
    for (const auto &c : cases) {
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.words))) << c.name << qPrintable(r.err);
        // The wrong password from the first case must never be echoed in any case's error text.
        EXPECT_FALSE(r.err.contains(QStringLiteral("not-it"))) << c.name;
    }
    const Outcome help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--password-command")));
    EXPECT_EQ(run({QStringLiteral("--version")}).out.trimmed(), QStringLiteral("purgelet %1").arg(QStringLiteral(PURGELET_VERSION)));
}

// An IMAP mailbox on the command line: the same listing and JSON, the
// deletion says where the mail went and by which UIDs, and --undo-last
// brings it back (the account and the password are found as before).
TEST_F(CommandLine, ImapDeletionTakenBackWithUndoLast)
{
    // Three messages, two of them from promo@, this time in a mailbox read over IMAP.
    const QString user = f.addMailbox(QStringLiteral("cliimap"), {emlMessage("Alice <alice@example.org>", "Hello"),
                                                                  emlMessage("Deals <promo@shop.example>", "Offer"),
                                                                  emlMessage("Deals <promo@shop.example>", "Offer")});
    const QStringList promo{QStringLiteral("--rules"), config.filePath(QStringLiteral("promo.txt"))};
    QFile file(promo[1]);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[rfstart]\nmsgfromcontains=promo@\n[rfend]\n");
    file.close();
    const QStringList imap = account(user, f.password, f.imapHost()) + promo;

    const Outcome listed = run(imap + QStringList{QStringLiteral("--json")});
    ASSERT_EQ(listed.exitCode, 0) << qPrintable(listed.err);
    const QJsonArray messages = QJsonDocument::fromJson(listed.out.toUtf8()).object().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("marked")).toBool(), true);
    // IMAP ids are given as UIDVALIDITY and UID, joined by a dot.
    EXPECT_TRUE(messages[0].toObject().value(QStringLiteral("uid")).toString().contains(u'.')) << "UIDVALIDITY.UID";

    // On IMAP, deletion moves the messages to Trash, and the output names the UIDs they got there,
    // which are 1:2 here.
    const Outcome removed = run(imap + QStringList{QStringLiteral("--delete")});
    ASSERT_EQ(removed.exitCode, 0) << qPrintable(removed.err);
    EXPECT_TRUE(removed.out.contains(QStringLiteral("Moved 2 messages to Trash, 1 left\n"))) << qPrintable(removed.out);
    EXPECT_TRUE(removed.out.contains(QStringLiteral("In Trash they have the UIDs 1:2 "))) << qPrintable(removed.out);
    EXPECT_EQ(f.messagesInFolder(user, QStringLiteral("Trash")).size(), 2);

    // Without --host or --user, --undo-last finds the account of the last deletion by itself. The
    // fingerprint is the element that follows --trust-fingerprint in imap.
    const QStringList bare{QStringLiteral("--password-command"), QStringLiteral("printf '%s\\n' '%1'").arg(f.password),
                           QStringLiteral("--trust-fingerprint"), imap[imap.indexOf(QStringLiteral("--trust-fingerprint")) + 1]};
    const Outcome undone = run(bare + promo + QStringList{QStringLiteral("--undo-last")});
    ASSERT_EQ(undone.exitCode, 0) << qPrintable(undone.err);
    EXPECT_TRUE(undone.out.startsWith(QStringLiteral("Moved 2 messages back to INBOX"))) << qPrintable(undone.out);
    EXPECT_EQ(f.messagesInMaildir(user).size(), 3);
    // After the first undo there is no deletion left to take back, so a second undo exits 1.
    const Outcome again = run(bare + QStringList{QStringLiteral("--undo-last")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("There is no deletion to take back"))) << qPrintable(again.err);
    // Every IMAP session's end record must show body=0/0 for this mailbox, across listing, moving
    // and moving back.
    for (const QString &end : f.sessionEnds(user, 4, QStringLiteral("imap")))
        EXPECT_TRUE(end.contains(QStringLiteral("body=0/0"))) << qPrintable(end);
}

// Every account that logged in is remembered; --all-accounts cleans each in
// turn, a password command finds the account in its environment, and the
// exit status is the worst of them. --account picks one by its name.
TEST_F(CommandLine, AllAccountsCleanEachAndExitWithTheWorst)
{
    const QList<QByteArray> mail{emlMessage("Alice <alice@example.org>", "Hello"), emlMessage("Deals <promo@shop.example>", "Offer")};
    const QString pop = f.addMailbox(QStringLiteral("clipop"), mail), imap = f.addMailbox(QStringLiteral("cliall"), mail),
                  refused = f.addMailbox(QStringLiteral("clirefused"), mail);
    const QStringList promo{QStringLiteral("--rules"), config.filePath(QStringLiteral("promo.txt"))};
    QFile file(promo[1]);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[rfstart]\nmsgfromcontains=promo@\n[rfend]\n");
    file.close();
    // One --list run per account remembers it. The refused account still logs in correctly here,
    // so it is remembered too.
    for (const auto &[user, host] : {std::pair{pop, f.host()}, {imap, f.imapHost()}, {refused, f.host()}})
        ASSERT_EQ(run(account(user, f.password, host) << QStringLiteral("--list")).exitCode, 0);
    EXPECT_EQ(run({QStringLiteral("--accounts")}).out.split(u'\n', Qt::SkipEmptyParts),
              QStringList({imap + u'@' + f.imapHost(), pop + u'@' + f.host(), refused + u'@' + f.host()}));

    // Keeps only --trust-fingerprint and its value, taken from the end of the account() arguments;
    // the same fingerprint also serves the IMAP host.
    const QStringList trust = account(pop, f.password).mid(account(pop, f.password).indexOf(QStringLiteral("--trust-fingerprint")));
    // The program passes the account to the password command in PURGELET_USER. The refused account
    // gets a wrong password, and the others get the right one.
    const QStringList passwords{QStringLiteral("--password-command"),
                                QStringLiteral("if [ \"$PURGELET_USER\" = %1 ]; then echo wrong; else echo '%2'; fi").arg(refused, f.password)};
    // The JSON lists only the two accounts that logged in, with the IMAP one first, and the
    // refused one makes the exit status 1.
    const Outcome listed = run(trust + passwords + promo + QStringList{QStringLiteral("--all-accounts"), QStringLiteral("--json")});
    EXPECT_EQ(listed.exitCode, 1) << "one account refused the log-in";
    const QJsonArray accounts = QJsonDocument::fromJson(listed.out.toUtf8()).object().value(QStringLiteral("accounts")).toArray();
    ASSERT_EQ(accounts.size(), 2) << qPrintable(listed.out);
    EXPECT_EQ(accounts[0].toObject().value(QStringLiteral("account")).toString(), imap + u'@' + f.imapHost());
    EXPECT_EQ(accounts[1].toObject().value(QStringLiteral("messages")).toArray().size(), 2);

    // Each account's result is labelled: the POP3 one under a "== user@host" heading, and the IMAP
    // one's line prefixed with its name. The refused account keeps both of its messages.
    const Outcome cleaned = run(trust + passwords + promo + QStringList{QStringLiteral("--all-accounts"), QStringLiteral("--delete")});
    EXPECT_EQ(cleaned.exitCode, 1);
    EXPECT_TRUE(cleaned.out.contains(QStringLiteral("== %1@%2\n").arg(pop, f.host()))) << qPrintable(cleaned.out);
    EXPECT_TRUE(cleaned.out.contains(QStringLiteral("%1@%2: Moved 1 message to Trash, 1 left").arg(imap, f.imapHost())))
        << qPrintable(cleaned.out);
    EXPECT_TRUE(cleaned.err.contains(QStringLiteral("refused the log-in"))) << qPrintable(cleaned.err);
    EXPECT_EQ(f.messagesInMaildir(pop), QStringList({"Alice <alice@example.org> | Hello"}));
    EXPECT_EQ(f.messagesInFolder(imap, QStringLiteral("Trash")).size(), 1);
    EXPECT_EQ(f.messagesInMaildir(refused).size(), 2);

    const struct { QString name; int exitCode; const char *words; } picks[] = {
        {refused + QStringLiteral("@127.0.0.1"), 1, "refused the log-in"},  // the server's name is enough
        {QStringLiteral("nobody@127.0.0.1"), 3, "No remembered account is named"},
    };
    for (const auto &p : picks) {
        const Outcome r = run(trust + passwords + QStringList{QStringLiteral("--account"), p.name, QStringLiteral("--list")});
        EXPECT_EQ(r.exitCode, p.exitCode) << qPrintable(p.name);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(p.words))) << qPrintable(r.err);
    }
}

// POP3 cannot undelete: with copies on, each message is read whole and kept
// in the account's Maildir before its DELE, and only then; a message whose
// copy cannot be written stays on the server, and the run says so.
TEST_F(CommandLine, CopiesOfDeletedPop3MailComeFirst)
{
    // The second message gets an extra argument of 400, so that, as the size sort below expects,
    // it is the larger of the two promo messages.
    const QList<QByteArray> mail{emlMessage("Alice <alice@example.org>", "Hello"), emlMessage("Deals <promo@shop.example>", "Offer", 400),
                                 emlMessage("Deals <promo@shop.example>", "Offer")};
    const QString user = f.addMailbox(QStringLiteral("clicopies"), mail), blocked = f.addMailbox(QStringLiteral("cliblocked"), mail);
    const QStringList promo{QStringLiteral("--rules"), config.filePath(QStringLiteral("promo.txt"))};
    QFile file(promo[1]);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[rfstart]\nmsgfromcontains=promo@\n[rfend]\n");
    file.close();
    // The Deleted Mail folder under the data directory that run() sets in XDG_DATA_HOME.
    const QString copies = config.filePath(QStringLiteral("data/Purgelet/Deleted Mail/"));
    ASSERT_TRUE(QDir().mkpath(copies));
    // A plain file sits where the blocked account's copy folder belongs (its name uses '_' in
    // place of the host's ':'), so the folder cannot be created.
    QFile blocker(copies + blocked + u'@' + QString(f.host()).replace(u':', u'_'));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)) << "a file where that account's folder belongs";
    blocker.close();

    const Outcome kept = run(account(user, f.password) + promo + QStringList{QStringLiteral("--keep-copies"), QStringLiteral("30"),
                                                                           QStringLiteral("--delete")});
    ASSERT_EQ(kept.exitCode, 0) << qPrintable(kept.err);
    EXPECT_TRUE(kept.out.contains(QStringLiteral("Deleted 2 messages on the server, 1 left; a copy of each is in the Deleted Mail folder for 30 days")))
        << qPrintable(kept.out);
    const QDir newMail(copies + user + u'@' + QString(f.host()).replace(u':', u'_') + QStringLiteral("/new"));
    QStringList copied;
    for (const QString &name : newMail.entryList(QDir::Files)) {
        QFile copy(newMail.filePath(name));
        EXPECT_TRUE(copy.open(QIODevice::ReadOnly));
        copied << QString::fromLatin1(copy.readAll());
    }
    // File names give no usable order here, so the copies are sorted by size: first the third
    // message, then the larger second one.
    std::sort(copied.begin(), copied.end(), [](const QString &a, const QString &b) { return a.size() < b.size(); });
    // Each copy equals its original with CRLF line ends turned into LF.
    EXPECT_EQ(copied, QStringList({QString::fromLatin1(mail[2]).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                                   QString::fromLatin1(mail[1]).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))}))
        << "each deleted message whole, as a mail program reads a Maildir";
    EXPECT_EQ(f.messagesInMaildir(user), QStringList({"Alice <alice@example.org> | Hello"}));
    const QStringList sessions = f.sessionEnds(user, 3);  // listing, deletion, listing again
    ASSERT_EQ(sessions.size(), 3);
    // The deletion session counts 2 RETR and 2 DELE, so only the two deleted messages were read
    // whole, for their copies.
    EXPECT_TRUE(sessions[1].contains(QStringLiteral("retr=2/")) && sessions[1].contains(QStringLiteral("del=2/")))
        << "RETR only for the two that went" << qPrintable(sessions[1]);
    EXPECT_TRUE(sessions[0].contains(QStringLiteral("retr=0/0")) && sessions[2].contains(QStringLiteral("retr=0/0")))
        << "a listing reads headers only";

    // With no folder for copies, the run still exits 0 but deletes nothing, and it names the two
    // messages it kept.
    const Outcome stayed = run(account(blocked, f.password) + promo + QStringList{QStringLiteral("--keep-copies"), QStringLiteral("30"),
                                                                                QStringLiteral("--delete")});
    EXPECT_EQ(stayed.exitCode, 0) << qPrintable(stayed.err);
    EXPECT_TRUE(stayed.out.contains(QStringLiteral("2 messages kept on the server because no copy could be kept: the folder")))
        << qPrintable(stayed.out);
    EXPECT_EQ(f.messagesInMaildir(blocked).size(), 3) << "no copy, no deletion";
}

} // namespace
