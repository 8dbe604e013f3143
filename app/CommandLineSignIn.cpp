/*
 * Turns the sign-in options into an OAuth2Account and carries out sign-in and sign-out from the
 * command line. addOptions registers the options on a parser, and accountFromOptions reads them
 * back. It takes the client secret from an option, from a command's output or from a hidden
 * terminal prompt, then lets the account's own problem() check reject it. signIn runs either the
 * device grant or the browser sign-in, stores the tokens with OAuth2AccountStore and records the
 * account in AccountBook, while signOut removes the stored sign-in. Progress goes to standard
 * output through say, and failures go to standard error through printError.
 */
#include "app/CommandLineSignIn.h"

#include "app/AccountBook.h"
#include "app/CommandLine.h"
#include "app/CommandLineView.h"
#include "app/OAuth2AccountStore.h"
#include "app/TerminalInput.h"
#include "oauth2/OAuth2SignIn.h"

#include <QCommandLineParser>

#include <cstdio>
#include <unistd.h>

namespace CommandLineSignIn {
namespace {

// Every option takes a value, and the third string is the placeholder shown for that value in the
// help text.
const QCommandLineOption Provider(QStringLiteral("provider"),
                                  QStringLiteral("With --sign-in: google, microsoft or custom."), QStringLiteral("name"));
const QCommandLineOption ClientId(QStringLiteral("client-id"),
                                  QStringLiteral("With --sign-in: the client id you registered with the provider."), QStringLiteral("id"));
const QCommandLineOption ClientSecretCommand(QStringLiteral("client-secret-command"),
                                             QStringLiteral("With --sign-in: run CMD and use the first line of its output as the client "
                                                            "secret (Google gives desktop programs one). Without it, Google's is asked for "
                                                            "on the terminal."),
                                             QStringLiteral("CMD"));
// Kept for scripts of earlier versions; every user of the computer sees it with ps.
const QCommandLineOption ClientSecret(QStringLiteral("client-secret"), QStringLiteral("Better not: see --client-secret-command."),
                                      QStringLiteral("secret"));
const QCommandLineOption Tenant(QStringLiteral("tenant"),
                                QStringLiteral("With --provider microsoft: common, consumers, organizations or a tenant id."),
                                QStringLiteral("tenant"));
const QCommandLineOption AuthUrl(QStringLiteral("auth-url"), QStringLiteral("With --provider custom: the authorisation address."), QStringLiteral("url"));
const QCommandLineOption TokenUrl(QStringLiteral("token-url"), QStringLiteral("With --provider custom: the token address."), QStringLiteral("url"));
const QCommandLineOption DeviceUrl(QStringLiteral("device-url"),
                                   QStringLiteral("With --provider custom: the device authorisation address, if it has one."), QStringLiteral("url"));
const QCommandLineOption Scope(QStringLiteral("scope"), QStringLiteral("With --provider custom: the scope that allows POP."), QStringLiteral("scope"));
const QCommandLineOption Mechanism(QStringLiteral("mechanism"),
                                   QStringLiteral("With --provider custom: OAUTHBEARER or XOAUTH2, when the server's own choice is not the one."),
                                   QStringLiteral("name"));

// Flushes after each line so the instructions appear before signIn blocks, waiting on the browser
// or the device poll.
void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

// Must run before the parser processes the arguments, so that accountFromOptions can read these
// values back.
void addOptions(QCommandLineParser &parser)
{
    parser.addOptions({Provider, ClientId, ClientSecretCommand, ClientSecret, Tenant, AuthUrl, TokenUrl, DeviceUrl, Scope, Mechanism});
}

std::optional<OAuth2Account> accountFromOptions(const QCommandLineParser &parser, QString *error)
{
    // When kindNamed finds no kind for the given value, the function stops here without reading
    // anything else.
    const std::optional<OAuth2Account::Kind> kind = OAuth2Account::kindNamed(parser.value(Provider));
    if (!kind) {
        *error = QStringLiteral("--sign-in needs --provider google, microsoft or custom.");
        return std::nullopt;
    }
    OAuth2Account account;
    account.kind = *kind;
    account.clientId = parser.value(ClientId);
    // The order decides which source wins: --client-secret first, then --client-secret-command,
    // then a prompt. The prompt is offered only for Google and only when standard input is a
    // terminal, so a script is never stopped waiting for it; in every other case clientSecret
    // stays empty.
    if (parser.isSet(ClientSecret)) {
        printError(QStringLiteral("--client-secret shows the secret to every user of this computer (ps); "
                                  "--client-secret-command or the prompt do not."));
        account.clientSecret = parser.value(ClientSecret);
    } else if (parser.isSet(ClientSecretCommand)) {
        const std::optional<QString> secret = firstLineOfCommand(parser.value(ClientSecretCommand), QStringLiteral("client secret"));
        if (!secret) {
            *error = QStringLiteral("No client secret: the --client-secret-command failed.");
            return std::nullopt;
        }
        account.clientSecret = *secret;
    } else if (*kind == OAuth2Account::Kind::Google && isatty(STDIN_FILENO)) {
        // A cancelled or failed prompt becomes an empty secret, which then goes on to the checks
        // below.
        account.clientSecret = askWithoutEcho(QStringLiteral("Client secret that Google gave with the client id: ")).value_or(QString());
    }
    // Tenant is only overwritten when the option is given, so otherwise the account keeps its own
    // value.
    if (parser.isSet(Tenant))
        account.tenant = parser.value(Tenant);
    // StrictMode parses the text without tolerant corrections. These three addresses are set for
    // every provider, not only custom.
    account.authorizationUrl = QUrl(parser.value(AuthUrl), QUrl::StrictMode);
    account.tokenUrl = QUrl(parser.value(TokenUrl), QUrl::StrictMode);
    account.deviceUrl = QUrl(parser.value(DeviceUrl), QUrl::StrictMode);
    account.scope = parser.value(Scope);
    // The assignment inside the condition stores the parsed mechanism and tests it in one step; a
    // name that tokenMechanismNamed does not accept ends the function with the error.
    if (parser.isSet(Mechanism) && !(account.customMechanism = tokenMechanismNamed(parser.value(Mechanism)))) {
        *error = QStringLiteral("--mechanism is OAUTHBEARER or XOAUTH2.");
        return std::nullopt;
    }
    // The account's own check has the last word, and its message is passed on unchanged as the
    // error.
    if (const QString problem = account.problem(); !problem.isEmpty()) {
        *error = problem;
        return std::nullopt;
    }
    return account;
}

int signIn(const QString &host, const QString &user, const OAuth2Account &account)
{
    const OAuth2Provider provider = account.provider();
    TokenReply tokens;
    // With the device grant, the code is entered on any device; otherwise a local browser must
    // reach the redirect host on this computer.
    if (account.deviceGrantAllowed()) {
        const DeviceAuthorisation device = requestDeviceAuthorisation(provider);
        if (!device.error.isEmpty()) {
            printError(QStringLiteral("%1 did not start the sign-in: %2").arg(provider.name, device.error));
            return CommandLine::NoSession;
        }
        // Prefers the complete verification address when it is valid and non-empty, otherwise the
        // plain one. The minutes are expiresIn / 60 with a floor of 1, so 900 gives 15 and 30
        // gives 1 rather than 0.
        say(QStringLiteral("To sign in %1, open %2 on any device and enter the code %3 (within %4 minutes).")
                .arg(user, (device.verificationUriComplete.isValid() && !device.verificationUriComplete.isEmpty()
                                ? device.verificationUriComplete : device.verificationUri).toString())
                .arg(device.userCode).arg(qMax(1, device.expiresIn / 60)));
        tokens = pollDeviceToken(provider, device);
    } else {
        BrowserSignIn browser(provider, account.redirectHost());
        QString error;
        const std::optional<QUrl> address = browser.start(&error);
        if (!address) {
            printError(error);
            return CommandLine::NoSession;
        }
        say(QStringLiteral("To sign in %1, open this address in a browser on this computer:\n%2")
                .arg(user, address->toString(QUrl::FullyEncoded)));
        tokens = browser.finish(5 * 60);
    }
    // keep reports trouble as a non-empty message. The account is added to AccountBook only after
    // keep succeeds, so a failed store adds no entry.
    if (const QString trouble = OAuth2AccountStore::keep(host, user, account, tokens); !trouble.isEmpty()) {
        printError(trouble);
        return CommandLine::NoSession;
    }
    AccountBook::remember(host, user, true);
    say(QStringLiteral("Signed in with %1 as %2 for %3; the sign-in is kept in the secret store.").arg(provider.name, user, host));
    return CommandLine::Done;
}

int signOut(const QString &host, const QString &user)
{
    QString error;
    // Only the secret store is touched here; AccountBook is left as it is.
    if (!OAuth2AccountStore::forget(host, user, &error)) {
        printError(QStringLiteral("The secret store could not remove the sign-in: %1").arg(error));
        return CommandLine::NoSession;
    }
    say(QStringLiteral("The OAuth2 sign-in of %1 at %2 is forgotten.").arg(user, host));
    return CommandLine::Done;
}

} // namespace CommandLineSignIn
