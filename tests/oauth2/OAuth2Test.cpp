/*
 * Checks the OAuth2 building blocks one function at a time, with no server involved. It covers the
 * SASL responses and the choice of mechanism, how a server's refusal challenge is turned into
 * words, how token endpoint replies are read, the stored sign-in text, which token addresses are
 * allowed, the provider presets and the device grant's wait. Most tests are tables of cases run
 * through one function, with every field of the result compared. The input is streamed with each
 * expectation so that a failure names its case.
 */
#include "oauth2/OAuth2Presets.h"
#include "oauth2/OAuth2SignIn.h"
#include "oauth2/OAuth2Sasl.h"
#include "oauth2/OAuth2Tokens.h"

#include "tests/support/QtPrinting.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// OAUTHBEARER starts with a header naming the user, then separates host, port and auth fields with
// 0x01 and ends with two 0x01 bytes. XOAUTH2 carries only the user and auth fields, so the host
// and port passed in do not appear.
TEST(OAuth2Sasl, ResponsesAsTheMechanismsDefineThem)
{
    // RFC 7628 section 3.1 and Google's XOAUTH2 description.
    EXPECT_EQ(tokenResponse(TokenMechanism::OAuthBearer, QStringLiteral("user@example.com"), QStringLiteral("server.example.com"),
                            995, QStringLiteral("vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==")),
              QByteArray("n,a=user@example.com,\x01host=server.example.com\x01port=995\x01"
                         "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01"));
    // A comma and an equals sign in the user name become =2C and =3D, so a user named a,b=c cannot
    // end the a= field early or add a field of its own.
    EXPECT_EQ(tokenResponse(TokenMechanism::OAuthBearer, QStringLiteral("a,b=c"), QStringLiteral("h"), 1, QStringLiteral("t")),
              QByteArray("n,a=a=2Cb=3Dc,\x01host=h\x01port=1\x01" "auth=Bearer t\x01\x01"));
    EXPECT_EQ(tokenResponse(TokenMechanism::XOAuth2, QStringLiteral("someuser@example.com"), QStringLiteral("h"), 1,
                            QStringLiteral("ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg")),
              QByteArray("user=someuser@example.com\x01" "auth=Bearer ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg\x01\x01"));
    // The answer to an error challenge differs by mechanism: OAUTHBEARER sends a fixed encoded
    // value, XOAUTH2 an empty line. The scripted server test counts that empty line once per
    // refusal.
    EXPECT_EQ(errorChallengeAnswer(TokenMechanism::OAuthBearer), QByteArray("AQ=="));
    EXPECT_EQ(errorChallengeAnswer(TokenMechanism::XOAuth2), QByteArray());
    // OAUTHBEARER is chosen over XOAUTH2 even though XOAUTH2 comes first in the offer; PLAIN plays
    // no part in the choice.
    EXPECT_EQ(chooseTokenMechanism({QStringLiteral("PLAIN"), QStringLiteral("XOAUTH2"), QStringLiteral("OAUTHBEARER")}),
              TokenMechanism::OAuthBearer);
    EXPECT_EQ(chooseTokenMechanism({QStringLiteral("XOAUTH2")}), TokenMechanism::XOAuth2);
    // With no token mechanism offered, the result is an empty optional.
    EXPECT_FALSE(chooseTokenMechanism({QStringLiteral("PLAIN"), QStringLiteral("LOGIN")}));
}

