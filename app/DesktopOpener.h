#pragma once

#include <QString>

#include <functional>

class QWidget;

// Hands a document or an address to the desktop, which opens it in the
// user's editor, mail program or browser, and returns at once. Nothing fails
// silently: when the file is missing, or the desktop has no program for it,
// a box over the window says so and shows the path or address as text the
// user can select and copy.
//
// The desktop's opener is xdg-open, run as a child whose exit code is its
// verdict (Qt's own openUrl starts it detached and never learns it). Its
// output goes to ours, so a program it starts never writes into a pipe that
// closes when this program ends.
void openOnDesktop(QWidget *window, const QString &what, const QString &target,
                   const std::function<void()> &instead = {});
// The same for a local text file, which must exist. With `instead`, a text
// file the desktop cannot open in a window of its own (no program for it, no
// xdg-open, or a default editor that needs a terminal) is handed to it rather
// than reported.
void openFileOnDesktop(QWidget *window, const QString &what, const QString &path,
                       const std::function<void()> &instead = {});
