#pragma once

#include <QString>
#include <optional>

enum class MailProtocol { Pop3, Imap };

// What the host box names: the protocol, host, port, whether TLS starts with
// the first byte, and for IMAP the folder.
struct HostAddress
{
    MailProtocol protocol = MailProtocol::Pop3;
    QString host;
    quint16 port = 110;
    bool implicitTls = false;
    QString folder;  // IMAP: "INBOX" unless the address names another
};

// Accepts "host", "host:port", "[v6addr]", "[v6addr]:port", a bare IPv6
// address, and "pop3://", "pop3s://", "imap://" or "imaps://" in front of any
// of them; an IMAP address may name a folder after the host
// ("imaps://host/Lists"). Port 995 or "pop3s://" means POP3 with TLS from the
// first byte, port 993 or "imaps://" the same for IMAP, and port 143 IMAP.
// defaultPort is POP3's when the address names none. Surrounding blanks are
// ignored. On failure returns nothing and says why in *error.
std::optional<HostAddress> parseHostAddress(const QString &text, quint16 defaultPort, QString *error);

// Whether the host box names an IMAP server (else POP3, or nothing valid).
bool isImapAddress(const QString &text);
