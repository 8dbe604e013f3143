/*
 * Runs the user's mailbox flows against a MailboxSession: listing headers, deleting checked
 * messages, undoing a deletion, and doing both across several accounts. Every public flow goes
 * through runAlone, which refuses a second flow, resets the per-flow state and points the
 * session's callbacks at the view. It keeps the window busy through a FlowScope until the flow
 * returns. walkMessages is the shared loop over the server's messages that honours stop, cancel
 * and a lost connection. Listings read the rules once, collect records, then mark them through
 * markRecords and the hand decisions before showing them. Deletions decide from the shown records,
 * can keep disk copies first, and relist afterwards.
 */
#include "flows/MailboxFlows.h"

#include "filter/FilterPass.h"
#include "filter/RuleLine.h"
#include "flows/Listing.h"
#include "flows/SessionInThread.h"
#include "messages/CountText.h"
#include "messages/DeletedMailCopies.h"
#include "messages/DeletionChoice.h"
#include "messages/HandDecisions.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace {
// Marks a flow as running, and the window as busy, for the flow's whole
// extent, whatever path ends it.
class FlowScope
{
public:
    // Paired with the destructor, the flag and busy state are cleared on every way out of the
    // flow, early returns included.
    FlowScope(bool &running, MailboxView &view) : m_running(running), m_view(view)
    {
        m_running = true;
        m_view.setBusy(true);
    }
    ~FlowScope()
    {
        m_running = false;
        m_view.setBusy(false);
    }
    // A copy would clear the flag and busy state when it died, while the flow still ran.
    FlowScope(const FlowScope &) = delete;
    FlowScope &operator=(const FlowScope &) = delete;

private:
    bool &m_running;
    MailboxView &m_view;
};

// The status line after a deletion: what the server confirmed, what is left.
// done: what the session did, in its words ("Moved 3 messages to Trash"); ""
// when the server did not confirm it.
QString deletionOutcome(const QString &done, qsizetype onServer, qsizetype keptAsChanged, const QString &notice)
{
    const bool confirmed = !done.isEmpty();
    QString text = confirmed ? done : QStringLiteral("The server did not confirm the deletion");
    if (onServer >= 0)
        text += confirmed ? QStringLiteral(", %1 left").arg(countText(onServer))
                          : QStringLiteral(", %1 on the server").arg(messagesText(onServer));
    if (keptAsChanged > 0)
        text += QStringLiteral("; %1 kept because %2 on the server since the listing")
                    .arg(messagesText(keptAsChanged), keptAsChanged == 1 ? QStringLiteral("it changed")
                                                                          : QStringLiteral("they changed"));
    return notice.isEmpty() ? text : text + QStringLiteral("; ") + notice;
}

// The size is stored as decimal text, and the mailbox stamp lets records of several accounts share
// one store.
MessageRecord recordOf(const MailboxSession::Message &message, const QString &mailbox)
{
    MessageRecord record;
    record.mailbox = mailbox;
    record.uid = message.uid;
    record.messageId = message.headers.messageId;
    record.date = message.headers.date;
    record.from = message.headers.from;
    record.subject = message.headers.subject;
    record.size = QString::number(message.size);
    record.headers = message.headers.fields;
    return record;
}

QString joined(const QString &first, const QString &second)
{
    // "; " appears only when both sides have text, so joining with "" gives the other side
    // unchanged.
    return first.isEmpty() ? second : second.isEmpty() ? first : first + QStringLiteral("; ") + second;
}
} // namespace

// m_hand may be null, in which case the listing shows only the rules' marks.
MailboxFlows::MailboxFlows(MailboxView &view, const HandDecisions *hand) : m_view(view), m_hand(hand) {}

MailboxFlows::Outcome MailboxFlows::checkMails(MailboxSession &session, const MailboxAccount &account)
{
    return runAlone(session, [&] { headerDownload(account); });
}

