// The question before Delete Now: how many checked messages go, on which
// server, how many of them the search hides, and that a POP3 server cannot
// undo it. For an IMAP account the answer also says where they go: to Trash
// (Undo brings them back), to Junk, or nowhere; the account keeps the choice.
// Cancel is the default; "Do not ask again" is for people who know.
#include "app/EmailPreview.h"

#include "app/AccountSettings.h"
#include "app/WindowMemory.h"
#include "messages/CountText.h"
#include "messages/MessageListFilter.h"
#include "messages/MessageListModel.h"

#include <QCheckBox>
#include <algorithm>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

// Returns true to let the deletion run and false when the user backs out; with nothing checked, or
// asking turned off, it returns true without a box. For IMAP the picked place is stored for the
// account before returning, and runFlow reads it from AccountSettings, so the pick applies to this
// very deletion.
bool EmailPreview::deletionConfirmed()
{
    const qsizetype checked = m_listModel->checkedCount();
    if (checked == 0 || !WindowMemory::asksBeforeDeleting())
        return true;
    qsizetype shownChecked = 0;
    // Adding the bool counts one for each checked row the search lets through; the checked rows it
    // filters out make up the difference used below.
    for (const int row : m_listFilter->shownRows())
        shownChecked += HEmailList.read(row).isMarked();
    const QString host = Txthostname->text().trimmed(), user = Txtusername->text();
    const bool several = m_listedMailboxes.size() > 1;
    // IMAP wording and place buttons appear only when a single account is listed. Comparing the
    // reference that sessionFor returns with m_imapClient tells which protocol the host uses.
    const bool imap = !several && &sessionFor(host) == &m_imapClient;
    const QString messages =
        checked == 1 ? QStringLiteral("1 checked message") : QStringLiteral("%1 checked messages").arg(countText(checked));
    QString text = several ? QStringLiteral("Delete %1 in these accounts?\n%2").arg(messages, checkedByAccount())
                   : imap  ? QStringLiteral("Delete %1 on %2? In Trash or Junk they can be brought back with Undo; deleted at once, "
                                            "they are gone.").arg(messages, host)
                           : QStringLiteral("Delete %1 on %2? The server cannot undo this.").arg(messages, host);
    // For example, 5 checked with 3 of them shown gives hidden 2 and the plural words; with 1
    // hidden the line reads "is" and "it".
    if (const qsizetype hidden = checked - shownChecked; hidden > 0)
        text += QStringLiteral("\n\n%1 of them %2 not shown: the search hides %3.")
                    .arg(countText(hidden), hidden == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                         hidden == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete on the server"), text, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("DeletionQuestion"));
    // Plain text, so a host name or mailbox label is never read as markup.
    box.setTextFormat(Qt::PlainText);
    // For IMAP, one button per place the account's deleted mail may go; the
    // one it went to last comes first.
    QList<std::pair<QPushButton *, DeletedMail>> places;
    // Without a place button, clicking remove is the only way to go ahead: for POP3 and for
    // several accounts it is the single Delete button.
    QPushButton *remove = nullptr;
    if (imap) {
        const DeletedMail chosen = AccountSettings::deletedMail(host, user);
        const std::pair<DeletedMail, const char *> choices[] = {
            {DeletedMail::ToTrash, "Move to &Trash"}, {DeletedMail::ToJunk, "Move to &Junk"}, {DeletedMail::AtOnce, "&Delete at once"}};
        for (const auto &[where, caption] : choices) {
            QPushButton *b = box.addButton(QString::fromLatin1(caption), QMessageBox::DestructiveRole);
            b->setObjectName(where == DeletedMail::ToTrash ? QStringLiteral("trashButton")
                             : where == DeletedMail::ToJunk ? QStringLiteral("junkButton")
                                                            : QStringLiteral("deleteButton"));
            places.append({b, where});
            if (where == chosen)
                remove = b;
        }
    } else {
        remove = box.addButton(QStringLiteral("&Delete"), QMessageBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("deleteButton"));
    }
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    auto *dontAsk = new QCheckBox(QStringLiteral("Do not ask again"), &box);
    box.setCheckBox(dontAsk);
    m_openBox = &box;
    box.exec();
    // Cancel, Escape and closing the box all leave a button that is neither a place nor remove, so
    // they return false.
    const auto place = std::find_if(places.cbegin(), places.cend(), [&](const auto &p) { return p.first == box.clickedButton(); });
    if (place != places.cend())
        AccountSettings::setDeletedMail(host, user, place->second);
    else if (box.clickedButton() != remove)
        return false;
    // Reached only after the user went ahead, so ticking the box and then cancelling keeps the
    // question.
    if (dontAsk->isChecked())
        WindowMemory::setAsksBeforeDeleting(false);
    return true;
}

// Builds one line per listed mailbox that has checked messages, in the order of m_listedMailboxes.
// Checks are counted in one pass over the whole list, keyed by each record's mailbox; a listed
// mailbox with no entry reads 0 and gets no line.
QString EmailPreview::checkedByAccount() const
{
    QHash<QString, qsizetype> checked;
    for (qsizetype k = 0; k < HEmailList.count(); ++k)
        if (const MessageRecord &record = HEmailList.read(k); record.isMarked())
            ++checked[record.mailbox];
    QStringList lines;
    for (const QString &mailbox : m_listedMailboxes) {
        const qsizetype count = checked.value(mailbox);
        if (count == 0)
            continue;
        const auto [host, user] = mailboxAddress(mailbox);
        // Uses the same host test as sessionFor: an IMAP account shows its stored place, and
        // anything else the POP3 warning.
        const QString where = !isImapAddress(host) ? QStringLiteral("the server cannot undo this")
                              : AccountSettings::deletedMail(host, user) == DeletedMail::ToTrash ? QStringLiteral("moved to Trash")
                              : AccountSettings::deletedMail(host, user) == DeletedMail::ToJunk  ? QStringLiteral("moved to Junk")
                                                                                                 : QStringLiteral("deleted at once");
        lines << QStringLiteral("%1: %2, %3").arg(mailboxLabel(mailbox), countText(count), where);
    }
    return lines.join(u'\n');
}
