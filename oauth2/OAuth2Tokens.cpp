/*
 * Reads OAuth 2.0 token endpoint answers, posts forms to token endpoints, stores a sign-in as
 * text, and keeps an account's access token current. postForm sends a URL-encoded form only to an
 * https or loopback http address and waits in a local event loop; postTokenRequest passes its
 * status and body to parseTokenReply, which sorts the answer into Granted, Refused, Rejected or
 * Temporary. AccessTokenKeeper loads the KeptSignIn from its store at first need, hands out the
 * access token while fresh() holds, and otherwise refreshes it, saving the result through the
 * store so that a later run can reuse it.
 */
#include "oauth2/OAuth2Tokens.h"

#include "messages/TextDecoding.h"

#include <QEventLoop>
#include <QHostAddress>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace {
// Five minutes: fresh() treats a token with this little time left as used up, so it is renewed
// before it can run out during a log-in.
constexpr qint64 RefreshMarginSeconds = 5 * 60;

// A value that is not a JSON string gives an empty result; a string is cut to limit characters
// first, then passed through blankControls and trimmed, so a server's error text cannot grow a
// message without bound.
QString cleaned(const QJsonValue &value, int limit)
{
    return blankControls(value.toString().left(limit)).trimmed();
}
} // namespace

// Only status 200 with no error field and a non-empty access_token can be Granted; everything else
// is sorted by error code and status. Example: 400 with "invalid_grant" gives Refused, 503 with no
// body gives Temporary, 401 with "invalid_client" gives Rejected.
TokenReply parseTokenReply(int httpStatus, const QByteArray &body)
{
    TokenReply reply;
    // Only the first megabyte is parsed; a body that is not a JSON object, or one cut short
    // mid-way, yields an empty object, so every field below reads as empty.
    const QJsonObject json = QJsonDocument::fromJson(body.left(1024 * 1024)).object();
    reply.error = cleaned(json.value(QStringLiteral("error")), 100);
    reply.description = cleaned(json.value(QStringLiteral("error_description")), 300);
    const QString access = json.value(QStringLiteral("access_token")).toString();
    if (httpStatus == 200 && reply.error.isEmpty() && !access.isEmpty()) {
        // A token goes on a command line: one that could break the line is no token.
        const auto printable = [](const QString &t) {
            // Accepts only characters from '!' to '~', which excludes spaces, control characters
            // and anything outside ASCII, and at most 16384 of them.
            return t.size() <= 16 * 1024 && std::all_of(t.begin(), t.end(), [](QChar c) { return c > u' ' && c < QChar(127); });
        };
        const QString refresh = json.value(QStringLiteral("refresh_token")).toString();
        // A refresh token is checked only when one was sent; an absent one leaves the kept one in
        // place.
        if (!printable(access) || (!refresh.isEmpty() && !printable(refresh))) {
            reply.outcome = TokenReply::Outcome::Rejected;
            reply.description = QStringLiteral("The token server sent a token that cannot be used.");
            return reply;
        }
        reply.outcome = TokenReply::Outcome::Granted;
        reply.accessToken = access;
        reply.refreshToken = refresh;
        const QJsonValue expires = json.value(QStringLiteral("expires_in"));
        // Some servers send the number as a string.
        reply.expiresIn = qMax<qint64>(0, expires.isString() ? expires.toString().toLongLong() : expires.toInteger());
        return reply;
    }
    // invalid_grant is tested first, so even a 5xx answer carrying it counts as Refused. Status 0,
    // where nothing was received, and a 200 with neither a token nor an error both count as
    // Temporary, so the refresh token is kept.
    if (reply.error == QLatin1String("invalid_grant"))
        reply.outcome = TokenReply::Outcome::Refused;
    else if (httpStatus >= 500 || httpStatus == 0 || reply.error == QLatin1String("temporarily_unavailable") ||
             reply.error == QLatin1String("server_error") || (httpStatus == 200 && reply.error.isEmpty()))
        reply.outcome = TokenReply::Outcome::Temporary;
    else
        reply.outcome = TokenReply::Outcome::Rejected;
    // A fallback description is added only when the server gave neither an error nor a
    // description; status 0 leaves it empty for postTokenRequest to fill with the network error.
    if (reply.description.isEmpty() && reply.error.isEmpty())
        reply.description = httpStatus == 0 ? QString() : QStringLiteral("HTTP status %1").arg(httpStatus);
    return reply;
}