MailboxFlows::Outcome MailboxFlows::deleteOnServer(MailboxSession &session, const MailboxAccount &account)
{
    return runAlone(session, [&] { deleteMarkedMessages(account); });
}

MailboxFlows::Outcome MailboxFlows::undoDeletion(MailboxSession &session, const MailboxAccount &account,
                                                 const DeletionReceipt &receipt)
{
    return runAlone(session, [&] {
        setMailboxButtons(false);
        // Raised around the session call so that stop() reaches stopLogIn during it.
        m_loggingIn = true;
        m_session->undoDeletion(account.host, account.user, account.password, receipt);
        m_loggingIn = false;
        if (m_cancelled)
            return;
        if (failed("Error during Undo")) {
            m_view.setStatus(m_session->statusText());
            setMailboxButtons(true);
            return;
        }
        // After a successful undo the mailbox is listed again, and the status puts the undo words
        // before any listing notice.
        m_outcome.loggedIn = true;
        const QString undone = m_session->statusText();
        const QString notice = headerDownload(account);
        if (!m_cancelled)
            m_view.setStatus(notice.isEmpty() ? undone : undone + QStringLiteral("; ") + notice);
        setMailboxButtons(true);
    });
}

MailboxFlows::Outcome MailboxFlows::runAlone(MailboxSession &session, const std::function<void()> &flow)
{
    // A flow asked for while another runs is refused with an empty Outcome, and nothing is reset.
    if (m_running)
        return {};
    m_outcome = Outcome();
    // The state is reset before the session is taken and before the busy scope starts, so no flag
    // from the last flow carries over.
    m_cancelled = m_stopAsked = false;
    m_accountNamed.clear();
    useSession(session);
    FlowScope scope(m_running, m_view);
    flow();
    return m_outcome;
}

void MailboxFlows::useSession(MailboxSession &session)
{
    m_session = &session;
    answerFor(session);
}

void MailboxFlows::answerFor(MailboxSession &session)
{
    // The account prefix is read when each step starts, so in a multi-account flow it names the
    // account being worked on.
    session.stepStarted = [this](const QString &step) {
        m_view.setStatus(accountPrefix() + step);
    };
    session.certificateJudge = [this](const CertificateQuestion &question) {
        // After a cancel, no certificate question reaches the person.
        return m_cancelled ? CertificateAnswer::Cancel : m_view.askAboutCertificate(question);
    };
}

void MailboxFlows::cancel()
{
    // Only a running flow can be cancelled, and only once.
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    // Ends a wait in progress at once; without QUIT the server deletes nothing.
    m_session->abort();
}

void MailboxFlows::stop()
{
    if (!m_running || m_cancelled)
        return;
    // walkMessages and listAll read this flag between messages and between accounts.
    m_stopAsked = true;
    // A log-in ends at once; a walk ends after the message at hand.
    if (m_loggingIn)
        m_session->stopLogIn();
}

void MailboxFlows::note(Pop3Failure failure)
{
    // Only the first failure of a flow is kept.
    if (m_outcome.failure == Pop3Failure::None)
        m_outcome.failure = failure;
}

bool MailboxFlows::failed(const char *title)
{
    // Any session failure counts, whether or not a box is shown.
    if (m_session->failure() == Pop3Failure::None)
        return false;
    note(m_session->failure());
    // What the person chose (Stop, or Cancel for a certificate) needs no box:
    // the status line says what became of the attempt.
    if (!m_cancelled && !chosenByUser(m_session->failure()))
        m_view.showError(QString::fromLatin1(title), accountPrefix() + m_session->errorText());
    return true;
}

void MailboxFlows::setMailboxButtons(bool enabled)
{
    m_view.setButtonEnabled(MailboxView::Button::Delete, enabled);
    m_view.setButtonEnabled(MailboxView::Button::Check, enabled);
    m_view.setButtonEnabled(MailboxView::Button::Update, enabled);
}

