// Times the filter pass over a large mailbox with a large rule file, next to
// the way the pass used to work: the rule file opened and read again for each
// message and every condition lower-cased and tested for each message.
//
//   bench_filter_pass [--records N] [--rules N] [--runs N]

#include "app/EmailPreview.h"
#include "filter/FilterPass.h"
#include "filter/WholeNumber.h"
#include "flows/Listing.h"
#include "messages/RecordStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Builds a rule file on disk and two identical stores of generated message records, then times
// three passes: markRecords with the rules read once, the same pass followed by the window showing
// the listing, and a pass that rereads the file and lower-cases each condition for every record.
// The first two report the median of several runs; the per-record pass runs once. Exit code 0
// means the first pass and the per-record pass marked the same number of records, 2 means they
// differ, 1 means the rule file could not be written.
const char *const Words[] = {"meeting", "invoice", "offer", "free", "winner", "report", "photos", "lunch",
                             "update", "ticket", "crypto", "prize", "Grüße", "été", "urgent", "weekly",
                             "account", "delivery", "order", "news"};
// Both lists hold non-ASCII entries, so lower-casing and matching also meet characters beyond
// ASCII, which pick decodes as UTF-8.
const char *const Names[] = {"Alice Walker", "Bob Stone", "Mega Deals", "Billing", "Jürgen Müller", "Support Desk",
                             "Online Pharmacy", "Crypto Gains", "Carol", "Dave Jones", "Лотерея", "Newsletter"};

// bounded(n) yields 0 to n-1, so n must be the list's length, as the callers pass with std::size.
QString pick(QRandomGenerator &rng, const char *const *list, int n) { return QString::fromUtf8(list[rng.bounded(n)]); }

void fillRecords(RecordStore &records, qsizetype n)
{
    // The fixed seed makes every fill produce the same records, so the listing filled later
    // matches `records` line for line.
    QRandomGenerator rng(7);
    for (qsizetype i = 0; i < n; ++i) {
        MessageRecord r;
        r.uid = QStringLiteral("uid%1").arg(i);
        r.messageId = QStringLiteral("<%1@bench.example>").arg(i);
        r.date = QStringLiteral("Mon, 7 Dec 2026 10:00:00 +0000");
        const QString name = pick(rng, Names, std::size(Names));
        r.from = QStringLiteral("%1 <user%2@host%3.example>").arg(name).arg(rng.bounded(5000)).arg(rng.bounded(300));
        r.subject = QStringLiteral("%1 %2 %3 #%4").arg(pick(rng, Words, std::size(Words)), pick(rng, Words, std::size(Words)),
                                                       pick(rng, Words, std::size(Words)))
                        .arg(rng.bounded(100000));
        // Sizes run from 500 to 3000499, so only the largest records pass the rule file's size
        // limits near 2990000.
        r.size = QString::number(500 + rng.bounded(3000000));
        records.append(r);
    }
}

// A rule block of `lines` lines: mostly "contains" rules, some exact ones,
// a few size limits, comments and blank lines.
QByteArray ruleFile(int lines)
{
    QByteArray out = "# bench rules\r\n[rfstart]\r\n";
    for (int i = 0; i < lines; ++i) {
        switch (i % 10) {
        case 0: out += "#\r\n"; break;
        // No generated subject or sender holds "zz", "spammer", "exact subject" or "nobody", so
        // these rules cost time but never match.
        case 1: case 2: case 3: out += "msgsubjectcontains=zz" + QByteArray::number(i) + "q\r\n"; break;
        case 4: case 5: out += "MsgFromContains=spammer" + QByteArray::number(i) + "@\r\n"; break;
        case 6: out += "msgsubjectis=exact subject " + QByteArray::number(i) + "\r\n"; break;
        case 7: out += "msgfromis=nobody" + QByteArray::number(i) + "@example.org\r\n"; break;
        case 8: out += "msgsizeisgreaterthan=" + QByteArray::number(2990000 + i) + "\r\n"; break;
        // Matches a subject where "winner" is followed by "prize", e.g. "report winner prize #17";
        // together with the size limits this is what marks records.
        default: out += "msgsubjectcontains=WINNER prize\r\n"; break;
        }
    }
    return out + "[rfend]\r\n";
}

