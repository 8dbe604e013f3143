#pragma once

#include <QString>

// A count as the program writes it everywhere (title band, progress bar,
// status line, checked count): grouped in thousands in the user's locale,
// "30,000" where the locale has no say (C, POSIX).
QString countText(qint64 n);
// "1 message", "30,000 messages".
QString messagesText(qint64 n);