MailboxFlows::WalkEnd MailboxFlows::walkMessages(const std::function<bool(qsizetype)> &wanted,
                                                 const std::function<void(qsizetype, qsizetype)> &beforeMessage,
                                                 const std::function<void(qsizetype, const MailboxSession::Message &)> &takeMessage,
                                                 bool pauseEveryMessage)
{
    // One million nanoseconds is one millisecond between event pauses.
    constexpr qint64 PauseIntervalNs = 1000000;
    QElapsedTimer sincePause;
    sincePause.start();
    // Another program may take messages away meanwhile (IMAP says so at once).
    const auto count = [this] { return m_session->messageCount(); };
    // m_readUpTo counts the messages before the current one, skipped ones included, so a stop can
    // say how far the walk came.
    m_pace.restart();
    m_readUpTo = 0;
    MailboxSession::Message message;
    // n is the server's 1-based message number, and count() is asked again each round.
    for (qsizetype n = 1; n <= count(); ++n) {
        m_readUpTo = n - 1;
        if (m_stopAsked)
            return WalkEnd::Stopped;
        if (wanted && !wanted(n))
            continue;
        bool shown = false;
        // Progress is shown when the pace allows and always at the last message, and beforeMessage
        // runs only then.
        if (m_pace.due() || n == count()) {
            m_view.showProgress(n - 1, count());
            beforeMessage(n, count());
            shown = true;
        }
        const bool read = m_session->readMessage(n, &message);
        if (m_cancelled)
            return WalkEnd::Cancelled;
        // A failed read on a closed connection ends the walk and records how many messages came
        // before. A failed read with the connection still open shows a box and goes on with the
        // next message.
        if (!read && !m_session->isConnected()) {
            m_lostAfter = n - 1;
            note(m_session->failure());
            return WalkEnd::ConnectionLost;
        }
        if (!read) {
            failed("Error during SetCurrentMsg");
            continue;
        }
        // Events are handled at least once a millisecond, so Stop and Cancel clicks come through
        // during a long walk. pauseEveryMessage makes it happen every message.
        if (pauseEveryMessage || shown || sincePause.nsecsElapsed() >= PauseIntervalNs) {
            m_view.yieldToEvents();
            sincePause.start();
        }
        // A cancel may arrive during the event pause or inside takeMessage, so both are checked
        // before going on.
        if (m_cancelled)
            return WalkEnd::Cancelled;
        takeMessage(n, message);
        if (m_cancelled)
            return WalkEnd::Cancelled;
    }
    m_readUpTo = count();
    m_view.showProgress(count(), count());
    return WalkEnd::Completed;
}

QString MailboxFlows::reportLostConnection(const QString &consequence)
{
    // m_lostAfter 0 gives "before the first message". The box holds the session's error text and
    // the consequence, while the short return value is meant for the status line.
    const QString where = m_lostAfter == 0 ? QStringLiteral("before the first message")
                                           : QStringLiteral("after message %1").arg(countText(m_lostAfter));
    const QString total = countText(m_session->messageCount());
    m_view.showError(QStringLiteral("Error during SetCurrentMsg"),
                     QStringLiteral("%1The connection to the server was lost %2 of %3. %4%5")
                         .arg(accountPrefix(), where, total, m_session->errorText(), consequence));
    return QStringLiteral("Connection lost %1 of %2").arg(where, total);
}

bool MailboxFlows::logIn(const MailboxAccount &account)
{
    m_loggingIn = true;
    m_session->logIn(account.host, account.user, account.password);
    m_loggingIn = false;
    if (m_cancelled)
        return false;
    m_view.setStatus(m_session->statusText());
    // The certificate trust report is shown even when the log-in then failed, before the failure
    // box.
    if (const QString trouble = m_session->certificateTrust().takeReport(); !trouble.isEmpty())
        m_view.showError(QStringLiteral("Trusted certificates"), trouble);
    if (failed("Error during Connect"))
        return false;
    m_outcome.loggedIn = true;
    return true;
}

