/*
 * Answers modal dialogs from a timer that fires every 10 ms, so it can only act while some event
 * loop runs, such as the loop inside a dialog's exec. Each tick looks only at the active modal
 * widget. A certificate dialog is answered with the configured button. An input dialog gets the
 * configured password or is rejected. A deletion question gets the configured check box state and
 * button. Any other message box gets OK, or is rejected when it has no OK button. Each answered
 * dialog is appended to one of three lists in Private, which the accessors return.
 */
#include "tests/support/BoxAnswerer.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

struct BoxAnswerer::Private
{
    QTimer timer;
    QList<Box> boxes;
    QList<Box> questions;
    QStringList passwordsAskedFor;
};

BoxAnswerer::BoxAnswerer() : d(std::make_unique<Private>())
{
    // Ten milliseconds keeps answers prompt without busy polling.
    d->timer.setInterval(10);
    QObject::connect(&d->timer, &QTimer::timeout, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        // The certificate dialog is known only by its object name and is recorded in boxes with
        // both flags false.
        if (modal && modal->isVisible() && modal->objectName() == QLatin1String("CertificateDialog")) {
            d->boxes.append({modal->windowTitle(), modal->findChild<QLabel *>(QStringLiteral("certificateText"))->text(),
                             false, false});
            modal->findChild<QPushButton *>(QLatin1String(certificateButton))->click();
            return;
        }
        // Any visible modal input dialog counts as a password question, and its label text is
        // recorded before answering.
        if (auto *ask = qobject_cast<QInputDialog *>(modal); ask && ask->isVisible()) {
            d->passwordsAskedFor.append(ask->labelText());
            if (password) {
                ask->setTextValue(*password);
                ask->accept();
            } else {
                ask->reject();
            }
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || !box->isVisible())
            return;
        // This branch assumes the box carries a check box and a button with the configured object
        // name.
        if (box->objectName() == QLatin1String("DeletionQuestion")) {
            d->questions.append({box->windowTitle(), box->text(), false, false});
            box->checkBox()->setChecked(dontAskAgain);
            box->findChild<QPushButton *>(QLatin1String(deletionButton))->click();
            return;
        }
        // A box with only an OK button gets okOnly true; OK plus Cancel gives false.
        d->boxes.append({box->windowTitle(), box->text(), box->icon() == QMessageBox::NoIcon,
                         box->buttons().size() == 1 && box->button(QMessageBox::Ok) != nullptr});
        // Rejecting closes a box that has no OK button.
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
    });
    d->timer.start();
}

BoxAnswerer::~BoxAnswerer() = default;

QList<BoxAnswerer::Box> BoxAnswerer::boxes() const
{
    return d->boxes;
}

QList<BoxAnswerer::Box> BoxAnswerer::deletionQuestions() const
{
    return d->questions;
}

QStringList BoxAnswerer::passwordsAskedFor() const
{
    return d->passwordsAskedFor;
}
