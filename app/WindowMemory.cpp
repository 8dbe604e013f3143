/*
 * Reads and writes window.ini in the configuration folder, opening the file anew for each call.
 */
#include "app/WindowMemory.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace WindowMemory {
namespace {
// Each QSettings is returned by value; its changes are saved when it is destroyed.
QSettings settings() { return QSettings(file(), QSettings::IniFormat); }
} // namespace

QString file()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("window.ini"));
}

QByteArray geometry() { return settings().value(QStringLiteral("window/geometry")).toByteArray(); }

QByteArray columns() { return settings().value(QStringLiteral("window/columns")).toByteArray(); }

void remember(const QByteArray &geometry, const QByteArray &columns)
{
    QSettings s = settings();
    s.setValue(QStringLiteral("window/geometry"), geometry);
    s.setValue(QStringLiteral("window/columns"), columns);
}

// Asks first (true) until the user has chosen otherwise.
bool asksBeforeDeleting() { return settings().value(QStringLiteral("deletion/ask"), true).toBool(); }

void setAsksBeforeDeleting(bool ask) { settings().setValue(QStringLiteral("deletion/ask"), ask); }

} // namespace WindowMemory
