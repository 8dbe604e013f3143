#pragma once

#include "flows/MailboxSession.h"
#include "imap/ImapDeletion.h"

#include <QString>

#include <optional>

// What the program keeps of an account beside its log-in (in login.ini):
// where its deleted IMAP mail goes, and the last deletion that can be taken
// back, so that the window and the command line can undo it.
namespace AccountSettings {

// The group of login.ini that holds what is kept of the account.
inline const QString GroupPrefix = QStringLiteral("account-");
QString group(const QString &host, const QString &user);

DeletedMail deletedMail(const QString &host, const QString &user);
void setDeletedMail(const QString &host, const QString &user, DeletedMail where);
// "trash", "junk", "at-once", as the command line takes them.
std::optional<DeletedMail> deletedMailNamed(const QString &name);
QString nameOf(DeletedMail where);

struct KeptDeletion
{
    QString host;
    QString user;
    DeletionReceipt receipt;
};
void keepLastDeletion(const QString &host, const QString &user, const DeletionReceipt &receipt);
std::optional<KeptDeletion> lastDeletion();
void forgetLastDeletion();

} // namespace AccountSettings
