#include "pop3/Pop3Client.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

// Any return value of Connect is ignored; callers read the outcome from ResultCode and ErrorText.
// The same client object can be passed again for the next connection.
Pop3Client *connected(Pop3Client &client, const QString &host, const QString &user, const QString &password)
{
    client.HostName = host;
    client.UserName = user;
    client.Password = password;
    client.Connect();
    return &client;
}

TEST(Dovecot, StlsIsUsedWhenOffered)
{
    const auto &f = DovecotFixture::get();
    Pop3Client client;
    // A host without a scheme goes to the plain POP3 port, and the client upgrades with STLS
    // because the server offers it.
    connected(client, QStringLiteral("localhost:%1").arg(f.pop3Port), QStringLiteral("alice"), f.password);
    ASSERT_EQ(client.ResultCode(), 0) << qPrintable(client.ErrorText());
    // Dovecot offers SASL PLAIN, and AUTH PLAIN is used.
    EXPECT_EQ(client.StatusText(), QStringLiteral("Connected to localhost as alice (TLS, AUTH PLAIN)"));
    // alice's sample mailbox holds 14 messages; HeadersOfTheSampleMailbox reads message 14 and
    // expects 15 to fail.
    EXPECT_EQ(client.MsgCount(), 14);
    client.Disconnect();
    EXPECT_EQ(client.ResultCode(), 0);
}

TEST(Dovecot, ImplicitTls)
{
    const auto &f = DovecotFixture::get();
    Pop3Client client;
    for (const QString &host : {QStringLiteral("pop3s://localhost:%1").arg(f.pop3sPort)}) {
        connected(client, host, QStringLiteral("alice"), f.password);
        ASSERT_EQ(client.ResultCode(), 0) << qPrintable(client.ErrorText());
        EXPECT_TRUE(client.StatusText().contains(QStringLiteral("(TLS, AUTH PLAIN)")));
        // SetCurrentMsg loads a message's headers; the Msg accessors then read from them.
        client.SetCurrentMsg(1);
        EXPECT_EQ(client.MsgSubject(), QStringLiteral("Minutes of Monday's team meeting"));
        client.Disconnect();
    }
}