void MailboxFlows::deleteMarkedMessages(const MailboxAccount &account)
{
    setMailboxButtons(false);
    bool relist = false;
    QString status = deleteIn(account, QString(), &relist);
    if (m_cancelled)
        return;
    // relist is set only once deleteIn has ended the session. Otherwise the list and its checks
    // stay as they were.
    if (relist) {
        qsizetype onServer = -1;
        const QString notice = headerDownload(account, &onServer);
        if (m_cancelled)
            return;
        status = deletionOutcome(status, onServer, m_keptAsChanged, joined(m_copyNotice, notice));
    }
    // An empty status falls back to the session's own words.
    m_view.setStatus(status.isEmpty() ? m_session->statusText() : status);
    setMailboxButtons(true);
}

QString MailboxFlows::deleteIn(const MailboxAccount &account, const QString &mailbox, bool *relist)
{
    *relist = false;
    // These are reset so that one account's counts and copy notes do not reach the next account's
    // status.
    m_keptAsChanged = 0;
    m_copyNotice.clear();
    DeletionChoice choice(m_view.shownRecords(), mailbox);
    // What decides a deletion is read from the server in this session; a
    // message whose unique-id names no checked line needs no reading at all.
    const auto mayGo = [&](qsizetype n) { return choice.mayChoose(m_session->uniqueIdOf(n)); };
    // A message whose copy is not on disk stays on the server.
    std::optional<DeletedMailCopies> copies;
    if (!account.copyFolder.isEmpty()) {
        copies.emplace(account.copyFolder);
        // Old copies are pruned at the start of each deletion, before any new one is kept.
        copies->removeOlderThan(account.copyDays);
    }
    qsizetype notCopied = 0;
    QString whyNotCopied;
    m_session->setReading({mayGo, false, {}, copies.has_value()});
    const bool loggedIn = logIn(account);
    // An empty mailbox ends here with relist false, so no relisting follows.
    if (m_cancelled || !loggedIn || m_session->messageCount() == 0)
        return QString();
    StatusPace deletingPace;  // beside the walk's own, so that neither line starves the other
    const auto progress = [&](qsizetype n, qsizetype total) {
        m_view.setStatus(QStringLiteral("%1Checking message %2 of %3 ...").arg(accountPrefix(), countText(n), countText(total)));
    };
    const WalkEnd end = walkMessages(mayGo, progress, [&](qsizetype n, const MailboxSession::Message &message) {
        const HeaderValues &h = message.headers;
        // Only a message whose server fields match a checked shown record is deleted.
        if (!choice.chosen({message.uid, h.messageId, h.date, QString::number(message.size), h.from, h.subject}))
            return;
        if (copies) {
            QString why = QStringLiteral("it could not be read whole (too big, a line too long, or the server would not send it)");
            // The whole message is read again only when the session did not already bring it.
            const std::optional<QByteArray> whole = message.whole ? message.whole : m_session->readWhole(n);
            if (!whole || !copies->keep(*whole, &why)) {
                // Each message without a copy stays on the server. Only the first reason is kept
                // for the notice, next to the count.
                if (notCopied++ == 0)
                    whyNotCopied = why;
                return;
            }
        }
        if (deletingPace.due())
            m_view.setStatus(QStringLiteral("%1Deleting message %2 ...").arg(accountPrefix(), countText(n)));
        m_session->deleteMessage(n);
    }, true);
    if (copies && copies->kept() > 0)
        m_copyNotice = QStringLiteral("a copy of each is in the Deleted Mail folder for %1 days").arg(account.copyDays);
    if (notCopied > 0)
        m_copyNotice = joined(m_copyNotice, QStringLiteral("%1 kept on the server because no copy could be kept: %2")
                                                .arg(messagesText(notCopied), whyNotCopied));
    if (end == WalkEnd::Cancelled)
        return QString();
    if (end == WalkEnd::ConnectionLost) {
        // The lists stay as they are, checks included, for another try.
        return reportLostConnection(QStringLiteral(" The server deleted nothing: it carries out deletions "
                                                   "only when the session ends properly."));
    }
    if (end == WalkEnd::Stopped) {
        // A stop takes back every deletion of the session: the server is
        // left as it was, and so are the list and its checks.
        m_session->endDeletingNothing();
        return QStringLiteral("Stopped: nothing was deleted; the list and its checks stay");
    }
    // The copies must be on disk before the server carries out a deletion.
    if (QString why; copies && !copies->settle(&why)) {
        m_session->endDeletingNothing();
        m_copyNotice.clear();
        return QStringLiteral("Nothing was deleted because the copies could not be kept: %1; the list and its checks stay").arg(why);
    }
    // The server carries out the deletions only when the session ends
    // properly; when that fails, the person must not think they were done.
    m_keptAsChanged = choice.keptAsChanged();
    m_session->end();
    if (m_cancelled)
        return QString();
    // relist is set whether or not the server confirmed, so the list shows what is really left.
    const bool confirmed = !failed("Error during Disconnect");
    *relist = true;
    // "" when the server did not confirm the deletion.
    return confirmed ? m_session->deletionWords(m_session->deletionsDone()) : QString();
}

