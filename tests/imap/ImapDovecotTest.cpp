// The IMAP client against a real server: Dovecot's imapd on loopback, its
// Trash and Junk marked special-use, the same Maildirs as its POP3 server.
#include "flows/Listing.h"
#include "flows/MailboxFlows.h"
#include "imap/ImapClient.h"
#include "oauth2/OAuth2Tokens.h"
#include "tests/support/HeadlessView.h"
#include "tests/support/TestServers.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Subjects in listing order, which is the order the assertions below compare against.
QStringList subjects(const Listing &listing)
{
    QStringList out;
    for (qsizetype k = 0; k < listing.records.count(); ++k)
        out << listing.records.read(k).subject;
    return out;
}

// The flags Dovecot keeps in a Maildir file's name after ":2,": "S" is \Seen.
QStringList seenMessages(const QString &maildir)
{
    // Walks the Maildir's cur and new subfolders alike. A file is counted as seen only when 'S'
    // appears after ":2,", so a name without ":2," never counts.
    QStringList seen;
    for (QDirIterator it(maildir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString name = it.next(); name.section(QStringLiteral(":2,"), 1).contains(u'S'))
            seen << name;
    return seen;
}

// Puts an offer at each even position while fewer than spam offers have been placed. campaign(3,
// 4) gives offers at 0, 2 and 4 and lunches at 1, 3, 5 and 6. Offers only take even positions, so
// campaign(3, 0) yields just two offers.
QList<QByteArray> campaign(int spam, int ham)
{
    QList<QByteArray> messages;
    for (int k = 0; k < spam + ham; ++k)
        messages << (k % 2 == 0 && k / 2 < spam ? emlMessage("Deals <promo@deals.example>", "FREE OFFER " + QByteArray::number(k))
                                                : emlMessage("Ann <ann@example.org>", "Lunch " + QByteArray::number(k)));
    return messages;
}

// Members are built in declaration order. f must come before user, because the constructor calls
// f.addMailbox, and view must come before flows, which is built from it.
struct ImapAccount
{
    const DovecotFixture &f = DovecotFixture::get();
    QString user;
    HeadlessView view;
    ImapClient client;
    MailboxFlows flows{view};
    QTemporaryDir dir;
    MailboxAccount account;

    // An empty host selects the fixture's plain IMAP host. Each object adds a new mailbox, so
    // every case starts on its own messages.
    ImapAccount(const QString &prefix, const QList<QByteArray> &messages, const QString &host = QString())
        : user(f.addMailbox(prefix, messages))
    {
        QFile rules(dir.filePath(QStringLiteral("filters.txt")));
        EXPECT_TRUE(rules.open(QIODevice::WriteOnly));
        // A single rule with a lower-case subject. The listing test expects each "FREE OFFER"
        // subject to be marked by it.
        rules.write("[rfstart]\nmsgsubjectcontains=free offer\n[rfend]\n");
        rules.close();
        account = {host.isEmpty() ? f.imapHost() : host, user, f.password, rules.fileName()};
    }
    MailboxFlows::Outcome list() { return flows.checkMails(client, account); }
    MailboxFlows::Outcome remove() { return flows.deleteOnServer(client, account); }
    // Session-end log lines of this user's IMAP sessions, asking for at least atLeast of them.
    QStringList ends(int atLeast) const { return f.sessionEnds(user, atLeast, QStringLiteral("imap")); }
};

// EXAMINE and one UID FETCH of the sizes and the headers that are needed:
// Dovecot's log shows headers and no body sent, and no message is marked
// seen. The second listing of the unchanged folder fetches no header at all.
TEST(ImapDovecot, ListingReadsHeadersOnlyOnceAndMarksNothingSeen)
{
    // Runs once against the plain host, where the status must still show TLS, and once against the
    // implicit TLS host.
    for (const bool implicitTls : {false, true}) {
        SCOPED_TRACE(implicitTls);
        ImapAccount a(QStringLiteral("imaplist"), campaign(3, 4), implicitTls ? DovecotFixture::get().imapsHost() : QString());
        ASSERT_EQ(a.list().failure, Pop3Failure::None);
        // A clean listing opens no message box.
        EXPECT_EQ(a.view.boxes, 0);
        EXPECT_EQ(a.view.listing.records.count(), 7);
        EXPECT_EQ(subjects(a.view.listing).filter(QStringLiteral("FREE OFFER")).size(), 3);
        for (qsizetype k = 0; k < a.view.listing.records.count(); ++k)
            EXPECT_EQ(a.view.listing.records.read(k).isMarked(), a.view.listing.records.read(k).subject.startsWith(QStringLiteral("FREE")));
        EXPECT_FALSE(a.view.statuses.filter(QStringLiteral("as %1 (TLS, AUTHENTICATE PLAIN)").arg(a.user)).isEmpty())
            << qPrintable(a.view.statuses.join(u'|'));
        // A second listing of the unchanged folder must keep all seven rows, while the log below
        // shows that no header was fetched again.
        ASSERT_EQ(a.list().failure, Pop3Failure::None);
        EXPECT_EQ(a.view.listing.records.count(), 7);
        const QStringList ends = a.ends(2);
        ASSERT_EQ(ends.size(), 2);
        // The first session fetched the headers of all seven messages.
        EXPECT_TRUE(ends[0].contains(QStringLiteral("hdr=7/"))) << qPrintable(ends[0]);
        EXPECT_TRUE(ends[1].contains(QStringLiteral("hdr=0/0"))) << "the second listing fetches no header: " << qPrintable(ends[1]);
        for (const QString &end : ends)
            EXPECT_TRUE(end.contains(QStringLiteral("body=0/0"))) << qPrintable(end);
        // No Maildir file name gained the S flag, so neither the folder opening nor the fetches
        // set \Seen.
        EXPECT_EQ(seenMessages(a.f.maildir(a.user)), QStringList());
    }
}

// Delete Now moves exactly the checked messages to Trash (Junk when the
// account says so), by their UIDs; Undo moves them back; "at once" leaves no
// copy. Nothing is ever fetched whole.
TEST(ImapDovecot, DeletionGoesToTrashOrJunkAndComesBack)
{
    // AtOnce has an empty place, because no folder receives the messages.
    const struct { DeletedMail where; const char *place; } cases[] = {
        {DeletedMail::ToTrash, "Trash"}, {DeletedMail::ToJunk, "Junk"}, {DeletedMail::AtOnce, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.place);
        // campaign(3, 3) puts offers at 0, 2 and 4 and lunches at 1, 3 and 5, so three rows are
        // marked after listing.
        ImapAccount a(QStringLiteral("imapdel"), campaign(3, 3));
        a.client.setDeletedMail(c.where);
        ASSERT_EQ(a.list().failure, Pop3Failure::None);
        // The offers are captured before deletion, so the checks below can compare what is left,
        // what was moved and what came back.
        const QStringList spam = a.f.messagesInMaildir(a.user).filter(QStringLiteral("FREE OFFER"));
        // Unchecking one of the three offers leaves two marked rows, which is why the words below
        // say 2 messages.
        a.view.store.rewriteMark(0, false);  // the person keeps the first offer
        ASSERT_EQ(a.remove().failure, Pop3Failure::None);
        EXPECT_EQ(a.view.boxes, 0);
        // Six rows less the two deleted ones leaves four.
        EXPECT_EQ(a.view.listing.records.count(), 4);
        EXPECT_EQ(a.f.messagesInMaildir(a.user).filter(QStringLiteral("FREE OFFER")), spam.mid(0, 1));
        const DeletionReceipt receipt = a.client.lastDeletion();
        if (c.where == DeletedMail::AtOnce) {
            EXPECT_TRUE(receipt.empty());
            EXPECT_EQ(a.client.deletionWords(2), QStringLiteral("Deleted 2 messages on the server"));
            EXPECT_TRUE(a.f.messagesInFolder(a.user, QStringLiteral("Trash")).isEmpty());
            // A deletion done at once gives an empty receipt and has no undo, so the rest of this
            // case is skipped.
            continue;
        }
        EXPECT_EQ(a.client.deletionWords(2), QStringLiteral("Moved 2 messages to %1").arg(QLatin1String(c.place)));
        EXPECT_EQ(a.f.messagesInFolder(a.user, QLatin1String(c.place)), spam.mid(1));
        ASSERT_EQ(receipt.uids.size(), 2);
        EXPECT_EQ(receipt.place, QLatin1String(c.place));
        // Undo uses the receipt's two UIDs and place, and afterwards the listing is back to all
        // six rows.
        EXPECT_EQ(a.flows.undoDeletion(a.client, a.account, receipt).failure, Pop3Failure::None);
        EXPECT_EQ(a.f.messagesInMaildir(a.user).filter(QStringLiteral("FREE OFFER")), spam);
        EXPECT_TRUE(a.f.messagesInFolder(a.user, QLatin1String(c.place)).isEmpty());
        EXPECT_EQ(a.view.listing.records.count(), 6);
        // Every session so far, whether listing, deleting or undoing, sent no message body.
        for (const QString &end : a.ends(4))
            EXPECT_TRUE(end.contains(QStringLiteral("body=0/0"))) << qPrintable(end);
    }
}

// Another folder than INBOX, named after the host; one that is not there
// costs one box that says so.
TEST(ImapDovecot, AFolderNamedInTheAddress)
{
    ImapAccount a(QStringLiteral("imapfolder"), campaign(1, 1));
    a.f.addFolder(a.user, QStringLiteral("Lists"), {emlMessage("List <list@example.org>", "Digest 12")});
    // The folder is given as a path after the host, and the status line names it.
    a.account.host = a.f.imapHost() + QStringLiteral("/Lists");
    ASSERT_EQ(a.list().failure, Pop3Failure::None) << qPrintable(a.client.errorText());
    EXPECT_EQ(subjects(a.view.listing), QStringList{QStringLiteral("Digest 12")});
    EXPECT_FALSE(a.view.statuses.filter(QStringLiteral("(TLS, AUTHENTICATE PLAIN), folder Lists")).isEmpty())
        << qPrintable(a.view.statuses.join(u'|'));

    a.account.host = a.f.imapHost() + QStringLiteral("/Nowhere");
    // A folder that does not exist fails with NoFolder and shows exactly one box, whose text names
    // the folder.
    EXPECT_EQ(a.list().failure, Pop3Failure::NoFolder);
    EXPECT_EQ(a.view.boxes, 1);
    EXPECT_TRUE(a.client.errorText().contains(QStringLiteral("Nowhere"))) << qPrintable(a.client.errorText());
}

TEST(ImapDovecot, RefusedLogInAndCertificatesSayWhy)
{
    const auto &f = DovecotFixture::get();
    ImapClient client;
    // A wrong password must fail as AuthFailed, and the error text must not echo the password
    // back.
    client.logIn(f.imapHost(), QStringLiteral("alice"), QStringLiteral("not-it"));
    EXPECT_EQ(client.failure(), Pop3Failure::AuthFailed);
    EXPECT_TRUE(client.errorText().startsWith(QStringLiteral("The server refused the user name or password."))) << qPrintable(client.errorText());
    EXPECT_FALSE(client.errorText().contains(QStringLiteral("not-it")));

    // STARTTLS offered, and the certificate it brings refused: the log-in
    // goes no further, so the server never hears the name or the password.
    const qsizetype logStart = f.log().size();
    client.logIn(QStringLiteral("imap://127.0.0.3:%1").arg(f.imapPort), QStringLiteral("starttls-refused"), f.password);
    EXPECT_EQ(client.failure(), Pop3Failure::Certificate);
    EXPECT_TRUE(client.errorText().endsWith(QStringLiteral("The password was not sent."))) << qPrintable(client.errorText());
    // The user name is absent from the server log, which shows the log-in stopped before
    // credentials were sent.
    EXPECT_FALSE(f.log().mid(logStart).contains(QStringLiteral("starttls-refused")));

    client.logIn(QStringLiteral("imaps://127.0.0.3:%1").arg(f.imapsPort), QStringLiteral("alice"), f.password);
    EXPECT_EQ(client.failure(), Pop3Failure::Certificate);
    EXPECT_TRUE(client.errorText().contains(QStringLiteral("certificate was refused"))) << qPrintable(client.errorText());
    // Without a judge the refused certificate ends the log-in. With a judge that answers
    // OnlyThisTime, the same log-in succeeds after asking exactly once, naming the server by
    // address and port.
    int asked = 0;
    client.certificateJudge = [&](const CertificateQuestion &q) {
        ++asked;
        EXPECT_EQ(q.server, QStringLiteral("127.0.0.3:%1").arg(f.imapsPort));
        return CertificateAnswer::OnlyThisTime;
    };
    client.logIn(QStringLiteral("imaps://127.0.0.3:%1").arg(f.imapsPort), QStringLiteral("alice"), f.password);
    EXPECT_EQ(client.failure(), Pop3Failure::None) << qPrintable(client.errorText());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(client.messageCount(), 14);
    client.end();
}

// OAuth2 over IMAP: AUTHENTICATE with the first response on the command line
// (SASL-IR), both mechanisms, a token of Microsoft's size; a token withdrawn
// on the server costs one renewal and one more log-in.
TEST(ImapDovecot, OAuth2BothMechanismsAndARefusedTokenRenewedOnce)
{
    const auto &f = DovecotFixture::get();
    // With no mechanism asked for, the client is expected to choose OAUTHBEARER. The second case
    // forces XOAUTH2 with a 1500-character token.
    const struct { std::optional<TokenMechanism> wanted; const char *method; int tokenLength; } cases[] = {
        {std::nullopt, "OAUTHBEARER", 24}, {TokenMechanism::XOAuth2, "XOAUTH2", 1500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        const OAuth2Provider provider{QStringLiteral("Test provider"), QUrl(f.oauthUrl(QStringLiteral("/authorize"))),
                                      QUrl(f.oauthUrl(QStringLiteral("/token"))), QUrl(), QStringLiteral("mail"),
                                      QStringLiteral("purgelet-test"), {}, {}};
        // Asks the test OAuth server's admin endpoint for a refresh token for alice whose access
        // tokens have the given length.
        KeptSignIn kept{f.oauthAdmin(QStringLiteral("issue?user=alice&length=%1").arg(c.tokenLength)).value(QStringLiteral("refresh_token")).toString(),
                        {}, {}, {}};
        // The keeper reads and writes the kept sign-in through these two callbacks, so a renewal
        // replaces kept in place.
        AccessTokenKeeper keeper(provider, {[&] { return kept; }, [&](const KeptSignIn &k) { kept = k; }});
        QStringList given;
        ImapClient client;
        // Every token handed to the client is recorded. refused is true when the server has just
        // turned down the previous token.
        client.setTokenLogIn([&](bool refused) {
            const AccessTokenAnswer answer = keeper.accessToken(refused);
            given << answer.token;
            return answer;
        }, c.wanted);
        client.logIn(f.imapsHost(), QStringLiteral("alice"), QString());
        ASSERT_EQ(client.failure(), Pop3Failure::None) << qPrintable(client.errorText());
        EXPECT_EQ(client.logInMechanism(), QLatin1String(c.method));
        EXPECT_EQ(client.messageCount(), 14);
        client.end();
        // Withdrawing the token on the server makes the next log-in refuse the cached token once
        // before a new one is fetched.
        f.oauthAdmin(QStringLiteral("expire?user=alice"));
        client.logIn(f.imapsHost(), QStringLiteral("alice"), QString());
        ASSERT_EQ(client.failure(), Pop3Failure::None) << qPrintable(client.errorText());
        client.end();
        // Three tokens in all: the first log-in's token, the same token offered again on the
        // second log-in and refused, then a renewed one.
        ASSERT_EQ(given.size(), 3) << "one token, the same refused, then a new one";
        EXPECT_EQ(given[1], given[0]);
        EXPECT_NE(given[2], given[1]);
        // No token that was handed out may appear in the client's error or status text.
        for (const QString &token : given)
            EXPECT_FALSE(client.errorText().contains(token) || client.statusText().contains(token));
    }
}

} // namespace
