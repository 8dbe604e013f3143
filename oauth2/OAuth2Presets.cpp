/*
 * Derives everything provider-specific from an OAuth2Account: endpoint addresses, scope and extra
 * query items, default POP3 host, redirect host name, SASL mechanism, and whether the device grant
 * may be used. Google and Microsoft take fixed values; Custom uses the addresses the user entered.
 * problem() checks the setup before any sign-in starts.
 */
#include "oauth2/OAuth2Presets.h"

OAuth2Provider OAuth2Account::provider() const
{
    switch (kind) {
    case Kind::Google:
        // access_type=offline with prompt=consent asks Google to issue a refresh token, not just
        // an access token.
        return {QStringLiteral("Google"), QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
                QUrl(QStringLiteral("https://oauth2.googleapis.com/token")), QUrl(),
                QStringLiteral("https://mail.google.com/"), clientId, clientSecret,
                {{QStringLiteral("access_type"), QStringLiteral("offline")}, {QStringLiteral("prompt"), QStringLiteral("consent")}}};
    case Kind::Microsoft: {
        // An empty tenant falls back to "common"; a tenant of "consumers" gives
        // ".../consumers/oauth2/v2.0/" as the base of all three endpoints.
        const QString base = QStringLiteral("https://login.microsoftonline.com/%1/oauth2/v2.0/")
                                 .arg(tenant.isEmpty() ? QStringLiteral("common") : tenant);
        return {QStringLiteral("Microsoft"), QUrl(base + QStringLiteral("authorize")), QUrl(base + QStringLiteral("token")),
                QUrl(base + QStringLiteral("devicecode")),
                QStringLiteral("https://outlook.office.com/POP.AccessAsUser.All offline_access"), clientId, clientSecret, {}};
    }
    case Kind::Custom:
        break;
    }
    // A custom provider is named by its authorisation host, or generically when that address has
    // no host.
    return {authorizationUrl.host().isEmpty() ? QStringLiteral("The provider") : authorizationUrl.host(), authorizationUrl,
            tokenUrl, deviceUrl, scope, clientId, clientSecret, {}};
}

QString OAuth2Account::defaultHost() const
{
    switch (kind) {
    case Kind::Google: return QStringLiteral("pop.gmail.com:995");
    case Kind::Microsoft: return QStringLiteral("outlook.office365.com:995");
    case Kind::Custom: break;
    }
    return QString();
}

QString OAuth2Account::redirectHost() const
{
    return kind == Kind::Microsoft ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
}

std::optional<TokenMechanism> OAuth2Account::mechanism() const
{
    // Microsoft offers only XOAUTH2; Google and others are asked by what their server offers.
    if (kind == Kind::Custom)
        return customMechanism;
    // nullopt for Google means the mechanism is picked from what the server offers.
    return kind == Kind::Microsoft ? std::optional(TokenMechanism::XOAuth2) : std::nullopt;
}

bool OAuth2Account::deviceGrantAllowed() const
{
    // Google is always excluded. A custom provider qualifies only when a device address was given,
    // and Microsoft always has one.
    return kind != Kind::Google && !provider().deviceUrl.isEmpty();
}

std::optional<OAuth2Account::Kind> OAuth2Account::kindNamed(const QString &name)
{
    // Case-insensitive, so "Google" and "GOOGLE" both match.
    for (const Kind kind : {Kind::Google, Kind::Microsoft, Kind::Custom})
        if (name.compare(nameOf(kind), Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

QString OAuth2Account::nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Google: return QStringLiteral("google");
    case Kind::Microsoft: return QStringLiteral("microsoft");
    case Kind::Custom: break;
    }
    return QStringLiteral("custom");
}

QString OAuth2Account::problem() const
{
    // Checks run in order and only the first problem is reported; the built-in providers need
    // nothing beyond the client id.
    if (clientId.isEmpty())
        return QStringLiteral("A client id is needed: register Purgelet with the provider as a desktop program (the read-me "
                              "says how) and give the id it shows.");
    if (kind != Kind::Custom)
        return QString();
    if (authorizationUrl.isEmpty() || tokenUrl.isEmpty() || scope.isEmpty())
        return QStringLiteral("Another provider needs its authorisation and token addresses and the scope.");
    // Tokens and codes never cross the network unencrypted.
    for (const QUrl &url : {authorizationUrl, tokenUrl, deviceUrl})
        if (!url.isEmpty() && !isSafeTokenAddress(url))
            return QStringLiteral("%1 is not an https address: a sign-in goes to a provider only over https (plain http "
                                  "only to this computer itself).").arg(url.toString());
    return QString();
}
