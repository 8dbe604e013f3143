/*
 * Builds MessageRecord values for tests through a chain of calls. The constructor fills every text
 * field from the uid. Each setter overwrites one field and returns the builder, so calls chain.
 * The conversion operator hands out the finished record. aRecord starts a chain, and storeOf
 * appends the records to a RecordStore in the order given.
 */
#pragma once

#include "messages/MessageRecord.h"
#include "messages/RecordStore.h"

#include <initializer_list>

// The one way tests build a message record: every field holds a plain value
// until the test names it, as in aRecord("u1").from("Zoe").marked("rule").
class RecordBuilder
{
public:
    explicit RecordBuilder(const QString &uid)
    {
        r.uid = uid;
        // The Message-ID is derived from the uid, so records with distinct uids get distinct IDs,
        // for example "u1" gives "<u1@…>".
        r.messageId = QStringLiteral("<%1@example.org>").arg(uid);
        r.date = QStringLiteral("Mon, 7 Dec 2026 10:00:00 +0000");
        r.from = QStringLiteral("Alice <alice@example.org>");
        r.subject = QStringLiteral("Hello there");
        r.size = QStringLiteral("1234");
    }
    RecordBuilder &messageId(const QString &v) { return set(r.messageId, v); }
    RecordBuilder &date(const QString &v) { return set(r.date, v); }
    RecordBuilder &from(const QString &v) { return set(r.from, v); }
    RecordBuilder &subject(const QString &v) { return set(r.subject, v); }
    RecordBuilder &size(const QString &v) { return set(r.size, v); }
    RecordBuilder &mark(const QString &v) { return set(r.mark, v); }
    RecordBuilder &in(const QString &mailbox) { return set(r.mailbox, mailbox); }
    // Headers are appended, so two calls with the same name keep both entries in call order.
    RecordBuilder &header(const QString &name, const QString &value)
    {
        r.headers.append({name, value});
        return *this;
    }
    // Checked by the rule given, or unchecked with the keep rule given ("" for none).
    RecordBuilder &marked(const QString &rule = QStringLiteral("msgsubjectcontains=offer"))
    {
        // The verdict goes through the record's own setVerdict, not through field assignment.
        r.setVerdict(true, rule);
        return *this;
    }
    RecordBuilder &unmarked(const QString &rule = QString())
    {
        r.setVerdict(false, rule);
        return *this;
    }
    // The implicit conversion lets a chain stand wherever a MessageRecord is expected, including
    // the list given to storeOf.
    operator MessageRecord() const { return r; }

private:
    // Shared by the one-field setters so each can return the builder for chaining.
    RecordBuilder &set(QString &field, const QString &value)
    {
        field = value;
        return *this;
    }
    MessageRecord r;
};

inline RecordBuilder aRecord(const QString &uid = QStringLiteral("uid-1")) { return RecordBuilder(uid); }

inline RecordStore storeOf(std::initializer_list<MessageRecord> records)
{
    RecordStore store;
    for (const MessageRecord &record : records)
        store.append(record);
    return store;
}
