#pragma once

#include "app/AccountBook.h"
#include "app/AccountLogIn.h"
#include "app/AccountSettings.h"
#include "flows/MailboxFlows.h"
#include "flows/MailboxView.h"
#include "messages/HandDecisions.h"
#include "messages/RecordStore.h"
#include "imap/ImapClient.h"
#include "pop3/Pop3Client.h"

#include <QHash>
#include <QPalette>
#include <QRect>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTableView;
class MessageListFilter;
class MessageListModel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class ClickableLabel;
class ElidingLabel;
class RememberedLogIn;

// The program's one window: log-in boxes, status and title lines, the message
// list with its check boxes, the header preview and the command buttons.
class EmailPreview : public QWidget, public MailboxView
{
    Q_OBJECT
public:
    explicit EmailPreview(QWidget *parent = nullptr);
    ~EmailPreview() override;

    static QString versionText();
    // Fills the host and user boxes with the non-empty values given (over
    // the remembered log-in).
    void presetLogIn(const QString &host, const QString &user);
    static constexpr const char *WebAddress = "https://purgelet.example.org/";
    static constexpr const char *ContactAddress = "purgelet@example.org";
    static constexpr const char *PresetHost = "pop.example.org";

    Pop3Client &mailClient() { return FreePOP1; }
    ImapClient &imapClient() { return m_imapClient; }

    // MailboxView
    void setButtonEnabled(Button button, bool enabled) override;
    void setStatus(const QString &text) override;
    void setTitle(const QString &text) override;
    void showError(const QString &title, const QString &text) override;
    void yieldToEvents() override;
    void setBusy(bool busy) override;
    void showProgress(qsizetype done, qsizetype total) override;
    CertificateAnswer askAboutCertificate(const CertificateQuestion &question) override;
    void clearListing() override;
    void showListing(const Listing &listing) override;
    const RecordStore &shownRecords() const override { return HEmailList; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void setTabOrderOfControls();
    void describeControls();
    void load();
    enum class Flow { Check, Delete, Undo, CheckAll };
    // Runs a mailbox flow on the account in the boxes (with its OAuth2
    // sign-in when one is kept) and remembers the log-in when one succeeded.
    void runFlow(Flow flow);
    // The POP3 or the IMAP client, as the host box says.
    MailboxSession &sessionFor(const QString &host);
    // The Undo button at the end of the status line, for this deletion (none: hidden).
    void showUndo(const std::optional<AccountSettings::KeptDeletion> &deletion);
    void openOAuth2SignIn();
    void buildAccountPicker();
    void fillAccountMenu();
    void chooseAccount(const RememberedAccount &account);
    void forgetAccountInBoxes();
    // Turns the copies of the account's deleted mail on (asking for how many
    // days to keep them) or off.
    void setKeepsCopies(const QString &host, const QString &user, bool on);
    // The session of a remembered account in a flow over several.
    MailboxSession &sessionOfAccount(const QString &host, const QString &user);
    // Check All Accounts, or Delete Now (and Update) on its listing.
    void runForEveryAccount(Flow flow);
    // Asks for the password of an account that has none kept; nothing on Cancel.
    std::optional<QString> askForPassword(const QString &label);
    void buildMessageList();
    void connectListHandlers();
    // The record of the current line (-1 when there is none).
    int currentRecordRow() const;
    void showCheckedCount();
    // Makes the next (step 1) or previous (-1) checked line of those shown
    // current, round the end of the list.
    void goToCheckedLine(int step);
    // Places the controls for the window's size: the list and the preview
    // take what the window gained over its layout.
    void placeControls();
    // The count of checked lines gets the room its text needs, always; the
    // mailbox total takes what is left, cut with its whole text in a tool tip.
    void placeTitleBand();
    // A size at which the list shows 15 lines with From and Subject readable,
    // within the screen; then the size, place, columns and sort order the
    // window had when it was last closed.
    void openAtUsefulSize();
    void rememberLook();
    // The warning above the list: why the rules could not be used, the lines
    // of the rule file that were ignored, or that no rule checks anything.
    void showRuleWarning(const QString &text);
    // Asks before Delete Now deletes; false when the user cancels.
    bool deletionConfirmed();
    // For that question: the checked lines of each account, and where they go.
    QString checkedByAccount() const;
    // For a second after a flow, nothing that replaced Stop takes a click
    // meant for Stop.
    void guardWhereStopWas();
    void connectDocumentsAndLinks();
    void connectRememberedLogIn();
    // A new current line shows its record in the preview box.
    void showPreviewOfLine(int row);

    QLabel *lab_hostname, *Label1, *Label2, *LabStatus, *LabChecked, *LabRuleWarning, *Label3, *labversion, *Label5;
    ElidingLabel *LabTitle;
    ClickableLabel *LabURL, *LabEmail;
    QLineEdit *Txthostname, *Txtusername, *Txtpassword, *TxtSearch;
    QCheckBox *ChkRememberPassword;
    QPushButton *cmdcheck, *CmdOAuth2, *CmdUpdate, *CmdDeleteOnSvr, *CmdFilters, *CmdViewReadme, *CmdExit;
    QPushButton *CmdCheckShown, *CmdUncheckShown, *CmdStop, *CmdUndo;
    QTableView *EmailList;
    QProgressBar *FlowProgress;
    MessageListModel *m_listModel;
    MessageListFilter *m_listFilter;
    QHash<QWidget *, QRect> m_layoutGeometry;  // each control's place at the layout's size
    QPlainTextEdit *HeaderBox;
    RecordStore HEmailList;
    Pop3Client FreePOP1;
    ImapClient m_imapClient;
    std::optional<AccountSettings::KeptDeletion> m_undoable;  // what Undo brings back
    MailboxFlows m_flows;
    QPointer<QDialog> m_openBox;
    RememberedLogIn *m_remembered;
    QPalette m_emptyPreviewPalette;
    HandDecisions m_hand;
    int m_keptRecord = -1;  // the current line's record while the list is rearranged
    QStringList m_listedMailboxes;  // whose messages the list shows: several after Check All Accounts
    AccountLogIn m_accountLogIn;
    QMenu *m_accountMenu = nullptr;
    std::map<QString, std::unique_ptr<MailboxSession>> m_accountSessions;  // by mailbox name
    QHash<QString, QString> m_typedPasswords;  // by mailbox name: asked for by Check All Accounts
    bool m_gatheringAccounts = false;  // passwords are being read for a flow over several accounts
};
