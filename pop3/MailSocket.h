#pragma once

#include "pop3/Pop3Failure.h"

#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <functional>

class QEventLoop;
class QSslSocket;

// The transport of a session with a mail server, POP3 or IMAP: TCP, TLS from
// the first byte or started on the open connection, every byte handed to the
// receiver as it arrives. Waiting happens in a nested event loop that handles
// every event, user input included, at once: the window stays live while the
// program waits for the server, and nothing is held back to be replayed after
// the wait. abort() from inside such a wait (the window closed, say) ends the
// wait at once.
class MailSocket : public QObject
{
public:
    explicit MailSocket(QString service, QObject *parent = nullptr);
    ~MailSocket() override;

    void setReceiver(std::function<void(const QByteArray &)> receiver) { m_receiver = std::move(receiver); }
    // How long a wait may pass without a byte from the server; an answer that
    // keeps trickling in is cut off at twelve times that.
    void setTimeout(int milliseconds) { m_timeoutMs = qMax(1, milliseconds); }
    // Decides, during the handshake, on a certificate that failed
    // verification: true lets the handshake go on. Without it, or when it
    // says false, the certificate is refused and kept for the caller to ask
    // about (before anything of the log-in has been sent).
    void setUnverifiedCertificateCheck(std::function<bool(const QSslCertificate &)> accept)
    {
        m_acceptUnverified = std::move(accept);
    }

    // Begins connecting (with tls, TLS from the first byte); the caller then
    // waits for the server's greeting. False and *error when it cannot begin.
    bool connectTo(const QString &host, quint16 port, bool tls, QString *error);
    // Switches the open connection to TLS and waits for the handshake.
    // Bytes the server sent before that would count as if protected, so the
    // caller must have read every byte first (unreadBytes false).
    bool startTls(const QString &host, bool unreadBytes, QString *error);
    bool isOpen() const;
    bool isEncrypted() const;
    // Connecting or connected, and not failed: what is written goes out.
    bool usable() const { return m_socket && !m_failed; }
    void write(const QByteArray &bytes);
    // Waits until done() holds. False when the connection failed or the
    // server went silent; lastError() says why and the connection is closed.
    bool waitFor(const std::function<bool()> &done);
    // Drops the connection at once; a wait in progress returns. The first
    // reason given since connectTo() is the one lastError() keeps, and
    // failure() its kind ("" is no failure: a connection closed on purpose).
    void abort(const QString &reason, Pop3Failure kind = Pop3Failure::Lost);
    // Sends a last command and closes once it is written, without waiting
    // for its answer; the connection counts as closed from now on.
    void endWith(const QByteArray &command);

    QString lastError() const { return m_lastError; }
    Pop3Failure failure() const { return m_failure; }
    // The last wait that failed ended by a time-out.
    bool lastWaitTimedOut() const { return m_lastWaitTimedOut; }
    bool hasUnreadBytes() const;
    QSslCertificate refusedCertificate() const { return m_refusedCertificate; }
    QList<QSslError> refusedCertificateErrors() const { return m_sslErrors; }

private:
    void onError(int code);

    QString m_service;                       // "POP3", "IMAP": for the words
    QSslSocket *m_socket = nullptr;
    QEventLoop *m_waitLoop = nullptr;        // the wait in progress, if any
    std::function<void(const QByteArray &)> m_receiver;
    std::function<bool(const QSslCertificate &)> m_acceptUnverified;
    int m_timeoutMs = 10000;
    bool m_failed = false;
    bool m_lastWaitTimedOut = false;
    QString m_lastError;
    Pop3Failure m_failure = Pop3Failure::None;
    QList<QSslError> m_sslErrors;
    QSslCertificate m_refusedCertificate;
};
