// The IMAP reply reader without a server: responses as servers write them,
// cut into pieces anywhere, and what no server should send.
#include "imap/ImapReader.h"
#include "tests/support/QtPrinting.h"

#include <gtest/gtest.h>

namespace {

// Feeds the bytes whole when piece is zero or less, otherwise in slices of piece bytes with a
// shorter last slice (10 bytes at piece 4 go in as 4, 4 and 2), so a test can show that where the
// bytes are cut never changes what is read.
QList<ImapResponse> readAll(const QByteArray &bytes, qsizetype piece = 0)
{
    ImapReader reader;
    if (piece <= 0)
        reader.feed(bytes);
    else
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            reader.feed(bytes.mid(at, piece));
    QList<ImapResponse> out;
    // Responses are taken only after all feeding, so the reader has to queue every complete
    // response, not hand out one per feed.
    while (reader.hasResponse())
        out << reader.takeResponse();
    // A stream that yields its responses and then fails still fails the test, which the count of
    // responses alone would not show.
    EXPECT_FALSE(reader.failed()) << qPrintable(reader.failure());
    return out;
}

// Thirteen responses of every kind, two of them with literals whose bodies hold CRLF, parentheses
// and a brace count. The FETCH literal is 19 + 2 + 12 + 2 + 2 = 37 bytes, so it ends just before
// the closing parenthesis.
const QByteArray Stream =
    "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] Dovecot ready.\r\n"
    "* 14 EXISTS\r\n"
    "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n"
    "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen $Junk)\r\n"
    "* LIST (\\HasNoChildren \\Trash) \"/\" \"Deleted Items\"\r\n"
    "* LIST (\\Noselect) NIL {5}\r\nAr(c)\r\n"
    "* 3 FETCH (UID 17 RFC822.SIZE 2048 BODY[HEADER.FIELDS (FROM SUBJECT)] {37}\r\n"
    "From: a@example.org\r\nSubject: {7}\r\n\r\n)\r\n"
    "* 4 FETCH (UID 18 RFC822.SIZE 10 BODY[HEADER.FIELDS (FROM SUBJECT)] NIL)\r\n"
    "* 2 EXPUNGE\r\n"
    "+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"
    "A7 OK [COPYUID 38505 304,319:320 3956:3958] Move completed\r\n"
    "A8 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"
    "* BYE Server shutting down\r\n";

TEST(ImapReader, ResponsesAsServersWriteThemInAnyPieces)
{
    // Piece 1 cuts inside every CRLF and every brace count; 2 and 7 fall at shifting offsets; 40
    // hands over several lines at once.
    for (const qsizetype piece : {0, 1, 2, 7, 40}) {
        SCOPED_TRACE(piece);
        const QList<ImapResponse> r = readAll(Stream, piece);
        ASSERT_EQ(r.size(), 13);
        EXPECT_EQ(r[0].name, "OK");
        EXPECT_EQ(r[0].code, "CAPABILITY");
        ASSERT_EQ(r[0].codeArguments.size(), 3);
        EXPECT_EQ(r[0].codeArguments[2].text, "AUTH=PLAIN");
        EXPECT_EQ(r[0].text, "Dovecot ready.");
        EXPECT_EQ(r[1].number, 14);
        EXPECT_EQ(r[1].name, "EXISTS");
        // The value is above 2147483647, so number() has to give more than a signed 32-bit int.
        EXPECT_EQ(r[2].codeArguments[0].number(), 3857529045LL);
        ASSERT_EQ(r[3].data.size(), 1);
        EXPECT_EQ(r[3].data[0].items.size(), 5);
        // The flag was sent as \Deleted, so is() compares without regard to case.
        EXPECT_TRUE(r[3].data[0].items[2].is("\\deleted"));
        EXPECT_EQ(r[4].data[2].text, "Deleted Items");
        EXPECT_EQ(r[4].data[0].items[1].text, "\\Trash");
        EXPECT_EQ(r[5].data[1].kind, ImapValue::Kind::Nil);
        // The five literal bytes hold an unbalanced-looking parenthesis, and they still come out
        // as text.
        EXPECT_EQ(r[5].data[2].text, "Ar(c)") << "a literal holds any byte";
        EXPECT_EQ(r[6].number, 3);
        EXPECT_EQ(r[6].fetchItem("UID")->number(), 17);
        EXPECT_EQ(r[6].fetchItem("RFC822.SIZE")->number(), 2048);
        // Only the start of the item name is given, and the lookup still finds BODY[HEADER.FIELDS
        // (FROM SUBJECT)].
        EXPECT_EQ(r[6].fetchItem("BODY[HEADER")->text, "From: a@example.org\r\nSubject: {7}\r\n\r\n")
            << "a literal's text that looks like a literal is none";
        EXPECT_EQ(r[7].fetchItem("BODY[HEADER")->kind, ImapValue::Kind::Nil);
        EXPECT_EQ(r[8].name, "EXPUNGE");
        EXPECT_EQ(r[9].kind, ImapResponse::Kind::Continuation);
        EXPECT_EQ(r[9].text, "eyJzdGF0dXMiOiI0MDEifQ==");
        EXPECT_EQ(r[10].kind, ImapResponse::Kind::Tagged);
        EXPECT_EQ(r[10].tag, "A7");
        EXPECT_TRUE(r[10].ok());
        // The set stays one text, not split at its commas or colons.
        EXPECT_EQ(r[10].codeArguments[1].text, "304,319:320");
        EXPECT_EQ(r[11].name, "NO");
        EXPECT_EQ(r[11].code, "AUTHENTICATIONFAILED");
        EXPECT_EQ(r[12].name, "BYE");
    }
}

TEST(ImapReader, QuotedStringsNestedListsAndTextThatIsNoCode)
{
    const QList<ImapResponse> r =
        readAll("* LIST (\\HasChildren) \".\" \"a \\\"quoted\\\" \\\\ name\"\r\n"
                "* 1 FETCH (FLAGS (\\Seen (nested (deeper))) BODY[HEADER.FIELDS (X-A \"X B\")]<0> \"\")\r\n"
                "A1 OK [not a code text\r\n"
                "A2 BAD\r\n");
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].data[2].text, "a \"quoted\" \\ name");
    // data[0] is the FETCH list, items[1] of it is the FLAGS list, and each further items[1] steps
    // one nesting level down to (deeper).
    EXPECT_EQ(r[1].data[0].items[1].items[1].items[1].items[0].text, "deeper");
    // Inside the brackets the space, the parentheses and the quoted "X B" do not end the atom, and
    // the <0> after them belongs to it too.
    EXPECT_EQ(r[1].data[0].items[2].text, "BODY[HEADER.FIELDS (X-A \"X B\")]<0>") << "a section belongs to its atom";
    // The empty quoted string "" is read as empty text, unlike NIL.
    EXPECT_EQ(r[1].fetchItem("BODY[HEADER")->text, "");
    EXPECT_TRUE(r[2].code.isEmpty());
    // Without its closing bracket the opening one starts no code, so the whole rest of the line
    // stays text.
    EXPECT_EQ(r[2].text, "[not a code text");
    EXPECT_EQ(r[3].name, "BAD");
}

