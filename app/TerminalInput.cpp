/*
 * Gets secrets for the command line without putting them in arguments. One way runs a shell
 * command, with extra environment variables, and takes the first line it prints. The other reads a
 * line from the terminal with echo switched off and restores the terminal afterwards.
 */
#include "app/TerminalInput.h"

#include "app/CommandLineView.h"

#include <QProcess>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

std::optional<QString> firstLineOfCommand(const QString &command, const QString &what,
                                          const QList<std::pair<QString, QString>> &environment)
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // Given variables override any system variables of the same name.
    for (const auto &[name, value] : environment)
        variables.insert(name, value);
    process.setProcessEnvironment(variables);
    // The command's error output goes straight to ours, so its own messages are seen.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Standard input is empty, so a command cannot sit waiting for input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        printError(QStringLiteral("The %1 command failed (%2), so no %1 was sent.")
                       .arg(what, process.error() == QProcess::Timedout ? QStringLiteral("it ran for more than a minute")
                                                                        : QStringLiteral("exit code %1").arg(process.exitCode())));
        process.kill();
        return std::nullopt;
    }
    const QByteArray output = process.readAllStandardOutput();
    // Takes everything up to the first newline, or the whole output when there is none, and drops
    // any "\r": "s3cret\r\nmore" gives "s3cret".
    return QString::fromUtf8(output.left(output.indexOf('\n') < 0 ? output.size() : output.indexOf('\n'))).remove(u'\r');
}

std::optional<QString> askWithoutEcho(const QString &prompt)
{
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    termios saved{};
    // When standard input is not a terminal, for example a pipe, tcgetattr fails and echo is left
    // as it is.
    const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also throws away input typed before the prompt.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (quiet)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // Ends the prompt's line, since the Enter the user typed was not echoed.
    std::fputc('\n', stderr);
    if (!got)
        return std::nullopt;
    return QString::fromStdString(line);
}
