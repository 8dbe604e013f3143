/*
 * Builds and drives the main window. The constructor places every control at fixed positions,
 * names the controls for screen readers, sets the keyboard order, points both mail sessions at the
 * trusted-certificates file and fills in the remembered log-in. Buttons and Enter lead to runFlow,
 * which picks the POP3 or IMAP session by host, prepares OAuth2, passes on the account's choice
 * for deleted mail and runs one MailboxFlows operation; its outcome decides the Undo button and
 * what is remembered. The flows call back into the window for certificate questions, errors,
 * status and event processing, and m_openBox holds the modal box in use so closing the window can
 * end it.
 */
#include "app/EmailPreview.h"

#include "app/ClickableLabel.h"
#include "app/ElidingLabel.h"
#include "app/AccountBook.h"
#include "app/AccountSettings.h"
#include "app/ApplicationFolder.h"
#include "app/CertificateDialog.h"
#include "app/OAuth2AccountStore.h"
#include "app/OAuth2Dialog.h"
#include "app/RememberedLogIn.h"
#include "app/WindowLook.h"
#include "filter/RuleFile.h"
#include "flows/Listing.h"
#include "messages/CountText.h"
#include "messages/MessageListModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QTableView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QShortcut>

// The sign-in helper gets a handler that turns a failure to store a renewed sign-in into an error
// box.
EmailPreview::EmailPreview(QWidget *parent)
    : QWidget(parent), m_flows(*this, &m_hand), m_accountLogIn([this](const QString &error) {
          showError(QStringLiteral("OAuth2 sign-in"),
                    QStringLiteral("The secret store could not keep the renewed sign-in (%1); you may have to sign in again "
                                   "next time.").arg(error));
      })
{
    setWindowTitle(QStringLiteral("Purgelet - With E-mail Preview"));
    setFont(uiFont());
    // The window opens at the size of its layout and may grow; the list and
    // the preview take the room it gains.
    const QSize layoutSize = fromTwips(0, 0, 8295, 5640).size();
    setMinimumSize(layoutSize);
    resize(layoutSize);
    // Order matters: the later steps refer to widgets that buildControls creates, including the
    // list and search controls, and load writes into them.
    buildControls();
    describeControls();
    setTabOrderOfControls();
    // 110 is the usual POP3 port.
    FreePOP1.Port = 110;
    FreePOP1.Timeout = 10;
    // Both sessions read the same file of trusted certificates.
    FreePOP1.certificateTrust().useFile(trustedCertificatesFile());
    m_imapClient.certificateTrust().useFile(trustedCertificatesFile());
    load();
    // Runs after load, so a remembered host and user replace the preset values, and the password
    // lookup uses them.
    connectRememberedLogIn();
    openAtUsefulSize();
}

EmailPreview::~EmailPreview() = default;

// Built from the version macros as major.minor.patch.
QString EmailPreview::versionText()
{
    return QStringLiteral("Version %1.%2.%3").arg(PURGELET_VERSION_MAJOR).arg(PURGELET_VERSION_MINOR).arg(PURGELET_VERSION_PATCH);
}

