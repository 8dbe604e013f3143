#pragma once

#include <QByteArray>
#include <QList>

// One value of an IMAP response (RFC 9051): an atom (numbers, flags and
// section names such as BODY[HEADER.FIELDS (FROM)] included), a string
// (quoted or literal), NIL, or a parenthesized list.
struct ImapValue
{
    enum class Kind { Atom, String, Nil, List };

    Kind kind = Kind::Atom;
    QByteArray text;          // the atom or the string
    QList<ImapValue> items;   // the list
    bool truncated = false;   // a literal longer than was kept: the rest was read and dropped

    // An atom equal to name, letter case ignored.
    bool is(const char *name) const;
    // The atom as a number; -1 when it is none.
    qint64 number() const;
};

// One response of the server, complete.
struct ImapResponse
{
    enum class Kind { Untagged, Tagged, Continuation };

    Kind kind = Kind::Untagged;
    QByteArray tag;              // of a tagged response
    qint64 number = -1;          // "* 12 EXISTS", "* 3 FETCH"
    // Upper case: a status (OK, NO, BAD, PREAUTH, BYE) or the data's name
    // (CAPABILITY, LIST, FLAGS, EXISTS, EXPUNGE, FETCH, ...).
    QByteArray name;
    // A status response's code ("UIDVALIDITY", "COPYUID", ...), upper case,
    // with its arguments, and its text for people.
    QByteArray code;
    QList<ImapValue> codeArguments;
    QByteArray text;
    // The values of a data response after its name; the text of a continuation.
    QList<ImapValue> data;

    bool isStatus() const;
    bool ok() const { return name == "OK"; }
    // For FETCH data: the value after the item name (UID, RFC822.SIZE,
    // BODY[...]), or nullptr.
    const ImapValue *fetchItem(const char *itemPrefix) const;
};
