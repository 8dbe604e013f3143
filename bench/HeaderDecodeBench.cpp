// Times the header decoder on hostile values next to plain text of the same
// size: a 250 kB Subject made of unfinished encoded words once took seconds.
//
//   bench_header_decode [--runs N]

#include "pop3/HeaderText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

// Feeds parseHeaderBlock a Subject of about 250 kB for each kind of value, plain text, unfinished
// encoded-word pieces, valid UTF-8 words and words of an unknown charset, and prints a Markdown
// table row per kind with the median and slowest time over the runs. It exits with 1 when an input
// decoded to an empty subject in every run.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype runsAt = args.indexOf(QStringLiteral("--runs"));
    // Index 0 is the program name, so a flag there is not taken; a value below 1 becomes 1, and a
    // missing flag gives 9 runs.
    const int runs = runsAt > 0 ? std::max(1, args.value(runsAt + 1).toInt()) : 9;

    constexpr qsizetype Size = 250'000;
    // Each repeat count is Size over the piece's length, e.g. 250000 / 19 = 13157 pieces of 19
    // bytes, 249983 bytes.
    const struct { const char *name; QByteArray raw; } inputs[] = {
        {"plain text", QByteArray("plain subject text ").repeated(Size / 19)},
        {"\"=?a?Q? \" pieces", QByteArray("=?a?Q? ").repeated(Size / 7)},
        {"\"=?a?Q?\" pieces, no blanks", QByteArray("=?a?Q?").repeated(Size / 6)},
        {"valid UTF-8 words", QByteArray("=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= ").repeated(Size / 28)},
        {"words of an unknown charset", QByteArray("=?x?Q?a?= ").repeated(Size / 10)},
    };
    std::printf("| %-30s | bytes | median ms | max ms |\n|---|---:|---:|---:|\n", "Subject of 250 kB");
    for (const auto &input : inputs) {
        std::vector<double> ms;
        qsizetype chars = 0;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer clock;
            clock.start();
            chars += parseHeaderBlock({"Subject: " + input.raw}).subject.size();
            ms.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("| %-30s | %lld | %.2f | %.2f |\n", input.name, qlonglong(input.raw.size()), ms[ms.size() / 2], ms.back());
        if (chars == 0)
            return 1;
    }
    return 0;
}
