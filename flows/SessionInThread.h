#pragma once

#include "flows/MailboxSession.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

class QEventLoop;
class QThread;

// A listing of one account read in a thread of its own, so that several
// accounts' servers answer side by side rather than one after the other
// ("Check All Accounts"). start() logs the real session in and reads every
// message's headers in that thread at once; the flow then uses this object
// as the session of a listing and is given what the thread has read, waiting
// (with the window's events running) where it is ahead of it.
//
// The real session's calls for the window (a step to show, a certificate
// question) come back to the window's thread; the reading thread waits for
// them. A log-in with OAuth2 tokens cannot run here (canRunInThread()).
// Only a listing goes through this object: a deletion uses the real session.
class SessionInThread : public MailboxSession
{
public:
    explicit SessionInThread(MailboxSession &real);
    // Drops a session still at work (the flow was cancelled), as abort() does.
    ~SessionInThread() override;

    static bool canRunInThread(MailboxSession &session);
    // Begins the log-in and the reading in the thread.
    void start(const QString &host, const QString &user, const QString &password, const Reading &reading);
    // Ends what is still at work properly, and waits for it: the flow will
    // not use this session (stopped before it), or has done with it.
    void finish();

    // The listing as the flow runs it. logIn() waits for the thread's log-in
    // with the arguments of start(); readMessage() for message n.
    void setReading(const Reading &) override {}
    void setTokenLogIn(std::function<AccessTokenAnswer(bool)>, std::optional<TokenMechanism>) override {}
    void logIn(const QString &host, const QString &user, const QString &password) override;
    qsizetype messageCount() const override;
    bool readMessage(qsizetype n, Message *message) override;
    // Asks the thread to read no further and to end the session properly.
    void end() override;
    void endDeletingNothing() override { end(); }
    void abort() override;
    void stopLogIn() override;
    bool isConnected() const override { return m_connected; }
    Pop3Failure failure() const override { return m_failure; }
    QString errorText() const override { return m_errorText; }
    QString statusText() const override;
    CertificateTrust &certificateTrust() override { return m_real.certificateTrust(); }
    // Not for a listing.
    QString uniqueIdOf(qsizetype) const override { return QString(); }
    void deleteMessage(qsizetype) override {}
    qsizetype deletionsDone() const override { return 0; }
    void undoDeletion(const QString &, const QString &, const QString &, const DeletionReceipt &) override {}

private:
    // One message as the thread read it, with how the session stood then.
    struct Read
    {
        bool ok = false;
        Message message;
        bool connected = true;
        Pop3Failure failure = Pop3Failure::None;
        QString errorText;
    };
    // What the thread shares with the window's thread, under m_lock.
    struct Shared
    {
        bool loggedIn = false;  // the log-in has ended, one way or the other
        Pop3Failure logInFailure = Pop3Failure::None;
        QString logInError;
        QString status;
        bool connected = false;
        qsizetype count = 0;
        std::vector<Read> reads;
        bool done = false;  // the thread has ended
    };

    void work(QString host, QString user, QString password);
    // Runs request in the reading thread, inside its wait for the server.
    void inThread(const std::function<void()> &request);
    // Waits, the window's events running, until ready() holds (under m_lock).
    void waitFor(const std::function<bool()> &ready);
    void wake();

    MailboxSession &m_real;
    std::function<void(const QString &)> m_realStepStarted;
    std::function<CertificateAnswer(const CertificateQuestion &)> m_realJudge;
    std::unique_ptr<QThread> m_thread;
    QObject m_window;  // lives in the window's thread: what the reading thread asks of it
    mutable QMutex m_lock;
    QObject *m_worker = nullptr;  // under m_lock: lives in the reading thread while it works
    Shared m_shared;
    std::atomic<bool> m_endAsked{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_waiting{false};
    QEventLoop *m_waitLoop = nullptr;
    // As the flow sees the session: after the log-in, then after each message.
    bool m_connected = false;
    Pop3Failure m_failure = Pop3Failure::None;
    QString m_errorText;
};