QString MailboxFlows::headerDownload(const MailboxAccount &account, qsizetype *onServer)
{
    using Button = MailboxView::Button;
    m_view.setButtonEnabled(Button::Check, false);
    m_view.setButtonEnabled(Button::Update, false);
    m_view.clearListing();
    Listing listing;
    // The title is reset when a different mailbox is listed than last time.
    listing.mailbox = mailboxName(account.host, account.user);
    listing.mailboxes = {listing.mailbox};
    // The total of another mailbox must not stand beside this one's list.
    if (listing.mailbox != m_listedMailbox)
        m_view.setTitle(QStringLiteral("Total Messages"));
    m_listedMailbox = listing.mailbox;

    // The rules are read once, before the session, so that the headers they
    // test are read with the others, and every message is judged by them
    // even if the file is saved meanwhile.
    listing.ruleFile = account.ruleFile;
    // Rules that cannot be read still allow a listing. markRecords then marks nothing, and
    // ruleNotice says why.
    listing.rules = readRuleFile(account.ruleFile);
    QString notice;
    const bool loggedIn = readListing(account, listing, &notice);
    if (m_cancelled)
        return notice;
    if (loggedIn) {
        if (onServer)
            *onServer = listing.onServer;
        // An empty mailbox gives no rule notice, since no rule was applied to anything.
        if (listing.onServer > 0)
            notice = joined(notice, ruleNotice(listing.rules, listing.ruleFile));
        // After a failed log-in the view stays cleared, and nothing is marked or shown.
        showMarked(listing);
    }
    m_view.setStatus(notice.isEmpty() ? m_session->statusText() : notice);
    m_view.setButtonEnabled(Button::Check, true);
    m_view.setButtonEnabled(Button::Update, true);
    return notice;
}

void MailboxFlows::showMarked(Listing &listing)
{
    // The hand decisions are applied after the rules' marks.
    markRecords(listing.records, listing.rules);
    if (m_hand)
        m_hand->apply(listing.records);
    m_view.showListing(listing);
    m_view.setButtonEnabled(MailboxView::Button::Delete, true);
}

