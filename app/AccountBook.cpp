/*
 * Reads and writes the remembered accounts in the log-in settings file, one group per account
 * named by AccountSettings::group, holding its host, user, OAuth2 flag and deleted-mail copy
 * choice. accounts() gathers every such group plus the older last/host and last/user pair, sorted
 * by label; find, toRun and named all build on that list, so each of them rereads the file. The
 * writers set keys under the account's group and end with RememberedLogIn::keepPrivate. toRun
 * turns a remembered account into the MailboxAccount a flow runs, adding a copy folder only for
 * POP3 accounts that keep copies.
 */
#include "app/AccountBook.h"

#include "app/AccountSettings.h"
#include "app/ApplicationFolder.h"
#include "app/RememberedLogIn.h"
#include "messages/DeletedMailCopies.h"
#include "pop3/HostAddress.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The key names inside each account's group; read, remember and setKeepsCopies must agree on them.
const QString Host = QStringLiteral("host"), User = QStringLiteral("user"), OAuth2 = QStringLiteral("oauth2"),
              KeepsCopies = QStringLiteral("keepsCopies"), CopyDays = QStringLiteral("copyDays");

// Every function opens its own QSettings on the log-in file; QSettings writes pending changes when
// it is destroyed, so a later call reads what an earlier one wrote.
QSettings bookFile() { return QSettings(RememberedLogIn::file(), QSettings::IniFormat); }

// A missing copyDays key falls back to DefaultCopyDays, and a stored value below 1 (0 or -5, say)
// is raised to it too, so a read account always has copyDays of at least 1.
RememberedAccount read(QSettings &s, const QString &group)
{
    s.beginGroup(group);
    RememberedAccount account{s.value(Host).toString(), s.value(User).toString(), s.value(OAuth2).toBool(),
                              s.value(KeepsCopies).toBool(), s.value(CopyDays, AccountBook::DefaultCopyDays).toInt()};
    s.endGroup();
    if (account.copyDays < 1)
        account.copyDays = AccountBook::DefaultCopyDays;
    return account;
}

// The server name alone, without protocol, port or folder.
QString serverName(const QString &host)
{
    QString error;
    // The port given here only serves the parse; when the parser refuses the text, the trimmed
    // text itself is the server name.
    const std::optional<HostAddress> address = parseHostAddress(host, 110, &error);
    return address ? address->host : host.trimmed();
}

} // namespace

// Joins user and host exactly as stored, so a host typed with its port keeps the port in the
// label.
QString RememberedAccount::label() const { return user + u'@' + host; }

