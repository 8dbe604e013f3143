#include "messages/DeletedMailCopies.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <unistd.h>

DeletedMailCopies::DeletedMailCopies(QString folder) : m_folder(std::move(folder)) {}

QString DeletedMailCopies::folderOf(const QString &root, const QString &accountLabel)
{
    // One folder per account; nothing in its name may lead out of the root.
    QString name = accountLabel;
    for (QChar &c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.isSpace() || c.category() == QChar::Other_Control)
            c = u'_';
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(u'_');
    return QDir(root).filePath(name);
}

bool DeletedMailCopies::keep(const QByteArray &message, QString *error)
{
    const QDir maildir(m_folder);
    if (!m_made) {
        for (const char *sub : {"tmp", "new", "cur"})
            if (!QDir().mkpath(maildir.filePath(QLatin1String(sub)))) {
                *error = QStringLiteral("the folder %1 could not be made").arg(QDir::toNativeSeparators(maildir.filePath(QLatin1String(sub))));
                return false;
            }
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_made = true;
    }
    // Maildir's unique name: time, process and a counter, and the host.
    static qint64 counter = 0;
    const QString name = QStringLiteral("%1.P%2Q%3.%4")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(::getpid())
                             .arg(++counter)
                             .arg(QSysInfo::machineHostName().replace(u'/', u'_').replace(u':', u'_'));
    const QString temporary = maildir.filePath(QStringLiteral("tmp/") + name);
    QFile file(temporary);
    const auto fail = [&](const QString &why) {
        *error = QStringLiteral("%1 could not be written: %2").arg(QDir::toNativeSeparators(temporary), why);
        file.remove();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(message) != message.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return fail(file.errorString().isEmpty() ? QStringLiteral("the disk did not take it") : file.errorString());
    file.close();
    if (!QFile::rename(temporary, maildir.filePath(QStringLiteral("new/") + name)))
        return fail(QStringLiteral("it could not be moved into new"));
    ++m_kept;
    return true;
}

qsizetype DeletedMailCopies::removeOlderThan(int days) const
{
    const QDateTime limit = QDateTime::currentDateTimeUtc().addDays(-days);
    qsizetype removed = 0;
    for (const char *sub : {"new", "cur"}) {
        QDirIterator copies(QDir(m_folder).filePath(QLatin1String(sub)), QDir::Files);
        while (copies.hasNext()) {
            const QFileInfo copy(copies.next());
            if (copy.lastModified().toUTC() < limit && QFile::remove(copy.filePath()))
                ++removed;
        }
    }
    return removed;
}
