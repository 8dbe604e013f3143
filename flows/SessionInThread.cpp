/*
 * Wraps a real MailboxSession so that its log-in and the reading of every message's headers run in
 * a QThread of their own, while the window's thread keeps handling events. start() swaps the real
 * session's window callbacks for ones that hop to the window's thread through m_window, moves the
 * transport into the new thread and runs work() there. work() publishes each result into m_shared
 * under m_lock and calls wake(). The flow's logIn(), readMessage() and end() read m_shared,
 * waiting in waitFor()'s nested event loop where the thread is behind. finish() or the destructor
 * must run before the real session is used again: they join the thread and put its callbacks back.
 */
#include "flows/SessionInThread.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

SessionInThread::SessionInThread(MailboxSession &real) : m_real(real) {}

SessionInThread::~SessionInThread()
{
    if (!m_thread)
        return;
    m_cancelled = true;
    // Queued to the worker object, so the abort runs in the reading thread inside the transport's
    // wait; once the worker is gone, nothing is queued.
    inThread([this] { m_real.abort(); });
    // The thread asks nothing of this one that it waits for once cancelled.
    m_thread->wait();
    // Restored only after wait(), so the real session no longer calls lambdas that capture this
    // object.
    m_real.stepStarted = m_realStepStarted;
    m_real.certificateJudge = m_realJudge;
}

bool SessionInThread::canRunInThread(MailboxSession &session)
{
    // A session without a transport has nothing to move into the thread.
    return session.transport() && !session.logsInWithToken();
}

void SessionInThread::start(const QString &host, const QString &user, const QString &password, const Reading &reading)
{
    // Kept so that finish() and the destructor can put them back.
    m_realStepStarted = m_real.stepStarted;
    m_realJudge = m_real.certificateJudge;
    // The step is copied into a call queued on m_window, so stepStarted runs in the window's
    // thread and is checked there, when the call runs.
    m_real.stepStarted = [this](const QString &step) {
        QMetaObject::invokeMethod(&m_window, [this, step] {
            if (stepStarted)
                stepStarted(step);
        }, Qt::QueuedConnection);
    };
    m_real.certificateJudge = [this](const CertificateQuestion &question) {
        // Asked in the window's thread; this one waits for the answer, or
        // for the flow to be cancelled or to want no more of this account.
        auto answer = std::make_shared<CertificateAnswer>(CertificateAnswer::Cancel);
        auto answered = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(&m_window, [this, question, answer, answered] {
            if (!m_cancelled && !m_endAsked && certificateJudge)
                *answer = certificateJudge(question);
            answered->release();
        }, Qt::QueuedConnection);
        // Polls every 50 ms instead of blocking, so a cancel or an end request frees this thread
        // even if the queued question is never answered; answer and answered are shared, so the
        // queued lambda can still write them after this returns Cancel.
        while (!answered->tryAcquire(1, 50))
            if (m_cancelled || m_endAsked)
                return CertificateAnswer::Cancel;
        return *answer;
    };
    // Given to the real session before the thread starts; this object's own setReading() ignores
    // it.
    m_real.setReading(reading);
    m_thread.reset(QThread::create([this, host, user, password] { work(host, user, password); }));
    // Done before start(), from the thread the transport lives in, so its events are handled in
    // the reading thread from the first step.
    m_real.transport()->moveToThread(m_thread.get());
    m_thread->start();
}

void SessionInThread::work(QString host, QString user, QString password)
{
    // Created in the reading thread, so requests queued on it by inThread() run there; it is
    // published under m_lock and cleared before it goes out of scope.
    QObject worker;
    {
        QMutexLocker locked(&m_lock);
        m_worker = &worker;
    }
    if (!m_cancelled)
        m_real.logIn(host, user, password);
    // A log-in cancelled meanwhile counts as failed, and the count is published as 0.
    const bool loggedIn = !m_cancelled && m_real.failure() == Pop3Failure::None;
    {
        QMutexLocker locked(&m_lock);
        // Means the log-in has ended either way; logIn() waits on this flag.
        m_shared.loggedIn = true;
        m_shared.logInFailure = m_real.failure();
        m_shared.logInError = m_real.errorText();
        m_shared.status = m_real.statusText();
        m_shared.connected = m_real.isConnected();
        m_shared.count = loggedIn ? m_real.messageCount() : 0;
    }
    wake();
    if (loggedIn) {
        // As the flow's walk reads them: in turn, to the count as it stands.
        for (qsizetype n = 1; n <= m_real.messageCount() && !m_endAsked && !m_cancelled; ++n) {
            Read read;
            read.ok = m_real.readMessage(n, &read.message);
            read.connected = m_real.isConnected();
            if (!read.ok) {
                read.failure = m_real.failure();
                read.errorText = m_real.errorText();
            }
            // A read that failed with the connection still open moves on to the next message; a
            // failure with the connection gone stops the walk.
            const bool lost = !read.ok && !read.connected;
            {
                QMutexLocker locked(&m_lock);
                m_shared.reads.push_back(std::move(read));
                m_shared.count = m_real.messageCount();
            }
            wake();
            if (lost)
                break;
        }
        if (!m_cancelled && m_real.isConnected())
            m_real.end();
    }
    {
        QMutexLocker locked(&m_lock);
        m_shared.status = m_real.statusText();
        m_shared.done = true;
        // Cleared under the lock before worker is destroyed, so inThread() never queues a request
        // to it afterwards.
        m_worker = nullptr;
    }
    // The transport goes back to the window's thread; finish() joins the thread after done, so the
    // move has happened before the real session is reused.
    m_real.transport()->moveToThread(m_window.thread());
    wake();
}

