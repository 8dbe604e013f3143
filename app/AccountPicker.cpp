// The accounts the window remembers: the picker at the end of the Hostname
// box (choosing an account fills the log-in boxes), "Check All Accounts",
// which lists every one of them in one table, each in a session of its own,
// "Forget this account", which removes every trace of one, and the copies of
// deleted POP3 mail an account may keep.
#include "app/EmailPreview.h"

#include "app/AccountBook.h"
#include "app/ApplicationFolder.h"
#include "app/DesktopOpener.h"
#include "app/OAuth2AccountStore.h"
#include "app/RememberedLogIn.h"
#include "messages/CountText.h"
#include "messages/DeletedMailCopies.h"

#include <QCheckBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>

// The arrow action at the end of the host box and Alt+Down, which works only while that box has
// focus, open the same menu; it is refilled on each opening so it shows the file as it is then.
void EmailPreview::buildAccountPicker()
{
    m_accountMenu = new QMenu(this);
    m_accountMenu->setObjectName(QStringLiteral("AccountMenu"));
    QAction *picker = Txthostname->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    picker->setObjectName(QStringLiteral("ActAccounts"));
    picker->setText(QStringLiteral("Accounts"));
    picker->setToolTip(QStringLiteral("Remembered accounts, Check All Accounts (Alt+Down)"));
    const auto open = [this] {
        fillAccountMenu();
        // The menu pops up under the host box's lower-left corner.
        m_accountMenu->popup(Txthostname->mapToGlobal(QPoint(0, Txthostname->height())));
    };
    connect(picker, &QAction::triggered, this, open);
    auto *keys = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Down), Txthostname, nullptr, nullptr, Qt::WidgetShortcut);
    connect(keys, &QShortcut::activated, this, open);
}

void EmailPreview::fillAccountMenu()
{
    // The host is trimmed, as remember stores it, while the user name is compared as typed.
    m_accountMenu->clear();
    const QString host = Txthostname->text().trimmed(), user = Txtusername->text();
    const QList<RememberedAccount> accounts = AccountBook::accounts();
    if (accounts.isEmpty())
        m_accountMenu->addAction(QStringLiteral("No account yet: each one that logs in is remembered"))->setEnabled(false);
    for (const RememberedAccount &account : accounts) {
        QAction *choose = m_accountMenu->addAction(account.label(), this, [this, account] { chooseAccount(account); });
        choose->setCheckable(true);
        // The account that the boxes show gets a check mark.
        choose->setChecked(account.host == host && account.user == user);
    }
    m_accountMenu->addSeparator();
    QAction *all = m_accountMenu->addAction(QStringLiteral("Check All Accounts"), this, [this] { runFlow(Flow::CheckAll); });
    all->setObjectName(QStringLiteral("ActCheckAll"));
    // Check All Accounts needs at least one account and follows the Check button's enabled state.
    all->setEnabled(!accounts.isEmpty() && cmdcheck->isEnabled());
    QAction *forget = m_accountMenu->addAction(QStringLiteral("Forget this account"), this, &EmailPreview::forgetAccountInBoxes);
    forget->setObjectName(QStringLiteral("ActForget"));
    // Forgetting is offered only for a remembered account and while no flow runs.
    forget->setEnabled(AccountBook::find(host, user).has_value() && !m_flows.running());

    m_accountMenu->addSeparator();
    const std::optional<RememberedAccount> kept = AccountBook::find(host, user);
    QAction *copies = m_accountMenu->addAction(
        kept && kept->keepsCopies ? QStringLiteral("Keep a copy of deleted mail (%1 days)").arg(kept->copyDays)
                                  : QStringLiteral("Keep a copy of deleted mail"));
    copies->setObjectName(QStringLiteral("ActKeepCopies"));
    copies->setCheckable(true);
    copies->setChecked(kept && kept->keepsCopies);
    copies->setToolTip(QStringLiteral("POP3 cannot undelete: Delete Now first reads each message whole and keeps it in the "
                                      "Deleted Mail folder"));
    // Copies are offered only for a non-IMAP address, with both boxes filled and no flow running.
    copies->setEnabled(!host.isEmpty() && !user.isEmpty() && !isImapAddress(host) && !m_flows.running());
    // host and user are captured when the menu is filled, so the toggle applies to that account
    // even if the boxes change while the menu is open.
    connect(copies, &QAction::toggled, this, [this, host, user](bool on) { setKeepsCopies(host, user, on); });
    QAction *open = m_accountMenu->addAction(QStringLiteral("Open Deleted Mail Folder"), this, [this] {
        const QString folder = AccountBook::deletedMailFolder();
        // The folder is created first, so the desktop always has a folder to open.
        QDir().mkpath(folder);
        openOnDesktop(this, QStringLiteral("the Deleted Mail folder"), folder);
    });
    open->setObjectName(QStringLiteral("ActOpenDeletedMail"));
}

