#pragma once

#include "messages/MessageRecord.h"

#include <QHash>
#include <QString>

class RecordStore;

// The checks a person set by hand. They outlast the listing they were made
// in: every later listing of the same mailbox shows the message checked or
// unchecked as the person left it, whatever the rules say, keep rules
// included, because the person saw the line. Kept for as long as the
// program runs, by mailbox and message identity (see messageIdentity).
class HandDecisions
{
public:
    static inline const QString CheckedByYou = QStringLiteral("checked by you");
    static inline const QString UncheckedByYou = QStringLiteral("unchecked by you");
    static inline const QString RulePrefix = QStringLiteral(" (rule: ");

    // Of the record's mailbox.
    void set(const MessageRecord &record, bool checked);
    // Marks every record that a person decided on, in its mailbox, as
    // decided, naming the hand as its rule.
    void apply(RecordStore &records) const;
    // Everything decided in the mailbox.
    void forget(const QString &mailbox) { m_decisions.remove(mailbox); }
    // The record as a person's check leaves it: marked or not, and its rule
    // "checked by you" or "unchecked by you", with the rule of the file that
    // decided before, if one did, after it.
    static void markByHand(MessageRecord &record, bool checked);

private:
    QHash<QString, QHash<QString, bool>> m_decisions;  // mailbox -> identity -> checked
};