void SessionInThread::inThread(const std::function<void()> &request)
{
    QMutexLocker locked(&m_lock);
    // Checked and used under m_lock, so work() cannot clear the worker in between.
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, request, Qt::QueuedConnection);
}

void SessionInThread::wake()
{
    // Set by waitFor() under m_lock after ready() failed, and the thread changes m_shared under
    // the same lock before waking, so either the check sees the change or the quit is queued; a
    // quit queued before exec() still ends that loop.
    if (m_waiting)
        QMetaObject::invokeMethod(&m_window, [this] {
            if (m_waitLoop)
                m_waitLoop->quit();
        }, Qt::QueuedConnection);
}

void SessionInThread::waitFor(const std::function<bool()> &ready)
{
    // Any progress wakes the loop, so ready() is checked again each time.
    for (;;) {
        {
            QMutexLocker locked(&m_lock);
            if (ready())
                return;
            m_waiting = true;
        }
        QEventLoop loop;
        // waitFor() can nest when an event handled in the loop calls into the flow again; the
        // outer loop is restored afterwards.
        QEventLoop *outer = std::exchange(m_waitLoop, &loop);
        loop.exec();
        m_waitLoop = outer;
        // Stays true while an outer wait is still running.
        m_waiting = outer != nullptr;
    }
}

void SessionInThread::finish()
{
    if (!m_thread)
        return;
    // Stops the thread's walk after the current message, and makes a pending certificate question
    // return Cancel.
    m_endAsked = true;
    {
        QMutexLocker locked(&m_lock);
        // Still logging in: the log-in is stopped in the thread rather than left to finish.
        if (!m_shared.loggedIn && m_worker)
            QMetaObject::invokeMethod(m_worker, [this] { m_real.stopLogIn(); }, Qt::QueuedConnection);
    }
    waitFor([this] { return m_shared.done; });
    m_thread->wait();
    m_thread.reset();
    m_real.stepStarted = m_realStepStarted;
    m_real.certificateJudge = m_realJudge;
}

// The arguments are ignored; the thread logged in with those given to start().
void SessionInThread::logIn(const QString &, const QString &, const QString &)
{
    waitFor([this] { return m_shared.loggedIn; });
    QMutexLocker locked(&m_lock);
    m_failure = m_shared.logInFailure;
    m_errorText = m_shared.logInError;
    m_connected = m_shared.connected;
}

qsizetype SessionInThread::messageCount() const
{
    QMutexLocker locked(&m_lock);
    return m_shared.count;
}

bool SessionInThread::readMessage(qsizetype n, Message *message)
{
    // Waking for every message would cost more than reading it: once behind,
    // the listing waits for a few at a time.
    constexpr qsizetype Batch = 64;
    if (QMutexLocker locked(&m_lock); qsizetype(m_shared.reads.size()) < n) {
        // With reads empty, n 1 and count 500, it waits for 65 reads or the thread's end; messages
        // 2 to 65 then come without waiting.
        const qsizetype enough = qMin(n + Batch, m_shared.count);
        locked.unlock();
        // qMax covers a count already below n: with count 0, it waits for n reads or the thread's
        // end.
        waitFor([this, n, enough] { return qsizetype(m_shared.reads.size()) >= qMax(n, enough) || m_shared.done; });
    }
    QMutexLocker locked(&m_lock);
    if (n < 1 || n > qsizetype(m_shared.reads.size())) {
        // The thread ended before it: the count went down meanwhile, or the
        // flow ended the session.
        m_failure = Pop3Failure::None;
        return false;
    }
    // The walk takes each message once: it is handed over, not copied.
    Read &read = m_shared.reads[size_t(n - 1)];
    m_connected = read.connected;
    m_failure = read.failure;
    m_errorText = read.errorText;
    *message = std::move(read.message);
    return read.ok;
}

void SessionInThread::end()
{
    // The thread ends the real session itself if still connected; this waits until it has.
    m_endAsked = true;
    waitFor([this] { return m_shared.done; });
    m_connected = false;
}

void SessionInThread::abort()
{
    // Set before queuing, so the walk and any certificate wait stop even when no worker is left to
    // receive the abort.
    m_cancelled = true;
    inThread([this] { m_real.abort(); });
}

void SessionInThread::stopLogIn()
{
    inThread([this] { m_real.stopLogIn(); });
}

QString SessionInThread::statusText() const
{
    QMutexLocker locked(&m_lock);
    return m_shared.status;
}