TEST(ImapReader, WhatNoServerMaySendLeavesTheReaderFailed)
{
    const char *cases[] = {
        "* 1 FETCH (UID 5\r\n",                  // a list without its end
        "* LIST (\\Noselect) \"/\" \"open\r\n",  // a quoted string without its end
        "A1 MAYBE it worked\r\n",                // a tagged answer that is no status
        "* 1 FETCH (UID ))\r\n",                 // a list closed twice
        "*\r\n",                                 // no name
    };
    for (const char *text : cases) {
        ImapReader reader;
        reader.feed(QByteArray(text));
        EXPECT_TRUE(reader.failed()) << text;
        // A line that fails yields no response at all.
        EXPECT_FALSE(reader.hasResponse()) << text;
    }
    // Forty opening parentheses follow the name X on one line.
    QByteArray deep = "* X ";
    for (int i = 0; i < 40; ++i)
        deep += '(';
    ImapReader reader;
    reader.feed(deep + "\r\n");
    EXPECT_TRUE(reader.failed()) << "lists nested deeper than any server writes them";
}

// Whatever the server sends, the reader keeps a bounded part of it: a literal
// of 40 MB is read to its end and cut, and the response after it is read.
TEST(ImapReader, HugeLiteralsAreReadToTheirEndButCut)
{
    ImapReader reader;
    const qsizetype size = 40 * 1024 * 1024;
    reader.feed("* 1 FETCH (BODY[HEADER] {" + QByteArray::number(size) + "}\r\n");
    const QByteArray chunk(1024 * 1024, 'x');
    // Forty feeds of 1048576 bytes give 41943040 bytes, exactly the announced size, so the literal
    // ends right before " UID 9)".
    for (qsizetype sent = 0; sent < size; sent += chunk.size())
        reader.feed(chunk);
    reader.feed(" UID 9)\r\nA1 OK done\r\n");
    ASSERT_TRUE(reader.hasResponse()) << qPrintable(reader.failure());
    const ImapResponse fetch = reader.takeResponse();
    // Only MaxKeptLiteral bytes of the body are kept, but all 40 MiB are read, which is why the
    // UID after the literal is still found.
    EXPECT_EQ(fetch.fetchItem("BODY[")->text.size(), ImapReader::MaxKeptLiteral);
    EXPECT_TRUE(fetch.fetchItem("BODY[")->truncated);
    EXPECT_EQ(fetch.fetchItem("UID")->number(), 9);
    ASSERT_TRUE(reader.hasResponse());
    EXPECT_TRUE(reader.takeResponse().ok());

    ImapReader endless;
    const QByteArray line(1024 * 1024, 'y');
    // Each feed adds 1 MiB to one line that never gets its CRLF, and the loop stops at the first
    // failure, so the reader has to fail within 5 MiB.
    for (int i = 0; i < 5 && !endless.failed(); ++i)
        endless.feed("* OK " + line);
    EXPECT_TRUE(endless.failed()) << "a line without end is not kept without end";
}

} // namespace
