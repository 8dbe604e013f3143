// The list's model and its arrangement without a window: checks by hand and
// the decisions that outlast a listing, sorting, and the search.
#include "messages/HandDecisions.h"
#include "messages/MessageListFilter.h"
#include "messages/MessageListModel.h"
#include "messages/RecordStore.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/RecordBuilder.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct Listing
{
    RecordStore records;
    MessageListModel model{records};
    MessageListFilter filter{model};

    Listing()
    {
        records.append(aRecord("u1").from("Zoe").subject("Offer one").date("Mon, 7 Dec 2026 10:00:03 +0000").size("900").marked());
        records.append(aRecord("u2").from("adam").subject("hello").date("Mon, 7 Dec 2026 10:00:01 +0000").size("12000").unmarked());
        records.append(aRecord("u3").from("Émile").subject("OFFER two").date("not a date").size("50").marked());
        records.append(aRecord("u4").from("bob").subject("news").date("Mon, 7 Dec 2026 10:00:02 +0000").size("900").unmarked("keep:msgfromis=bob"));
        model.showRows(records.count());
    }
    QStringList shownFrom() const
    {
        QStringList out;
        for (int row = 0; row < filter.rowCount(); ++row)
            out << filter.index(row, MessageListModel::From).data().toString();
        return out;
    }
};

TEST(MessageList, SortsByEachColumnEitherWayWithTiesInServerOrder)
{
    Listing l;
    const struct { int column; Qt::SortOrder order; QStringList from; } cases[] = {
        {MessageListModel::From, Qt::AscendingOrder, {"adam", "bob", "Zoe", "Émile"}},  // letter case folded
        {MessageListModel::Subject, Qt::DescendingOrder, {"Émile", "Zoe", "bob", "adam"}},
        {MessageListModel::Date, Qt::AscendingOrder, {"Émile", "adam", "bob", "Zoe"}},  // no date first
        {MessageListModel::Size, Qt::AscendingOrder, {"Émile", "Zoe", "bob", "adam"}},
        {MessageListModel::Size, Qt::DescendingOrder, {"adam", "Zoe", "bob", "Émile"}},
        {-1, Qt::AscendingOrder, {"Zoe", "adam", "Émile", "bob"}},
    };
    for (const auto &c : cases) {
        l.filter.sort(c.column, c.order);
        EXPECT_EQ(l.shownFrom(), c.from) << c.column;
    }
}

// Each key is one reset, never a signal per range of rows; a growing search
// looks only at the lines it found; the order stays the sorted one.
TEST(MessageList, SearchKeepsTheSortedOrderWithOneResetPerChange)
{
    Listing l;
    l.filter.sort(MessageListModel::From, Qt::DescendingOrder);
    QSignalSpy resets(&l.filter, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&l.filter, &QAbstractItemModel::rowsRemoved);
    const struct { const char *text; QStringList from; } typed[] = {
        {"o", {"Émile", "Zoe", "bob", "adam"}},     // "hello" and the keep rule hold an o too
        {"of", {"Émile", "Zoe"}},
        {"OFFER T", {"Émile"}},
        {"é", {"Émile"}},
        {"", {"Émile", "Zoe", "bob", "adam"}},
        {"keep:", {"bob"}},                          // the Rule column is searched
    };
    for (const auto &c : typed) {
        l.filter.setSearchText(QString::fromUtf8(c.text));
        EXPECT_EQ(l.shownFrom(), c.from) << c.text;
    }
    EXPECT_EQ(resets.size(), int(std::size(typed)));
    EXPECT_EQ(removed.size(), 0);
    for (int row = 0; row < l.filter.rowCount(); ++row)
        EXPECT_EQ(l.filter.mapFromSource(l.filter.mapToSource(l.filter.index(row, 1))).row(), row);
    EXPECT_FALSE(l.filter.mapFromSource(l.model.index(0, 0)).isValid()) << "Zoe is not shown";
    EXPECT_EQ(l.filter.mapFromSource(l.model.index(3, 0)).row(), 0) << "bob is";
}

// A check by hand marks the record at once, names the hand with the rule it
// overrode, and a later listing of the same mailbox shows the same decision
// over every rule, keep rules included; another mailbox is not touched.
TEST(MessageList, ChecksByHandOutlastTheListing)
{
    Listing l;
    HandDecisions hand;
    QObject::connect(&l.model, &MessageListModel::checkedByHand, [&](const QList<int> &rows, bool checked) {
        for (const int row : rows)
            hand.set(l.records.read(row), checked);
    });
    l.model.setData(l.model.index(0, MessageListModel::From), Qt::Unchecked, Qt::CheckStateRole);
    l.model.setChecked({3, 1}, true);
    EXPECT_EQ(l.model.checkedCount(), 3);
    EXPECT_EQ(l.records.read(0).rule, QStringLiteral("unchecked by you (rule: msgsubjectcontains=offer)"));
    EXPECT_EQ(l.records.read(3).rule, QStringLiteral("checked by you (rule: keep:msgfromis=bob)"));
    EXPECT_EQ(l.records.read(1).rule, QStringLiteral("checked by you"));
    l.model.setChecked({1}, false);
    l.model.setChecked({1}, true);
    EXPECT_EQ(l.records.read(1).rule, QStringLiteral("checked by you")) << "never nested";
    l.filter.setSearchText(QStringLiteral("by you"));
    EXPECT_EQ(l.shownFrom(), QStringList({"Zoe", "adam", "bob"})) << "the search sees the new Rule text";

    // The next listing: the rules decide again, then the hand.
    RecordStore again = storeOf({aRecord("u4").from("bob").unmarked("keep:msgfromis=bob"), aRecord("u1").from("Zoe").marked(),
                                 aRecord("u5").from("new").marked()});
    const QString other = QStringLiteral("pop:110\nsomebody else");
    RecordStore elsewhere = storeOf({aRecord("u4").in(other).unmarked(), aRecord("u1").in(other).marked()});
    hand.apply(again);
    EXPECT_TRUE(again.read(0).isMarked());
    EXPECT_FALSE(again.read(1).isMarked());
    EXPECT_EQ(again.read(1).rule, QStringLiteral("unchecked by you (rule: msgsubjectcontains=offer)"));
    EXPECT_EQ(again.read(2).rule, QStringLiteral("msgsubjectcontains=offer")) << "a message nobody decided on";
    hand.apply(elsewhere);
    EXPECT_FALSE(elsewhere.read(0).isMarked());
    EXPECT_TRUE(elsewhere.read(1).isMarked());
}

} // namespace
