/*
 * Keeps an OAuth2 account's provider settings in the remembered log-in's INI file, one group per
 * host and user, while the sign-in (refresh token, access token, its expiry and the client secret)
 * goes to the system secret store through QtKeychain. Each secret-store call is synchronous:
 * finished blocks in a local event loop for up to five seconds. keep is the path after a token
 * reply, writing the sign-in before saving the settings; load moves a client secret found in the
 * file into the store; forget clears both places. keeperStore hands readSignIn and writeSignIn to
 * an AccessTokenKeeper as its read and write functions.
 */
#include "app/OAuth2AccountStore.h"

#include "app/RememberedLogIn.h"

#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace OAuth2AccountStore {
namespace {

// For example, user "a" and host "b" give the bytes of "a@b", 61 40 62 in hex, so the group is
// "oauth2-614062".
QString group(const QString &host, const QString &user)
{
    // One group per account; QSettings keys must not hold "/" or "\".
    return QStringLiteral("oauth2-") + QString::fromLatin1((user + u'@' + host).toUtf8().toHex());
}

QString secretKey(const QString &host, const QString &user)
{
    // The name earlier versions kept the refresh token under, which the whole
    // sign-in now takes over.
    return QStringLiteral("oauth2 refresh token ") + user + u'@' + host;
}


// Runs a secret-store job (which deletes itself) and waits for its answer;
// false and *error when it failed or the store did not answer.
bool finished(QKeychain::Job *job, QString *error, bool notFoundIsFine, QString *text = nullptr)
{
    // ok starts false and the error is set beforehand, so when the five seconds run out first the
    // call returns false with that message.
    bool ok = false;
    if (error)
        *error = QStringLiteral("the secret store did not answer");
    QEventLoop loop;
    // The loop is the connection's context, so an answer arriving after a timeout is dropped with
    // the loop instead of writing into locals that are gone.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&, job] {
        ok = job->error() == QKeychain::NoError || (notFoundIsFine && job->error() == QKeychain::EntryNotFound);
        if (!ok && error)
            *error = job->errorString();
        // On EntryNotFound the text stays empty, which readSignIn turns into an empty sign-in.
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job); read && text && job->error() == QKeychain::NoError)
            *text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    return ok;
}

} // namespace

std::optional<OAuth2Account> load(const QString &host, const QString &user)
{
    QSettings settings(RememberedLogIn::file(), QSettings::IniFormat);
    settings.beginGroup(group(host, user));
    // A missing or unknown provider name means no OAuth2 account is kept for this host and user.
    const std::optional<OAuth2Account::Kind> kind = OAuth2Account::kindNamed(settings.value(QStringLiteral("provider")).toString());
    if (!kind)
        return std::nullopt;
    OAuth2Account account;
    account.kind = *kind;
    account.clientId = settings.value(QStringLiteral("clientId")).toString();
    if (const QString secret = settings.value(QStringLiteral("clientSecret")).toString(); !secret.isEmpty()) {
        // Written by an earlier version: into the secret store with the
        // sign-in, and out of the file. Until the store takes it, it stays.
        account.clientSecret = secret;
        QString error;
        // The secret leaves the file only when the store already holds a sign-in with a refresh
        // token and takes the secret too; otherwise it stays in the file and is still returned in
        // the account.
        if (std::optional<KeptSignIn> kept = readSignIn(host, user, &error); kept && !kept->refreshToken.isEmpty()) {
            kept->clientSecret = secret;
            if (writeSignIn(host, user, *kept, &error)) {
                settings.remove(QStringLiteral("clientSecret"));
                RememberedLogIn::keepPrivate(settings);
            }
        }
    }
    // A missing tenant keeps the account's default.
    account.tenant = settings.value(QStringLiteral("tenant"), account.tenant).toString();
    account.authorizationUrl = settings.value(QStringLiteral("authorizationUrl")).toUrl();
    account.tokenUrl = settings.value(QStringLiteral("tokenUrl")).toUrl();
    account.deviceUrl = settings.value(QStringLiteral("deviceUrl")).toUrl();
    account.scope = settings.value(QStringLiteral("scope")).toString();
    account.customMechanism = tokenMechanismNamed(settings.value(QStringLiteral("mechanism")).toString());
    return account;
}

