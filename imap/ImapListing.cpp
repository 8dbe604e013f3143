/*
 * Keeps the opened folder's messages by sequence number and fills them in from untagged responses.
 * open() sizes the list from EXISTS, and take() applies FETCH data and closes up the places after
 * each EXPUNGE.
 */
#include "imap/ImapListing.h"

#include <algorithm>

void ImapListing::open(qint64 exists, quint32 uidValidity)
{
    // EXISTS is clamped to 0 through 10,000,000; each place starts with UID 0 and size -1 until
    // its FETCH arrives.
    m_messages.assign(size_t(std::clamp<qint64>(exists, 0, 10000000)), Message());
    m_uidValidity = uidValidity;
    m_expunged = 0;
}

QByteArrayList headerLines(const QByteArray &block)
{
    // Lines end in CRLF or a bare LF; the CR is dropped either way.
    QByteArrayList lines = block.split('\n');
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

void ImapListing::take(const ImapResponse &response, const QStringList &furtherHeaders)
{
    // Numbers outside 1 through count() are ignored, which covers messages that arrived after
    // open().
    if (response.kind != ImapResponse::Kind::Untagged || response.number < 1 || response.number > count())
        return;
    const size_t i = size_t(response.number - 1);
    if (response.name == "EXPUNGE") {
        // Expunging message 3 of 5 makes the old 4 and 5 into 3 and 4, as the server numbers them
        // from then on.
        m_messages.erase(m_messages.begin() + qsizetype(i));
        ++m_expunged;
        return;
    }
    if (response.name != "FETCH")
        return;
    Message &m = m_messages[i];
    // A UID outside 1 through 0xffffffff is ignored, and the message keeps what it had.
    if (const ImapValue *uid = response.fetchItem("UID"); uid && uid->number() > 0 && uid->number() <= 0xffffffff)
        m.uid = quint32(uid->number());
    if (const ImapValue *size = response.fetchItem("RFC822.SIZE"); size && size->number() >= 0)
        m.size = size->number();
    if (const ImapValue *header = response.fetchItem("BODY[HEADER"); header && header->kind != ImapValue::Kind::List) {
        m.headers = parseHeaderBlock(headerLines(header->text), furtherHeaders);
        m.headersRead = true;
        m.headersCut = header->truncated;
    }
}
