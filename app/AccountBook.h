#pragma once

#include "flows/MailboxFlows.h"

#include <QList>
#include <QString>

#include <optional>

// Every account that logged in, as login.ini keeps it: the host box as typed
// (protocol, port and folder included), the user name, whether it logs in
// with OAuth2, and whether copies of its deleted POP3 mail are kept. Its
// password or OAuth2 sign-in lives in the secret store under that account only.
struct RememberedAccount
{
    QString host;
    QString user;
    bool oauth2 = false;
    bool keepsCopies = false;  // POP3: a copy of each message is kept before it is deleted
    int copyDays = 30;         // how long the copies are kept

    // "user@host", as the picker and the command line name the account.
    QString label() const;
};

namespace AccountBook {

constexpr int DefaultCopyDays = 30;

// Every remembered account, in the order of their labels. The last log-in
// that a version without the book remembered is one of them.
QList<RememberedAccount> accounts();
std::optional<RememberedAccount> find(const QString &host, const QString &user);
// After a log-in that succeeded; keeps the account's other settings.
void remember(const QString &host, const QString &user, bool oauth2);
void setKeepsCopies(const QString &host, const QString &user, bool keep, int days = DefaultCopyDays);
// The account's settings and memories in login.ini: its entry, its deletion
// choice, its OAuth2 settings, the last log-in and the last deletion when they
// are its. The secret store's entries are the caller's to remove.
void forget(const QString &host, const QString &user);

// The folder that holds the copies of deleted mail, one Maildir per account.
QString deletedMailFolder();
// The account as a flow runs it: with the window's rule file unless another
// is given, and the folder for copies of its deleted mail when it keeps them.
MailboxAccount toRun(const QString &host, const QString &user, const QString &password, const QString &ruleFile = QString());

// The account a command line names: its label exactly, else "user@server"
// with the server name alone when only one account has it. Nothing and *why
// when none or several do.
std::optional<RememberedAccount> named(const QString &name, QString *why);

} // namespace AccountBook