void EmailPreview::buildControls()
{
    auto label = [this](const char *name, const QString &text, QRect geometry) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
        return l;
    };
    auto lineEdit = [this](const char *name, QRect geometry) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(geometry);
        e->setMaxLength(32767 * 1024);
        return e;
    };
    auto button = [this](const char *name, const QString &text, QRect geometry) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(geometry);
        b->setAutoDefault(false);
        return b;
    };
    auto link = [this](const char *name, const QString &text, QRect geometry) {
        auto *l = new ClickableLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
        setColours(l, QPalette::Window, palette().color(QPalette::Window), QColor(0, 0, 192));
        l->setAutoFillBackground(false);
        return l;
    };

    lab_hostname = label("lab_hostname", QStringLiteral("Hostname"), fromTwips(240, 240, 735, 255));
    Txthostname = lineEdit("Txthostname", fromTwips(1200, 240, 2295, 285));
    // The preset host stays unless a remembered host replaces it.
    Txthostname->setText(QLatin1String(PresetHost));
    Label1 = label("Label1", QStringLiteral("Username"), fromTwips(240, 600, 735, 255));
    Txtusername = lineEdit("Txtusername", fromTwips(1200, 600, 2295, 285));
    Label2 = label("Label2", QStringLiteral("Password"), fromTwips(240, 960, 735, 255));
    Txtpassword = lineEdit("Txtpassword", fromTwips(1200, 960, 2295, 285));
    Txtpassword->setEchoMode(QLineEdit::Password);
    Txtpassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    cmdcheck = button("cmdcheck", QStringLiteral("Check Mails"), fromTwips(3720, 240, 1455, 375));
    // Two lines: the room between "Check Mails" and the link on the right is
    // too narrow for the box and "Remember password" on one.
    ChkRememberPassword = new QCheckBox(QStringLiteral("Remember\npassword"), this);
    ChkRememberPassword->setObjectName(QStringLiteral("ChkRememberPassword"));
    ChkRememberPassword->setGeometry(fromTwips(3720, 780, 1620, 480));

    LabStatus = label("LabStatus", QString(), fromTwips(240, 1320, 5175, 255));
    setColours(LabStatus, QPalette::Window, palette().color(QPalette::Button), QColor(0, 128, 0));
    // At the end of the status line while the result of an IMAP deletion is on it.
    CmdUndo = new QPushButton(QStringLiteral("Undo"), this);
    CmdUndo->setObjectName(QStringLiteral("CmdUndo"));
    CmdUndo->setAutoDefault(false);
    CmdUndo->hide();
    // The count of checked lines takes the right end of the title band.
    LabTitle = new ElidingLabel(QStringLiteral("Total Messages"), this);
    LabTitle->setObjectName(QStringLiteral("LabTitle"));
    LabTitle->setGeometry(fromTwips(240, 1680, 3975, 255));
    setColours(LabTitle, QPalette::Window, QColor(192, 192, 255), palette().color(QPalette::WindowText));

    buildMessageList();

    HeaderBox = new QPlainTextEdit(this);
    HeaderBox->setObjectName(QStringLiteral("HeaderBox"));
    HeaderBox->setGeometry(fromTwips(240, 3720, 5775, 1815));
    HeaderBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    HeaderBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HeaderBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HeaderBox->setFont(fixedBoldFont());
    HeaderBox->setTabChangesFocus(true);
    setColours(HeaderBox, QPalette::Base, palette().color(QPalette::Button), palette().color(QPalette::WindowText));
    HeaderBox->insertPlainText(QStringLiteral("Message Header Preview\r\n"));
    // Taken after setColours, so it holds the button-coloured base of the empty preview.
    m_emptyPreviewPalette = HeaderBox->palette();

    Label3 = label("Label3", QStringLiteral("Purgelet"), fromTwips(5400, 120, 2775, 495));
    Label3->setFont(uiFont(13.5));
    labversion = label("labversion", QString(), fromTwips(5400, 480, 2655, 255));
    LabURL = link("LabURL", QLatin1String(WebAddress), fromTwips(5400, 960, 2655, 255));
    Label5 = label("Label5", QStringLiteral("Comments to"), fromTwips(5400, 1200, 975, 255));
    LabEmail = link("LabEmail", QLatin1String(ContactAddress), fromTwips(6360, 1200, 1695, 255));

    CmdOAuth2 = button("CmdOAuth2", QStringLiteral("OAuth2 Sign-in..."), fromTwips(6240, 1500, 1935, 420));
    CmdUpdate = button("CmdUpdate", QStringLiteral("Update From Server"), fromTwips(6240, 2040, 1935, 495));
    CmdDeleteOnSvr = button("CmdDeleteOnSvr", QStringLiteral("Delete Now on Server"), fromTwips(6240, 2760, 1935, 495));
    CmdFilters = button("CmdFilters", QStringLiteral("Create Filters"), fromTwips(6240, 3480, 1935, 495));
    CmdViewReadme = button("CmdViewReadme", QStringLiteral("View Readme"), fromTwips(6240, 4200, 1935, 495));
    CmdExit = button("CmdExit", QStringLiteral("Exit"), fromTwips(6240, 4920, 1935, 495));

    // Labels created up to this point take no keyboard focus, so Tab passes over them.
    for (QLabel *l : findChildren<QLabel *>())
        l->setFocusPolicy(Qt::NoFocus);

    connect(cmdcheck, &QPushButton::clicked, this, [this] { runFlow(Flow::Check); });
    // After Check All Accounts, Update lists them all again.
    connect(CmdUpdate, &QPushButton::clicked, this, [this] { runFlow(m_listedMailboxes.size() > 1 ? Flow::CheckAll : Flow::Check); });
    // The question is asked only when no flow runs, and answering no leaves everything as it was.
    connect(CmdDeleteOnSvr, &QPushButton::clicked, this, [this] {
        if (!m_flows.running() && deletionConfirmed())
            runFlow(Flow::Delete);
    });
    connect(CmdUndo, &QPushButton::clicked, this, [this] {
        if (!m_flows.running())
            runFlow(Flow::Undo);
    });
    connect(CmdExit, &QPushButton::clicked, this, &QWidget::close);
    connect(CmdOAuth2, &QPushButton::clicked, this, &EmailPreview::openOAuth2SignIn);
    // Enter in a log-in box is "Check Mails" (which does nothing while a flow runs).
    for (QLineEdit *box : {Txthostname, Txtusername, Txtpassword})
        connect(box, &QLineEdit::returnPressed, this, [this] {
            if (cmdcheck->isEnabled())
                runFlow(Flow::Check);
        });
    // Ctrl+Q closes through closeEvent, like Exit, so a running flow is cancelled too.
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    connectListHandlers();
    connectDocumentsAndLinks();
    buildAccountPicker();
}