void save(const QString &host, const QString &user, const OAuth2Account &account)
{
    QSettings settings(RememberedLogIn::file(), QSettings::IniFormat);
    settings.beginGroup(group(host, user));
    settings.setValue(QStringLiteral("provider"), OAuth2Account::nameOf(account.kind));
    settings.setValue(QStringLiteral("clientId"), account.clientId);
    // Removed on every save: the client secret is kept only with the sign-in in the secret store.
    settings.remove(QStringLiteral("clientSecret"));
    settings.setValue(QStringLiteral("tenant"), account.tenant);
    settings.setValue(QStringLiteral("authorizationUrl"), account.authorizationUrl);
    settings.setValue(QStringLiteral("tokenUrl"), account.tokenUrl);
    settings.setValue(QStringLiteral("deviceUrl"), account.deviceUrl);
    settings.setValue(QStringLiteral("scope"), account.scope);
    settings.setValue(QStringLiteral("mechanism"),
                      account.customMechanism ? QString::fromLatin1(mechanismName(*account.customMechanism)) : QString());
    settings.endGroup();
    RememberedLogIn::keepPrivate(settings);
}

std::optional<KeptSignIn> readSignIn(const QString &host, const QString &user, QString *error)
{
    auto *job = new QKeychain::ReadPasswordJob(QStringLiteral("Purgelet"));
    job->setKey(secretKey(host, user));
    QString text;
    if (!finished(job, error, true, &text))
        return std::nullopt;
    // A missing entry gives an empty sign-in, so nullopt means only that the store failed or did
    // not answer.
    return text.isEmpty() ? KeptSignIn() : KeptSignIn::fromText(text);
}

bool writeSignIn(const QString &host, const QString &user, const KeptSignIn &kept, QString *error)
{
    // An empty refresh token deletes the entry, and a missing entry counts as success, so
    // forgetting an account never stored succeeds.
    if (kept.refreshToken.isEmpty()) {
        auto *job = new QKeychain::DeletePasswordJob(QStringLiteral("Purgelet"));
        job->setKey(secretKey(host, user));
        return finished(job, error, true);
    }
    auto *job = new QKeychain::WritePasswordJob(QStringLiteral("Purgelet"));
    job->setKey(secretKey(host, user));
    job->setTextData(kept.toText());
    return finished(job, error, false);
}

AccessTokenKeeper::Store keeperStore(const QString &host, const QString &user, std::function<void(const QString &)> trouble)
{
    // Read errors are dropped here: a failed read looks the same as no sign-in.
    return {[host, user] {
                QString error;
                return readSignIn(host, user, &error).value_or(KeptSignIn());
            },
            [host, user, trouble](const KeptSignIn &kept) {
                QString error;
                // Write errors reach the caller only through trouble, when one is given.
                if (!writeSignIn(host, user, kept, &error) && trouble)
                    trouble(error);
            }};
}

QString keep(const QString &host, const QString &user, const OAuth2Account &account, const TokenReply &tokens)
{
    const QString provider = account.provider().name;
    // The reason shown is the description, else the error code, else "no reason given".
    if (tokens.outcome != TokenReply::Outcome::Granted)
        return QStringLiteral("The sign-in with %1 did not go through: %2")
            .arg(provider, !tokens.description.isEmpty() ? tokens.description
                           : tokens.error.isEmpty()      ? QStringLiteral("no reason given")
                                                         : tokens.error);
    if (tokens.refreshToken.isEmpty())
        return QStringLiteral("%1 gave no refresh token, so the sign-in cannot be kept. Check that the scope asks for "
                              "offline access.").arg(provider);
    // The first access token is kept too: the first check needs no renewal.
    KeptSignIn kept{tokens.refreshToken, tokens.accessToken,
                    tokens.expiresIn > 0 ? QDateTime::currentDateTimeUtc().addSecs(tokens.expiresIn) : QDateTime(),
                    account.clientSecret};
    QString error;
    // The settings are saved only after the store took the sign-in, so a failed write leaves the
    // file as it was; an empty return means success.
    if (!writeSignIn(host, user, kept, &error))
        return QStringLiteral("The secret store could not keep the sign-in (%1), and it is kept nowhere else.").arg(error);
    save(host, user, account);
    return QString();
}

bool forget(const QString &host, const QString &user, QString *error)
{
    QSettings settings(RememberedLogIn::file(), QSettings::IniFormat);
    // The whole group goes whatever the store does; only the store's result is returned.
    settings.remove(group(host, user));
    return writeSignIn(host, user, KeptSignIn(), error);
}

} // namespace OAuth2AccountStore