bool isSafeTokenAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    const QHostAddress address(url.host());
    return url.scheme() == u"http" && (url.host() == u"localhost" || address.isLoopback());
}

FormAnswer postForm(const QUrl &url, const QList<std::pair<QString, QString>> &form, int timeoutSeconds)
{
    // The refusal comes back as status 0 with the text in networkError; the address in it is shown
    // without its query or user info.
    if (!isSafeTokenAddress(url))
        return {0, {}, QStringLiteral("%1 is no https address, and nothing of a sign-in is sent unencrypted")
                           .arg(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo))};
    QUrlQuery query;
    for (const auto &[key, value] : form)
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // The timeout is given in milliseconds and ends a transfer that stalls; the reply then
    // finishes with an error and status 0.
    request.setTransferTimeout(timeoutSeconds * 1000);
    QNetworkAccessManager network;
    QNetworkReply *reply = network.post(request, query.toString(QUrl::FullyEncoded).toLatin1());
    // The local event loop blocks this function until the reply finishes, while still handling
    // other events.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    FormAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->read(1024 * 1024);
    // The error string is kept only when no HTTP status arrived, such as a refused connection, a
    // timeout or a TLS failure.
    if (answer.status == 0)
        answer.networkError = reply->errorString();
    reply->deleteLater();
    return answer;
}

TokenReply postTokenRequest(const QUrl &url, const QList<std::pair<QString, QString>> &form, int timeoutSeconds)
{
    const FormAnswer answer = postForm(url, form, timeoutSeconds);
    TokenReply reply = parseTokenReply(answer.status, answer.body);
    // With no HTTP status, the network error replaces whatever description parseTokenReply
    // produced.
    if (answer.status == 0)
        reply.description = answer.networkError;
    // postForm answered an unsafe address with status 0, which parseTokenReply classed as
    // Temporary; this overrides that.
    if (!isSafeTokenAddress(url))
        reply.outcome = TokenReply::Outcome::Rejected;  // trying later would not help
    return reply;
}

// Writes compact JSON in which refresh_token is always present and the other fields only when set;
// the expiry is written in UTC ISO form.
QString KeptSignIn::toText() const
{
    QJsonObject json{{QStringLiteral("refresh_token"), refreshToken}};
    if (!accessToken.isEmpty())
        json.insert(QStringLiteral("access_token"), accessToken);
    if (accessExpires.isValid())
        json.insert(QStringLiteral("access_expires"), accessExpires.toUTC().toString(Qt::ISODate));
    if (!clientSecret.isEmpty())
        json.insert(QStringLiteral("client_secret"), clientSecret);
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// Text that does not start with '{', or does not parse as a JSON object, is taken whole as a bare
// refresh token: "abc" gives refreshToken "abc" and leaves everything else empty. A missing
// access_expires gives an invalid date, meaning no stated end.
KeptSignIn KeptSignIn::fromText(const QString &text)
{
    KeptSignIn kept;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!text.startsWith(u'{') || !document.isObject()) {
        kept.refreshToken = text;
        return kept;
    }
    const QJsonObject json = document.object();
    kept.refreshToken = json.value(QStringLiteral("refresh_token")).toString();
    kept.accessToken = json.value(QStringLiteral("access_token")).toString();
    kept.accessExpires = QDateTime::fromString(json.value(QStringLiteral("access_expires")).toString(), Qt::ISODate);
    kept.clientSecret = json.value(QStringLiteral("client_secret")).toString();
    return kept;
}

AccessTokenKeeper::AccessTokenKeeper(OAuth2Provider provider, Store store)
    : m_provider(std::move(provider)), m_store(std::move(store))
{
}

// Loads from the store first when nothing is held in memory, so the clearing applies to the loaded
// sign-in. The refresh token and client secret stay, and nothing is saved here.
void AccessTokenKeeper::dropAccessToken()
{
    if (!m_kept)
        m_kept = m_store.load ? m_store.load() : KeptSignIn();
    m_kept->accessToken.clear();
    m_kept->accessExpires = QDateTime();
}

