/*
 * Keeps copies of deleted messages in a per-account Maildir. keep() writes each message under a
 * unique name into tmp and records that name. settle() flushes the file system, renames every
 * recorded name into new and flushes again. The destructor removes whatever is still recorded. The
 * folder and its tmp, new and cur subfolders are made on the first keep(); removeOlderThan()
 * deletes files in new and cur by modification time, and folderOf() turns an account label into a
 * folder name under a root.
 */
#include "messages/DeletedMailCopies.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

DeletedMailCopies::DeletedMailCopies(QString folder) : m_folder(std::move(folder)) {}

DeletedMailCopies::~DeletedMailCopies()
{
    // Names still listed were written into tmp but never moved into new, so their files there are
    // deleted; a failed removal is passed over.
    for (const QString &name : std::as_const(m_unsettled))
        QFile::remove(QDir(m_folder).filePath(QStringLiteral("tmp/") + name));
}

QString DeletedMailCopies::folderOf(const QString &root, const QString &accountLabel)
{
    // One folder per account; nothing in its name may lead out of the root.
    QString name = accountLabel;
    // Example: the label "me/work: mail" becomes "me_work__mail", since slashes, backslashes,
    // colons, spaces and control characters all turn into underscores.
    for (QChar &c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.isSpace() || c.category() == QChar::Other_Control)
            c = u'_';
    // The leading underscore keeps an empty label from naming the root itself and a name such as
    // ".." (made "_..") from leading out of it.
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(u'_');
    return QDir(root).filePath(name);
}

bool DeletedMailCopies::keep(const QByteArray &message, QString *error)
{
    const QDir maildir(m_folder);
    // m_made is set only after all three folders exist, so a failure here lets the next keep() try
    // again.
    if (!m_made) {
        for (const char *sub : {"tmp", "new", "cur"})
            if (!QDir().mkpath(maildir.filePath(QLatin1String(sub)))) {
                *error = QStringLiteral("the folder %1 could not be made").arg(QDir::toNativeSeparators(maildir.filePath(QLatin1String(sub))));
                return false;
            }
        // Only the owner may read, write or enter the account folder.
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_made = true;
    }
    // Maildir's unique name: time, process and a counter, and the host.
    static qint64 counter = 0;
    static const QString host = QSysInfo::machineHostName().replace(u'/', u'_').replace(u':', u'_');
    // Example: the third copy of this process, kept at second 1000 by process 42 on host h, is
    // named "1000.P42Q3.h"; the static counter is shared by all instances, so copies made in the
    // same second still differ.
    const QString name = QStringLiteral("%1.P%2Q%3.%4")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(::getpid())
                             .arg(++counter)
                             .arg(host);
    const QString temporary = maildir.filePath(QStringLiteral("tmp/") + name);
    QFile file(temporary);
    // Each failure path removes the temporary file, so tmp is not left holding a copy that keep()
    // reported as not written.
    const auto fail = [&](const QString &why) {
        *error = QStringLiteral("%1 could not be written: %2").arg(QDir::toNativeSeparators(temporary), why);
        file.remove();
        return false;
    };
    // NewOnly makes the open fail rather than overwrite a file that already has this name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write or a failed flush of Qt's buffer counts as failure; the data is forced onto
    // the disk only later, in settle().
    if (file.write(message) != message.size() || !file.flush())
        return fail(file.errorString().isEmpty() ? QStringLiteral("the disk did not take it") : file.errorString());
    file.close();
    // Only a whole copy is recorded, so settle() and the destructor deal with written copies
    // alone.
    m_unsettled.append(name);
    ++m_kept;
    return true;
}

// syncfs flushes the whole file system holding the folder, reached through a descriptor of the
// folder itself; errno is read right after whichever call failed.
bool DeletedMailCopies::flushToDisk(QString *error) const
{
    // One flush for the whole file system: a flush per copy costs the disk
    // a cache flush each, most of a deletion's time.
    const int folder = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = folder >= 0 && ::syncfs(folder) == 0;
    if (!flushed)
        *error = QStringLiteral("the disk did not take the copies in %1: %2")
                     .arg(QDir::toNativeSeparators(m_folder), QString::fromLocal8Bit(std::strerror(errno)));
    if (folder >= 0)
        ::close(folder);
    return flushed;
}

bool DeletedMailCopies::settle(QString *error)
{
    // With nothing kept since the last settle, no disk flush is paid.
    if (m_unsettled.isEmpty())
        return true;
    // The copies must be on disk before they show up in new; when this flush fails they stay in
    // tmp and stay recorded.
    if (!flushToDisk(error))
        return false;
    const QDir maildir(m_folder);
    for (const QString &name : std::as_const(m_unsettled))
        if (!QFile::rename(maildir.filePath(QStringLiteral("tmp/") + name), maildir.filePath(QStringLiteral("new/") + name))) {
            *error = QStringLiteral("%1 could not be moved into new").arg(QDir::toNativeSeparators(maildir.filePath(QStringLiteral("tmp/") + name)));
            return false;
        }
    // Cleared before the second flush, so a failed final flush does not make the destructor remove
    // copies already in new.
    m_unsettled.clear();
    // The moves themselves, on disk too.
    return flushToDisk(error);
}

qsizetype DeletedMailCopies::removeOlderThan(int days) const
{
    // Example: with days 30, every file in new or cur last modified more than 30 days before now
    // (compared in UTC) is removed; tmp is left alone.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addDays(-days);
    qsizetype removed = 0;
    for (const char *sub : {"new", "cur"}) {
        QDirIterator copies(QDir(m_folder).filePath(QLatin1String(sub)), QDir::Files);
        while (copies.hasNext()) {
            const QFileInfo copy(copies.next());
            // A file that cannot be removed is skipped and not counted.
            if (copy.lastModified().toUTC() < limit && QFile::remove(copy.filePath()))
                ++removed;
        }
    }
    return removed;
}