// The earlier pass: per message, read the rule file again and test every
// condition, lower-casing both sides each time.
qsizetype perRecordReadingPass(RecordStore &records, const QString &path)
{
    qsizetype marked = 0;
    for (qsizetype i = 0; i < records.count(); ++i) {
        // A copy of each record is read before the rules.
        const MessageRecord r = records.read(i);
        // The file is opened and parsed again for every record: the cost being compared.
        const RuleBlock rules = readRuleFile(path);
        bool matched = false;
        for (const RuleCondition &c : rules.conditions) {
            const QString value = c.value.toLower();
            switch (c.key) {
            case RuleKey::SubjectContains: matched |= r.subject.toLower().contains(value); break;
            case RuleKey::FromContains: matched |= r.from.toLower().contains(value); break;
            case RuleKey::SubjectIs: matched |= r.subject.toLower() == value; break;
            case RuleKey::FromIs: matched |= r.from.toLower() == value; break;
            case RuleKey::SizeGreaterThan: {
                // A size or limit that does not parse as a whole number never matches.
                const auto size = parseWholeNumber(r.size), limit = parseWholeNumber(c.value);
                matched |= size && limit && *size > *limit;
                break;
            }
            default:  // the bench's rule file holds only the first five forms
                break;
            }
        }
        // Overwrites the marks the earlier timed passes left on the same records.
        records.rewriteMark(i, matched);
        marked += matched;
    }
    return marked;
}

template <typename F>
double medianMs(int runs, F &&body)
{
    // Requires runs of at least 1, since the median indexes the sorted list; main clamps --runs
    // accordingly.
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With 5 runs this is index 2, the middle time; with 4 runs it is index 2, the upper of the
    // two middle times.
    return times[times.size() / 2];
}

int argValue(const QStringList &args, const char *name, int fallback)
{
    const qsizetype at = args.indexOf(QLatin1String(name));
    // "--records 1000" gives 1000; a missing flag or one with nothing after it gives the fallback,
    // and a non-number gives 0 through toInt.
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int recordCount = argValue(args, "--records", 50000);
    const int ruleLines = argValue(args, "--rules", 200);
    const int runs = std::max(1, argValue(args, "--runs", 5));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("filters.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ruleFile(ruleLines)) < 0)
        return 1;
    file.close();

    RecordStore records;
    fillRecords(records, recordCount);

    // Each run rereads the file once and marks every record.
    const double pass = medianMs(runs, [&] { markRecords(records, readRuleFile(path)); });
    qsizetype marked = 0;
    // Counted now, before the per-record pass rewrites the same marks.
    for (qsizetype i = 0; i < records.count(); ++i)
        marked += records.read(i).isMarked();

    // The same pass, and the real window showing the listing it marked.
    EmailPreview window;
    Listing listing;
    fillRecords(listing.records, recordCount);
    const double windowPass = medianMs(runs, [&] {
        listing.rules = readRuleFile(path);
        markRecords(listing.records, listing.rules);
        window.showListing(listing);
    });

    qsizetype baselineMarked = 0;
    // A single run, since this pass reads the rule file once per record.
    const double baseline = medianMs(1, [&] { baselineMarked = perRecordReadingPass(records, path); });

    std::printf("filter pass, %d records, %d rule lines (median of %d runs)\n", recordCount, ruleLines, runs);
    std::printf("  %-44s %10.1f ms\n", "pass, rules read once", pass);
    std::printf("  %-44s %10.1f ms\n", "pass, rules read once, window shows it", windowPass);
    std::printf("  %-44s %10.1f ms\n", "per-record file reading (one run)", baseline);
    std::printf("  speed-up over per-record reading: %.0fx; marked %lld of %d (baseline %lld)\n", baseline / pass,
                qlonglong(marked), recordCount, qlonglong(baselineMarked));
    // Equal counts show both passes marked as many records from the same rules.
    return marked == baselineMarked ? 0 : 2;
}
