#pragma once

#include "imap/ImapReader.h"
#include "pop3/MailSocket.h"

#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <optional>

// The command layer of an IMAP session over a MailSocket: each command gets
// a tag ("A1", "A2", ...) and may be sent while others wait for their tagged
// answer. Untagged responses go to the handler as they arrive; a "+"
// continuation is handed to the one command that waits for it.
class ImapConnection
{
public:
    using Tag = quint64;

    ImapConnection();

    void setTimeout(int milliseconds) { m_socket.setTimeout(milliseconds); }
    void setUnverifiedCertificateCheck(std::function<bool(const QSslCertificate &)> accept)
    {
        m_socket.setUnverifiedCertificateCheck(std::move(accept));
    }
    // Told every untagged response, in order, as it arrives.
    void setUntaggedHandler(std::function<void(const ImapResponse &)> handler) { m_untagged = std::move(handler); }

    // Opens the TCP (or, with tls, TLS) connection and reads the greeting:
    // "* OK" or "* PREAUTH"; "* BYE" is a refusal, which refusedGreeting() keeps.
    bool open(const QString &host, quint16 port, bool tls, QString *error);
    const ImapResponse &greeting() const { return m_greeting; }
    // STARTTLS's OK has been read: switch the open connection to TLS.
    bool startTls(const QString &host, QString *error);
    bool isEncrypted() const { return m_socket.isEncrypted(); }
    bool isOpen() const { return m_socket.isOpen(); }
    // The object the connection's socket and waits belong to.
    QObject *transport() { return &m_socket; }
    void abort(const QString &reason, Pop3Failure kind = Pop3Failure::Lost) { m_socket.abort(reason, kind); }
    // Sends the command and closes once it is written (LOGOUT).
    void endWith(const QByteArray &command);
    QSslCertificate refusedCertificate() const { return m_socket.refusedCertificate(); }
    QList<QSslError> refusedCertificateErrors() const { return m_socket.refusedCertificateErrors(); }

    // Sends a command (without tag and CRLF).
    Tag send(const QByteArray &command);
    // Sends a line that answers a continuation (a SASL response).
    void sendLine(const QByteArray &line);
    // Waits for the command's tagged answer, or for a "+" continuation.
    // Nothing means the connection failed or timed out; lastError() says why
    // and the connection is closed.
    std::optional<ImapResponse> wait(Tag tag);
    std::optional<ImapResponse> run(const QByteArray &command) { return wait(send(command)); }
    // Waits until done() holds, handing untagged responses to the handler meanwhile.
    bool waitFor(const std::function<bool()> &done) { return m_socket.waitFor(done); }
    // Whether the command's tagged answer has arrived.
    bool answered(Tag tag) const { return m_tagged.count(tag) > 0; }

    QString lastError() const { return m_socket.lastError(); }
    Pop3Failure failure() const { return m_socket.failure(); }
    // What the server said when it ended the session ("* BYE"), if it did.
    QByteArray farewell() const { return m_farewell; }

private:
    void receive(const QByteArray &data);

    MailSocket m_socket{QStringLiteral("IMAP")};
    ImapReader m_reader;
    ImapResponse m_greeting;
    bool m_greeted = false;
    std::function<void(const ImapResponse &)> m_untagged;
    std::map<Tag, ImapResponse> m_tagged;          // tagged answers not yet waited for
    std::deque<ImapResponse> m_continuations;       // "+" not yet taken
    QByteArray m_farewell;
    Tag m_nextTag = 1;
};
