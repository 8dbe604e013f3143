#pragma once

#include "flows/MailboxSession.h"
#include "pop3/CertificateTrust.h"
#include "pop3/HeaderCache.h"
#include "pop3/HeaderText.h"
#include "pop3/HostAddress.h"
#include "pop3/Pop3Connection.h"
#include "pop3/Pop3Failure.h"
#include "pop3/Pop3Listing.h"
#include "pop3/Pop3LogIn.h"
#include "pop3/Pop3ReadAhead.h"
#include "pop3/ServerQuote.h"

#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The program's POP3 client. Every outcome is reported through ResultCode
// (0 = success), FailureKind, ErrorText and StatusText; nothing throws.
// Messages are only ever read with "TOP n 0": a message is never downloaded
// whole.
//
// When the server offers PIPELINING, SetCurrentMsg keeps the TOP commands of
// the next messages in flight (Pop3ReadAhead) and DeleteCurrentMsg does not
// wait for its answer; every answer is still read and matched to its command,
// and QUIT is sent only when all of them are in. Headers once read are kept,
// by unique-id, for the life of the client, so a later session sends no TOP
// for them.
//
// A session with nothing to do ends itself: an empty mailbox, and a server
// without TOP, whose headers cannot be read at all, fail or succeed at Connect
// and are logged out at once.
class Pop3Client : public MailboxSession
{
public:
    Pop3Client();
    ~Pop3Client() override;

    QString HostName;
    QString UserName;
    QString Password;
    quint16 Port = 110;     // used when the host box names no port
    int Timeout = 10;       // seconds per wait for the server

    using LogInMethod = ::LogInMethod;
    LogInMethod Method = LogInMethod::Password;
    // For OAuth2: asked once per log-in; a refused token costs one more
    // log-in with a new one, never more.
    std::function<AccessTokenAnswer(bool lastRefused)> accessToken;
    std::optional<TokenMechanism> TokenMechanismWanted;

    void Connect();
    // How the last log-in went: "AUTH PLAIN", "USER/PASS", "OAUTHBEARER" or "XOAUTH2".
    QString LogInMechanism() const { return m_attempt.mechanism; }
    int ResultCode() const { return m_failure == Pop3Failure::None ? 0 : 1; }
    Pop3Failure FailureKind() const { return m_failure; }
    QString ErrorText() const { return m_error; }
    QString StatusText() const { return m_status; }
    qsizetype MsgCount() const { return m_session.listing.count(); }

    void SetCurrentMsg(qsizetype n);
    QString MsgExtraA() const { return m_session.current ? UniqueIdOf(m_session.current) : QString(); }
    QString MsgExtraB() const { return m_session.headers.messageId; }
    QString MsgDate() const { return m_session.headers.date; }
    QString MsgFrom() const { return m_session.headers.from; }
    QString MsgSubject() const { return m_session.headers.subject; }
    QString MsgSize() const;
    // The further headers asked for (Reading::furtherHeaders), as (name, value).
    QList<std::pair<QString, QString>> MsgFurtherHeaders() const { return m_session.headers.fields; }

    void DeleteCurrentMsg();
    void Disconnect();
    // Messages whose DELE the server accepted in this session; they are gone
    // once Disconnect has succeeded (the server acts only at QUIT).
    qsizetype DeletionsAccepted() const { return m_session.deletionsAccepted; }
    // Ends the session so that the server deletes nothing, not even what
    // this session's DELEs asked for: RSET unmarks them, then QUIT. When RSET
    // is not confirmed the connection is dropped without QUIT, which makes
    // the server carry out nothing either.
    void DisconnectDeletingNothing();
    // Drops the connection without QUIT (the server then deletes nothing).
    void Abort();
    // Ends a Connect in progress at once (the user pressed Stop): it fails
    // with Pop3Failure::Stopped; nothing further is sent.
    void StopConnecting();
    bool IsConnected() const;
    bool IsPipelining() const { return m_session.pipelining; }
    // The unique-id the listing gave message n ("" when the server gives none).
    QString UniqueIdOf(qsizetype n) const;

    // MailboxSession
    void setReading(const Reading &reading) override { m_reading = reading; }
    void setTokenLogIn(std::function<AccessTokenAnswer(bool)> token, std::optional<TokenMechanism> mechanism) override;
    void logIn(const QString &host, const QString &user, const QString &password) override;
    qsizetype messageCount() const override { return MsgCount(); }
    QString uniqueIdOf(qsizetype n) const override { return UniqueIdOf(n); }
    bool readMessage(qsizetype n, Message *message) override;
    void deleteMessage(qsizetype) override { DeleteCurrentMsg(); }
    void end() override { Disconnect(); }
    void endDeletingNothing() override { DisconnectDeletingNothing(); }
    void abort() override { Abort(); }
    void stopLogIn() override { StopConnecting(); }
    bool isConnected() const override { return IsConnected(); }
    qsizetype deletionsDone() const override { return DeletionsAccepted(); }
    // POP3 has no way back from a deletion.
    void undoDeletion(const QString &, const QString &, const QString &, const DeletionReceipt &) override;
    Pop3Failure failure() const override { return m_failure; }
    QString errorText() const override { return m_error; }
    QString statusText() const override { return m_status; }
    CertificateTrust &certificateTrust() override { return m_trust; }
    void forgetReadHeaders() override { m_cache = HeaderCache(); }
    std::optional<QByteArray> readWhole(qsizetype n) override;
    QObject *transport() override { return m_connection->transport(); }
    bool logsInWithToken() const override { return Method == LogInMethod::OAuth2; }

private:
    // One Connect, over all its tries.
    struct Attempt
    {
        QString host;
        QString mailbox;              // server and user, for the header cache
        QString mechanism;
        bool tokenRefused = false;    // the server refused the last try's access token
        bool stopped = false;
        bool certificateDeclined = false;
        QString certificateWarning;   // a changed certificate, refused
    };
    // One connection, from its log-in to its end.
    struct Session
    {
        Pop3Listing listing;
        QStringList capabilities;
        bool pipelining = false;
        qsizetype current = 0;        // the message selected, 0 for none
        HeaderValues headers;         // its headers
        std::optional<QByteArray> whole;  // and the whole message, when read whole
        std::vector<Pop3Connection::CommandId> unconfirmedDeletes;
        bool deletionAsked = false;   // a DELE was sent
        qsizetype deletionsAccepted = 0;
    };

    bool logInAndList(const HostAddress &target);
    bool readMailboxListing(const Pop3SessionStart &start);
    // Asks certificateJudge about the certificate the last handshake refused;
    // true when the user trusts it and the log-in should be tried again.
    bool askAboutRefusedCertificate(const HostAddress &target);
    void endFailedConnect();
    void quitQuietly();
    void succeed();
    bool failWith(const QString &text, Pop3Failure kind);
    bool failLost(const QString &lead = QString());

    std::unique_ptr<Pop3Connection> m_connection;
    Pop3Failure m_failure = Pop3Failure::None;
    QString m_error;
    QString m_status = QStringLiteral("Not connected");
    Attempt m_attempt;
    Session m_session;
    ServerQuote m_quote;
    CertificateTrust m_trust;
    HeaderCache m_cache;
    Reading m_reading;
    Pop3ReadAhead m_readAhead;
    QSet<QString> m_pipeliningDistrusted;  // mailboxes whose server offered PIPELINING but stalled on it
};