// With a stated end, more than 300 seconds must be left: a token ending in 301 seconds is fresh,
// one ending in 300 is not. Without an end, only a token this keeper fetched itself counts, so one
// loaded from the store with no end is always refreshed.
bool AccessTokenKeeper::fresh() const
{
    // A token of no stated end is good for this run only.
    return m_kept && !m_kept->accessToken.isEmpty() &&
           (m_kept->accessExpires.isValid() ? m_now().secsTo(m_kept->accessExpires) > RefreshMarginSeconds : m_fromThisRun);
}

AccessTokenAnswer AccessTokenKeeper::accessToken(bool lastRefused)
{
    if (!m_kept)
        m_kept = m_store.load ? m_store.load() : KeptSignIn();
    if (lastRefused)
        dropAccessToken();
    if (fresh())
        return {m_kept->accessToken, {}};
    // Clearing before the request means that a failed refresh leaves no stale access token in
    // memory for the next call to hand out.
    dropAccessToken();
    const QString refreshToken = m_kept->refreshToken;
    if (refreshToken.isEmpty())
        return {{}, QStringLiteral("You are not signed in with %1 for this account. Sign in first.").arg(m_provider.name)};
    QList<std::pair<QString, QString>> form{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                            {QStringLiteral("refresh_token"), refreshToken},
                                            {QStringLiteral("client_id"), m_provider.clientId}};
    // The provider's configured secret is used before one kept with the sign-in; with neither, no
    // client_secret is sent.
    const QString secret = !m_provider.clientSecret.isEmpty() ? m_provider.clientSecret : m_kept->clientSecret;
    if (!secret.isEmpty())
        form.append({QStringLiteral("client_secret"), secret});
    const TokenReply reply = postTokenRequest(m_provider.tokenUrl, form, timeoutSeconds);
    // When both are present this gives "error: description"; when one is present it gives that
    // one; when neither is, it is empty and the message carries no quote.
    const QString said = reply.description.isEmpty() ? reply.error
                         : reply.error.isEmpty()     ? reply.description
                                                     : QStringLiteral("%1: %2").arg(reply.error, reply.description);
    const QString quote = said.isEmpty() ? QString() : QStringLiteral(" (%1 said: %2)").arg(m_provider.name, said);
    switch (reply.outcome) {
    case TokenReply::Outcome::Granted:
        // A provider that rotates refresh tokens has just made the old one
        // useless: the new one is saved before anything else can fail, with
        // the access token, which the next run then uses.
        if (!reply.refreshToken.isEmpty())
            m_kept->refreshToken = reply.refreshToken;
        m_kept->accessToken = reply.accessToken;
        // expiresIn 3600 sets the end one hour after m_now(); 0 leaves an invalid date, so fresh()
        // then depends on m_fromThisRun.
        m_kept->accessExpires = reply.expiresIn > 0 ? m_now().addSecs(reply.expiresIn) : QDateTime();
        m_fromThisRun = true;
        if (m_store.save)
            m_store.save(*m_kept);
        return {m_kept->accessToken, {}};
    case TokenReply::Outcome::Refused:
        // The whole sign-in is wiped, client secret included, and the empty one is saved.
        m_kept = KeptSignIn();
        if (m_store.save)
            m_store.save(*m_kept);
        return {{}, QStringLiteral("Your sign-in with %1 has expired or was withdrawn, so it was removed from this "
                                   "computer%2. Sign in again.").arg(m_provider.name, quote)};
    // The kept sign-in is left untouched in memory and in the store; only the message is returned.
    case TokenReply::Outcome::Rejected:
        return {{}, QStringLiteral("%1 refused to renew the sign-in%2. Check the client id and scope of this account.")
                        .arg(m_provider.name, quote)};
    // Temporary falls through to the message below; the access token was already dropped, but the
    // refresh token is kept.
    case TokenReply::Outcome::Temporary:
        break;
    }
    return {{}, QStringLiteral("%1's sign-in server could not be reached or had a temporary problem%2. Try again later; "
                               "your sign-in is kept.").arg(m_provider.name, quote)};
}
