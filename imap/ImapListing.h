#pragma once

#include "imap/ImapResponse.h"
#include "pop3/HeaderText.h"

#include <QStringList>
#include <vector>

// The messages of the folder a session opened, in the folder's order
// (message n is sequence number n), as the session's FETCH answers describe
// them. It is told every untagged response: another program may expunge
// messages meanwhile, and the places after each one close up, as the server
// numbers them from then on. Mail that arrives after the folder was opened is
// not listed.
class ImapListing
{
public:
    struct Message
    {
        quint32 uid = 0;          // 0 until its FETCH names it
        qint64 size = -1;
        bool headersRead = false;
        bool headersCut = false;  // longer than was kept: not for later sessions
        HeaderValues headers;
    };

    void open(qint64 exists, quint32 uidValidity);
    // furtherHeaders: the header names (lower case) kept beside From,
    // Subject, Date and Message-ID.
    void take(const ImapResponse &response, const QStringList &furtherHeaders);

    qsizetype count() const { return qsizetype(m_messages.size()); }
    const Message &at(qsizetype n) const { return m_messages[size_t(n - 1)]; }
    quint32 uidValidity() const { return m_uidValidity; }
    qsizetype expunged() const { return m_expunged; }

private:
    std::vector<Message> m_messages;
    quint32 m_uidValidity = 0;
    qsizetype m_expunged = 0;
};

// The headers a FETCH gave as BODY[HEADER.FIELDS (...)], as lines.
QByteArrayList headerLines(const QByteArray &block);
