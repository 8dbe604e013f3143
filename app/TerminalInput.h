#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Secrets for the command line that never stand on it, where `ps` shows them.

// The first line of what a command prints (up to a minute); nothing, and the
// reason on standard error, when it fails. `what` names the secret there.
// environment: variables set for the command (PURGELET_USER ...), so that
// one command serves every account.
std::optional<QString> firstLineOfCommand(const QString &command, const QString &what,
                                          const QList<std::pair<QString, QString>> &environment = {});
// A line typed at the terminal without echo, after the prompt on standard error.
std::optional<QString> askWithoutEcho(const QString &prompt);
