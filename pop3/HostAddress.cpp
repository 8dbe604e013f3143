/*
 * Turns the text of the host box into a HostAddress. An optional scheme sets protocol, port and
 * TLS, anything after the first '/' becomes the IMAP folder, and the rest is read as a bracketed
 * IPv6 address, a bare IPv6 address or a host name with an optional port. The port then settles
 * protocol and TLS, and each refusal returns nothing with a sentence for the person in *error.
 */
#include "pop3/HostAddress.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace {

constexpr quint16 Pop3sPort = 995, ImapPort = 143, ImapsPort = 993;

// One to five ASCII digits within 1..65535: "995" gives 995, while "0", "99999" and non-ASCII
// digits, which isDigit alone would pass, are refused with *port untouched.
bool parsePort(QStringView text, quint16 *port)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text)
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

// At most 253 characters, each an ASCII letter, digit, '-', '.' or '_', or a non-ASCII letter or
// digit; labels are not checked one by one.
bool validHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (QChar c : host) {
        const bool ok = (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_'))
                        || (c.unicode() >= 128 && c.isLetterOrNumber());
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::optional<HostAddress> parseHostAddress(const QString &text, quint16 defaultPort, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<HostAddress> {
        if (error)
            *error = why;
        return std::nullopt;
    };

    QString rest = text.trimmed();
    HostAddress target;
    target.port = defaultPort;
    bool schemeGiven = true;
    const struct { const char *scheme; MailProtocol protocol; quint16 port; bool tls; } schemes[] = {
        {"pop3s://", MailProtocol::Pop3, Pop3sPort, true}, {"pop3://", MailProtocol::Pop3, 110, false},
        {"imaps://", MailProtocol::Imap, ImapsPort, true}, {"imap://", MailProtocol::Imap, ImapPort, false},
    };
    const auto scheme = std::find_if(std::begin(schemes), std::end(schemes), [&](const auto &s) {
        return rest.startsWith(QLatin1String(s.scheme), Qt::CaseInsensitive);
    });
    if (scheme != std::end(schemes)) {
        target.protocol = scheme->protocol;
        target.port = scheme->port;
        target.implicitTls = scheme->tls;
        rest = rest.mid(qsizetype(qstrlen(scheme->scheme)));
    } else if (rest.contains(u"://")) {
        return fail(QStringLiteral("Only pop3://, pop3s://, imap:// and imaps:// addresses are understood."));
    } else {
        schemeGiven = false;
    }
    // An IMAP folder follows the host; a POP3 mailbox has none.
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
        // The folder is split off before the port, so "host:143/Lists" leaves port text "143".
        // Because it is percent-decoded here, it is checked for line breaks only at the end.
        target.folder = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
        while (target.folder.endsWith(u'/'))
            target.folder.chop(1);
        rest.truncate(slash);
    }
    if (rest.isEmpty())
        return fail(QStringLiteral("Please enter the name of the mail server."));

    QString portText;
    bool hasPort = false;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return fail(QStringLiteral("The IPv6 address is missing its closing \"]\"."));
        target.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return fail(QStringLiteral("Unexpected text after the IPv6 address."));
            portText = after.mid(1);
            hasPort = true;
        }
        QHostAddress address;
        // The protocol test also refuses an IPv4 address in brackets.
        if (!address.setAddress(target.host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return fail(QStringLiteral("\"%1\" is not a valid IPv6 address.").arg(target.host));
    } else if (rest.count(u':') > 1) {
        // A bare IPv6 address; it cannot carry a port without brackets.
        QHostAddress address;
        // With two or more ':' the whole text is the address, so a trailing ":995" is never taken
        // as a port.
        if (!address.setAddress(rest))
            return fail(QStringLiteral("\"%1\" is not a valid address. Write IPv6 addresses with a port as [address]:port.").arg(rest));
        target.host = rest;
    } else {
        const qsizetype colon = rest.indexOf(u':');
        target.host = colon < 0 ? rest : rest.left(colon);
        if (colon >= 0) {
            portText = rest.mid(colon + 1);
            hasPort = true;
        }
        if (!validHostName(target.host))
            return fail(QStringLiteral("\"%1\" is not a valid host name.").arg(target.host));
    }
    if (hasPort && !parsePort(portText, &target.port))
        return fail(QStringLiteral("\"%1\" is not a valid port number (1 to 65535).").arg(portText));
    // The ports every provider uses tell the protocol of a bare address.
    if (!schemeGiven && (target.port == ImapsPort || target.port == ImapPort))
        target.protocol = MailProtocol::Imap;
    if (target.port == (target.protocol == MailProtocol::Imap ? ImapsPort : Pop3sPort))
        target.implicitTls = true;
    if (target.protocol == MailProtocol::Pop3 && !target.folder.isEmpty())
        return fail(QStringLiteral("A POP3 mailbox has no folders; \"/%1\" does not belong in its address.").arg(target.folder));
    if (target.protocol == MailProtocol::Imap && target.folder.isEmpty())
        target.folder = QStringLiteral("INBOX");
    if (target.folder.contains(QChar(0)) || target.folder.contains(u'\r') || target.folder.contains(u'\n'))
        return fail(QStringLiteral("A folder name cannot hold line breaks."));
    return target;
}

bool isImapAddress(const QString &text)
{
    // With default port 110, a bare host name counts as POP3.
    const std::optional<HostAddress> address = parseHostAddress(text, 110, nullptr);
    return address && address->protocol == MailProtocol::Imap;
}
