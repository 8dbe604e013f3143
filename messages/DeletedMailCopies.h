#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The copies of deleted mail kept for an account: a Maildir (tmp, new, cur)
// that any mail program opens, where each message is written whole before
// its deletion is asked for, and removed again once it is older than the
// days the account keeps copies.
//
// A copy counts only once it is whole on disk. keep() writes it into tmp;
// settle() flushes every copy written to the disk at once and only then moves
// them into new, as Maildir delivery does. A POP3 server carries out
// deletions only when its session ends, so settle() comes before that end,
// and when it fails no deletion may be carried out. A copy that could not be
// written says why, and its message must stay.
class DeletedMailCopies
{
public:
    // folder: the account's Maildir, made when the first copy is kept.
    explicit DeletedMailCopies(QString folder);
    // Removes the copies never settled: their messages were not deleted.
    ~DeletedMailCopies();
    DeletedMailCopies(const DeletedMailCopies &) = delete;
    DeletedMailCopies &operator=(const DeletedMailCopies &) = delete;

    // The Maildir of the account within the folder of all copies.
    static QString folderOf(const QString &root, const QString &accountLabel);

    // Writes the message into tmp; false, with *error in words, when it
    // could not be written whole.
    bool keep(const QByteArray &message, QString *error);
    // Flushes the copies kept since the last settle() to the disk and moves
    // them into new; false, with *error in words, when the disk did not take
    // them (they stay in tmp, and none of their messages may go).
    bool settle(QString *error);
    // Removes the copies older than the given days; returns how many went.
    qsizetype removeOlderThan(int days) const;
    qsizetype kept() const { return m_kept; }

private:
    bool flushToDisk(QString *error) const;

    QString m_folder;
    QStringList m_unsettled;  // names in tmp, not yet in new
    qsizetype m_kept = 0;
    bool m_made = false;
};