// Turning copies on first asks for the days, 1 to 3650 as --keep-copies takes; Cancel returns
// without writing, so the stored choice stays as it was. Turning them off stores the flag with
// DefaultCopyDays.
void EmailPreview::setKeepsCopies(const QString &host, const QString &user, bool on)
{
    int days = AccountBook::DefaultCopyDays;
    if (on) {
        QInputDialog dialog(this);
        dialog.setObjectName(QStringLiteral("CopyDaysQuestion"));
        dialog.setWindowTitle(QStringLiteral("Keep a copy of deleted mail"));
        dialog.setLabelText(QStringLiteral("Delete Now on %1 will read each message whole and keep a copy before it is deleted. "
                                           "Days to keep each copy:").arg(mailboxLabel(mailboxName(host, user))));
        dialog.setInputMode(QInputDialog::IntInput);
        dialog.setIntRange(1, 3650);
        dialog.setIntValue(days);
        m_openBox = &dialog;
        if (dialog.exec() != QDialog::Accepted)
            return;
        days = dialog.intValue();
    }
    AccountBook::setKeepsCopies(host, user, on, days);
    // The status names the account's own Maildir, from the same folderOf and label that toRun
    // uses.
    setStatus(on ? QStringLiteral("Delete Now keeps a copy of each message it deletes in %1 for %2 days")
                       .arg(QDir::toNativeSeparators(DeletedMailCopies::folderOf(AccountBook::deletedMailFolder(),
                                                                                 mailboxLabel(mailboxName(host, user)))))
                       .arg(days)
                 : QStringLiteral("Delete Now keeps no copy: POP3 cannot take a deletion back"));
}

void EmailPreview::chooseAccount(const RememberedAccount &account)
{
    // Ignored while a flow runs, so the boxes cannot change under it.
    if (m_flows.running())
        return;
    Txthostname->setText(account.host);
    Txtusername->setText(account.user);
    Txtpassword->clear();
    {
        // The checkbox is unchecked without emitting its signals, so handlers connected to it do
        // not run for this change.
        const QSignalBlocker blocker(ChkRememberPassword);
        ChkRememberPassword->setChecked(false);
    }
    setStatus(account.oauth2 ? QStringLiteral("%1 logs in with its OAuth2 sign-in").arg(account.label())
                             : QStringLiteral("%1 chosen").arg(account.label()));
    // The secret store answers later; its password then fills the box.
    m_remembered->lookUpPassword(account.host, account.user);
}

void EmailPreview::forgetAccountInBoxes()
{
    // Acts on the account that the boxes show, and only when it is remembered and no flow runs.
    const QString host = Txthostname->text().trimmed(), user = Txtusername->text();
    const std::optional<RememberedAccount> account = AccountBook::find(host, user);
    if (!account || m_flows.running())
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Forget this account"),
                    QStringLiteral("Forget %1? Its password or OAuth2 sign-in, its settings and the headers and checks the "
                                   "program remembers of its messages are removed. Nothing changes on the server.")
                        .arg(account->label()),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("ForgetQuestion"));
    QPushButton *yes = box.addButton(QStringLiteral("&Forget"), QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("forgetButton"));
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    m_openBox = &box;
    box.exec();
    // Only the Forget button goes on; Cancel, Escape or closing the box leave another clicked
    // button.
    if (box.clickedButton() != yes)
        return;
    AccountBook::forget(host, user);
    QString error;
    // A failure of the secret store does not stop the rest; its error goes to the status line.
    const bool signInGone = OAuth2AccountStore::forget(host, user, &error);
    m_remembered->forgetPassword(host, user);
    // This drops the token keepers of every account, not only this one's.
    m_accountLogIn.forget();
    m_hand.forget(mailboxName(host, user));
    m_typedPasswords.remove(mailboxName(host, user));
    // Erasing the entry destroys the account's cached session.
    m_accountSessions.erase(mailboxName(host, user));
    // The window's two shared sessions forget the headers they read, for whichever account they
    // served.
    for (MailboxSession *session : {static_cast<MailboxSession *>(&FreePOP1), static_cast<MailboxSession *>(&m_imapClient)})
        session->forgetReadHeaders();
    // An undo offer for this account is withdrawn, as its last deletion was removed from the file.
    if (m_undoable && m_undoable->host == host && m_undoable->user == user)
        showUndo(std::nullopt);
    Txtpassword->clear();
    {
        const QSignalBlocker blocker(ChkRememberPassword);
        ChkRememberPassword->setChecked(false);
    }
    setStatus(signInGone ? QStringLiteral("%1 is forgotten").arg(account->label())
                         : QStringLiteral("%1 is forgotten, but the secret store did not remove its OAuth2 sign-in: %2")
                               .arg(account->label(), error));
}

