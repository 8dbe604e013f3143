/*
 * Runs the program without a window. run() parses the options, refuses bad values and combinations
 * with BadCommandLine, then takes one path: printing the accounts, each named or remembered
 * account through runAccount, signing in or out, one account from --host and --user, or taking
 * back the last IMAP deletion. runAccount logs in by OAuth2 or password, checks the mailbox
 * through MailboxFlows with a CommandLineView that collects the listing, prints it as text or
 * JSON, and deletes when asked. With several accounts std::max keeps the highest exit status.
 */
#include "app/CommandLine.h"

#include "app/AccountBook.h"
#include "app/AccountLogIn.h"
#include "app/AccountSettings.h"
#include "app/ApplicationFolder.h"
#include "app/CommandLineSignIn.h"
#include "app/CommandLineView.h"
#include "app/RememberedLogIn.h"
#include "app/TerminalInput.h"
#include "filter/RuleFile.h"
#include "flows/MailboxFlows.h"
#include "imap/ImapClient.h"
#include "imap/ImapText.h"
#include "messages/TextDecoding.h"
#include "pop3/Pop3Client.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace CommandLine {
namespace {

void say(FILE *to, const QString &text)
{
    // Each line is flushed at once so stdout and stderr lines come out in the order written.
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// The width to cut lines to: the terminal's, or none when output goes elsewhere.
int terminalColumns()
{
    // 0 means no cutting; a terminal whose size cannot be read counts as 80 columns.
    if (!isatty(STDOUT_FILENO))
        return 0;
    winsize size{};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

// The secret store (where the window remembered it), else the command, else
// the terminal; never the command line itself.
std::optional<QString> obtainPassword(const QString &host, const QString &user, const QString &command)
{
    if (std::optional<QString> stored = RememberedLogIn::passwordOf(host, user))
        return stored;
    // The command learns the account from PURGELET_HOST and PURGELET_USER in its environment.
    if (!command.isEmpty())
        return firstLineOfCommand(command, QStringLiteral("password"),
                                  {{QStringLiteral("PURGELET_HOST"), host}, {QStringLiteral("PURGELET_USER"), user}});
    // Standard input is asked only when it is a terminal; otherwise the reason is printed and
    // nothing returned.
    if (isatty(STDIN_FILENO))
        return askWithoutEcho(QStringLiteral("Password for %1 at %2: ").arg(user, host));
    printError(QStringLiteral("No password for %1 at %2: the window has not remembered one in the secret store, no "
                        "--password-command was given, and standard input is no terminal to ask on.").arg(user, host));
    return std::nullopt;
}

struct Listed
{
    qsizetype number;
    MessageRecord record;
};

QList<Listed> listedMessages(const Listing &listing)
{
    QList<Listed> out;
    // listing.numbers must hold an entry for each record, at the same index.
    for (qsizetype k = 0; k < listing.records.count(); ++k)
        out.append({listing.numbers[size_t(k)], listing.records.read(k)});
    return out;
}

// A session's failure as the exit status: every one is a failure to log in,
// to connect or to finish the session.
Exit exitStatusOf(Pop3Failure failure) { return failure == Pop3Failure::None ? Done : NoSession; }

void printText(const QList<Listed> &messages)
{
    const int width = terminalColumns();
    for (const Listed &m : messages) {
        // Number right-aligned in 5 columns, size in 9, DELETE or a keep padded to six, the rule
        // or "-", then From and Subject with control characters blanked, as in "    3      1204
        // DELETE  spam  | From | Subject".
        QString line = QStringLiteral("%1 %2  %3  %4  %5 | %6")
                           .arg(m.number, 5)
                           .arg(m.record.size, 9)
                           .arg(m.record.isMarked() ? QStringLiteral("DELETE") : QStringLiteral("keep  "))
                           .arg(m.record.rule.isEmpty() ? QStringLiteral("-") : m.record.rule,
                                blankControls(m.record.from), blankControls(m.record.subject));
        // Lines are cut only on a terminal, so piped output stays whole.
        if (width > 0 && line.size() > width)
            line.truncate(width);
        say(stdout, line);
    }
}

// The messages, and the lines of the rule file that were ignored.
QJsonObject jsonOf(const QList<Listed> &messages, const RuleBlock &rules, const QString &ruleFile)
{
    QJsonArray ignored;
    for (const IgnoredRuleLine &line : rules.ignored)
        ignored.append(QJsonObject{{QStringLiteral("line"), double(line.line)},
                                   {QStringLiteral("text"), line.text},
                                   {QStringLiteral("reason"), line.reason}});
    QJsonArray array;
    for (const Listed &m : messages)
        array.append(QJsonObject{{QStringLiteral("number"), double(m.number)},
                                 {QStringLiteral("uid"), m.record.uid},
                                 {QStringLiteral("size"), m.record.size.toDouble()},
                                 {QStringLiteral("marked"), m.record.isMarked()},
                                 {QStringLiteral("rule"), m.record.rule.isEmpty() ? QJsonValue() : QJsonValue(m.record.rule)},
                                 {QStringLiteral("from"), m.record.from},
                                 {QStringLiteral("subject"), m.record.subject},
                                 {QStringLiteral("date"), m.record.date}});
    return QJsonObject{{QStringLiteral("messages"), array},
                       {QStringLiteral("rule_file"), ruleFile},
                       {QStringLiteral("ignored_rule_lines"), ignored}};
}

void printJson(const QJsonObject &whole)
{
    std::fputs(QJsonDocument(whole).toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
}

// Sets the session up to log in with the account's OAuth2 sign-in; false,
// with the reason told, when it has none.
bool withSignIn(AccountLogIn &logIn, MailboxSession &session, const QString &server, const QString &name)
{
    // The host is trimmed before the sign-in is looked up, as it was stored.
    if (logIn.prepare(session, server.trimmed(), name))
        return true;
    printError(QStringLiteral("%1 at %2 has no OAuth2 sign-in; sign in first with purgelet --sign-in (see --help).")
                   .arg(name, server.trimmed()));
    return false;
}

// What every account of a run is done with.
struct RunOptions
{
    bool json = false, remove = false, dryRun = false;
    QString passwordCommand;
    QString ruleFile;
    QByteArray fingerprint;
    std::optional<DeletedMail> where;
    // 0 stores the copies as off, with the default days.
    std::optional<int> copyDays;  // --keep-copies: 0 turns the copies off
    // With several accounts: each account's JSON goes here, and its text list
    // comes under a line that names it.
    QJsonArray *accounts = nullptr;
};

// Lists one account and, when asked, deletes what its rules marked.
int runAccount(const RunOptions &options, const QString &server, const QString &name, bool oauth2)
{
    // Both clients exist; the host's address picks the one used, and both get the
    // trusted-certificates file below.
    Pop3Client pop3;
    ImapClient imap;
    MailboxSession &session = isImapAddress(server) ? static_cast<MailboxSession &>(imap) : pop3;
    // The deleted-mail choice and copy setting are stored before logging in, so they stay even
    // when the log-in fails.
    if (options.where)
        AccountSettings::setDeletedMail(server.trimmed(), name, *options.where);
    if (options.copyDays)
        AccountBook::setKeepsCopies(server.trimmed(), name, *options.copyDays > 0,
                                    *options.copyDays > 0 ? *options.copyDays : AccountBook::DefaultCopyDays);
    imap.setDeletedMail(AccountSettings::deletedMail(server.trimmed(), name));
    std::optional<QString> password;
    AccountLogIn logIn([](const QString &error) {
        printError(QStringLiteral("The secret store could not keep the renewed sign-in: %1").arg(error));
    });
    if (oauth2) {
        if (!withSignIn(logIn, session, server, name))
            return NoSession;
        // An empty password lets the check below pass for an OAuth2 log-in.
        password = QString();
    } else {
        password = obtainPassword(server.trimmed(), name, options.passwordCommand);
    }
    if (!password)
        return NoSession;

    const MailboxAccount account = AccountBook::toRun(server, name, *password, options.ruleFile);
    CommandLineView view(options.fingerprint);
    for (MailboxSession *s : {static_cast<MailboxSession *>(&pop3), static_cast<MailboxSession *>(&imap)})
        s->certificateTrust().useFile(trustedCertificatesFile());
    MailboxFlows flows(view);
    const MailboxFlows::Outcome listed = flows.checkMails(session, account);
    // A failed log-in that reports no failure counts as Lost, so the exit is always NoSession.
    if (!listed.loggedIn)
        return exitStatusOf(listed.failure == Pop3Failure::None ? Pop3Failure::Lost : listed.failure);
    // For --all-accounts, and for the window's account picker.
    AccountBook::remember(server.trimmed(), name, oauth2);
    const Listing &listing = view.listing();
    // With an unusable rule file nothing is printed as listed and nothing deleted.
    if (!listing.rules.usable()) {
        printError(ruleProblemText(listing.rules, account.ruleFile) + QStringLiteral("; nothing was deleted."));
        return RulesUnusable;
    }
    // The other rules applied; each line that delivered nothing is named.
    for (const IgnoredRuleLine &ignored : listing.rules.ignored)
        printError(ignoredLineText(ignored, account.ruleFile));
    const QList<Listed> messages = listedMessages(listing);
    const QString label = mailboxLabel(mailboxName(server, name));
    // With several accounts the JSON object gets the account's label and joins the shared array
    // that run prints once.
    if (options.json) {
        QJsonObject listed = jsonOf(messages, listing.rules, account.ruleFile);
        if (options.accounts) {
            listed.insert(QStringLiteral("account"), label);
            options.accounts->append(listed);
        } else {
            printJson(listed);
        }
    } else {
        if (options.accounts)
            say(stdout, QStringLiteral("== %1").arg(label));
        printText(messages);
    }

    qsizetype marked = 0;
    for (const Listed &m : messages)
        marked += m.record.isMarked();
    // In JSON mode the summary goes to stderr, so stdout holds only the JSON.
    FILE *summary = options.json ? stderr : stdout;
    const QString named = options.accounts ? label + QStringLiteral(": ") : QString();
    // --dry-run is checked before --delete, so with both nothing is deleted.
    if (options.dryRun) {
        say(summary, QStringLiteral("%1--dry-run: --delete would delete %2 of %3 messages.").arg(named).arg(marked).arg(messages.size()));
        return Done;
    }
    if (!options.remove)
        return Done;
    if (marked == 0) {
        say(summary, named + QStringLiteral("Nothing to delete."));
        return Done;
    }
    // Remembered now, the account keeps its copies of deleted mail as it asked.
    const MailboxFlows::Outcome deleted = flows.deleteOnServer(session, AccountBook::toRun(server, name, *password, options.ruleFile));
    say(summary, named + view.status());
    // The receipt is kept only when it holds UIDs and the deletion had no failure; it replaces any
    // earlier one, of any account.
    if (const DeletionReceipt receipt = session.lastDeletion(); !receipt.empty() && deleted.failure == Pop3Failure::None) {
        AccountSettings::keepLastDeletion(server.trimmed(), name, receipt);
        say(summary, QStringLiteral("%1In %2 they have the UIDs %3 (UIDVALIDITY %4); purgelet --undo-last moves them back to %5.")
                         .arg(named, receipt.place, QString::fromLatin1(sequenceSet(receipt.uids)))
                         .arg(receipt.placeValidity)
                         .arg(receipt.folder));
    }
    return exitStatusOf(deleted.loggedIn ? deleted.failure : Pop3Failure::Lost);
}

} // namespace

// True when any argument after the program's name looks like an option: "--list" gives true, a
// lone file name false.
bool wanted(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--") || arg == "-l" || arg == "-h" || arg == "-v" || arg == "-?")
            return true;
    }
    return false;
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Checks a POP3 or IMAP mailbox against the rule file without a window, reading only the headers, "
                       "and with --delete deletes the messages a rule marks.\n\nExit status: 0 done, 1 log-in or "
                       "connection failure, 2 rule file missing or unusable (nothing deleted), 3 bad command line."));
    const QCommandLineOption list({QStringLiteral("l"), QStringLiteral("list")},
                                  QStringLiteral("List every message: number, size, DELETE or keep, the rule, From, Subject."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print the list as JSON instead: {\"messages\": [...], \"rule_file\", \"ignored_rule_lines\": [...]}."));
    const QCommandLineOption remove(QStringLiteral("delete"), QStringLiteral("Then delete every message a rule marked."));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), QStringLiteral("Say what --delete would delete; delete nothing (also with --delete)."));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("The server, as in the window (default: the last one that logged in)."), QStringLiteral("server"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("The user name (default: the last one that logged in)."), QStringLiteral("name"));
    const QCommandLineOption command(QStringLiteral("password-command"),
                                     QStringLiteral("Run CMD and use the first line of its output as the password, when the secret "
                                                    "store has none. It finds the account in PURGELET_USER and PURGELET_HOST."),
                                     QStringLiteral("CMD"));
    const QCommandLineOption rules(QStringLiteral("rules"), QStringLiteral("Another rule file (default: the window's)."), QStringLiteral("file"));
    const QCommandLineOption trust(QStringLiteral("trust-fingerprint"),
                                   QStringLiteral("Accept exactly the certificate with this SHA-256 fingerprint, for this run."),
                                   QStringLiteral("SHA256"));
    const QCommandLineOption oauth2(QStringLiteral("oauth2"),
                                    QStringLiteral("Log in with the account's OAuth2 sign-in (made with --sign-in or in the window)."));
    const QCommandLineOption signIn(QStringLiteral("sign-in"),
                                    QStringLiteral("Sign the account in with OAuth2 and keep the sign-in in the secret store "
                                                   "(with --provider, --client-id; --host defaults to the provider's server)."));
    const QCommandLineOption signOut(QStringLiteral("sign-out"), QStringLiteral("Forget the account's OAuth2 sign-in."));
    const QCommandLineOption deletedMail(QStringLiteral("deleted-mail"),
                                         QStringLiteral("IMAP: where --delete puts the messages, from now on for this account: trash "
                                                        "(the default; --undo-last brings them back), junk, or at-once."),
                                         QStringLiteral("trash|junk|at-once"));
    const QCommandLineOption undoLast(QStringLiteral("undo-last"),
                                      QStringLiteral("IMAP: move the messages of the last deletion back from Trash or Junk."));
    const QCommandLineOption oneAccount(QStringLiteral("account"),
                                        QStringLiteral("A remembered account (see --accounts): user@server as the window's "
                                                       "account picker names it, or user@name when that is enough."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption allAccounts(QStringLiteral("all-accounts"),
                                         QStringLiteral("Every remembered account in turn; the exit status is the worst of them."));
    const QCommandLineOption keepCopies(QStringLiteral("keep-copies"),
                                        QStringLiteral("POP3: from now on --delete (and the window's Delete Now) first reads each "
                                                       "message whole and keeps a copy in the Deleted Mail folder for DAYS days; "
                                                       "0 turns the copies off."),
                                        QStringLiteral("DAYS"));
    const QCommandLineOption listAccounts(QStringLiteral("accounts"), QStringLiteral("Print the remembered accounts."));
    parser.addOptions({list, json, remove, dryRun, host, user, command, rules, trust, oauth2, signIn, signOut, deletedMail, undoLast,
                       oneAccount, allAccounts, listAccounts, keepCopies});
    CommandLineSignIn::addOptions(parser);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    // A parse error, such as an unknown option, exits with 3.
    if (!parser.parse(arguments)) {
        printError(parser.errorText() + QStringLiteral(" (see purgelet --help)"));
        return BadCommandLine;
    }
    if (parser.isSet(help)) {
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        return Done;
    }
    if (parser.isSet(version)) {
        say(stdout, QStringLiteral("purgelet %1").arg(QCoreApplication::applicationVersion()));
        return Done;
    }
    // Positional arguments are refused.
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("Unexpected argument \"%1\"; a password never goes on the command line (see purgelet --help).")
                 .arg(parser.positionalArguments().first()));
        return BadCommandLine;
    }
    // An empty normalized fingerprint means the given text was not one.
    const QByteArray fingerprint = parser.isSet(trust) ? normalizedFingerprint(parser.value(trust)) : QByteArray();
    if (parser.isSet(trust) && fingerprint.isEmpty()) {
        printError(QStringLiteral("--trust-fingerprint needs a SHA-256 fingerprint: 64 hex digits, colons allowed."));
        return BadCommandLine;
    }
    std::optional<OAuth2Account> signingIn;
    if (parser.isSet(signIn)) {
        QString why;
        if (!(signingIn = CommandLineSignIn::accountFromOptions(parser, &why))) {
            printError(why);
            return BadCommandLine;
        }
    }
    const std::optional<DeletedMail> where =
        parser.isSet(deletedMail) ? AccountSettings::deletedMailNamed(parser.value(deletedMail)) : std::nullopt;
    if (parser.isSet(deletedMail) && !where) {
        printError(QStringLiteral("--deleted-mail takes trash, junk or at-once."));
        return BadCommandLine;
    }
    // --accounts prints and returns before --keep-copies is checked.
    if (parser.isSet(listAccounts)) {
        for (const RememberedAccount &account : AccountBook::accounts())
            say(stdout, account.label() + (account.oauth2 ? QStringLiteral("  (OAuth2)") : QString()));
        return Done;
    }
    bool daysRead = true;
    // An unset --keep-copies reads as an empty value and fails the parse; the check below applies
    // only when the option is set.
    const int days = parser.value(keepCopies).toInt(&daysRead);
    if (parser.isSet(keepCopies) && (!daysRead || days < 0 || days > 3650)) {
        printError(QStringLiteral("--keep-copies takes the days to keep each copy (1 to 3650), or 0 for no copies."));
        return BadCommandLine;
    }
    // Without --rules each account uses the window's rule file.
    RunOptions options{parser.isSet(json), parser.isSet(remove), parser.isSet(dryRun), parser.value(command),
                       parser.isSet(rules) ? parser.value(rules) : ruleFilePath(), fingerprint, where,
                       parser.isSet(keepCopies) ? std::optional<int>(days) : std::nullopt};
    if (parser.isSet(allAccounts) || parser.isSet(oneAccount)) {
        // These options name a single account or act outside a run, so they cannot mix with naming
        // accounts.
        if (parser.isSet(host) || parser.isSet(user) || parser.isSet(undoLast) || signingIn || parser.isSet(signOut)) {
            printError(QStringLiteral("--account and --all-accounts name the accounts themselves: leave out --host, --user, "
                                      "--undo-last, --sign-in and --sign-out."));
            return BadCommandLine;
        }
        QList<RememberedAccount> accounts;
        if (parser.isSet(oneAccount)) {
            QString why;
            const std::optional<RememberedAccount> account = AccountBook::named(parser.value(oneAccount), &why);
            if (!account) {
                printError(why);
                return BadCommandLine;
            }
            accounts = {*account};
        } else if ((accounts = AccountBook::accounts()).isEmpty()) {
            printError(QStringLiteral("No account is remembered yet: an account is remembered when it logs in, in the window or with --sign-in."));
            return BadCommandLine;
        }
        QJsonArray listed;
        // Only --all-accounts gathers JSON into one array and names each account in the text;
        // --account alone prints its own object.
        if (parser.isSet(allAccounts))
            options.accounts = &listed;
        int worst = Done;
        for (const RememberedAccount &account : std::as_const(accounts))
            worst = std::max(worst, runAccount(options, account.host, account.user, account.oauth2 || parser.isSet(oauth2)));
        if (options.json && options.accounts)
            printJson(QJsonObject{{QStringLiteral("accounts"), listed}});
        return worst;
    }

    const RememberedLogIn remembered;
    const std::optional<AccountSettings::KeptDeletion> lastDeletion =
        parser.isSet(undoLast) ? AccountSettings::lastDeletion() : std::nullopt;
    if (parser.isSet(undoLast) && !lastDeletion) {
        printError(QStringLiteral("There is no deletion to take back: --undo-last brings back what the last IMAP deletion moved "
                                  "to Trash or Junk."));
        return NoSession;
    }
    // The server comes from --host, else the last deletion's host when undoing, else the sign-in
    // provider's default host, else the last log-in.
    const QString server = parser.isSet(host) ? parser.value(host)
                           : lastDeletion ? lastDeletion->host
                           : signingIn && !signingIn->defaultHost().isEmpty() ? signingIn->defaultHost()
                                                                              : remembered.host();
    const QString name = parser.isSet(user) ? parser.value(user) : lastDeletion ? lastDeletion->user : remembered.user();
    if (server.trimmed().isEmpty() || name.isEmpty()) {
        printError(QStringLiteral("No server or user name: give --host and --user (the window's last log-in is used when there is one)."));
        return BadCommandLine;
    }
    // Signing in or out returns before any password is sought.
    if (signingIn)
        return CommandLineSignIn::signIn(server.trimmed(), name, *signingIn);
    if (parser.isSet(signOut))
        return CommandLineSignIn::signOut(server.trimmed(), name);
    if (!lastDeletion)
        return runAccount(options, server, name, parser.isSet(oauth2));

    // Taking a deletion back always uses an IMAP client, since only IMAP deletions keep a receipt.
    ImapClient imap;
    imap.certificateTrust().useFile(trustedCertificatesFile());
    AccountLogIn logIn([](const QString &error) {
        printError(QStringLiteral("The secret store could not keep the renewed sign-in: %1").arg(error));
    });
    if (parser.isSet(oauth2) && !withSignIn(logIn, imap, server, name))
        return NoSession;
    const std::optional<QString> password =
        parser.isSet(oauth2) ? QString() : obtainPassword(server.trimmed(), name, options.passwordCommand);
    if (!password)
        return NoSession;
    CommandLineView view(fingerprint);
    MailboxFlows flows(view);
    const MailboxFlows::Outcome undone = flows.undoDeletion(imap, AccountBook::toRun(server, name, *password, options.ruleFile), lastDeletion->receipt);
    // The receipt is forgotten only after a successful undo, so a failed one can be tried again.
    if (undone.failure == Pop3Failure::None && undone.loggedIn)
        AccountSettings::forgetLastDeletion();
    say(stdout, view.status());
    return exitStatusOf(undone.loggedIn ? undone.failure : Pop3Failure::Lost);
}

} // namespace CommandLine
