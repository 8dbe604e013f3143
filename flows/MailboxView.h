#pragma once

#include "pop3/CertificateTrust.h"

#include <QString>

class RecordStore;
struct Listing;

// What the mailbox flows need of the window: it shows what they tell it and
// asks the person what they must know. The flows run, and are tested, without
// widgets.
class MailboxView
{
public:
    enum class Button { Check, Update, Delete };

    virtual ~MailboxView() = default;

    virtual void setButtonEnabled(Button button, bool enabled) = 0;
    virtual void setStatus(const QString &text) = 0;
    virtual void setTitle(const QString &text) = 0;
    // A modal box with an OK button only; returns when the person closed it.
    virtual void showError(const QString &title, const QString &text) = 0;
    // The server's certificate failed verification: the person decides,
    // before any part of the log-in is sent.
    virtual CertificateAnswer askAboutCertificate(const CertificateQuestion &question) = 0;
    // Lets the window handle pending events once.
    virtual void yieldToEvents() = 0;
    // A flow runs: the window shows that it is busy.
    virtual void setBusy(bool busy) = 0;
    // How far the walk over the messages is: done of total, at a pace a
    // person can read.
    virtual void showProgress(qsizetype /*done*/, qsizetype /*total*/) {}
    // A new listing begins: what was shown belongs to the one before.
    virtual void clearListing() = 0;
    virtual void showListing(const Listing &listing) = 0;
    // The listing shown, with the checks the person changed since.
    virtual const RecordStore &shownRecords() const = 0;
};
