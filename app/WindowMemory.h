#pragma once

#include <QByteArray>
#include <QString>

// What the window remembers between runs, in window.ini in the user's
// configuration folder: its size and place, the list's column widths and
// sort order, and whether Delete Now asks first.
namespace WindowMemory {

QString file();
QByteArray geometry();
QByteArray columns();
void remember(const QByteArray &geometry, const QByteArray &columns);
bool asksBeforeDeleting();
void setAsksBeforeDeleting(bool ask);

} // namespace WindowMemory