// Refused certificates, on the implicit-TLS port and through STLS: a failed
// log-in that names the reason, and the password never leaves the program
// (Dovecot logs every session that tried to authenticate).
TEST(Dovecot, BadCertificatesAreRefusedAndThePasswordStaysHome)
{
    const auto &f = DovecotFixture::get();
    const struct { const char *address; const char *reason; } cases[] = {
        {"127.0.0.2", "host name"},      // a good certificate, for another name
        {"127.0.0.3", "self-signed"},    // not signed by anyone we trust
        {"127.0.0.4", "expired"},        // signed by the trusted CA, expired in 2020
    };
    // Remembers where the log ends now, so the scan below sees only lines written by these
    // sessions.
    const qsizetype logStart = f.log().size();
    for (const auto &c : cases) {
        // Implicit TLS fails during the handshake. STLS fails after a plaintext greeting, where a
        // password could have been sent, so only that path is expected to add "password was not
        // sent".
        for (const bool implicitTls : {true, false}) {
            const QString host = implicitTls ? QStringLiteral("pop3s://%1:%2").arg(QLatin1String(c.address)).arg(f.pop3sPort)
                                             : QStringLiteral("%1:%2").arg(QLatin1String(c.address)).arg(f.pop3Port);
            Pop3Client client;
            connected(client, host, QStringLiteral("alice"), f.password);
            EXPECT_NE(client.ResultCode(), 0) << qPrintable(host);
            EXPECT_TRUE(client.ErrorText().contains(QStringLiteral("certificate was refused"))) << qPrintable(client.ErrorText());
            EXPECT_TRUE(client.ErrorText().contains(QLatin1String(c.reason), Qt::CaseInsensitive)) << qPrintable(client.ErrorText());
            if (!implicitTls) {
                EXPECT_TRUE(client.ErrorText().contains(QStringLiteral("password was not sent"))) << qPrintable(client.ErrorText());
            }
            EXPECT_FALSE(client.ErrorText().contains(f.password));
            EXPECT_TRUE(client.StatusText().startsWith(QStringLiteral("Not connected")));
        }
    }
    // Not one of those sessions reached the log-in.
    for (const QString &line : f.log().mid(logStart).split(u'\n'))
        for (const char *address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
            if (line.contains(QStringLiteral("lip=%1,").arg(QLatin1String(address)))) {
                EXPECT_FALSE(line.contains(QStringLiteral("Login:")) || line.contains(QStringLiteral("auth failed")))
                    << qPrintable(line);
            }
}

// An unverified certificate is the user's decision, asked before any part of
// the log-in is sent, and a remembered one is known by its exact fingerprint.
TEST(Dovecot, UnverifiedCertificateIsTheUsersDecision)
{
    const auto &f = DovecotFixture::get();
    QTemporaryDir config;
    // The pin file lives in a fresh temporary directory, so each run starts with no remembered
    // certificates.
    const QString pins = config.filePath(QStringLiteral("certificates.txt"));
    QList<CertificateQuestion> asked;
    // The judge reads answer at the moment it is asked, so changing answer between logIn calls
    // changes the decision.
    CertificateAnswer answer = CertificateAnswer::Cancel;
    Pop3Client client;
    auto pinned = [&] {
        QFile file(pins);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    auto logIn = [&](const QString &host) {
        // Resetting the trust object drops anything held in memory, so only the pin file carries a
        // decision from one logIn to the next.
        client.certificateTrust() = CertificateTrust();  // a new start of the program
        client.certificateTrust().useFile(pins);
        client.certificateJudge = [&](const CertificateQuestion &q) { asked << q; return answer; };
        connected(client, host, QStringLiteral("alice"), f.password);
        if (client.ResultCode() == 0)
            client.Disconnect();
    };
    auto logIns = [&](const char *address) {
        // Counts Dovecot's successful log-ins for alice from one address; the count grows only
        // when credentials actually reached the server.
        return int(f.log().split(u'\n').filter(QStringLiteral("Login: user=<alice>")).filter(QLatin1String(address)).size());
    };
    // One server is reached through STLS and one through implicit TLS, so the question is checked
    // on both paths.
    const struct { const char *address; QString host; const char *reason; } servers[] = {
        {"127.0.0.3", QStringLiteral("127.0.0.3:%1").arg(f.pop3Port), "signed its certificate itself"},  // STLS
        {"127.0.0.2", QStringLiteral("pop3s://127.0.0.2:%1").arg(f.pop3sPort), "made out for localhost"},
    };
    for (const auto &s : servers) {
        asked.clear();
        const int before = logIns(s.address);
        answer = CertificateAnswer::Cancel;
        logIn(s.host);
        ASSERT_EQ(asked.size(), 1) << s.address;
        EXPECT_TRUE(asked[0].reasons.join(u' ').contains(QLatin1String(s.reason))) << qPrintable(asked[0].reasons.join(u' '));
        // The fingerprint is 32 bytes written as two-character pairs with a separator between
        // them: 32 × 3 − 1 = 95 characters.
        EXPECT_EQ(asked[0].fingerprint.size(), 32 * 3 - 1);
        EXPECT_TRUE(asked[0].storedFingerprint.isEmpty());
        EXPECT_NE(client.ResultCode(), 0);
        // After Cancel, the server's log shows no new log-in, so no credentials were sent before
        // the answer.
        EXPECT_EQ(logIns(s.address), before) << "nothing of the log-in before the answer";

        answer = CertificateAnswer::OnlyThisTime;
        logIn(s.host);
        EXPECT_EQ(client.ResultCode(), 0) << qPrintable(client.ErrorText());
        // An OnlyThisTime answer leaves the fingerprint out of the pin file.
        EXPECT_FALSE(pinned().contains(asked[0].fingerprint)) << "only this time: nothing written";

        answer = CertificateAnswer::Trust;
        logIn(s.host);
        EXPECT_EQ(client.ResultCode(), 0);
        answer = CertificateAnswer::Cancel;
        logIn(s.host);  // remembered: no question
        EXPECT_EQ(client.ResultCode(), 0);
        // There are three questions for Cancel, OnlyThisTime and Trust, and none for the fourth
        // log-in, which finds the written pin. Three of the four log-ins succeeded.
        EXPECT_EQ(asked.size(), 3) << s.address;
        EXPECT_EQ(logIns(s.address), before + 3);
    }

    // Another certificate for a remembered server: refused loudly, both fingerprints named.
    QFile file(pins);
    const QByteArray text = pinned();
    // After the loop, asked[0] belongs to the last server, 127.0.0.2.
    const QByteArray real = asked[0].fingerprint;
    ASSERT_TRUE(text.contains(real));
    // The first two characters are swapped between AA and BB, so the result differs from real
    // whatever real begins with.
    const QByteArray other = QByteArray(real).replace(0, 2, real.startsWith("AA") ? "BB" : "AA");
    auto writePins = [&](const QByteArray &bytes) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
    };
    writePins(QByteArray(text).replace(real, other));
    asked.clear();
    logIn(servers[1].host);
    ASSERT_EQ(asked.size(), 1);
    // The question is still asked, and it carries the stored fingerprint so that it can be
    // compared with the presented one.
    EXPECT_EQ(asked[0].storedFingerprint, other);
    EXPECT_TRUE(client.ErrorText().contains(QStringLiteral("CHANGED")) && client.ErrorText().contains(QString::fromLatin1(other)) &&
                client.ErrorText().contains(QString::fromLatin1(real)))
        << qPrintable(client.ErrorText());

    // A damaged file is reported once and trusts nothing.
    writePins(text + "127.0.0.3:110 trust-everything\n");
    asked.clear();
    logIn(servers[0].host);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_NE(client.ResultCode(), 0);
    // takeReport hands out the report once; a second call returns an empty string.
    EXPECT_TRUE(client.certificateTrust().takeReport().contains(QStringLiteral("damaged")));
    EXPECT_TRUE(client.certificateTrust().takeReport().isEmpty());
}

// AUTH PLAIN when the server offers it (Dovecot does), USER/PASS when not.
TEST(Dovecot, LogInMethodFollowsTheServersOffer)
{
    const auto &f = DovecotFixture::get();
    Pop3Client client;
    connected(client, f.host(), QStringLiteral("alice"), f.password);
    ASSERT_EQ(client.ResultCode(), 0) << qPrintable(client.ErrorText());
    EXPECT_EQ(client.LogInMechanism(), QStringLiteral("AUTH PLAIN"));
    client.Disconnect();
    // The error text names the mechanism that was refused first, then the reason.
    connected(client, f.host(), QStringLiteral("alice"), QStringLiteral("wrong"));
    EXPECT_TRUE(client.ErrorText().startsWith(QStringLiteral("The server refused the log-in with AUTH PLAIN. The server "
                                                             "refused the user name or password.")))
        << qPrintable(client.ErrorText());
}

TEST(Dovecot, HeadersOfTheSampleMailbox)
{
    const auto &f = DovecotFixture::get();
    Pop3Client client;
    connected(client, f.host(), QStringLiteral("alice"), f.password);
    ASSERT_EQ(client.ResultCode(), 0) << qPrintable(client.ErrorText());
    // Only some messages are listed. Among them are encoded and raw non-ASCII subjects, a folded
    // subject, an emoji, and a message whose subject is empty.
    const struct { int n; const char *from; const char *subject; } expected[] = {
        {3, "Billing <billing@hosting.example>", "Invoice #4711 for November"},
        {4, "Jürgen Müller <juergen@example.de>", "Grüße aus Köln"},
        {5, "International Lottery <winner@lottery-intl.example>", "🎉 You have WON $1,000,000!"},
        {8, "Support Desk <support@tracker.example>", "Ticket ##2211 updated: printer on floor 3"},
        {10, "Dave Jones <dave.jones@example.com>",
         "Re: Plans for the weekend, and a very long subject line that was folded by the sender's mail program"},
        {11, "Продвижение бизнеса <promo@biz-offers.example>", "Ваш бизнес на вершине"},
        {14, "eve@example.org", ""},
    };
    for (const auto &e : expected) {
        client.SetCurrentMsg(e.n);
        ASSERT_EQ(client.ResultCode(), 0) << e.n << qPrintable(client.ErrorText());
        EXPECT_EQ(client.MsgFrom(), QString::fromUtf8(e.from)) << e.n;
        EXPECT_EQ(client.MsgSubject(), QString::fromUtf8(e.subject)) << e.n;
        // MsgExtraA is filled for every message; ManyMessagesAndTopOnly relies on it differing
        // between messages.
        EXPECT_FALSE(client.MsgExtraA().isEmpty());
        EXPECT_FALSE(client.MsgDate().isEmpty());
    }
    client.SetCurrentMsg(9);
    // MsgSize is text; message 9 is the one large message, over 1,000,000 bytes.
    EXPECT_GT(client.MsgSize().toLongLong(), 1'000'000);
    client.SetCurrentMsg(15);
    // Message 15 is one past the last of 14, so selecting it fails.
    EXPECT_NE(client.ResultCode(), 0);
    client.Disconnect();
}

TEST(Dovecot, WrongPasswordRefusedPortEmptyMailbox)
{
    const auto &f = DovecotFixture::get();
    Pop3Client client;
    connected(client, f.host(), QStringLiteral("alice"), QStringLiteral("not-the-password"));
    EXPECT_NE(client.ResultCode(), 0);
    EXPECT_TRUE(client.ErrorText().contains(QStringLiteral("user name or password"))) << qPrintable(client.ErrorText());
    EXPECT_FALSE(client.ErrorText().contains(QStringLiteral("not-the-password")));

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Listening and then closing yields a local port with nothing behind it, so the connection is
    // refused.
    const quint16 unused = closed.serverPort();
    closed.close();
    connected(client, QStringLiteral("127.0.0.1:%1").arg(unused), QStringLiteral("alice"), f.password);
    EXPECT_NE(client.ResultCode(), 0);
    EXPECT_TRUE(client.ErrorText().contains(QStringLiteral("refused the connection"))) << qPrintable(client.ErrorText());

    // The "empty" account logs in with the same password and holds no messages; that gives
    // ResultCode 0 and a count of 0, not an error.
    connected(client, f.host(), QStringLiteral("empty"), f.password);
    EXPECT_EQ(client.ResultCode(), 0) << qPrintable(client.ErrorText());
    EXPECT_EQ(client.MsgCount(), 0);
}

TEST(Dovecot, ManyMessagesAndTopOnly)
{
    const auto &f = DovecotFixture::get();
    Pop3Client client;
    connected(client, f.host(), QStringLiteral("many"), f.password);
    ASSERT_EQ(client.ResultCode(), 0) << qPrintable(client.ErrorText());
    ASSERT_EQ(client.MsgCount(), 600);
    QStringList uids;
    for (qsizetype i = 1; i <= client.MsgCount(); ++i) {
        client.SetCurrentMsg(i);
        ASSERT_EQ(client.ResultCode(), 0) << i << qPrintable(client.ErrorText());
        // Each subject ends in its message number, which proves that message i really was the one
        // loaded.
        ASSERT_TRUE(client.MsgSubject().endsWith(QStringLiteral(" %1").arg(i))) << qPrintable(client.MsgSubject());
        uids << client.MsgExtraA();
    }
    uids.removeDuplicates();
    // All 600 MsgExtraA values must stay distinct after duplicates are removed.
    EXPECT_EQ(uids.size(), 600);
    client.Disconnect();
    ASSERT_EQ(client.ResultCode(), 0);

    // Dovecot's own account of the session: every message read by TOP, none by RETR.
    const QString logout = f.sessionEnds(QStringLiteral("many"), 1).value(0);
    EXPECT_TRUE(logout.contains(QStringLiteral("top=600/"))) << qPrintable(logout);
    EXPECT_TRUE(logout.contains(QStringLiteral("retr=0/0"))) << qPrintable(logout);
    // del=0/600 shows that nothing of the 600 was deleted.
    EXPECT_TRUE(logout.contains(QStringLiteral("del=0/600"))) << qPrintable(logout);
}

} // namespace
