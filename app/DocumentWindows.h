#pragma once

#include <QString>

class QWidget;

// The program's own windows for its two documents, for a desktop that cannot
// open them (no graphical text editor: the default one may be a terminal
// editor, which cannot start without a terminal).

// The read-me, to read.
void showReadme(QWidget *parent, const QString &path);
// The rule file, to edit. Each save writes the file atomically, keeps every
// byte of the lines not changed, and checks the rules as saved, naming each
// line that is no rule with its reason.
void editRuleFile(QWidget *parent, const QString &path);