void EmailPreview::setTabOrderOfControls()
{
    // Keyboard order: password, user, host, then the rest of the window.
    const QList<QWidget *> order{Txtpassword, Txtusername, Txthostname, cmdcheck, ChkRememberPassword, CmdOAuth2, EmailList,
                                 TxtSearch, CmdCheckShown, CmdUncheckShown, CmdStop, CmdFilters,
                                 HeaderBox, CmdDeleteOnSvr, CmdUpdate, CmdViewReadme, CmdExit};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    Txtpassword->setFocus();
}

// Puts the window in its not-connected state: version shown, the list empty, and Delete and Update
// disabled since nothing is listed to act on.
void EmailPreview::load()
{
    labversion->setText(versionText());
    m_listModel->showRows(0);
    HEmailList.clear();
    CmdDeleteOnSvr->setEnabled(false);
    CmdUpdate->setEnabled(false);
    LabStatus->setText(QStringLiteral("Not Connected"));
    fitStaticCaptions(this);
}

void EmailPreview::describeControls()
{
    // Names for screen readers; captions speak for the buttons and links.
    const std::pair<QWidget *, const char *> names[] = {
        {Txthostname, "Mail server (host name, host:port or pop3s://host)"}, {Txtusername, "User name"},
        {Txtpassword, "Password"}, {LabStatus, "Status"}, {LabTitle, "Mailbox total"},
        {EmailList, "Messages; checked ones are deleted on the server"}, {HeaderBox, "Header of the selected message"},
        {TxtSearch, "Search the list"}, {FlowProgress, "Progress"},
        {LabURL, "Web page"}, {LabEmail, "Write to the authors"}, {labversion, "Version"}, {Label3, "Program name"},
    };
    for (const auto &[widget, name] : names)
        widget->setAccessibleName(QLatin1String(name));
    // Runs after all buttons exist, so each one is named by its caption.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAccessibleName(b->text());
    // Its caption holds a line break, so it gets a one-line name.
    ChkRememberPassword->setAccessibleName(QStringLiteral("Remember password"));
    for (QLabel *l : {lab_hostname, Label1, Label2, Label5})
        l->setAccessibleName(l->text());
}

// IMAP addresses get m_imapClient and everything else the POP3 session. Both are members, so the
// reference stays valid and can be compared by address, as deletionConfirmed does.
MailboxSession &EmailPreview::sessionFor(const QString &host)
{
    return isImapAddress(host) ? static_cast<MailboxSession &>(m_imapClient) : FreePOP1;
}

