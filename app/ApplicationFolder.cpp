/*
 * Finds the rule file, readme and sample among three folders: the executable's,
 * PREFIX/share/purgelet derived from it, and the user's configuration folder. portable() decides
 * between the executable's folder and the configuration folder for the rule file, and the other
 * paths follow it. Each check looks at the disk when called, so putting filters.txt beside the
 * executable switches to the portable layout.
 */
#include "app/ApplicationFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString RuleFileName = QStringLiteral("filters.txt");
const QString ReadmeName = QStringLiteral("readme.txt");
} // namespace

bool DocumentFolders::portable() const
{
    // Portable when filters.txt sits beside the executable, or when the shared folder has none.
    return QFile::exists(QDir(applicationFolder).filePath(RuleFileName)) ||
           !QFile::exists(QDir(sharedFolder).filePath(RuleFileName));
}

QString DocumentFolders::ruleFile() const
{
    return QDir(portable() ? applicationFolder : configFolder).filePath(RuleFileName);
}

QString DocumentFolders::readmeFile() const
{
    const QString beside = QDir(applicationFolder).filePath(ReadmeName);
    // The readme beside the executable wins when it exists or the layout is portable; otherwise
    // the shared one.
    return QFile::exists(beside) || portable() ? beside : QDir(sharedFolder).filePath(ReadmeName);
}

QString DocumentFolders::sampleRuleFile() const
{
    const QString installed = QDir(sharedFolder).filePath(RuleFileName);
    // A ":/" path names a Qt resource built into the program.
    return QFile::exists(installed) ? installed : QStringLiteral(":/sample/filters.txt");
}

DocumentFolders DocumentFolders::forThisProgram()
{
    const QString app = QCoreApplication::applicationDirPath();
    // An executable in /usr/bin gives /usr/share/purgelet.
    return {app, QDir::cleanPath(app + QStringLiteral("/../share/purgelet")),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)};
}

QString ruleFilePath()
{
    return DocumentFolders::forThisProgram().ruleFile();
}

QString trustedCertificatesFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("certificates.txt"));
}

QString ensureRuleFile(const DocumentFolders &folders)
{
    const QString rules = folders.ruleFile();
    if (!QFile::exists(rules)) {
        // The folder is made first so the copy has somewhere to go; QFile::copy never overwrites
        // an existing file.
        QDir().mkpath(QFileInfo(rules).absolutePath());
        // A copy of a read-only file (the installed sample, the built-in one)
        // is read-only too; the user's rule file is theirs to edit.
        if (QFile::copy(folders.sampleRuleFile(), rules))
            QFile::setPermissions(rules, QFile::permissions(rules) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    }
    return rules;
}
