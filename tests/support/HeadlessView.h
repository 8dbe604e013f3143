#pragma once

#include "flows/Listing.h"
#include "flows/MailboxFlows.h"
#include "flows/MailboxView.h"

// A window without widgets for driving the mailbox flows directly: it keeps
// the last listing, counts the message boxes and shows nothing. Tests
// override what they watch.
struct HeadlessView : MailboxView
{
    Listing listing;
    RecordStore &store = listing.records;  // the records shown, which a test may check and uncheck
    int boxes = 0;
    QStringList statuses;  // every status line shown

    void setButtonEnabled(Button, bool) override {}
    void setStatus(const QString &text) override { statuses << text; }
    void setTitle(const QString &) override {}
    void showError(const QString &, const QString &) override { ++boxes; }
    void yieldToEvents() override {}
    void setBusy(bool) override {}
    CertificateAnswer askAboutCertificate(const CertificateQuestion &) override { return CertificateAnswer::Cancel; }
    void clearListing() override { listing = Listing(); }
    void showListing(const Listing &shown) override { listing = shown; }
    const RecordStore &shownRecords() const override { return listing.records; }
};

// The test server's account, with the rule file given ("" for none).
inline MailboxAccount testAccount(const QString &host, const QString &ruleFile = QString(),
                                  const QString &user = QStringLiteral("tester"))
{
    return {host, user, QStringLiteral("secret"), ruleFile};
}
