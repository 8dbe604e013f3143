#pragma once

#include "flows/MailboxSession.h"
#include "pop3/HeaderCache.h"
#include "pop3/Pop3Connection.h"
#include "pop3/Pop3Listing.h"
#include "pop3/ServerQuote.h"

#include <QStringList>
#include <functional>
#include <map>

// Reads the headers of a session's messages: from the headers kept of an
// earlier session where they may serve, else with "TOP n 0" (or "RETR n" when
// messages are read whole), keeping such commands in flight ahead of the
// message at hand when the server pipelines.
//
// Far servers need a deep window: a round trip of 20 ms with 100 in flight
// would cap the rate at 5,000 messages a second; 4,000 allow 200,000, more
// than the client handles.
class Pop3ReadAhead
{
public:
    static constexpr qsizetype Depth = 4000;         // TOP commands kept ahead
    static constexpr qsizetype Refill = 3000;        // how few may be left before more are sent
    static constexpr qsizetype MaxWaitingAnswerBytes = 32 * 1024 * 1024;  // unread answers, before no more are asked for
    static constexpr qsizetype MaxHeaderBytes = 256 * 1024;  // kept per message; the rest is read and dropped
    static constexpr qsizetype MaxWholeBytes = 256 * 1024 * 1024;  // a message read whole; a bigger one is not copied

    using Reading = MailboxSession::Reading;

    Pop3ReadAhead(Pop3Connection &connection, HeaderCache &cache, const ServerQuote &quote)
        : m_connection(connection), m_cache(cache), m_quote(quote)
    {
    }

    // A new session: nothing in flight, nothing known of the mailbox yet.
    void begin(const QString &mailbox, bool pipelining, const Reading &reading, const QStringList &capabilities);
    // The count STAT gives lets the first headers be asked for while the
    // listing is still on its way, so the server goes on sending without a
    // round trip's pause; only when every header will be read, since which
    // ones the cache holds, or the caller wants, is known from the listing.
    void startAtCount(Pop3Connection::CommandId stat);
    void setListing(const Pop3Listing *listing) { m_listing = listing; }

    struct Headers
    {
        HeaderValues values;
        std::optional<QByteArray> whole;  // when read whole, and nothing was cut
        Pop3Failure failure = Pop3Failure::None;
        QString error;
    };
    // Message n's headers. Those sent ahead for earlier messages will not be
    // asked for any more and go.
    Headers read(qsizetype n);
    // Whether the server can send headers alone (TOP). Without a capability
    // list to go by, the first header is asked for once, so that a server
    // without TOP fails here and not once for every message.
    Headers probe();
    // Nothing sent ahead will be asked for any more.
    void dropAll();
    // Message n whole, asked for now; nothing when it could not be read whole.
    std::optional<QByteArray> readWhole(qsizetype n);

    const Reading &reading() const { return m_reading; }

private:
    // A command sent for a message, and whether it asked for the message whole (RETR, else TOP).
    struct Request
    {
        Pop3Connection::CommandId id;
        bool whole;
    };
    std::optional<HeaderValues> cached(qsizetype n) const;
    // The command for message n: the one sent ahead, or one sent now.
    Request take(qsizetype n);
    Request ask(qsizetype n);
    // Whether message n is to be asked for whole (RETR) rather than its header alone (TOP).
    bool asksWhole(qsizetype n) const;
    // Sends what the window ahead of message n lacks.
    void keepAhead(qsizetype n);
    void request(qsizetype from, qsizetype to);
    Headers fromAnswer(qsizetype n, const std::optional<Pop3Reply> &reply);
    Headers lost(qsizetype n) const;
    static std::optional<QByteArray> wholeOf(const Pop3Reply &reply);

    Pop3Connection &m_connection;
    HeaderCache &m_cache;
    const ServerQuote &m_quote;
    QStringList m_capabilities;
    const Pop3Listing *m_listing = nullptr;
    QString m_mailbox;
    bool m_pipelining = false;
    Reading m_reading;
    std::map<qsizetype, Request> m_requests;  // sent ahead, by message number
    qsizetype m_requestedUpTo = 0;
    bool m_wholeSent = false;     // the server sent a message whole (RETR) in this session
    bool m_wholeRefused = false;  // it refused to: no more RETR in this session
};
