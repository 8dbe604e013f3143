/*
 * Edits a single record in place; an out-of-range index leaves the store untouched.
 */
#include "messages/RecordStore.h"

void RecordStore::rewriteMark(qsizetype k, bool marked)
{
    if (k < 0 || k >= m_records.size())
        return;
    MessageRecord record = m_records.at(k);
    record.mark = marked ? MessageRecord::Marked : MessageRecord::NotMarked;
    rewrite(k, record);
}

void RecordStore::rewrite(qsizetype k, const MessageRecord &record)
{
    if (k >= 0 && k < m_records.size())
        m_records[k] = record;
}