// One session per mailbox name, made on first use as IMAP or POP3 from the host's address and
// given the trusted-certificates file; later calls return that same object.
MailboxSession &EmailPreview::sessionOfAccount(const QString &host, const QString &user)
{
    std::unique_ptr<MailboxSession> &session = m_accountSessions[mailboxName(host, user)];
    if (!session) {
        session = isImapAddress(host) ? std::unique_ptr<MailboxSession>(std::make_unique<ImapClient>())
                                      : std::make_unique<Pop3Client>();
        session->certificateTrust().useFile(trustedCertificatesFile());
    }
    return *session;
}

void EmailPreview::runForEveryAccount(Flow flow)
{
    QList<RememberedAccount> accounts;
    // Check All takes every remembered account; other flows take the mailboxes the window lists,
    // with their remembered settings when found, else the struct's defaults.
    if (flow == Flow::CheckAll) {
        accounts = AccountBook::accounts();
    } else {
        for (const QString &mailbox : std::as_const(m_listedMailboxes)) {
            const auto [host, user] = mailboxAddress(mailbox);
            accounts.append(AccountBook::find(host, user).value_or(RememberedAccount{host, user}));
        }
    }
    if (accounts.isEmpty()) {
        setStatus(QStringLiteral("No account is remembered yet: each one that logs in is"));
        return;
    }
    // Asking the secret store lets the window's events run: no flow may start meanwhile.
    m_gatheringAccounts = true;
    std::vector<AccountSession> runs;
    QStringList withoutPassword;
    for (const RememberedAccount &account : std::as_const(accounts)) {
        MailboxSession &session = sessionOfAccount(account.host, account.user);
        QString password;
        // A password is needed only without an OAuth2 sign-in. The order is: the password box when
        // it shows this account, the secret store, one typed earlier while the program runs, then
        // a question. Cancel, or a window hidden while the question was open, leaves the account
        // out.
        if (!m_accountLogIn.prepare(session, account.host, account.user)) {
            const bool inBoxes = account.host == Txthostname->text().trimmed() && account.user == Txtusername->text();
            if (inBoxes && !Txtpassword->text().isEmpty()) {
                password = Txtpassword->text();
            } else if (const std::optional<QString> kept = RememberedLogIn::passwordOf(account.host, account.user)) {
                password = *kept;
            } else if (const auto typed = m_typedPasswords.constFind(mailboxName(account.host, account.user)); typed != m_typedPasswords.cend()) {
                password = *typed;
            } else if (const std::optional<QString> asked = askForPassword(account.label()); asked && !isHidden()) {
                password = *asked;
                m_typedPasswords.insert(mailboxName(account.host, account.user), password);
            } else {
                withoutPassword.append(account.label());
                continue;
            }
        }
        // Only IMAP sessions take the account's deleted-mail choice.
        if (auto *imap = dynamic_cast<ImapClient *>(&session))
            imap->setDeletedMail(AccountSettings::deletedMail(account.host, account.user));
        // An OAuth2 account runs with an empty password.
        runs.push_back({&session, AccountBook::toRun(account.host, account.user, password)});
    }
    m_gatheringAccounts = false;
    // When the window was hidden meanwhile nothing runs; the gathering flag was already cleared.
    if (isHidden())
        return;
    showUndo(std::nullopt);
    if (!runs.empty())
        flow == Flow::Delete ? m_flows.deleteOnServerInAll(runs) : m_flows.checkAllAccounts(runs);
    // The person chose to leave these out: the status line is enough.
    if (!withoutPassword.isEmpty() && !m_flows.cancelled() && !isHidden())
        setStatus(LabStatus->text() + QStringLiteral("; left out without a password: ") + withoutPassword.join(QStringLiteral(", ")));
}

// Cancel gives nothing; an accepted empty field gives an empty password.
std::optional<QString> EmailPreview::askForPassword(const QString &label)
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("PasswordQuestion"));
    dialog.setWindowTitle(QStringLiteral("Password"));
    dialog.setLabelText(QStringLiteral("No password is kept for %1. Its password, for as long as the program runs (Cancel "
                                       "leaves the account out):")
                            .arg(label));
    dialog.setTextEchoMode(QLineEdit::Password);
    m_openBox = &dialog;
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}