// Runs one operation for the account in the log-in fields. Nothing starts while accounts are being
// gathered or a flow runs. Checking all accounts, and deleting while several are listed, go to
// runForEveryAccount. The deleted-mail choice is read from AccountSettings here, after the
// deletion question may have changed it.
void EmailPreview::runFlow(Flow flow)
{
    if (m_gatheringAccounts || m_flows.running())
        return;
    if (flow == Flow::CheckAll || (flow == Flow::Delete && m_listedMailboxes.size() > 1)) {
        runForEveryAccount(flow);
        return;
    }
    // The host is trimmed for settings, sign-in and remembering, but passed as typed to sessionFor
    // and AccountBook::toRun.
    const QString host = Txthostname->text(), user = Txtusername->text(), password = Txtpassword->text();
    MailboxSession &session = sessionFor(host);
    const bool oauth2 = m_accountLogIn.prepare(session, host.trimmed(), user);
    m_imapClient.setDeletedMail(AccountSettings::deletedMail(host.trimmed(), user));
    const MailboxAccount account = AccountBook::toRun(host, user, password);
    // Undo is offered for the result of a deletion only while it is on screen.
    const std::optional<AccountSettings::KeptDeletion> undoable = m_undoable;
    showUndo(std::nullopt);
    MailboxFlows::Outcome outcome;
    switch (flow) {
    case Flow::CheckAll: return;
    case Flow::Check: outcome = m_flows.checkMails(session, account); break;
    case Flow::Delete: outcome = m_flows.deleteOnServer(session, account); break;
    case Flow::Undo:
        if (!undoable)
            return;
        // Undo logs in to the account the deletion was made on, not the one in the fields, with
        // the password now typed. The kept deletion is forgotten only after a logged-in run
        // without failure.
        outcome = m_flows.undoDeletion(session, AccountBook::toRun(undoable->host, undoable->user, password), undoable->receipt);
        if (outcome.failure == Pop3Failure::None && outcome.loggedIn)
            AccountSettings::forgetLastDeletion();
        break;
    }
    // A deletion that left a receipt and ended without failure is kept in the settings and offered
    // for Undo.
    if (flow == Flow::Delete && !session.lastDeletion().empty() && outcome.failure == Pop3Failure::None) {
        AccountSettings::keepLastDeletion(host.trimmed(), user, session.lastDeletion());
        showUndo(AccountSettings::KeptDeletion{host.trimmed(), user, session.lastDeletion()});
    }
    // Nothing is remembered unless the flow logged in. Then the account is recorded, and the
    // password is stored only while the box is ticked.
    if (!outcome.loggedIn)
        return;
    AccountBook::remember(host.trimmed(), user, oauth2);
    if (ChkRememberPassword->isChecked())
        m_remembered->storePassword(host.trimmed(), user, password);
}

// Stores the deletion Undo would reverse, or none. The tooltip names its count, place and folder,
// and placeControls lays the window out again for the button.
void EmailPreview::showUndo(const std::optional<AccountSettings::KeptDeletion> &deletion)
{
    m_undoable = deletion;
    CmdUndo->setVisible(deletion.has_value());
    if (deletion)
        CmdUndo->setToolTip(QStringLiteral("Move the %1 back from %2 to %3")
                                .arg(messagesText(deletion->receipt.uids.size()), deletion->receipt.place, deletion->receipt.folder));
    placeControls();
}

