#pragma once

#include "flows/Listing.h"
#include "flows/MailboxView.h"


// The mailbox flows' view for the command line: no window, the boxes go to
// standard error in the same words, the last listing stays for printing, and
// a certificate is accepted only when its fingerprint is the one given.
class CommandLineView : public MailboxView
{
public:
    explicit CommandLineView(QByteArray trustedFingerprint) : m_trustedFingerprint(std::move(trustedFingerprint)) {}

    void setButtonEnabled(Button, bool) override {}
    void setStatus(const QString &text) override { m_status = text; }
    void setTitle(const QString &) override {}
    void showError(const QString &title, const QString &text) override;
    CertificateAnswer askAboutCertificate(const CertificateQuestion &question) override;
    void yieldToEvents() override {}
    void setBusy(bool) override {}
    void clearListing() override { m_listing = Listing(); }
    void showListing(const Listing &listing) override { m_listing = listing; }
    const RecordStore &shownRecords() const override { return m_listing.records; }

    QString status() const { return m_status; }
    const Listing &listing() const { return m_listing; }

private:
    QByteArray m_trustedFingerprint;
    Listing m_listing;
    QString m_status;
};

// A line on standard error: "purgelet: text".
void printError(const QString &text);

// A fingerprint as typed (colons or not, any case), in the form the program
// compares: upper-case hex pairs joined by colons; "" when it is none.
QByteArray normalizedFingerprint(const QString &typed);
