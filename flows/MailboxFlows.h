#pragma once

#include "flows/MailboxSession.h"
#include "flows/MailboxView.h"
#include "flows/StatusPace.h"

#include <functional>
#include <vector>

class HandDecisions;
struct Listing;

// Whose mailbox a flow opens, and with which rules.
struct MailboxAccount
{
    QString host;
    QString user;
    QString password;
    QString ruleFile;
    // Where a copy of each message is written before its deletion ("" for
    // none: POP3 cannot take a deletion back), and how many days copies stay.
    QString copyFolder = {};
    int copyDays = 30;
};

// One of the accounts of a flow over several: its own session, and the account.
struct AccountSession
{
    MailboxSession *session;
    MailboxAccount account;
};

// The mailbox flows: the header download ("Check Mails", "Update From
// Server") and the deletion on the server ("Delete Now on Server"). A flow
// reads the rules, runs the session, marks the records and hands the window a
// finished listing; the window only shows.
//
// What may happen while a flow runs is decided here, and only here:
// - Every wait for the server, and the pause after each message of a
//   deletion, handles the window's events at once, user input included. A
//   listing pauses at least every millisecond and whenever its progress is
//   shown: a walk over tens of thousands of messages read ahead would
//   otherwise ask the display for events after every one. Nothing is held
//   back and replayed after a wait against a window that has changed meanwhile.
//   Progress reaches the status line at a pace a person can read (StatusPace),
//   not once per message.
// - Check boxes and the preview react at once. A check changed during the
//   deletion counts for every message the walk has not reached yet.
// - A mailbox button pressed while a flow runs does nothing: the flow's own
//   buttons are disabled, and a click on "Delete Now on Server" (which the
//   download leaves enabled) is dropped. One session at a time.
// - cancel() (the window closed, or "Exit") ends the flow at once, also in
//   the middle of a wait: the connection is dropped without QUIT, so the
//   server deletes nothing, and no further box is shown.
// - stop() ("Stop") ends a log-in at once, quietly. It ends a listing cleanly
//   after the message at hand: no further message is read, the session ends
//   properly, and what was read is listed. It ends a deletion after the
//   message at hand so that the server deletes nothing at all, and the list
//   and its checks stay. The status line says which.
// - A lost connection ends the flow with one box, not one per message left.
class MailboxFlows
{
public:
    // hand: the checks a person set, which outlast every listing of their
    // mailbox (none on the command line).
    explicit MailboxFlows(MailboxView &view, const HandDecisions *hand = nullptr);

    struct Outcome
    {
        bool loggedIn = false;    // a session of the flow logged in
        // The first failure that cost a box or ended the flow; None when there
        // was none (a stop or a refused certificate, which the person chose, is one).
        Pop3Failure failure = Pop3Failure::None;
    };
    // Each flow runs a session of its own with the mailbox: the one given.
    Outcome checkMails(MailboxSession &session, const MailboxAccount &account);
    // Deletes the messages the list has checked (see DeletionChoice), at most
    // one deletion per message, then lists the mailbox again.
    Outcome deleteOnServer(MailboxSession &session, const MailboxAccount &account);
    // Brings back what a deletion moved away (see MailboxSession::lastDeletion),
    // then lists the mailbox again.
    Outcome undoDeletion(MailboxSession &session, const MailboxAccount &account, const DeletionReceipt &receipt);
    // "Check All Accounts": lists every account in its own session, the
    // servers asked side by side (SessionInThread), in one listing, account
    // after account. A failure in one account costs one box that names it; the
    // others go on. All are judged by the first one's rules. Stop ends every
    // session properly and lists the accounts up to the one at hand.
    Outcome checkAllAccounts(const std::vector<AccountSession> &accounts);
    // Delete Now on such a listing: each account deletes its own checked
    // lines in its own session, then every account is listed again.
    Outcome deleteOnServerInAll(const std::vector<AccountSession> &accounts);
    void cancel();
    void stop();
    bool running() const { return m_running; }
    bool cancelled() const { return m_cancelled; }

private:
    // Runs the flow on the session, unless one runs already: one session at a time.
    Outcome runAlone(MailboxSession &session, const std::function<void()> &flow);
    // The session the flow talks to from now on.
    void useSession(MailboxSession &session);
    // Gives the session's steps and certificate questions to the window.
    void answerFor(MailboxSession &session);
    enum class WalkEnd { Completed, ConnectionLost, Cancelled, Stopped };
    // Reads every message of the session that is wanted (all without a test)
    // in turn, lets the window's events run (after every message when
    // pauseEveryMessage), and hands each message read to takeMessage.
    // beforeMessage comes at the pace of the status line, and for the last message.
    WalkEnd walkMessages(const std::function<bool(qsizetype n)> &wanted,
                         const std::function<void(qsizetype n, qsizetype count)> &beforeMessage,
                         const std::function<void(qsizetype n, const MailboxSession::Message &)> &takeMessage,
                         bool pauseEveryMessage);
    // The listing and what the status line says in place of the session's
    // own status ("" for that).
    QString headerDownload(const MailboxAccount &account, qsizetype *onServer = nullptr);
    // Every account's listing, shown as one; the same for the status line.
    QString listAll(const std::vector<AccountSession> &accounts, qsizetype *onServer = nullptr);
    // Reads the account's messages into the listing, with the rules it holds
    // already; false when the log-in failed. *notice: what the status line
    // says in place of the session's own status.
    bool readListing(const MailboxAccount &account, Listing &listing, QString *notice);
    // The status line after a deletion in the account, when it was carried
    // out and the account must be listed again (*relist). mailbox: whose
    // lines count, when the list shows several.
    QString deleteIn(const MailboxAccount &account, const QString &mailbox, bool *relist);
    void deleteMarkedMessages(const MailboxAccount &account);
    // Marks the listing's records by the rules and the person's checks, and shows it.
    void showMarked(Listing &listing);
    // "alice@host: " while several accounts are at work, else "".
    QString accountPrefix() const;
    bool logIn(const MailboxAccount &account);
    // Shows the session's error under the title when the last call failed.
    bool failed(const char *title);
    void note(Pop3Failure failure);
    // One box for a connection lost during the walk; consequence ends its
    // text. Returns the status line that says so.
    QString reportLostConnection(const QString &consequence);
    void setMailboxButtons(bool enabled);

    MailboxView &m_view;
    MailboxSession *m_session = nullptr;  // of the flow that runs, or ran last
    const HandDecisions *m_hand;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_stopAsked = false;
    bool m_loggingIn = false;
    Outcome m_outcome;
    QString m_listedMailbox;  // whose total the title shows
    QString m_accountNamed;   // the account a box names, while several are at work
    StatusPace m_pace;
    qsizetype m_lostAfter = 0;   // the last message read before the connection was lost
    qsizetype m_readUpTo = 0;    // the last message the walk handled
    qsizetype m_keptAsChanged = 0;  // checked lines the last deletion kept as they changed
    QString m_copyNotice;           // what the last deletion's copies came to, for the status line
};