// Returns false only when the log-in did not succeed. A cancel, a stop or a lost connection still
// returns true, so what was read is shown.
bool MailboxFlows::readListing(const MailboxAccount &account, Listing &listing, QString *notice)
{
    const QString mailbox = mailboxName(account.host, account.user);
    // The headers the rules test are asked for in this reading, beside the usual ones.
    m_session->setReading({nullptr, true, headersTestedBy(listing.rules.conditions)});
    if (!logIn(account))
        return false;
    const qsizetype count = m_session->messageCount();
    // Added, not assigned, so a multi-account listing sums every account's total.
    listing.onServer += count;
    // Only the single-account flow sets this title, since listAll names the account and writes its
    // own title.
    if (m_accountNamed.isEmpty())
        m_view.setTitle(QStringLiteral("Total %1 Messages in Inbox of %2").arg(countText(count), account.user));
    if (count == 0)
        return true;
    const WalkEnd end = walkMessages(
        nullptr,
        [&](qsizetype n, qsizetype total) {
            m_view.setStatus(QStringLiteral("%1Retrieving message %2 of %3 ...").arg(accountPrefix(), countText(n), countText(total)));
        },
        [&](qsizetype n, const MailboxSession::Message &message) {
            listing.records.append(recordOf(message, mailbox));
            listing.numbers.push_back(n);
        },
        false);
    if (end == WalkEnd::Cancelled)
        return true;
    if (end == WalkEnd::ConnectionLost) {
        // What was read is listed; the box says where the rest went.
        *notice = reportLostConnection(QString());
    } else {
        // The session is ended properly only while the connection still stands. This covers a stop
        // too, which leaves the walk with WalkEnd::Stopped.
        m_session->end();
        if (m_cancelled)
            return true;
    }
    if (end == WalkEnd::Stopped)
        *notice = QStringLiteral("%1Stopped: %2 of %3 messages read and listed, the session ended properly")
                      .arg(accountPrefix(), countText(m_readUpTo), countText(count));
    return true;
}

QString MailboxFlows::accountPrefix() const
{
    return m_accountNamed.isEmpty() ? QString() : m_accountNamed + QStringLiteral(": ");
}

MailboxFlows::Outcome MailboxFlows::checkAllAccounts(const std::vector<AccountSession> &accounts)
{
    if (accounts.empty())
        return {};
    // The first account's session is the one the flow's callbacks start on.
    return runAlone(*accounts.front().session, [&] { listAll(accounts); });
}

QString MailboxFlows::listAll(const std::vector<AccountSession> &accounts, qsizetype *onServer)
{
    using Button = MailboxView::Button;
    m_view.setButtonEnabled(Button::Check, false);
    m_view.setButtonEnabled(Button::Update, false);
    m_view.clearListing();
    m_view.setTitle(QStringLiteral("Total Messages"));
    m_listedMailbox.clear();
    Listing listing;
    // One rule file, the first account's, marks the messages of every account.
    listing.ruleFile = accounts.front().account.ruleFile;
    listing.rules = readRuleFile(listing.ruleFile);
    QStringList notices;
    // Every account's server is asked at once, each session in a thread of
    // its own; the listing then takes each account's messages in turn.
    std::vector<std::unique_ptr<SessionInThread>> sideBySide(accounts.size());
    const MailboxSession::Reading reading{nullptr, true, headersTestedBy(listing.rules.conditions)};
    // Threads are used only for two or more accounts, and only for sessions that can run in one.
    // The others log in when the loop reaches them.
    for (size_t k = 0; k < accounts.size() && accounts.size() > 1; ++k)
        if (SessionInThread::canRunInThread(*accounts[k].session)) {
            sideBySide[k] = std::make_unique<SessionInThread>(*accounts[k].session);
            answerFor(*sideBySide[k]);  // its log-in begins now, before the listing reaches it
            sideBySide[k]->start(accounts[k].account.host, accounts[k].account.user, accounts[k].account.password, reading);
        }
    // The flow's session is a real one again afterwards.
    const auto backToRealSession = qScopeGuard([&] { useSession(*accounts.front().session); });
    qsizetype listed = 0;
    size_t next = 0;  // the first account not reached
    for (; next < accounts.size(); ++next) {
        const AccountSession &each = accounts[next];
        if (m_stopAsked || m_cancelled)
            break;
        // A threaded session has logged in meanwhile, so readListing continues on it.
        useSession(sideBySide[next] ? *sideBySide[next] : *each.session);
        const QString mailbox = mailboxName(each.account.host, each.account.user);
        m_accountNamed = mailboxLabel(mailbox);
        QString notice;
        if (readListing(each.account, listing, &notice)) {
            listing.mailboxes.append(mailbox);
            ++listed;
        }
        if (m_cancelled)
            return QString();
        if (!notice.isEmpty())
            notices.append(notice);
    }
    m_accountNamed.clear();
    // Those not reached (a stop) end properly too.
    for (const auto &session : sideBySide)
        if (session)
            session->finish();
    if (onServer)
        *onServer = listing.onServer;
    m_view.setTitle(QStringLiteral("Total %1 Messages in %2 of %3 Accounts")
                        .arg(countText(listing.onServer), countText(listed), countText(qsizetype(accounts.size()))));
    if (listing.onServer > 0)
        notices.append(ruleNotice(listing.rules, listing.ruleFile));
    // Drops empty entries, such as a rule notice that had nothing to say.
    notices.removeAll(QString());
    // next is the first account not reached, named so that the person knows where the stop came.
    if (next < accounts.size())
        notices.append(QStringLiteral("Stopped before %1").arg(mailboxLabel(mailboxName(accounts[next].account.host, accounts[next].account.user))));
    // Shown even with nothing listed, so the combined list matches the total in the title.
    showMarked(listing);
    const QString notice = notices.join(QStringLiteral("; "));
    m_view.setStatus(notice.isEmpty() ? QStringLiteral("Listed %1 of %2 accounts").arg(countText(listed), countText(qsizetype(accounts.size())))
                                      : notice);
    m_view.setButtonEnabled(Button::Check, true);
    m_view.setButtonEnabled(Button::Update, true);
    return notice;
}

