#pragma once

#include <QByteArray>
#include <QString>

// The copies of deleted mail kept for an account: a Maildir (tmp, new, cur)
// that any mail program opens, where each message is written whole before
// its deletion is asked for, and removed again once it is older than the
// days the account keeps copies.
//
// A copy counts only once it is whole on disk: it is written into tmp,
// flushed to the disk, and then moved into new, as Maildir delivery does. A
// copy that could not be written says why, and its message must stay.
class DeletedMailCopies
{
public:
    // folder: the account's Maildir, made when the first copy is kept.
    explicit DeletedMailCopies(QString folder);

    // The Maildir of the account within the folder of all copies.
    static QString folderOf(const QString &root, const QString &accountLabel);

    // Writes the message; false, with *error in words, when it is not on disk whole.
    bool keep(const QByteArray &message, QString *error);
    // Removes the copies older than the given days; returns how many went.
    qsizetype removeOlderThan(int days) const;
    qsizetype kept() const { return m_kept; }

private:
    QString m_folder;
    qsizetype m_kept = 0;
    bool m_made = false;
};
