// What the IMAP client works out without a server: folder names on the wire,
// UID sets, the commands of a deletion, where deleted mail goes, and the
// listing as FETCH and EXPUNGE answers change it.
#include "imap/ImapDeletion.h"
#include "imap/ImapListing.h"
#include "imap/ImapReader.h"
#include "imap/ImapText.h"
#include "tests/support/QtPrinting.h"

#include <gtest/gtest.h>

namespace {

// Appends the CRLF so that callers write bare lines. When the line gives no complete response, it
// records a test failure and returns a default ImapResponse, so the checks after it run on an
// empty value and do not crash.
ImapResponse response(const QByteArray &line)
{
    ImapReader reader;
    reader.feed(line + "\r\n");
    EXPECT_TRUE(reader.hasResponse()) << line.constData() << ": " << qPrintable(reader.failure());
    return reader.hasResponse() ? reader.takeResponse() : ImapResponse();
}

TEST(ImapText, FolderNamesInModifiedUtf7AndStrings)
{
    // Each name is checked in both directions, to the wire form and back. "R&D" shows a plain
    // ampersand going out as "&-".
    const struct { const char *name; const char *wire; } cases[] = {
        {"INBOX", "INBOX"},
        {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},  // RFC 3501's example
        {"Entwürfe", "Entw&APw-rfe"},
        {"R&D", "R&-D"},
        {"Spam 🎉", "Spam &2DzfiQ-"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(folderOnWire(QString::fromUtf8(c.name)), QByteArray(c.wire)) << c.name;
        EXPECT_EQ(folderFromWire(c.wire), QString::fromUtf8(c.name)) << c.name;
    }
    // Quotes and backslashes get a backslash each, and the whole is put in double quotes.
    EXPECT_EQ(quoted("a \"b\" \\c"), QByteArray("\"a \\\"b\\\" \\\\c\""));
    // A CR or LF cannot be written in a quoted string, so none is returned.
    EXPECT_FALSE(quoted("line\r\nbreak"));
    EXPECT_FALSE(quoted("caf\xc3\xa9")) << "beyond ASCII only a literal carries it";
}

TEST(ImapText, UidSetsBothWays)
{
    // The values are sorted and the duplicate 5 is kept once, giving 3, 4, 5, 9, 11, 12. Runs
    // become ranges: 3:5, then the lone 9, then 11:12.
    EXPECT_EQ(sequenceSet({9, 3, 4, 5, 5, 12, 11}), QByteArray("3:5,9,11:12"));
    EXPECT_EQ(sequenceSet({}), QByteArray());
    // Parts are unrolled in the order they come, so 12 follows the range instead of being sorted
    // before it.
    EXPECT_EQ(uidsOfSet("3956:3958,12"), (QList<quint32>{3956, 3957, 3958, 12}));
    // A range written high to low is unrolled low to high.
    EXPECT_EQ(uidsOfSet("5:3"), (QList<quint32>{3, 4, 5}));
    // Rejected here are an empty set, the UID 0, an open range, a non-digit, two colons, a value
    // one past 4294967295 and a leading sign.
    for (const char *bad : {"", "0", "1:", "a", "1:2:3", "4294967296", "+5"})
        EXPECT_FALSE(uidsOfSet(bad)) << bad;
    EXPECT_FALSE(uidsOfSet("1:4000000000")) << "a set no server gives is not unrolled";
}

TEST(ImapDeletion, NeverAPlainExpungeAndTheWordsSayWhatHappened)
{
    using E = ImapDeletionPlan::Effect;
    const QStringList all{"MOVE", "UIDPLUS"}, noMove{"UIDPLUS"}, neither{};
    const struct { QStringList caps; DeletedMail where; QList<QByteArray> commands; E effect; } cases[] = {
        {all, DeletedMail::ToTrash, {"UID MOVE 3:5 \"Trash\""}, E::Moved},
        {all, DeletedMail::ToJunk, {"UID MOVE 3:5 \"Trash\""}, E::Moved},
        {noMove, DeletedMail::ToTrash,
         {"UID COPY 3:5 \"Trash\"", "UID STORE 3:5 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE 3:5"}, E::Moved},
        {neither, DeletedMail::ToTrash, {"UID COPY 3:5 \"Trash\"", "UID STORE 3:5 +FLAGS.SILENT (\\Deleted)"}, E::CopiedAndFlagged},
        {all, DeletedMail::AtOnce, {"UID STORE 3:5 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE 3:5"}, E::Deleted},
        {neither, DeletedMail::AtOnce, {"UID STORE 3:5 +FLAGS.SILENT (\\Deleted)"}, E::Flagged},
    };
    for (const auto &c : cases) {
        // The UID set and the folder arrive already in wire form and are copied into the commands
        // as given.
        const ImapDeletionPlan plan = planDeletion(c.caps, c.where, "3:5", "\"Trash\"");
        EXPECT_EQ(plan.commands, c.commands) << c.caps.join(u' ').toStdString();
        EXPECT_EQ(plan.effect, c.effect);
        for (const QByteArray &command : plan.commands)
            EXPECT_TRUE(command.startsWith("UID ")) << "every command names its messages by UID";
    }
    // Twelve takes the plural and one the singular "message", as the next line shows.
    EXPECT_EQ(deletionWords(E::Moved, 12, QStringLiteral("Trash")), QStringLiteral("Moved 12 messages to Trash"));
    EXPECT_EQ(deletionWords(E::Deleted, 1, QString()), QStringLiteral("Deleted 1 message on the server"));
    EXPECT_TRUE(deletionWords(E::Flagged, 3, QString()).contains(QStringLiteral("no UIDPLUS")));
}

TEST(ImapDeletion, DeletedMailGoesWhereTheServerSaysOrWhereMailProgramsPutIt)
{
    // Parses each LIST line and keeps only the folders that folderOfList accepts.
    const auto folders = [](std::initializer_list<const char *> lines) {
        QList<ImapFolder> out;
        for (const char *line : lines)
            if (const std::optional<ImapFolder> f = folderOfList(response(line)))
                out << *f;
        return out;
    };
    const QList<ImapFolder> special = folders({"* LIST (\\HasNoChildren) \"/\" INBOX", "* LIST (\\Trash) \"/\" \"Papierkorb\"",
                                               "* LIST () \"/\" Trash", "* LIST (\\Junk \\Marked) \"/\" Spam"});
    // The folder named Trash is listed as well, yet the one marked \Trash is chosen.
    EXPECT_EQ(placeForDeletedMail(special, DeletedMail::ToTrash)->name, QStringLiteral("Papierkorb")) << "the mark wins over the name";
    EXPECT_EQ(placeForDeletedMail(special, DeletedMail::ToJunk)->name, QStringLiteral("Spam"));
    // Deleting at once uses no folder.
    EXPECT_FALSE(placeForDeletedMail(special, DeletedMail::AtOnce));
    const QList<ImapFolder> named = folders({"* LIST () \".\" INBOX", "* LIST () \".\" INBOX.Junk"});
    // With "." as the delimiter, INBOX.Junk ends in Junk and is found by that part.
    EXPECT_EQ(placeForDeletedMail(named, DeletedMail::ToJunk)->name, QStringLiteral("INBOX.Junk")) << "by the last part of its name";
    const QList<ImapFolder> quotedNames = folders({"* LIST () \".\" \"INBOX.Deleted Items\"", "* LIST (\\Noselect) \"/\" Junk"});
    EXPECT_EQ(placeForDeletedMail(quotedNames, DeletedMail::ToTrash)->name, QStringLiteral("INBOX.Deleted Items"));
    EXPECT_FALSE(placeForDeletedMail(quotedNames, DeletedMail::ToJunk)) << "a folder that cannot be opened takes no mail";
    // A plain INBOX has no place for deleted mail.
    EXPECT_FALSE(placeForDeletedMail(folders({"* LIST () \"/\" INBOX"}), DeletedMail::ToTrash));
}

// Another program expunges message 2 while the headers come in: the places
// after it close up, and the FETCH answers that follow use the new numbers.
TEST(ImapListing, ExpungedMessagesCloseUpTheirPlaces)
{
    // Opened with 4 messages and UIDVALIDITY 77.
    ImapListing listing;
    listing.open(4, 77);
    // "Subject: Hi there" is 17 bytes and the CRLF makes 19, matching the literal's count.
    const QByteArray header = "{19}\r\nSubject: Hi there\r\n";
    // Message 1 gets UID 10. The EXPUNGE of 2 moves old 3 and 4 to places 2 and 3, so the FETCH of
    // 2 fills old message 3 with UID 12. FETCH 9 and EXISTS 5 add no places.
    for (const QByteArray &line : {"* 1 FETCH (UID 10 RFC822.SIZE 100 BODY[HEADER.FIELDS (SUBJECT)] " + header + ")",
                                   QByteArray("* 2 EXPUNGE"),
                                   "* 2 FETCH (UID 12 RFC822.SIZE 300 BODY[HEADER.FIELDS (SUBJECT)] " + header + ")",
                                   QByteArray("* 9 FETCH (UID 99)"),  // beyond the folder as it was opened
                                   QByteArray("* 5 EXISTS")}) {
        ImapReader reader;
        reader.feed(line + "\r\n");
        ASSERT_TRUE(reader.hasResponse()) << line.constData() << ": " << qPrintable(reader.failure());
        listing.take(reader.takeResponse(), {});
    }
    // Four opened minus one expunged leaves 3.
    ASSERT_EQ(listing.count(), 3);
    EXPECT_EQ(listing.expunged(), 1);
    // at() counts from 1, as message numbers do.
    EXPECT_EQ(listing.at(1).uid, 10u);
    EXPECT_EQ(listing.at(1).headers.subject, QStringLiteral("Hi there"));
    EXPECT_EQ(listing.at(2).uid, 12u);
    EXPECT_EQ(listing.at(2).size, 300);
    EXPECT_TRUE(listing.at(2).headersRead);
    // Place 3, the old message 4, never had a FETCH, so its headers stay unread.
    EXPECT_FALSE(listing.at(3).headersRead);
    EXPECT_EQ(listing.uidValidity(), 77u);
}

} // namespace