namespace AccountBook {

QList<RememberedAccount> accounts()
{
    QSettings s = bookFile();
    QList<RememberedAccount> found;
    for (const QString &group : s.childGroups())
        if (group.startsWith(AccountSettings::GroupPrefix))
            if (RememberedAccount account = read(s, group); !account.host.isEmpty() && !account.user.isEmpty())
                found.append(account);
    // A version without the book remembered the last log-in alone.
    const QString lastHost = s.value(QStringLiteral("last/host")).toString(), lastUser = s.value(QStringLiteral("last/user")).toString();
    // The older last log-in is added only when no group already holds the same host and user, so
    // it never appears twice; it gets the struct's defaults: no OAuth2, no copies, 30 days.
    const bool listed = std::any_of(found.cbegin(), found.cend(), [&](const RememberedAccount &a) { return a.host == lastHost && a.user == lastUser; });
    if (!lastHost.isEmpty() && !lastUser.isEmpty() && !listed)
        found.append({lastHost, lastUser});
    // Case-insensitive order of labels, as the picker and --accounts show them.
    std::sort(found.begin(), found.end(), [](const RememberedAccount &a, const RememberedAccount &b) {
        return a.label().compare(b.label(), Qt::CaseInsensitive) < 0;
    });
    return found;
}

// Rereads the whole file through accounts() and compares host and user exactly, so the older last
// log-in can be found too.
std::optional<RememberedAccount> find(const QString &host, const QString &user)
{
    for (const RememberedAccount &account : accounts())
        if (account.host == host && account.user == user)
            return account;
    return std::nullopt;
}

// Writes only host, user and the OAuth2 flag, so keepsCopies, copyDays and deletedMail already in
// the group survive; the pair also becomes the last log-in that the command line uses by default.
void remember(const QString &host, const QString &user, bool oauth2)
{
    QSettings s = bookFile();
    const QString group = AccountSettings::group(host, user) + u'/';
    s.setValue(group + Host, host);
    s.setValue(group + User, user);
    s.setValue(group + OAuth2, oauth2);
    s.setValue(QStringLiteral("last/host"), host);
    s.setValue(QStringLiteral("last/user"), user);
    RememberedLogIn::keepPrivate(s);
}

// days is written even when keep is false; read() later raises a stored value below 1 to the
// default.
void setKeepsCopies(const QString &host, const QString &user, bool keep, int days)
{
    QSettings s = bookFile();
    const QString group = AccountSettings::group(host, user) + u'/';
    s.setValue(group + KeepsCopies, keep);
    s.setValue(group + CopyDays, days);
    RememberedLogIn::keepPrivate(s);
}

// Removes the account's whole group, then the last log-in and the last deletion only when they
// name this same host and user, so another account's entries stay.
void forget(const QString &host, const QString &user)
{
    QSettings s = bookFile();
    s.remove(AccountSettings::group(host, user));
    if (s.value(QStringLiteral("last/host")).toString() == host && s.value(QStringLiteral("last/user")).toString() == user)
        s.remove(QStringLiteral("last"));
    if (s.value(QStringLiteral("lastDeletion/host")).toString() == host && s.value(QStringLiteral("lastDeletion/user")).toString() == user)
        s.remove(QStringLiteral("lastDeletion"));
    RememberedLogIn::keepPrivate(s);
}

QString deletedMailFolder()
{
    // The copies live under the per-user application data folder, not beside the log-in file.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("Deleted Mail"));
}

MailboxAccount toRun(const QString &host, const QString &user, const QString &password, const QString &ruleFile)
{
    // An empty rule file stands for the window's rule file.
    MailboxAccount account{host, user, password, ruleFile.isEmpty() ? ruleFilePath() : ruleFile};
    // IMAP's deleted mail can go to Trash instead.
    if (const std::optional<RememberedAccount> kept = find(host.trimmed(), user); kept && kept->keepsCopies && !isImapAddress(host)) {
        account.copyFolder = DeletedMailCopies::folderOf(deletedMailFolder(), kept->label());
        account.copyDays = kept->copyDays;
    }
    return account;
}

// Tries the exact label first, then user plus server name alone, which succeeds only when exactly
// one account matches. On failure *why is written, so why must not be null: it lists every label
// when nothing matched, or the matching labels when several did.
std::optional<RememberedAccount> named(const QString &name, QString *why)
{
    const QList<RememberedAccount> all = accounts();
    for (const RememberedAccount &account : all)
        if (account.label() == name)
            return account;
    QList<RememberedAccount> matching;
    for (const RememberedAccount &account : all)
        if (account.user + u'@' + serverName(account.host) == name)
            matching.append(account);
    if (matching.size() == 1)
        return matching.first();
    QStringList labels;
    for (const RememberedAccount &account : matching.isEmpty() ? all : matching)
        labels << account.label();
    *why = matching.isEmpty()
               ? (all.isEmpty() ? QStringLiteral("No account is remembered yet: an account is remembered when it logs in.")
                                : QStringLiteral("No remembered account is named \"%1\"; the accounts are: %2.").arg(name, labels.join(QStringLiteral(", "))))
               : QStringLiteral("Several accounts are named \"%1\": %2. Give the whole name.").arg(name, labels.join(QStringLiteral(", ")));
    return std::nullopt;
}

} // namespace AccountBook
