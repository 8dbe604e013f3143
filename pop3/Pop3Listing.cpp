/*
 * Turns the replies to LIST and UIDL into a Pop3Listing. numberedLine splits a line into its
 * number and the first word after it, reading in place. readListing rejects a LIST whose lines are
 * not numbered 1, 2, 3 in order. It then fills unique-ids from UIDL lines that fall in range.
 * Last, it marks as cacheable each id that is non-empty and given once, unless every id merely
 * equals its message number.
 */
#include "pop3/Pop3Listing.h"

#include "messages/TextDecoding.h"

#include <QHash>

namespace {
// Unique-ids are 1 to 70 characters (RFC 1939); more is cut there.
constexpr qsizetype MaxUniqueIdLength = 70;

// Index of the first space or tab, or the size when there is none: "12 345" gives 2.
qsizetype firstBlank(QByteArrayView text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t')
        ++at;
    return at;
}
} // namespace

std::optional<std::pair<qint64, QByteArrayView>> numberedLine(QByteArrayView line)
{
    // Read in place: a listing has a line per message.
    line = line.trimmed();
    const qsizetype gap = firstBlank(line);
    bool ok = false;
    // A line with nothing before its first blank, or an empty line, gives an empty slice, so ok
    // stays false and the line counts as unnumbered.
    const qint64 number = line.first(gap).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QByteArrayView rest = line.sliced(gap).trimmed();
    return std::pair{number, rest.first(firstBlank(rest))};
}

std::optional<Pop3Listing> readListing(const Pop3Reply &list, const Pop3Reply &uidl, QByteArray *badLine)
{
    Pop3Listing listing;
    listing.sizes.reserve(size_t(list.lines.size()));
    for (const QByteArray &line : list.lines) {
        const auto numbered = numberedLine(line);
        bool okSize = false;
        const qint64 size = numbered ? numbered->second.toLongLong(&okSize) : -1;
        // count() grows with each accepted line, so the first line must say 1, the next 2, and so
        // on; a first line "2 100" fails.
        if (!numbered || !okSize || numbered->first != listing.count() + 1 || size < 0) {
            *badLine = line;
            return std::nullopt;
        }
        listing.sizes.push_back(size);
    }

    listing.uids.assign(listing.sizes.size(), QString());
    if (uidl.ok)
        for (const QByteArray &line : uidl.lines) {
            const auto numbered = numberedLine(line);
            // UIDL lines that are out of range, unnumbered or without an id are skipped; a number
            // given twice keeps the later id.
            if (numbered && numbered->first >= 1 && numbered->first <= listing.count() && !numbered->second.isEmpty())
                listing.uids[size_t(numbered->first - 1)] =
                    blankControls(decodeEightBitText(numbered->second.first(qMin(numbered->second.size(), MaxUniqueIdLength)).toByteArray()));
        }

    QHash<QString, int> seen;
    bool numbersOnly = true;
    for (size_t i = 0; i < listing.uids.size(); ++i) {
        ++seen[listing.uids[i]];
        // Ids "1", "2", "3" for three messages make numbersOnly true, and then no message is
        // cacheable; one empty id makes it false.
        numbersOnly = numbersOnly && listing.uids[i] == QString::number(i + 1);
    }
    listing.cacheable.assign(listing.uids.size(), false);
    for (size_t i = 0; i < listing.uids.size() && !numbersOnly; ++i)
        listing.cacheable[i] = !listing.uids[i].isEmpty() && seen.value(listing.uids[i]) == 1;
    return listing;
}
