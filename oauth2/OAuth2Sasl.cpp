/*
 * Builds and reads the SASL messages that carry an OAuth2 access token to a POP3 server. It
 * chooses the mechanism from the server's list, forms the client's first response, answers an
 * error challenge and turns the server's JSON refusal into a sentence.
 */
#include "oauth2/OAuth2Sasl.h"

#include "messages/TextDecoding.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<TokenMechanism> chooseTokenMechanism(const QStringList &saslMechanisms)
{
    // OAUTHBEARER is preferred when both are offered, and names are matched case-insensitively.
    if (saslMechanisms.contains(QStringLiteral("OAUTHBEARER"), Qt::CaseInsensitive))
        return TokenMechanism::OAuthBearer;
    if (saslMechanisms.contains(QStringLiteral("XOAUTH2"), Qt::CaseInsensitive))
        return TokenMechanism::XOAuth2;
    return std::nullopt;
}

QByteArray mechanismName(TokenMechanism mechanism)
{
    return mechanism == TokenMechanism::OAuthBearer ? QByteArrayLiteral("OAUTHBEARER") : QByteArrayLiteral("XOAUTH2");
}

std::optional<TokenMechanism> tokenMechanismNamed(const QString &name)
{
    for (const TokenMechanism mechanism : {TokenMechanism::OAuthBearer, TokenMechanism::XOAuth2})
        if (name.compare(QLatin1String(mechanismName(mechanism)), Qt::CaseInsensitive) == 0)
            return mechanism;
    return std::nullopt;
}

QByteArray tokenResponse(TokenMechanism mechanism, const QString &user, const QString &host, quint16 port,
                         const QString &accessToken)
{
    // Each key=value pair ends with 0x01, and the message itself ends with one more.
    const QByteArray bearer = "auth=Bearer " + accessToken.toUtf8() + '\x01';
    if (mechanism == TokenMechanism::XOAuth2)
        return "user=" + user.toUtf8() + '\x01' + bearer + '\x01';
    // RFC 7628: a GS2 header naming the user ("," and "=" escaped as RFC 5801
    // has it), then key=value pairs each ended by 0x01, and a final 0x01.
    QByteArray authzid = user.toUtf8();
    // '=' must be escaped before ',', or the '=' in "=2C" would itself become "=3D". For example,
    // "a=b,c" becomes "a=3Db=2Cc".
    authzid.replace("=", "=3D").replace(",", "=2C");
    return "n,a=" + authzid + ",\x01" + "host=" + host.toUtf8() + '\x01' + "port=" + QByteArray::number(port) + '\x01'
           + bearer + '\x01';
}

QByteArray errorChallengeAnswer(TokenMechanism mechanism)
{
    return mechanism == TokenMechanism::OAuthBearer ? QByteArray("\x01").toBase64() : QByteArray();
}

TokenRefusal parseTokenRefusal(QByteArrayView base64Challenge)
{
    TokenRefusal refusal;
    // Bad base64 or non-object JSON returns the default refusal, whose readable stays false.
    const auto decoded = QByteArray::fromBase64Encoding(base64Challenge.trimmed().toByteArray(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return refusal;
    const QJsonDocument json = QJsonDocument::fromJson(*decoded);
    if (!json.isObject())
        return refusal;
    const QJsonObject object = json.object();
    // Google sends the status as a string, some servers as a number.
    const QJsonValue status = object.value(QStringLiteral("status"));
    // A numeric status such as 401 becomes "401".
    refusal.status = status.isDouble() ? QString::number(status.toInteger()) : status.toString();
    refusal.scope = object.value(QStringLiteral("scope")).toString();
    // Server text is cut to a bounded length and control characters are blanked before it reaches
    // a message box.
    refusal.status = blankControls(refusal.status.left(100));
    refusal.scope = blankControls(refusal.scope.left(300));
    refusal.readable = !refusal.status.isEmpty();
    return refusal;
}

QString describeTokenRefusal(const TokenRefusal &refusal)
{
    if (!refusal.readable)
        return QStringLiteral("The server refused the access token without saying why.");
    // With status "invalid_token" and scope "s", this gives "The server refused the access token
    // (status invalid_token; it needs the scope s)."
    QString text = QStringLiteral("The server refused the access token (status %1").arg(refusal.status);
    if (!refusal.scope.isEmpty())
        text += QStringLiteral("; it needs the scope %1").arg(refusal.scope);
    return text + QStringLiteral(").");
}
