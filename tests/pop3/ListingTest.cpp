// The mailbox as LIST and UIDL describe it, read without a server.
#include "pop3/Pop3Listing.h"
#include "tests/support/QtPrinting.h"

#include <gtest/gtest.h>

namespace {

// Builds a reply as the reader would, with only the ok flag and the body lines set.
Pop3Reply reply(bool ok, const QByteArrayList &lines)
{
    Pop3Reply r;
    r.ok = ok;
    r.lines = lines;
    return r;
}

// Rows cover blanks around fields, a failed UIDL, one unique-id shared by two messages, ids equal
// to the message numbers, UIDL lines for message 0 or 3 when LIST has two, a UIDL line with no id,
// and a 90-character id. In every row a message is cacheable only when its id is present, unique
// and not its own number.
TEST(Pop3Listing, SizesUniqueIdsAndWhichMayServeKeptHeaders)
{
    const QByteArray longId(90, 'x');
    const struct {
        const char *name;
        QByteArrayList list;
        bool uidlOk;
        QByteArrayList uidl;
        std::vector<qint64> sizes;
        QStringList uids;
        std::vector<bool> cacheable;
    } cases[] = {
        {"plain", {"1 120", "2 70000"}, true, {"1 a1", "2 b2"}, {120, 70000}, {"a1", "b2"}, {true, true}},
        {"blanks and tabs around", {" 1\t120 ", "2  5 extra"}, true, {"1\ta1 ", " 2 b2"}, {120, 5}, {"a1", "b2"}, {true, true}},
        {"no UIDL: no ids, nothing kept", {"1 1", "2 2"}, false, {}, {1, 2}, {"", ""}, {false, false}},
        {"an id given twice tells neither apart", {"1 1", "2 2", "3 3"}, true, {"1 x", "2 x", "3 y"}, {1, 2, 3},
         {"x", "x", "y"}, {false, false, true}},
        {"ids that are the numbers move", {"1 1", "2 2"}, true, {"1 1", "2 2"}, {1, 2}, {"1", "2"}, {false, false}},
        {"UIDL lines out of range or without id", {"1 1", "2 2"}, true, {"0 z", "3 z", "2", "1 a"}, {1, 2}, {"a", ""},
         {true, false}},
        {"an id cut at 70 characters", {"1 1"}, true, {"1 " + longId}, {1}, {QString(70, u'x')}, {true}},
        {"an empty mailbox", {}, true, {}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        QByteArray bad;
        // LIST supplies the sizes and UIDL the ids; bad receives the offending LIST line when the
        // listing is refused.
        const std::optional<Pop3Listing> listing = readListing(reply(true, c.list), reply(c.uidlOk, c.uidl), &bad);
        ASSERT_TRUE(listing) << c.name;
        EXPECT_EQ(listing->sizes, c.sizes) << c.name;
        EXPECT_EQ(QStringList(listing->uids.begin(), listing->uids.end()), c.uids) << c.name;
        EXPECT_EQ(listing->cacheable, c.cacheable) << c.name;
    }
}

// LIST lines must be numbered 1, 2, 3 in order and carry a non-negative numeric size. The first
// line that breaks this is reported, so for 2 followed by 1 it is the line for 2.
TEST(Pop3Listing, AListThatIsNotOneToCountInOrderIsRefusedWithItsLine)
{
    const struct { const char *name; QByteArrayList list; QByteArray bad; } cases[] = {
        {"a gap", {"1 10", "3 10"}, "3 10"},
        {"out of order", {"2 10", "1 10"}, "2 10"},
        {"no size", {"1"}, "1"},
        {"a size that is no number", {"1 ten"}, "1 ten"},
        {"a negative size", {"1 -5"}, "1 -5"},
        {"no number", {"one 10"}, "one 10"},
    };
    for (const auto &c : cases) {
        QByteArray bad;
        // UIDL is ok and empty here, so only the LIST lines can cause the refusal.
        EXPECT_FALSE(readListing(reply(true, c.list), reply(true, {}), &bad)) << c.name;
        EXPECT_EQ(bad, c.bad) << c.name;
    }
}

} // namespace
