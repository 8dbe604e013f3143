// The question before Delete Now: how many checked messages go, on which
// server, how many of them the search hides, and that the server cannot undo
// it. Cancel is the default; "Do not ask again" is for people who know.
#include "app/EmailPreview.h"

#include "app/WindowMemory.h"
#include "messages/CountText.h"
#include "messages/MessageListFilter.h"
#include "messages/MessageListModel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

bool EmailPreview::deletionConfirmed()
{
    const qsizetype checked = m_listModel->checkedCount();
    if (checked == 0 || !WindowMemory::asksBeforeDeleting())
        return true;
    qsizetype shownChecked = 0;
    for (const int row : m_listFilter->shownRows())
        shownChecked += HEmailList.read(row).isMarked();
    QString text = QStringLiteral("Delete %1 on %2? The server cannot undo this.")
                       .arg(checked == 1 ? QStringLiteral("1 checked message") : QStringLiteral("%1 checked messages").arg(countText(checked)),
                            Txthostname->text().trimmed());
    if (const qsizetype hidden = checked - shownChecked; hidden > 0)
        text += QStringLiteral("\n\n%1 of them %2 not shown: the search hides %3.")
                    .arg(countText(hidden), hidden == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                         hidden == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete on the server"), text, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("DeletionQuestion"));
    box.setTextFormat(Qt::PlainText);
    QPushButton *remove = box.addButton(QStringLiteral("&Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deleteButton"));
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    auto *dontAsk = new QCheckBox(QStringLiteral("Do not ask again"), &box);
    box.setCheckBox(dontAsk);
    m_openBox = &box;
    box.exec();
    if (box.clickedButton() != remove)
        return false;
    if (dontAsk->isChecked())
        WindowMemory::setAsksBeforeDeleting(false);
    return true;
}
