/*
 * Keeps read header values for each mailbox and unique-id. find answers only when the size matches
 * and every needed field was asked for; store adds or replaces an entry, with one count across all
 * mailboxes.
 */
#include "pop3/HeaderCache.h"

std::optional<HeaderValues> HeaderCache::find(const QString &mailbox, const QString &uid, qint64 size,
                                              const QStringList &needed) const
{
    const auto box = m_mailboxes.constFind(mailbox);
    if (uid.isEmpty() || box == m_mailboxes.constEnd())
        return std::nullopt;
    const auto it = box->constFind(uid);
    // A different size means the unique-id was reused, so the kept values are not used.
    if (it == box->constEnd() || it->size != size)
        return std::nullopt;
    for (const QString &name : needed)
        if (!it->values.fieldsAskedFor.contains(name))
            return std::nullopt;
    return it->values;
}

void HeaderCache::store(const QString &mailbox, const QString &uid, qint64 size, const HeaderValues &values)
{
    if (uid.isEmpty())
        return;
    Mailbox &box = m_mailboxes[mailbox];
    const auto it = box.find(uid);
    // Replacing an entry leaves the count unchanged.
    if (it != box.end()) {
        *it = {size, values};
        return;
    }
    // A bound on memory: starting afresh costs one more TOP per message, once.
    if (m_size >= MaxEntries) {
        // Reaching MaxEntries empties every mailbox, so the new entry starts the count again and
        // m_size ends at 1.
        m_mailboxes.clear();
        m_size = 0;
        m_mailboxes[mailbox].insert(uid, {size, values});
    } else {
        box.insert(uid, {size, values});
    }
    ++m_size;
}