// The user name must be filled in first. The dialog is non-modal and deletes itself. Each sign-in
// change drops what m_accountLogIn held, and an empty host field takes the provider's host.
void EmailPreview::openOAuth2SignIn()
{
    if (Txtusername->text().isEmpty()) {
        showError(QStringLiteral("OAuth2 sign-in"), QStringLiteral("Enter the user name first: the mail address the provider knows you by."));
        return;
    }
    auto *dialog = new OAuth2Dialog(Txthostname->text().trimmed(), Txtusername->text(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &OAuth2Dialog::signInChanged, this, [this, dialog](bool signedIn) {
        m_accountLogIn.forget();
        if (signedIn && Txthostname->text().trimmed().isEmpty())
            Txthostname->setText(dialog->providerHost());
        setStatus(signedIn ? QStringLiteral("Signed in with OAuth2: Check Mails logs in without the password")
                           : QStringLiteral("OAuth2 sign-in forgotten: Check Mails logs in with the password"));
    });
    dialog->open();
}

// Empty values leave a field as it is, such as the preset host.
void EmailPreview::presetLogIn(const QString &host, const QString &user)
{
    if (!host.isEmpty())
        Txthostname->setText(host);
    if (!user.isEmpty())
        Txtusername->setText(user);
}

void EmailPreview::connectRememberedLogIn()
{
    m_remembered = new RememberedLogIn(this);
    presetLogIn(m_remembered->host(), m_remembered->user());
    // A found password fills only an empty field, so one typed meanwhile wins; the signal blocker
    // keeps the toggled handler from running for this ticking.
    connect(m_remembered, &RememberedLogIn::passwordFound, this, [this](const QString &password) {
        if (Txtpassword->text().isEmpty())
            Txtpassword->setText(password);
        const QSignalBlocker blocker(ChkRememberPassword);
        ChkRememberPassword->setChecked(true);
    });
    connect(m_remembered, &RememberedLogIn::secretStoreMissing, this, [this](const QString &why) {
        // If the box was ticked, unticking it here also emits toggled, so the handler asks to
        // forget the password.
        ChkRememberPassword->setChecked(false);
        ChkRememberPassword->setEnabled(false);
        ChkRememberPassword->setToolTip(QStringLiteral("No secret store (such as GNOME Keyring or KWallet) answers, so "
                                                       "the password cannot be kept safely and is never kept at all. (%1)")
                                            .arg(why));
    });
    connect(m_remembered, &RememberedLogIn::secretStoreFailed, this,
            [this](const QString &why) { setStatus(QStringLiteral("The secret store failed: %1").arg(why)); });
    // Unticking forgets the password at once; ticking keeps it at the next
    // successful log-in.
    connect(ChkRememberPassword, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            m_remembered->forgetPassword(Txthostname->text().trimmed(), Txtusername->text());
    });
    // Also a probe: without a secret store the box is disabled.
    m_remembered->lookUpPassword(Txthostname->text().trimmed(), Txtusername->text());
}

// Called from a running flow. After a cancel it answers Cancel without asking. Otherwise the
// window is not busy while the dialog is up and is busy again afterwards, and the dialog is
// m_openBox so closing the window can reject it.
CertificateAnswer EmailPreview::askAboutCertificate(const CertificateQuestion &question)
{
    if (m_flows.cancelled())
        return CertificateAnswer::Cancel;
    setBusy(false);
    CertificateDialog dialog(question, this);
    m_openBox = &dialog;
    const CertificateAnswer answer = dialog.ask();
    setBusy(true);
    return answer;
}

void EmailPreview::setButtonEnabled(Button button, bool enabled)
{
    switch (button) {
    case Button::Check: cmdcheck->setEnabled(enabled); break;
    case Button::Update: CmdUpdate->setEnabled(enabled); break;
    case Button::Delete: CmdDeleteOnSvr->setEnabled(enabled); break;
    }
}

// The tooltip holds the whole text even when the caption is fitted into the label.
void EmailPreview::setStatus(const QString &text)
{
    LabStatus->setText(text);
    LabStatus->setToolTip(text);
    fitCaption(LabStatus, text, 2, font());
}
void EmailPreview::setTitle(const QString &text)
{
    LabTitle->setText(text);
    LabTitle->setToolTip(text);
}

// No box is shown after a cancel, when the program is closing; otherwise a modal box is kept in
// m_openBox.
void EmailPreview::showError(const QString &title, const QString &text)
{
    if (m_flows.cancelled())
        return;
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
    m_openBox = &box;
    box.exec();
}

void EmailPreview::yieldToEvents()
{
    // Every pending event, user input included, is handled now (see MailboxFlows).
    QCoreApplication::processEvents();
}


// Always accepts the close and saves the window's look first; with no flow running, the window
// simply closes.
void EmailPreview::closeEvent(QCloseEvent *event)
{
    event->accept();
    rememberLook();
    if (!m_flows.running())
        return;
    // A flow is still on the stack, perhaps in a wait for the server: it ends
    // at once without QUIT, and so does the program, also while the flow unwinds.
    m_flows.cancel();
    // Rejecting the box in use ends its nested event loop so the flow's stack can unwind, and quit
    // ends the application's loop.
    if (m_openBox)
        m_openBox->reject();
    QCoreApplication::quit();
}
