#include "messages/DeletionChoice.h"

#include "messages/RecordStore.h"

DeletionChoice::DeletionChoice(const RecordStore &records, const QString &mailbox) : m_records(records)
{
    for (qsizetype j = 0; j < records.count(); ++j) {
        const MessageRecord &line = records.read(j);
        if (!mailbox.isEmpty() && line.mailbox != mailbox)
            continue;
        m_linesOf[messageIdentity(line)].append(j);
        m_lines.append(j);
    }
}

QList<qsizetype> DeletionChoice::checkedLinesOf(const QString &identity) const
{
    const QList<qsizetype> lines = m_linesOf.value(identity);
    for (const qsizetype j : lines)
        if (!m_records.read(j).isMarked())
            return {};
    return lines;
}

bool DeletionChoice::chosen(const Message &message)
{
    // Lines of one identity that are alike (a campaign on a server without
    // unique-ids) each take one message.
    for (const qsizetype j : checkedLinesOf(messageIdentity(message.uid, message.messageId, message.date, message.size))) {
        const MessageRecord &line = m_records.read(j);
        if (!m_matched.contains(j) && line.from == message.from && line.subject == message.subject) {
            m_matched.insert(j);
            return true;
        }
    }
    return false;
}

qsizetype DeletionChoice::keptAsChanged() const
{
    qsizetype kept = 0;
    for (const qsizetype j : m_lines)
        kept += m_records.read(j).isMarked() && !m_matched.contains(j);
    return kept;
}

bool DeletionChoice::mayChoose(const QString &uid) const
{
    // Without a unique-id the identity is in the header, which must be read.
    return uid.isEmpty() || !checkedLinesOf(uid).isEmpty();
}
