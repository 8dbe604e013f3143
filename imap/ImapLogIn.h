#pragma once

#include "imap/ImapConnection.h"
#include "pop3/HostAddress.h"
#include "pop3/LogInAccount.h"
#include "pop3/ServerQuote.h"

#include <QStringList>
#include <functional>
#include <optional>

// One log-in to an IMAP server on its connection: the greeting, CAPABILITY,
// STARTTLS whenever offered (a promise of TLS that fails never lets the secret
// go out in clear), then AUTHENTICATE PLAIN when offered, else LOGIN, or an
// OAuth2 token (AUTHENTICATE OAUTHBEARER or XOAUTH2), with the first response
// on the command line when the server offers SASL-IR; then CAPABILITY again,
// since what a server offers may change with the log-in.
class ImapLogIn : public LogInSteps
{
public:
    ImapLogIn(ImapConnection &connection, const LogInAccount &account, ServerQuote &quote, Announce announce);

    // afterLogIn, when given, is called as soon as the log-in has been sent in
    // full, to send what the session does next without waiting for the
    // answer (a refused log-in makes the server refuse those commands too).
    bool run(const HostAddress &target, bool lastTokenRefused = false, std::function<void()> afterLogIn = nullptr);
    // Told the untagged responses the log-in does not take itself (those of
    // what afterLogIn sent).
    std::function<void(const ImapResponse &)> others;

private:
    bool failLost();
    bool refused(const ImapResponse &response, const QString &fallback, Pop3Failure kind);
    bool askCapabilities();
    void takeCapabilities(const QList<ImapValue> &values);
    bool startTls(const HostAddress &target);
    bool withPassword(const HostAddress &target);
    bool withLogin();
    void loggedInSent();
    // The capabilities after the log-in: those its answer named, else asked for.
    bool capabilitiesAfter(const ImapResponse &logInAnswer);
    bool withToken(const HostAddress &target);
    // AUTHENTICATE with a first response; a refusal's challenge is answered
    // with errorAnswer so that the server ends the exchange.
    std::optional<ImapResponse> authenticate(const QByteArray &mechanism, const QByteArray &response,
                                             const QByteArray &errorAnswer, QString *challengeWords);

    ImapConnection &m_connection;
    std::function<void()> m_afterLogIn;
    std::optional<ImapConnection::Tag> m_capabilitiesAsked;  // CAPABILITY sent behind the log-in
};