MailboxFlows::Outcome MailboxFlows::deleteOnServerInAll(const std::vector<AccountSession> &accounts)
{
    if (accounts.empty())
        return {};
    return runAlone(*accounts.front().session, [&] {
        setMailboxButtons(false);
        QStringList done;
        bool relist = false;
        for (const AccountSession &each : accounts) {
            const QString mailbox = mailboxName(each.account.host, each.account.user);
            const RecordStore &records = m_view.shownRecords();
            // An account without a checked shown record is skipped before stop is looked at, and
            // its session is never used.
            bool checked = false;
            for (qsizetype k = 0; k < records.count() && !checked; ++k)
                checked = records.read(k).mailbox == mailbox && records.read(k).isMarked();
            if (!checked)
                continue;
            if (m_stopAsked)
                break;
            useSession(*each.session);
            m_accountNamed = mailboxLabel(mailbox);
            bool deleted = false;
            const QString status = deleteIn(each.account, mailbox, &deleted);
            if (m_cancelled)
                return;
            relist = relist || deleted;
            // The count left is unknown per account here, hence -1. The relisting below gives the
            // total for all.
            done.append(deleted ? deletionOutcome(status, -1, m_keptAsChanged, m_copyNotice) : status);
            done.last().prepend(accountPrefix());
            m_accountNamed.clear();
        }
        // The checks stay for another try when nothing was deleted anywhere.
        qsizetype onServer = -1;
        // listAll relists every account, and the combined status set below replaces its own.
        const QString notice = relist ? listAll(accounts, &onServer) : QString();
        if (m_cancelled)
            return;
        QString status = done.join(QStringLiteral("; "));
        if (relist)
            status += QStringLiteral("; %1 left in all").arg(countText(onServer)) + (notice.isEmpty() ? QString() : QStringLiteral("; ") + notice);
        // "Nothing is checked" shows only when no account had a checked record, so no deletion was
        // tried.
        m_view.setStatus(status.isEmpty() ? QStringLiteral("Nothing is checked") : status);
        setMailboxButtons(true);
    });
}
