#pragma once

#include "oauth2/OAuth2Presets.h"

#include <QString>

#include <functional>
#include <optional>

// Where an account's OAuth2 sign-in is kept: how it signs in (provider, client
// id, addresses) in login.ini beside the last log-in; its secrets (refresh
// token, access token, client secret) only in the desktop's secret store.
namespace OAuth2AccountStore {

// The account's settings. A client secret that an earlier version wrote into
// login.ini is moved into the secret store here, and out of the file.
std::optional<OAuth2Account> load(const QString &host, const QString &user);
// The settings only: never the client secret.
void save(const QString &host, const QString &user, const OAuth2Account &account);

// The secret store is asked and its answer awaited (up to a few seconds).
// Nothing and *error: there is no store to ask; no refresh token: none kept.
std::optional<KeptSignIn> readSignIn(const QString &host, const QString &user, QString *error);
// No refresh token: the entry is removed.
bool writeSignIn(const QString &host, const QString &user, const KeptSignIn &kept, QString *error);
// The secret store's side of an access token keeper for the account; a
// save that fails is told through trouble.
AccessTokenKeeper::Store keeperStore(const QString &host, const QString &user, std::function<void(const QString &)> trouble);

// Keeps what a sign-in gave: the refresh token in the secret store, the
// account's settings beside it. "" when kept, else why not, in words.
QString keep(const QString &host, const QString &user, const OAuth2Account &account, const TokenReply &tokens);

// "Forget this account": its settings and its refresh token.
bool forget(const QString &host, const QString &user, QString *error);

} // namespace OAuth2AccountStore
