#pragma once

#include "flows/MailboxSession.h"
#include "imap/ImapConnection.h"
#include "imap/ImapDeletion.h"
#include "imap/ImapListing.h"
#include "pop3/HeaderCache.h"
#include "pop3/HostAddress.h"
#include "pop3/LogInAccount.h"
#include "pop3/ServerQuote.h"

#include <QSet>
#include <optional>

// The program's IMAP client, header-only like the POP3 one: the folder is
// opened with EXAMINE (nothing changes, nothing is marked seen) and read with
// one UID FETCH of the sizes and the headers the list and the rules need,
// always BODY.PEEK. Headers once read are kept by folder, UIDVALIDITY and
// UID, so a later listing of an unchanged folder fetches no header at all.
//
// A deletion opens the folder with SELECT, reads the headers of the messages
// that may go, and at end() moves the chosen ones by their UIDs to the folder
// the server marks \Trash (or \Junk), or deletes them at once when the
// account says so (see planDeletion). A message is named by UIDVALIDITY and
// UID ("3857529045.17"), so a folder rebuilt since the listing matches no
// line and nothing of it goes.
class ImapClient : public MailboxSession
{
public:
    ImapClient();
    ~ImapClient() override;

    int Timeout = 10;  // seconds per wait for the server
    void setDeletedMail(DeletedMail where) { m_deletedMail = where; }
    DeletedMail deletedMail() const { return m_deletedMail; }
    // How the last log-in went: "AUTHENTICATE PLAIN", "LOGIN", "OAUTHBEARER" or "XOAUTH2".
    QString logInMechanism() const { return m_attempt.mechanism; }
    const QStringList &capabilities() const { return m_session.capabilities; }

    // MailboxSession
    void setReading(const Reading &reading) override { m_reading = reading; }
    void setTokenLogIn(std::function<AccessTokenAnswer(bool)> accessToken, std::optional<TokenMechanism> mechanism) override;
    void logIn(const QString &host, const QString &user, const QString &password) override;
    qsizetype messageCount() const override { return m_session.listing.count(); }
    QString uniqueIdOf(qsizetype n) const override;
    bool readMessage(qsizetype n, Message *message) override;
    void deleteMessage(qsizetype n) override;
    void end() override;
    void endDeletingNothing() override;
    void abort() override { m_connection.abort(QStringLiteral("The connection was closed.")); }
    void stopLogIn() override;
    bool isConnected() const override { return m_connection.isOpen(); }
    QObject *transport() override { return m_connection.transport(); }
    bool logsInWithToken() const override { return bool(m_accessToken); }
    qsizetype deletionsDone() const override { return m_deletion.count; }
    QString deletionWords(qsizetype count) const override;
    DeletionReceipt lastDeletion() const override { return m_receipt; }
    void undoDeletion(const QString &host, const QString &user, const QString &password, const DeletionReceipt &receipt) override;
    Pop3Failure failure() const override { return m_failure; }
    QString errorText() const override { return m_error; }
    QString statusText() const override { return m_status; }
    CertificateTrust &certificateTrust() override { return m_trust; }
    void forgetReadHeaders() override { m_cache = HeaderCache(); }

private:
    // One log-in, over all its tries.
    struct Attempt
    {
        HostAddress target;
        QString user, password;
        QString mailbox;              // server, user and folder, for the header cache
        QString mechanism;
        bool tokenRefused = false;
        bool stopped = false;
        bool certificateDeclined = false;
        QString certificateWarning;
    };
    // One connection, from its log-in to its end.
    struct Session
    {
        QStringList capabilities;
        ImapListing listing;
        quint32 uidValidity = 0;
        QString uidPrefix;                             // "UIDVALIDITY." of every message's name
        bool opened = false;                           // the folder said how many messages it holds
        bool deleting = false;                         // SELECT, for a deletion
        std::optional<ImapConnection::Tag> open;       // EXAMINE or SELECT
        std::optional<ImapConnection::Tag> uids;       // the UIDs and sizes alone
        std::optional<ImapFolder> place;               // where deleted mail goes
        QList<ImapFolder> folders;                     // of the last LIST
        std::optional<ImapConnection::Tag> headerFetch;
        QList<quint32> chosen;                         // to delete at end()
        std::optional<ImapResponse> copyUid;           // COPYUID of the move
    };
    // What the last deletion did; it outlasts the listing that follows.
    struct Deletion
    {
        qsizetype count = 0;
        ImapDeletionPlan::Effect effect = ImapDeletionPlan::Effect::Moved;
        QString place;
    };

    // A new session: nothing of the last, the address read; none when it is no IMAP one.
    std::optional<HostAddress> startOver(const QString &host, const QString &user, const QString &password);
    LogInMethod method() const { return m_accessToken ? LogInMethod::OAuth2 : LogInMethod::Password; }
    // Logs in with the tries a log-in gets; then does what opens the session.
    bool connectWithTries(const HostAddress &target, const std::function<bool()> &afterLogIn);
    bool logInOnce(const HostAddress &target);
    bool openFolder();
    void sendListingStart(const QString &folder);
    bool findPlaceForDeletedMail();
    bool fetchHeaders(const QList<qsizetype> &positions);
    QByteArray headerFetchItems() const;
    bool runDeletion();
    void takeUntagged(const ImapResponse &response);
    bool askAboutRefusedCertificate(const HostAddress &target);
    void endFailedLogIn();
    void logOut();
    QString cacheKey(quint32 uid) const;
    bool succeed();
    bool failWith(const QString &text, Pop3Failure kind);
    bool failLost(const QString &lead = QString());
    bool refused(const ImapResponse &response, const QString &fallback, Pop3Failure kind);

    ImapConnection m_connection;
    Pop3Failure m_failure = Pop3Failure::None;
    QString m_error;
    QString m_status = QStringLiteral("Not connected");
    Attempt m_attempt;
    Session m_session;
    Deletion m_deletion;
    DeletionReceipt m_receipt;
    ServerQuote m_quote;
    CertificateTrust m_trust;
    HeaderCache m_cache;
    Reading m_reading;
    DeletedMail m_deletedMail = DeletedMail::ToTrash;
    std::function<AccessTokenAnswer(bool)> m_accessToken;
    std::optional<TokenMechanism> m_mechanismWanted;
};