TEST(OAuth2Sasl, RefusalChallengesInWords)
{
    // Cases marked false are passed without base64 encoding, to test input that cannot be decoded.
    // The status may be a string or a number, and the scope is added only when present. A CR LF
    // inside a value becomes two blanks, so the sentence stays on one line. An empty input,
    // undecodable bytes, a non-object, or an object without a status all give the same fallback
    // sentence.
    const struct { QByteArray json; bool base64; const char *words; } cases[] = {
        {R"({"status":"401","schemes":"Bearer","scope":"https://mail.google.com/"})", true,
         "The server refused the access token (status 401; it needs the scope https://mail.google.com/)."},
        {R"({"status":"invalid_token","scope":"mail"})", true, "The server refused the access token (status invalid_token; it needs the scope mail)."},
        {R"({"status":400})", true, "The server refused the access token (status 400)."},
        {"{\"status\":\"bad\\r\\nSubject: x\"}", true, "The server refused the access token (status bad  Subject: x)."},
        {R"({"scope":"mail"})", true, "The server refused the access token without saying why."},
        {"[1,2]", true, "The server refused the access token without saying why."},
        {"not base64 at all!", false, "The server refused the access token without saying why."},
        {"", false, "The server refused the access token without saying why."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describeTokenRefusal(parseTokenRefusal(c.base64 ? c.json.toBase64() : c.json)), QLatin1String(c.words))
            << c.json.constData();
}

TEST(OAuth2Tokens, TokenEndpointAnswers)
{
    using O = TokenReply::Outcome;
    // A refresh token comes back only when the reply has one. expires_in is accepted as a number
    // or a string, and a missing one gives 0. invalid_grant is Refused, while client and scope
    // errors are Rejected. A token holding CR LF or a blank is also Rejected, even with status
    // 200. A 5xx status, non-JSON text, temporarily_unavailable and status 0 (no answer at all)
    // are Temporary.
    const struct { int status; QByteArray body; O outcome; const char *access; const char *refresh; qint64 expires; } cases[] = {
        {200, R"({"access_token":"ya29.a","token_type":"Bearer","expires_in":3599,"refresh_token":"1//new"})", O::Granted, "ya29.a", "1//new", 3599},
        {200, R"({"access_token":"ya29.a","expires_in":"3600"})", O::Granted, "ya29.a", "", 3600},
        {200, R"({"access_token":"ya29.a"})", O::Granted, "ya29.a", "", 0},
        {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", O::Refused, "", "", 0},
        {401, R"({"error":"invalid_client"})", O::Rejected, "", "", 0},
        {400, R"({"error":"invalid_scope"})", O::Rejected, "", "", 0},
        {503, "<html>Service Unavailable</html>", O::Temporary, "", "", 0},
        {400, R"({"error":"temporarily_unavailable"})", O::Temporary, "", "", 0},
        {200, "not json", O::Temporary, "", "", 0},
        {200, R"({"access_token":"a\r\nDELE 1"})", O::Rejected, "", "", 0},
        {200, R"({"access_token":"ok","refresh_token":"bad token"})", O::Rejected, "", "", 0},
        {0, "", O::Temporary, "", "", 0},
    };
    for (const auto &c : cases) {
        const TokenReply reply = parseTokenReply(c.status, c.body);
        EXPECT_EQ(reply.outcome, c.outcome) << c.body.constData();
        EXPECT_EQ(reply.accessToken, QLatin1String(c.access)) << c.body.constData();
        EXPECT_EQ(reply.refreshToken, QLatin1String(c.refresh)) << c.body.constData();
        EXPECT_EQ(reply.expiresIn, c.expires) << c.body.constData();
    }
    // error_description gets the same CR LF to two blanks treatment as the refusal challenge.
    EXPECT_EQ(parseTokenReply(400, R"({"error":"invalid_grant","error_description":"gone\r\nnow"})").description,
              QStringLiteral("gone  now"));
}

// The sign-in as the secret store keeps it, and as earlier versions kept it
// (the refresh token alone).
TEST(OAuth2Tokens, KeptSignInReadsItsOwnFormAndTheBareRefreshToken)
{
    // A full record must survive toText followed by fromText unchanged.
    const KeptSignIn whole{QStringLiteral("1//r"), QStringLiteral("ya29.a"),
                           QDateTime(QDate(2026, 12, 10), QTime(10, 0), Qt::UTC), QStringLiteral("GOCSPX-s")};
    EXPECT_EQ(KeptSignIn::fromText(whole.toText()), whole);
    const KeptSignIn refreshOnly{QStringLiteral("1//r"), {}, {}, {}};
    EXPECT_EQ(KeptSignIn::fromText(refreshOnly.toText()), refreshOnly);
    // Text that is not in the record's own form is read as a refresh token alone, with the other
    // fields empty.
    EXPECT_EQ(KeptSignIn::fromText(QStringLiteral("1//old-style-token")), (KeptSignIn{QStringLiteral("1//old-style-token"), {}, {}, {}}));
    // The text form holds no line break.
    EXPECT_FALSE(whole.toText().contains(u'\n'));
}

// Tokens, codes and secrets go over https only; plain http only to this computer.
TEST(OAuth2Tokens, OnlyHttpsOrThisComputer)
{
    const struct { const char *url; bool safe; } cases[] = {
        {"https://oauth2.googleapis.com/token", true}, {"http://127.0.0.1:8080/token", true}, {"http://127.9.9.9/t", true},
        {"http://[::1]:80/token", true}, {"http://localhost/token", true}, {"http://auth.example/token", false},
        {"http://127.0.0.1.evil.example/token", false}, {"ftp://127.0.0.1/token", false}, {"https:///token", false},
        {"file:///etc/passwd", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSafeTokenAddress(QUrl(QString::fromLatin1(c.url))), c.safe) << c.url;
    // postForm checks the address before sending anything and reports the refusal as status 0 with
    // a network error.
    const FormAnswer refused = postForm(QUrl(QStringLiteral("http://auth.example/token")), {{QStringLiteral("a"), QStringLiteral("b")}}, 1);
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.networkError.contains(QStringLiteral("no https address"))) << qPrintable(refused.networkError);
    // postTokenRequest gives Rejected for such an address, whereas parseTokenReply turns status 0
    // with an empty body into Temporary.
    EXPECT_EQ(postTokenRequest(QUrl(QStringLiteral("http://auth.example/token")), {}, 1).outcome, TokenReply::Outcome::Rejected);
}

// What a user cannot be expected to know about the two big providers.
TEST(OAuth2Presets, ProvidersAsTheyRunPop)
{
    // The Google preset supplies host, scope and an offline access parameter. It allows no device
    // grant and fixes no mechanism, so the choice follows the server's offer. Its redirect uses
    // the literal loopback address.
    OAuth2Account google;
    google.kind = OAuth2Account::Kind::Google;
    google.clientId = QStringLiteral("id");
    EXPECT_EQ(google.defaultHost(), QStringLiteral("pop.gmail.com:995"));
    EXPECT_EQ(google.provider().scope, QStringLiteral("https://mail.google.com/"));
    EXPECT_TRUE(google.provider().authorizationExtras.contains(std::pair{QStringLiteral("access_type"), QStringLiteral("offline")}));
    EXPECT_FALSE(google.deviceGrantAllowed());
    EXPECT_FALSE(google.mechanism());
    EXPECT_EQ(google.redirectHost(), QStringLiteral("127.0.0.1"));

    OAuth2Account microsoft;
    microsoft.kind = OAuth2Account::Kind::Microsoft;
    microsoft.clientId = QStringLiteral("id");
    // The tenant becomes a segment of the token URL path, and offline_access is added to the
    // scope. This preset allows the device grant, fixes XOAUTH2, and redirects to localhost rather
    // than 127.0.0.1.
    microsoft.tenant = QStringLiteral("consumers");
    EXPECT_EQ(microsoft.defaultHost(), QStringLiteral("outlook.office365.com:995"));
    EXPECT_EQ(microsoft.provider().tokenUrl, QUrl(QStringLiteral("https://login.microsoftonline.com/consumers/oauth2/v2.0/token")));
    EXPECT_EQ(microsoft.provider().scope, QStringLiteral("https://outlook.office.com/POP.AccessAsUser.All offline_access"));
    EXPECT_TRUE(microsoft.deviceGrantAllowed());
    EXPECT_EQ(microsoft.mechanism(), TokenMechanism::XOAuth2);
    EXPECT_EQ(microsoft.redirectHost(), QStringLiteral("localhost"));

    // problem() names the first thing wrong with a custom account and returns an empty string only
    // when all checks pass. In order, these are a missing client id, missing addresses, a non-web
    // address and a remote http address.
    OAuth2Account custom;
    EXPECT_FALSE(custom.problem().isEmpty());  // no client id
    custom.clientId = QStringLiteral("id");
    EXPECT_FALSE(custom.problem().isEmpty());  // no addresses
    custom.authorizationUrl = QUrl(QStringLiteral("https://auth.example/authorize"));
    custom.tokenUrl = QUrl(QStringLiteral("file:///etc/passwd"));
    custom.scope = QStringLiteral("pop");
    EXPECT_FALSE(custom.problem().isEmpty());  // not a web address
    custom.tokenUrl = QUrl(QStringLiteral("http://auth.example/token"));
    EXPECT_TRUE(custom.problem().contains(QStringLiteral("not an https address"))) << qPrintable(custom.problem());
    custom.tokenUrl = QUrl(QStringLiteral("https://auth.example/token"));
    EXPECT_EQ(custom.problem(), QString());
    // The optional device address follows the same rule as the token address: remote http is
    // refused, while loopback http is accepted.
    custom.deviceUrl = QUrl(QStringLiteral("http://auth.example/device"));
    EXPECT_FALSE(custom.problem().isEmpty());
    custom.deviceUrl = QUrl(QStringLiteral("http://127.0.0.1:9/device"));
    EXPECT_EQ(custom.problem(), QString());
    EXPECT_EQ(OAuth2Account::kindNamed(QStringLiteral("Microsoft")), OAuth2Account::Kind::Microsoft);
    // An unknown name gives an empty optional.
    EXPECT_FALSE(OAuth2Account::kindNamed(QStringLiteral("yahoo")));
}

// The device grant's wait after slow_down: the full interval, never less.
TEST(OAuth2Tokens, WaitsTheFullIntervalNeverLess)
{
    QElapsedTimer clock;
    clock.start();
    waitFullSeconds(1);
    // The lower bound shows the wait never ends early. The 1500 ms ceiling shows that one second
    // is not rounded up to two.
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_LT(clock.elapsed(), 1500);
}

} // namespace
