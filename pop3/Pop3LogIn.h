#pragma once

#include "pop3/HostAddress.h"
#include "pop3/LogInAccount.h"
#include "pop3/Pop3Connection.h"
#include "pop3/ServerQuote.h"

#include <QStringList>
#include <functional>
#include <optional>

// The commands sent right after the log-in, in the same write when the
// server pipelines: one round trip instead of five.
struct Pop3SessionStart
{
    // The most of a LIST or UIDL answer read: 64 MB, a million messages.
    static constexpr qsizetype MaxListingBytes = 64 * 1024 * 1024;
    std::optional<Pop3Connection::CommandId> capabilities, stat, list, uidl;
};

// One log-in to a POP3 server on an open connection's way: the greeting,
// CAPA, STLS whenever offered (a promise of TLS that fails never lets the
// secret go out in clear), then AUTH PLAIN (RFC 5034) when SASL PLAIN is
// offered, else USER/PASS, or an OAuth2 token; then CAPA again, since what a
// server offers may change with the log-in.
class Pop3LogIn : public LogInSteps
{
public:
    Pop3LogIn(Pop3Connection &connection, const LogInAccount &account, ServerQuote &quote, Announce announce);

    // pipelining: whether the server may get the log-in and the session start
    // at once when it offers PIPELINING; lastTokenRefused: the server refused
    // the access token of the try before, so a new one is asked for.
    bool run(const HostAddress &target, bool pipelining, bool lastTokenRefused = false);

    const Pop3SessionStart &sessionStart() const { return m_start; }

private:
    bool failLost();
    bool readCapabilities(std::optional<Pop3Connection::CommandId> sent = std::nullopt);
    bool startTls(const HostAddress &target);
    bool withPassword(const HostAddress &target, bool together);
    bool withToken(const HostAddress &target);
    void sendSessionStart();

    Pop3Connection &m_connection;
    QStringList m_saslMechanisms;
    Pop3SessionStart m_start;
};
