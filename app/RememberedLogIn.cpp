/*
 * Remembers the last log-in: the host and user in login.ini, and the password in the desktop's
 * secret store through QtKeychain jobs. The lookUpPassword, storePassword and forgetPassword
 * methods each start one asynchronous job and report through signals. passwordOf turns the lookup
 * into a blocking call by running an event loop until an answer arrives.
 */
#include "app/RememberedLogIn.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

namespace {
// Every entry sits under this one service name, keyed by secretKey.
const QString Service = QStringLiteral("Purgelet");

QString secretKey(const QString &host, const QString &user)
{
    return user + u'@' + host;
}
} // namespace

// A job belongs to no window: the secret store's answer may come after the
// window is gone, and the job deletes itself once it has it.

RememberedLogIn::RememberedLogIn(QObject *parent) : QObject(parent) {}

QString RememberedLogIn::file()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("login.ini"));
}

QString RememberedLogIn::host() const
{
    // Opens the file anew on each call; returns an empty string when no last host was ever
    // written.
    return QSettings(file(), QSettings::IniFormat).value(QStringLiteral("last/host")).toString();
}

QString RememberedLogIn::user() const
{
    return QSettings(file(), QSettings::IniFormat).value(QStringLiteral("last/user")).toString();
}

void RememberedLogIn::keepPrivate(QSettings &settings)
{
    // The file is written first, so that it exists before its permissions are set.
    settings.sync();
    QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void RememberedLogIn::lookUpPassword(const QString &host, const QString &user)
{
    auto *job = new QKeychain::ReadPasswordJob(Service);
    job->setKey(secretKey(host, user));
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        // Sorts the job's result into three outcomes: found, no entry, or any other error, which
        // is taken to mean there is no store to ask.
        if (job->error() == QKeychain::NoError)
            emit passwordFound(job->textData());
        else if (job->error() == QKeychain::EntryNotFound)
            emit passwordNotFound();
        else
            emit secretStoreMissing(job->errorString());
    });
    job->start();
}

void RememberedLogIn::storePassword(const QString &host, const QString &user, const QString &password)
{
    auto *job = new QKeychain::WritePasswordJob(Service);
    job->setKey(secretKey(host, user));
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        if (job->error() != QKeychain::NoError)
            emit secretStoreFailed(job->errorString());
    });
    job->start();
}

void RememberedLogIn::forgetPassword(const QString &host, const QString &user)
{
    auto *job = new QKeychain::DeletePasswordJob(Service);
    job->setKey(secretKey(host, user));
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        // A missing entry means there is nothing to forget, so it is not reported.
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            emit secretStoreFailed(job->errorString());
    });
    job->start();
}

std::optional<QString> RememberedLogIn::passwordOf(const QString &host, const QString &user)
{
    // A private object and loop; found stays empty for "not found", a missing store and a timeout
    // alike.
    RememberedLogIn store;
    QEventLoop loop;
    std::optional<QString> found;
    connect(&store, &RememberedLogIn::passwordFound, &loop, [&](const QString &password) {
        found = password;
        loop.quit();
    });
    connect(&store, &RememberedLogIn::passwordNotFound, &loop, &QEventLoop::quit);
    connect(&store, &RememberedLogIn::secretStoreMissing, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // a store that never answers
    store.lookUpPassword(host, user);
    loop.exec();
    return found;
}
