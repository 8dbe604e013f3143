#pragma once

#include "pop3/Pop3ReplyReader.h"

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The mailbox as LIST and UIDL describe it at the start of a session.
struct Pop3Listing
{
    std::vector<qint64> sizes;    // octets LIST gives, index n-1
    std::vector<QString> uids;    // unique-ids UIDL gives, index n-1; "" where it gives none
    // Whether message n's unique-id tells it apart from every other message
    // for good: present, given once in the listing, and not merely the
    // message numbers (which move to other messages as soon as one leaves).
    // Only those may serve headers read in an earlier session.
    std::vector<bool> cacheable;

    qsizetype count() const { return qsizetype(sizes.size()); }
};

// Reads the answers to LIST and UIDL. A refused UIDL leaves every message
// without a unique-id; a LIST whose lines are not "n octets" in order
// 1..count gives nothing, and *badLine is the first line that was not.
std::optional<Pop3Listing> readListing(const Pop3Reply &list, const Pop3Reply &uidl, QByteArray *badLine);

// A LIST, UIDL or STAT line, "n rest": the number and the first word after
// it (blanks around either allowed); no number: nothing.
std::optional<std::pair<qint64, QByteArrayView>> numberedLine(QByteArrayView line);
