#pragma once

#include "pop3/MailSocket.h"
#include "pop3/Pop3Failure.h"
#include "pop3/Pop3ReplyReader.h"

#include <QString>
#include <deque>
#include <map>
#include <optional>
#include <set>

// The command layer of a POP3 session over a MailSocket. Commands are queued
// and written, at the next wait, while fewer than maxInFlight() of them await
// their replies (1 means one command at a time; more is pipelining). Replies
// are matched to their commands in order.
class Pop3Connection
{
public:
    using CommandId = quint64;

    Pop3Connection();

    void setTimeout(int milliseconds) { m_socket.setTimeout(milliseconds); }
    void setMaxInFlight(int commands);
    int maxInFlight() const { return m_maxInFlight; }
    void setUnverifiedCertificateCheck(std::function<bool(const QSslCertificate &)> accept)
    {
        m_socket.setUnverifiedCertificateCheck(std::move(accept));
    }

    // Opens the TCP (or, with tls, TLS) connection and reads the greeting.
    bool open(const QString &host, quint16 port, bool tls, QString *error);
    // STLS's "+OK" has been read: switch the open connection to TLS.
    bool startTls(const QString &host, QString *error);
    bool isEncrypted() const { return m_socket.isEncrypted(); }
    bool isOpen() const { return m_socket.isOpen(); }
    // The object the connection's socket and waits belong to.
    QObject *transport() { return &m_socket; }
    // Drops the connection at once; queued commands fail and a wait in
    // progress returns (see MailSocket::abort).
    void abort(const QString &reason, Pop3Failure kind = Pop3Failure::Lost) { m_socket.abort(reason, kind); }
    // Sends a last command and closes once it is written, without waiting
    // for its answer; the connection counts as closed from now on.
    void endWith(const QByteArray &command) { m_socket.endWith(command); }
    QSslCertificate refusedCertificate() const { return m_socket.refusedCertificate(); }
    QList<QSslError> refusedCertificateErrors() const { return m_socket.refusedCertificateErrors(); }
    // The status text of a greeting that was "-ERR", for the caller to quote.
    QByteArray refusedGreeting() const { return m_refusedGreeting; }

    // Queues a command (without CRLF). keepBytes bounds the body kept.
    CommandId send(const QByteArray &command, bool multiLine, qsizetype keepBytes = 0);
    // Queues a line of a SASL exchange (AUTH or a response to a challenge),
    // whose answer may be a "+ " continuation.
    CommandId sendSaslStep(const QByteArray &line);
    // Waits for the reply to id. Nothing means the connection failed or timed
    // out; lastError() says why in plain words and the connection is closed.
    std::optional<Pop3Reply> wait(CommandId id);
    // Sends and waits.
    std::optional<Pop3Reply> run(const QByteArray &command, bool multiLine, qsizetype keepBytes = 0);
    // The reply to id is still read in its turn, but nobody will wait for it.
    void discard(CommandId id);
    // Bytes of replies that have arrived and wait for someone to take them.
    qsizetype waitingReplyBytes() const { return m_waitingBytes; }
    // Waits until every command sent has its reply.
    bool waitForAllReplies();

    QString lastError() const { return m_socket.lastError(); }
    Pop3Failure failure() const { return m_socket.failure(); }
    // The connection failed by a time-out while commands were pipelined: the
    // mark of a server that offers pipelining but does not answer it.
    bool timedOutWhilePipelining() const { return m_timedOutWithOthersPending; }
    // Bytes received but not consumed by any reply.
    bool hasUnreadBytes() const;

private:
    struct Pending { CommandId id; QByteArray command; bool multiLine; qsizetype keepBytes; bool saslStep = false; };

    CommandId queue(Pending command);
    bool waitFor(const std::function<bool()> &done);
    void receive(const QByteArray &data);
    void pump();

    MailSocket m_socket{QStringLiteral("POP3")};
    QByteArray m_refusedGreeting;
    Pop3ReplyReader m_reader;
    std::deque<Pending> m_queued;           // not yet written
    std::deque<CommandId> m_sent;            // written, reply outstanding
    std::map<CommandId, Pop3Reply> m_replies; // arrived, not yet waited for
    std::set<CommandId> m_discarded;         // replies to drop on arrival
    CommandId m_nextId = 1;
    int m_maxInFlight = 1;
    bool m_timedOutWithOthersPending = false;
    qsizetype m_waitingBytes = 0;
};
