/*
 * Wraps one QSslSocket for a mail session and lets callers wait for answers synchronously.
 * connectTo starts a plain or TLS connection, arriving bytes go straight to m_receiver, and a
 * caller blocks in waitFor, inside a nested event loop, until its condition holds, the socket
 * fails or time runs out; startTls upgrades in place the same way. Every failure ends in abort,
 * which keeps the first reason, drops the socket and quits the running wait, so later writes and
 * waits do nothing until connectTo starts over.
 */
#include "pop3/MailSocket.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>
#include <utility>

namespace {
// An answer may keep trickling in, but no single wait lasts longer than this.
constexpr int MaxWaitMultiplier = 12;

// Each distinct message appears once, in the order the errors came.
QString describeSslErrors(const QList<QSslError> &errors)
{
    QStringList reasons;
    for (const QSslError &e : errors)
        if (!reasons.contains(e.errorString()))
            reasons << e.errorString();
    return QStringLiteral("The server's certificate was refused: %1.").arg(reasons.join(QStringLiteral("; ")));
}

// "10", or "2.5" for a time that is not whole seconds.
QString secondsText(qint64 milliseconds)
{
    return milliseconds % 1000 == 0 ? QString::number(milliseconds / 1000) : QString::number(double(milliseconds) / 1000, 'f', 1);
}
} // namespace

MailSocket::MailSocket(QString service, QObject *parent) : QObject(parent), m_service(std::move(service)) {}

// Signals are cut first so the abort does not reach this object's handlers while it is being
// destroyed.
MailSocket::~MailSocket()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool MailSocket::isOpen() const { return m_socket && !m_failed && m_socket->state() == QAbstractSocket::ConnectedState; }

bool MailSocket::isEncrypted() const { return m_socket && m_socket->isEncrypted(); }

bool MailSocket::hasUnreadBytes() const { return m_socket && m_socket->bytesAvailable() > 0; }

void MailSocket::write(const QByteArray &bytes)
{
    if (m_socket && !m_failed)
        m_socket->write(bytes);
}

