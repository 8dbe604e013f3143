/*
 * Checks parseHostAddress against a table of accepted server addresses and a list of refused ones.
 * Each accepted text must yield the expected host, port, implicit-TLS flag, protocol and folder.
 * Each refused text must fail and leave a non-empty error message. A last test shows that the
 * default-port argument is used when the text names no port.
 */
#include "pop3/HostAddress.h"

#include "tests/support/QtPrinting.h"

#include <gtest/gtest.h>

namespace {

TEST(HostAddress, AcceptedForms)
{
    constexpr auto Pop3 = MailProtocol::Pop3, Imap = MailProtocol::Imap;
    // Each row gives the input text and the host, port, implicit-TLS flag, protocol and folder it
    // must yield. A port of 995 or 993 turns on TLS even without a secure scheme. On a bare host,
    // 993 and 143 pick IMAP. IMAP folders default to INBOX, have percent escapes decoded and drop
    // a trailing slash.
    const struct { const char *text; const char *host; int port; bool tls; MailProtocol protocol; const char *folder; } cases[] = {
        {"pop.example.org", "pop.example.org", 110, false, Pop3, ""},
        {"  pop.example.org  ", "pop.example.org", 110, false, Pop3, ""},
        {"pop.example.org:1110", "pop.example.org", 1110, false, Pop3, ""},
        {"pop.example.org:995", "pop.example.org", 995, true, Pop3, ""},
        {"127.0.0.1:2110", "127.0.0.1", 2110, false, Pop3, ""},
        {"[::1]:2110", "::1", 2110, false, Pop3, ""},
        {"[::1]", "::1", 110, false, Pop3, ""},
        {"::1", "::1", 110, false, Pop3, ""},
        {"2001:db8::1", "2001:db8::1", 110, false, Pop3, ""},
        {"pop3s://pop.example.org", "pop.example.org", 995, true, Pop3, ""},
        {"POP3S://pop.example.org:1995/", "pop.example.org", 1995, true, Pop3, ""},
        {"pop3://pop.example.org", "pop.example.org", 110, false, Pop3, ""},
        {"pop3://pop.example.org:995", "pop.example.org", 995, true, Pop3, ""},
        {"pop3s://[2001:db8::1]:9995", "2001:db8::1", 9995, true, Pop3, ""},
        {"imap://mail.example.org", "mail.example.org", 143, false, Imap, "INBOX"},
        {"imaps://mail.example.org", "mail.example.org", 993, true, Imap, "INBOX"},
        {"imap://mail.example.org:993", "mail.example.org", 993, true, Imap, "INBOX"},
        {"IMAPS://mail.example.org:1993/Lists", "mail.example.org", 1993, true, Imap, "Lists"},
        {"imaps://mail.example.org/Archive/2026%20Spam/", "mail.example.org", 993, true, Imap, "Archive/2026 Spam"},
        {"mail.example.org:993", "mail.example.org", 993, true, Imap, "INBOX"},
        {"mail.example.org:143", "mail.example.org", 143, false, Imap, "INBOX"},
        {"imap://[::1]:1143/Junk", "::1", 1143, false, Imap, "Junk"},
    };
    for (const auto &c : cases) {
        QString error;
        // 110 is the port expected for rows that name neither a port nor a scheme.
        const auto target = parseHostAddress(QString::fromLatin1(c.text), 110, &error);
        // ASSERT ends the test on failure, since the lines below dereference target.
        ASSERT_TRUE(target) << c.text << ": " << qPrintable(error);
        EXPECT_EQ(target->host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(target->port, c.port) << c.text;
        EXPECT_EQ(target->implicitTls, c.tls) << c.text;
        EXPECT_EQ(target->protocol, c.protocol) << c.text;
        EXPECT_EQ(target->folder, QString::fromLatin1(c.folder)) << c.text;
    }
}

TEST(HostAddress, RefusedFormsSayWhy)
{
    // Covers empty input, ports that are outside 1 to 65535 or not numeric, an unknown scheme, a
    // folder on a POP3 address, broken brackets, spaces, raw or percent-encoded line breaks, and a
    // malformed IPv6 address.
    const char *cases[] = {
        "", "   ", "pop.example.org:", "pop.example.org:0", "pop.example.org:65536", "pop.example.org:abc",
        "pop.example.org:-1", "ftp://pop.example.org", "pop3://pop.example.org/Lists", "[::1", "[::1]x", "[not-v6]:110", "bad host name",
        "pop3s://", "host:12 34", "a\r\nUSER x", "1:2:3:zz", "imaps://host/a%0D%0AX",
    };
    for (const char *text : cases) {
        QString error;
        EXPECT_FALSE(parseHostAddress(QString::fromLatin1(text), 110, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(HostAddress, DefaultPortIsTheComponentsPort)
{
    // Passes a null error pointer and 2110 as the default, so the bare host must take 2110 rather
    // than 110.
    const auto target = parseHostAddress(QStringLiteral("mail.example.org"), 2110, nullptr);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->port, 2110);
}

} // namespace
