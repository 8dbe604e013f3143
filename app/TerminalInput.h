#pragma once

#include <QString>

#include <optional>

// Secrets for the command line that never stand on it, where `ps` shows them.

// The first line of what a command prints (up to a minute); nothing, and the
// reason on standard error, when it fails. `what` names the secret there.
std::optional<QString> firstLineOfCommand(const QString &command, const QString &what);
// A line typed at the terminal without echo, after the prompt on standard error.
std::optional<QString> askWithoutEcho(const QString &prompt);