void MailSocket::abort(const QString &reason, Pop3Failure kind)
{
    // Only the first reason is kept, so an error that follows from the same breakdown cannot hide
    // its cause; an empty reason leaves the kind None.
    if (!m_failed) {
        m_lastError = reason;
        m_failure = reason.isEmpty() ? Pop3Failure::None : kind;
    }
    m_failed = true;
    if (m_waitLoop)
        m_waitLoop->quit();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        // deleteLater is used because abort is also reached from the socket's own errorOccurred
        // signal through onError, where deleting the sender at once would destroy it mid-emission.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void MailSocket::endWith(const QByteArray &command)
{
    if (!m_socket || m_failed)
        return;
    // Taking the socket out of m_socket, and marking the session failed below, makes every later
    // write, wait and abort leave the closing socket alone.
    QSslSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->write(command + "\r\n");
    socket->flush();
    // Closes once anything still buffered is written; a socket that never
    // gets there goes with this object.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    m_failed = true;
    m_lastError = QStringLiteral("The session has ended.");
    m_failure = Pop3Failure::Lost;
}

bool MailSocket::connectTo(const QString &host, quint16 port, bool tls, QString *error)
{
    abort(QString());
    m_failed = false;
    m_lastError.clear();
    m_failure = Pop3Failure::None;
    m_sslErrors.clear();
    m_refusedCertificate = QSslCertificate();
    if (tls && !QSslSocket::supportsSsl()) {
        *error = QStringLiteral("TLS is not available on this computer (no TLS library found).");
        return false;
    }
    m_socket = new QSslSocket(this);
    m_socket->setPeerVerifyName(host);
    connect(m_socket, &QSslSocket::readyRead, this, [this] {
        if (m_socket && m_receiver)
            m_receiver(m_socket->readAll());
    });
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        const QSslCertificate peer = m_socket->peerCertificate();
        // A certificate the callback accepts lets the handshake go on. Otherwise the errors and
        // the certificate are kept for onError to report.
        if (!peer.isNull() && m_acceptUnverified && m_acceptUnverified(peer)) {
            m_socket->ignoreSslErrors();
            return;
        }
        m_sslErrors = errors;
        m_refusedCertificate = peer;
    });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError code) { onError(code); });
    // Commands go out as they are written: a short one held back until the
    // last is acknowledged (Nagle) would cost a delayed acknowledgement, 40 ms.
    connect(m_socket, &QAbstractSocket::connected, this, [this] { m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    if (tls)
        m_socket->connectToHostEncrypted(host, port, host);
    else
        m_socket->connectToHost(host, port);
    return true;
}

void MailSocket::onError(int code)
{
    // Certificate errors take precedence, since a refused certificate ends in a handshake error
    // whose own text would not say why.
    if (!m_sslErrors.isEmpty()) {
        abort(describeSslErrors(m_sslErrors), Pop3Failure::Certificate);
        return;
    }
    switch (code) {
    case QAbstractSocket::ConnectionRefusedError:
        abort(QStringLiteral("The server refused the connection (no %1 service on that port?).").arg(m_service),
              Pop3Failure::Unreachable);
        break;
    case QAbstractSocket::HostNotFoundError:
        abort(QStringLiteral("The mail server's name could not be found."), Pop3Failure::Unreachable);
        break;
    case QAbstractSocket::RemoteHostClosedError:
        abort(QStringLiteral("The server closed the connection."));
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        abort(QStringLiteral("The secure (TLS) connection could not be set up: %1").arg(m_socket->errorString()), Pop3Failure::Tls);
        break;
    default:
        abort(QStringLiteral("The connection to the server failed: %1").arg(m_socket->errorString()));
    }
}

bool MailSocket::startTls(const QString &host, bool unreadBytes, QString *error)
{
    // Bytes already waiting, in the caller's buffer or the socket, would otherwise be read as if
    // they had come over the encrypted channel.
    if (!m_socket || m_failed || unreadBytes || hasUnreadBytes()) {
        *error = QStringLiteral("The server sent unexpected data when switching to TLS; the connection was closed for safety.");
        abort(*error, Pop3Failure::Tls);
        return false;
    }
    m_socket->setPeerVerifyName(host);
    m_socket->startClientEncryption();
    if (!waitFor([this] { return m_socket && m_socket->isEncrypted(); })) {
        *error = m_lastError;
        return false;
    }
    return true;
}

bool MailSocket::waitFor(const std::function<bool()> &done)
{
    m_lastWaitTimedOut = false;
    if (done())
        return true;
    if (m_failed || !m_socket)
        return false;

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    QElapsedTimer total;
    total.start();
    bool timedOut = false;
    auto check = [&] {
        if (done() || m_failed || !m_socket)
            loop.quit();
    };
    connect(&idle, &QTimer::timeout, &loop, [&] { timedOut = true; loop.quit(); });
    // Data arriving counts as progress, up to an overall limit per wait.
    connect(m_socket, &QSslSocket::readyRead, &loop, [&] {
        // Each arriving chunk restarts the idle timer only while the whole wait is under twelve
        // timeouts. With m_timeoutMs 10000, data can keep it alive for 120 s, after which the
        // timer already running is the last.
        if (total.elapsed() < qint64(m_timeoutMs) * MaxWaitMultiplier)
            idle.start(m_timeoutMs);
        // check is deferred to a later turn of the loop so every other readyRead handler,
        // including the one feeding m_receiver, has run before done() is tested.
        QTimer::singleShot(0, &loop, check);
    });
    connect(m_socket, &QSslSocket::encrypted, &loop, check);
    connect(m_socket, &QSslSocket::destroyed, &loop, &QEventLoop::quit);
    connect(m_socket, &QAbstractSocket::errorOccurred, &loop, [&] { QTimer::singleShot(0, &loop, check); });
    idle.start(m_timeoutMs);
    // The outer loop is saved and restored so waits can nest, and abort quits the innermost one.
    QEventLoop *outer = std::exchange(m_waitLoop, &loop);
    loop.exec();
    m_waitLoop = outer;

    if (done())
        return true;
    m_lastWaitTimedOut = !m_failed && timedOut;
    // Example with m_timeoutMs 10000: 10 s of silence gives the 10-second message, and an answer
    // still going after 120 s gives the 120-second one. A loop quit without the timer, such as by
    // the socket being destroyed, is reported as interrupted and Lost.
    if (!m_failed)
        abort(timedOut && total.elapsed() >= qint64(m_timeoutMs) * MaxWaitMultiplier
                  ? QStringLiteral("The server's answer went on for more than %1 seconds without ending; the connection was closed.")
                        .arg(secondsText(qint64(m_timeoutMs) * MaxWaitMultiplier))
              : timedOut ? QStringLiteral("The server did not answer within %1 seconds.").arg(secondsText(m_timeoutMs))
                         : QStringLiteral("The wait for the server was interrupted."),
              timedOut ? Pop3Failure::TimedOut : Pop3Failure::Lost);
    return false;
}
