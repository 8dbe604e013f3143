/*
 * Builds the header preview text for one record, line by line in a fixed order, and flags a marked
 * record so the box can colour it.
 */
#include "messages/HeaderPreview.h"

HeaderPreview headerPreview(const MessageRecord &record, bool severalAccounts)
{
    HeaderPreview preview;
    preview.marked = record.isMarked();
    if (preview.marked)
        preview.text += QStringLiteral("MESSAGE MARKED FOR DELETION\r\n");
    preview.text += QStringLiteral("FROM        : ") + record.from + QStringLiteral("\r\n");
    preview.text += QStringLiteral("SUBJECT     : ") + record.subject + QStringLiteral("\r\n");
    preview.text += QStringLiteral("DATE        : ") + record.date + QStringLiteral("\r\n");
    // No CR LF follows the size; each optional line after it brings its own leading line break.
    preview.text += QStringLiteral("SIZE        : ") + record.size;
    if (!record.rule.isEmpty())
        preview.text += QStringLiteral("\r\nRULE        : ") + record.rule;
    if (severalAccounts)
        preview.text += QStringLiteral("\r\nACCOUNT     : ") + mailboxLabel(record.mailbox);
    return preview;
}
