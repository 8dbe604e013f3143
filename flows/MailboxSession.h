#pragma once

#include "messages/CountText.h"
#include "oauth2/OAuth2Sasl.h"
#include "oauth2/OAuth2Tokens.h"
#include "pop3/CertificateTrust.h"
#include "pop3/HeaderText.h"
#include "pop3/Pop3Failure.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What a deletion did that can be taken back: where the messages went, and
// their UIDs there (IMAP moves them to Trash or Junk; POP3 deletes for good).
struct DeletionReceipt
{
    QString folder;            // where the messages were
    QString place;             // where they went
    quint32 placeValidity = 0; // the UIDVALIDITY of that folder
    QList<quint32> uids;       // their UIDs there
    bool empty() const { return uids.isEmpty(); }
};

// A session with one mailbox, as the mailbox flows use it: log in and list,
// read the headers of messages 1 to messageCount() in turn, choose messages
// for deletion, end. The POP3 client is one; an IMAP client is another.
//
// Every wait for the server handles the window's events at once, and any of
// abort(), stopLogIn() or a call of the flows may come from inside it.
// Nothing throws: each call that can fail says how through failure(), and in
// words for the user through errorText().
class MailboxSession
{
public:
    virtual ~MailboxSession() = default;

    // Which headers are read from the server.
    struct Reading
    {
        // Which messages' headers are read (all without a test); a message
        // left out is still read when it is asked for.
        std::function<bool(qsizetype n)> wanted;
        // Whether headers read in an earlier session may serve. What decides
        // a deletion must come from the server itself.
        bool fromCache = true;
        // Further headers (lower-case names) kept beside From, Subject, Date
        // and Message-ID: the ones the rules test.
        QStringList furtherHeaders;
        // Each wanted message is read whole (POP3: RETR), so that a copy can
        // be kept before it is deleted; a session that cannot read a message
        // whole gives none.
        bool wholeMessages = false;
    };

    // One message as the session read it.
    struct Message
    {
        QString uid;      // the server's unique-id, "" when it gives none
        qint64 size = 0;  // octets, as the server reports them
        HeaderValues headers;
        // The whole message as the server sent it, line ends as LF, when it was
        // read whole and nothing of it was cut.
        std::optional<QByteArray> whole;
    };

    // Told which step of the log-in is waited for, in words for the status line.
    std::function<void(const QString &)> stepStarted;
    // Asked when the server's certificate fails verification, before any part
    // of the log-in is sent. Without it such a certificate is refused.
    std::function<CertificateAnswer(const CertificateQuestion &)> certificateJudge;

    // For the next session.
    virtual void setReading(const Reading &reading) = 0;
    // How the next log-in proves who it is: with the password, or with an
    // OAuth2 access token from accessToken (asked once per log-in; a refused
    // token costs one more log-in with a new one, never more).
    virtual void setTokenLogIn(std::function<AccessTokenAnswer(bool lastRefused)> accessToken,
                               std::optional<TokenMechanism> mechanism) = 0;
    // Logs in and lists the mailbox.
    virtual void logIn(const QString &host, const QString &user, const QString &password) = 0;
    virtual qsizetype messageCount() const = 0;
    virtual QString uniqueIdOf(qsizetype n) const = 0;
    // Message n's headers; false when it could not be read.
    virtual bool readMessage(qsizetype n, Message *message) = 0;
    // Message n whole, read now, when Reading::wholeMessages could not give it
    // with its headers; nothing when it cannot be read whole.
    virtual std::optional<QByteArray> readWhole(qsizetype /*n*/) { return std::nullopt; }
    // Asks the server to delete message n, the one read last, when the session ends.
    virtual void deleteMessage(qsizetype n) = 0;
    // Ends the session so that the server carries out the deletions asked for.
    virtual void end() = 0;
    // Ends the session so that the server deletes nothing at all.
    virtual void endDeletingNothing() = 0;
    // Drops the connection at once; the server deletes nothing.
    virtual void abort() = 0;
    // Ends a log-in in progress at once; it fails as Pop3Failure::Stopped.
    virtual void stopLogIn() = 0;
    virtual bool isConnected() const = 0;
    // Messages the server deleted, known once end() has succeeded.
    virtual qsizetype deletionsDone() const = 0;
    // The status line's words for count messages end() took away.
    virtual QString deletionWords(qsizetype count) const
    {
        return QStringLiteral("Deleted %1 on the server").arg(messagesText(count));
    }
    // What the last end() did that can be taken back; empty when nothing can.
    virtual DeletionReceipt lastDeletion() const { return {}; }
    // Logs in and brings the messages of the receipt back to their folder.
    virtual void undoDeletion(const QString &host, const QString &user, const QString &password, const DeletionReceipt &receipt) = 0;

    virtual Pop3Failure failure() const = 0;
    virtual QString errorText() const = 0;
    // How the session stands, for the status line.
    virtual QString statusText() const = 0;
    virtual CertificateTrust &certificateTrust() = 0;
    // Forgets every header read in earlier sessions (an account was forgotten).
    virtual void forgetReadHeaders() {}
    // The object whose thread the session's waits and connection run in, so
    // that a listing may run in another thread (see SessionInThread); nothing
    // when the session cannot move.
    virtual QObject *transport() { return nullptr; }
    // Whether the next log-in asks for an OAuth2 access token (which the
    // window's thread gives).
    virtual bool logsInWithToken() const { return false; }

protected:
    // Tells whoever listens to stepStarted which step is waited for now.
    void announce(const QString &step) const
    {
        if (stepStarted)
            stepStarted(step);
    }
};
