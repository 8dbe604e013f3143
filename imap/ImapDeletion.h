#pragma once

#include "imap/ImapResponse.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Where the messages deleted from an IMAP folder go: to the folder the
// server marks \Trash (the default, undoable), to \Junk, or nowhere.
enum class DeletedMail { ToTrash, ToJunk, AtOnce };

// The commands that take messages (a set of UIDs) out of their folder. A
// message is moved (UID MOVE, RFC 6851), or copied, flagged and expunged by
// its UID (UIDPLUS, RFC 4315). A plain EXPUNGE is never sent: it would
// remove every message another program flagged as well, so a server without
// UIDPLUS gets the flag only, and the words say so.
struct ImapDeletionPlan
{
    enum class Effect { Moved, Deleted, CopiedAndFlagged, Flagged };
    QList<QByteArray> commands;
    Effect effect = Effect::Moved;
};
ImapDeletionPlan planDeletion(const QStringList &capabilities, DeletedMail where, const QByteArray &uidSet,
                              const QByteArray &placeOnWire);

// What the status line says of count messages a plan took care of.
QString deletionWords(ImapDeletionPlan::Effect effect, qsizetype count, const QString &place);

// One folder of a LIST answer.
struct ImapFolder
{
    QString name;
    QByteArray wire;          // the name as the server writes it
    QStringList attributes;   // "\TRASH", "\JUNK", "\NOSELECT", ... upper case
};
std::optional<ImapFolder> folderOfList(const ImapResponse &list);
// The folder deleted mail goes to: the one the server marks \Trash or \Junk
// (RFC 6154), else one called as mail programs call it ("Trash", "Deleted
// Items", "Junk", "Spam", ...); none for a deletion at once, or when there is none.
std::optional<ImapFolder> placeForDeletedMail(const QList<ImapFolder> &folders, DeletedMail where);
