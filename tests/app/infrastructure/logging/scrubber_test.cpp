#include "app/infrastructure/logging/secret_scrubber.h"
#include "tests/support/growth_ratio.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lintra;

namespace {
struct Case {
    const char* name;
    QString input;
    QString local;   // SecretScrubber::mask
    QString remote;  // scrubForRemote
};
}  // namespace

TEST(SecretScrubber, MasksCredentialsLocallyAndPersonalDataOnlyRemotely) {
    const QString jwt = "eyJhbGciOiJI.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2QT4";
    const Case cases[] = {
        {"authorization header with bearer", "Authorization: Bearer abc.def-123", "Authorization: *** ***",
         "Authorization: *** ***"},
        {"bearer with padding", "token Bearer YWJjZA== end", "token Bearer *** end", "token Bearer *** end"},
        {"api key parameter", "GET /x?api_key=s3cr3t&y=1", "GET /x?api_key=***&y=1", "GET /x?api_key=***&y=1"},
        {"provider key 15 chars stays", "key sk-abcdefghijklmno", "key sk-abcdefghijklmno", "key sk-abcdefghijklmno"},
        {"provider key 16 chars", "key sk-abcdefghijklmnop", "key sk-***", "key sk-***"},
        {"provider key with infix", "key sk-ant-abcdefghijklmnop1234", "key sk-***", "key sk-***"},
        {"signed token", "t=" + jwt, "t=<jwt>", "t=<jwt>"},
        {"segment of 9 chars stays", "abcdefghij.abcdefghi.abcdefghij", "abcdefghij.abcdefghi.abcdefghij",
         "abcdefghij.abcdefghi.abcdefghij"},
        {"socket query jwt", "wss://gw/v2/sessions/s1/ws?jwt=abc.def&x=1", "wss://gw/v2/sessions/s1/ws?jwt=***&x=1",
         "wss://gw/v2/sessions/s1/ws?jwt=***&x=1"},
        {"query jwt already a signed token", "ws?jwt=" + jwt, "ws?jwt=<jwt>", "ws?jwt=<jwt>"},
        {"json token fields", R"({"access_jwt":"a.b","refresh_jwt":"zzz","n":1})",
         R"({"access_jwt":"***","refresh_jwt":"***","n":1})", R"({"access_jwt":"***","refresh_jwt":"***","n":1})"},
        {"token field as key=value", "refresh_jwt=opaque123 next", "refresh_jwt=*** next", "refresh_jwt=*** next"},
        {"email in sentence", "mail anna.b@example.org today", "mail anna.b@example.org today", "mail <email> today"},
        {"phone with plus", "call +44 20 7946 0958 now", "call +44 20 7946 0958 now", "call <phone> now"},
        {"card with spaces", "card 4111 1111 1111 1111.", "card 4111 1111 1111 1111.", "card <cc>."},
        {"card with dashes", "card 5500-0000-0000-0004 ok", "card 5500-0000-0000-0004 ok", "card <cc> ok"},
        {"digits glued to a letter stay", "id_4111111111111111x", "id_4111111111111111x", "id_4111111111111111x"},
        // Luhn: most long numbers (ids, times) are no card number at all.
        {"number failing the check stays", "took 1734567890123", "took 1734567890123", "took 1734567890123"},
        {"card-like number as a JSON number value stays", R"({"n":4111111111111111,"m":[4111111111111111]})",
         R"({"n":4111111111111111,"m":[4111111111111111]})", R"({"n":4111111111111111,"m":[4111111111111111]})"},
        {"card-like id in an id field stays", R"({"room_id":"4111111111111111","roomId":"4111111111111111"})",
         R"({"room_id":"4111111111111111","roomId":"4111111111111111"})",
         R"({"room_id":"4111111111111111","roomId":"4111111111111111"})"},
        {"card-like time as key=value stays", "server_ms=4111111111111111 seq=4111111111111111",
         "server_ms=4111111111111111 seq=4111111111111111", "server_ms=4111111111111111 seq=4111111111111111"},
        {"card inside a JSON text is masked", R"({"msg":"paid with 4111111111111111, thanks"})",
         R"({"msg":"paid with 4111111111111111, thanks"})", R"({"msg":"paid with <cc>, thanks"})"},
        {"card under another name is masked", "card_number=4111111111111111", "card_number=4111111111111111",
         "card_number=<cc>"},
        {"stamps naming files and rooms stay", "history saved file=4111111111111111 room=4111111111111111",
         "history saved file=4111111111111111 room=4111111111111111",
         "history saved file=4111111111111111 room=4111111111111111"},
        {"a stamp in a file name or path stays", "take 4111111111111111.ogg in rooms/4111111111111111",
         "take 4111111111111111.ogg in rooms/4111111111111111", "take 4111111111111111.ogg in rooms/4111111111111111"},
        {"a card before a full stop is masked", "card 4111111111111111. done", "card 4111111111111111. done",
         "card <cc>. done"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecretScrubber::mask(c.input), c.local) << c.name;
        EXPECT_EQ(scrubForRemote(c.input), c.remote) << c.name;
    }
}

TEST(SecretScrubber, MasksEverySecretOurRequestsCarryInEveryQuotingAndCase) {
    const Case cases[] = {
        {"pass secret in a sign-in body", R"({"pass_id":"p1","redeem_secret":"s3cr3t","device_pubkey":"ab"})",
         R"({"pass_id":"p1","redeem_secret":"***","device_pubkey":"ab"})",
         R"({"pass_id":"p1","redeem_secret":"***","device_pubkey":"ab"})"},
        {"pass secret with blanks, commas and quotes", R"({"redeem_secret":"a b, \"c\" d}","n":1})",
         R"({"redeem_secret":"***","n":1})", R"({"redeem_secret":"***","n":1})"},
        {"pass secret ending in a backslash", R"({"redeem_secret":"x\\","n":1})", R"({"redeem_secret":"***","n":1})",
         R"({"redeem_secret":"***","n":1})"},
        {"pass secret as key=value", "redeem_secret=abc next", "redeem_secret=*** next", "redeem_secret=*** next"},
        {"pass secret in camel case", "redeemSecret: abc", "redeemSecret: ***", "redeemSecret: ***"},
        {"body quoted inside a JSON string", R"({"body":"{\"refresh_jwt\":\"opaque\",\"n\":1}"})",
         R"({"body":"{\"refresh_jwt\":\"***\",\"n\":1}"})", R"({"body":"{\"refresh_jwt\":\"***\",\"n\":1}"})"},
        {"escaped pass secret with an escaped quote inside", R"({"body":"{\"redeem_secret\":\"a\\\"b c\"}"})",
         R"({"body":"{\"redeem_secret\":\"***\"}"})", R"({"body":"{\"redeem_secret\":\"***\"}"})"},
        {"body quoted twice", R"(x "{\"b\":\"{\\\"access_jwt\\\":\\\"opaque\\\"}\"}")",
         R"(x "{\"b\":\"{\\\"access_jwt\\\":\\\"***\\\"}\"}")", R"(x "{\"b\":\"{\\\"access_jwt\\\":\\\"***\\\"}\"}")"},
        {"token field with blanks around the colon", R"({ "refresh_jwt" : "opaque" })", R"({ "refresh_jwt" : "***" })",
         R"({ "refresh_jwt" : "***" })"},
        {"unterminated quoted secret", R"({"redeem_secret":"abc def)", R"({"redeem_secret":"***)",
         R"({"redeem_secret":"***)"},
        {"empty secret stays", R"({"redeem_secret":""})", R"({"redeem_secret":""})", R"({"redeem_secret":""})"},
        {"header name in lower case", "authorization: bearer x", "authorization: *** ***", "authorization: *** ***"},
        {"header name in upper case", "AUTHORIZATION: BEARER abc", "AUTHORIZATION: *** ***", "AUTHORIZATION: *** ***"},
        {"basic credentials", "Authorization: Basic dXNlcjpwYXNz", "Authorization: *** ***", "Authorization: *** ***"},
        {"basic credentials in lower case", "authorization: basic dXNlcjpwYXNz done", "authorization: *** *** done",
         "authorization: *** *** done"},
        {"bare credential", "Authorization: s3cr3t", "Authorization: ***", "Authorization: ***"},
        {"header map", R"({"Authorization":"Basic dXNlcjpwYXNz","X-VEXA-Client":"linux 1"})",
         R"({"Authorization":"*** ***","X-VEXA-Client":"linux 1"})", R"({"Authorization":"*** ***","X-VEXA-Client":"linux 1"})"},
        {"header map quoted inside a JSON string", R"("{\"authorization\":\"Basic dXNl\"}")",
         R"("{\"authorization\":\"*** ***\"}")", R"("{\"authorization\":\"*** ***\"}")"},
        {"word authorization in a sentence stays", "authorization failed for pass p1", "authorization failed for pass p1",
         "authorization failed for pass p1"},
        {"socket query jwt in upper case", "ws?JWT=abc", "ws?JWT=***", "ws?JWT=***"},
        {"secret with an address in it", R"({"redeem_secret":"ann@example.org"})", R"({"redeem_secret":"***"})",
         R"({"redeem_secret":"***"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecretScrubber::mask(c.input), c.local) << c.name;
        EXPECT_EQ(scrubForRemote(c.input), c.remote) << c.name;
    }
}

TEST(SecretScrubber, MasksSecretsInEveryOtherShapeTheyReachTheLogIn) {
    const QString jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV";
    const Case cases[] = {
        {"refresh token key in JSON", R"({"refresh_token":"opaque-1","n":1})", R"({"refresh_token":"***","n":1})",
         R"({"refresh_token":"***","n":1})"},
        {"access token with a dash", "access-token: abc", "access-token: ***", "access-token: ***"},
        {"token in an address", "GET https://gw/x?a=1&token=abc123#f", "GET https://gw/x?a=1&token=***#f", ""},
        {"percent-encoded JSON", "body=%7B%22refresh_jwt%22%3A%22opaque%22%2C%22n%22%3A1%7D",
         "body=%7B%22refresh_jwt%22%3A%22***%22%2C%22n%22%3A1%7D", "body=%7B%22refresh_jwt%22%3A%22***%22%2C%22n%22%3A1%7D"},
        {"percent-encoded form field", "redeem_secret%3Dabc&x=1", "redeem_secret%3D***&x=1", "redeem_secret%3D***&x=1"},
        {"signed token split at its dots", "t=eyJhbGciOiJIUzI1NiJ9.\neyJzdWIiOiIxMjM0NTY3ODkwIn0.\nSflKxwRJSMeKKF2QT4 end",
         "t=<jwt> end", "t=<jwt> end"},
        {"signed token split before its dots", "eyJhbGciOiJIUzI1NiJ9\r\n.eyJzdWIiOiIx\r\n.SflKxwRJSMeKKF2", "<jwt>", "<jwt>"},
        {"signed token wrapped inside a part", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOi\n  IxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4",
         "<jwt>", "<jwt>"},
        {"signed token broken in a JSON text", R"({"msg":"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOi\nIxMjM0.SflKxwRJ\nnext"})",
         R"({"msg":"<jwt>"})", R"({"msg":"<jwt>"})"},
        {"dotted words after a break stay", "eyJust.\nso.\nso", "eyJust.\nso.\nso", "eyJust.\nso.\nso"},
        {"short parts after a break stay", "eyJhbGciOiJIUzI1NiJ9.\nab.\ncdefghijklmn", "eyJhbGciOiJIUzI1NiJ9.\nab.\ncdefghijklmn",
         "eyJhbGciOiJIUzI1NiJ9.\nab.\ncdefghijklmn"},
        {"api key header", "x-api-key: k-123 next", "x-api-key: *** next", "x-api-key: *** next"},
        {"api key header map", R"({"X-Api-Key":"k-123"})", R"({"X-Api-Key":"***"})", R"({"X-Api-Key":"***"})"},
        {"bearer with an escaped slash", R"({"h":"Bearer abc\/def+ghi=="})", R"({"h":"Bearer ***"})", R"({"h":"Bearer ***"})"},
        {"bearer with an escaped slash in a JSON text quoted in another", R"({"b":"{\"h\":\"Bearer abc\\\/def+ghi==\"}"})",
         R"({"b":"{\"h\":\"Bearer ***\"}"})", R"({"b":"{\"h\":\"Bearer ***\"}"})"},
        {"debug form of a map", R"(QMap(("redeem_secret", QVariant(QString, "s3 cr3t"))("n", QVariant(int, 1))))",
         R"(QMap(("redeem_secret", QVariant(QString, "***"))("n", QVariant(int, 1))))",
         R"(QMap(("redeem_secret", QVariant(QString, "***"))("n", QVariant(int, 1))))"},
        {"debug form of a text pair", R"(("refresh_jwt", "opaque"))", R"(("refresh_jwt", "***"))", R"(("refresh_jwt", "***"))"},
        {"a name in a JSON list is no pair", R"({"kinds":["token","word"]})", R"({"kinds":["token","word"]})",
         R"({"kinds":["token","word"]})"},
        {"single-quoted keys", R"({'redeem_secret': 'a b', 'n': 1})", R"({'redeem_secret': '***', 'n': 1})",
         R"({'redeem_secret': '***', 'n': 1})"},
        {"kebab-case pass secret", "redeem-secret=abc", "redeem-secret=***", "redeem-secret=***"},
        {"digest answer", R"(Authorization: Digest username="u", nonce="n1", response="6629fae49393a05397450978507c4ef1")",
         R"(Authorization: *** ***"u", nonce="n1", response="***")", R"(Authorization: *** ***"u", nonce="n1", response="***")"},
        {"digest answer with blanks around its equals sign", R"(Authorization: Digest response = "6629fae49393a05397450978507c4ef1")",
         R"(Authorization: *** *** = "***")", R"(Authorization: *** *** = "***")"},
        {"digest answer unquoted after the header's first word", "Authorization: Digest response =6629fae49393a05397450978507c4ef1, nc=1",
         "Authorization: *** *** =***, nc=1", "Authorization: *** *** =***, nc=1"},
        {"digest answer unquoted on its own", "digest username=u, response=6629fae49393a05397450978507c4ef1",
         "digest username=u, response=***", "digest username=u, response=***"},
        {"rekey frame token that is no signed token", R"({"type":"rekey","token":"opaque-rekey-1"})",
         R"({"type":"rekey","token":"***"})", R"({"type":"rekey","token":"***"})"},
        {"rekey frame signed token", R"({"type":"rekey","token":")" + jwt + R"("})", R"({"type":"rekey","token":"<jwt>"})",
         R"({"type":"rekey","token":"<jwt>"})"},
        {"signed upload address",
         "PUT https://storage.example.com/b/o.zip?X-Goog-Algorithm=GOOG4-RSA-SHA256&X-Goog-Credential=svc%40p.iam&"
         "X-Goog-Expires=900&X-Goog-Signature=0a1b2c3d4e",
         "PUT https://storage.example.com/b/o.zip?X-Goog-Algorithm=GOOG4-RSA-SHA256&X-Goog-Credential=***&"
         "X-Goog-Expires=900&X-Goog-Signature=***",
         "PUT https://storage.example.com/b/o.zip?X-Goog-Algorithm=GOOG4-RSA-SHA256&X-Goog-Credential=***&"
         "X-Goog-Expires=900&X-Goog-Signature=***"},
        {"words about tokens stay", "max_tokens 5, token budget low", "max_tokens 5, token budget low",
         "max_tokens 5, token budget low"},
    };
    for (const Case& c : cases) {
        const QString remote = c.remote.isEmpty() ? c.local : c.remote;
        EXPECT_EQ(SecretScrubber::mask(c.input), c.local) << c.name;
        EXPECT_EQ(scrubForRemote(c.input), remote) << c.name;
    }
}

// Shapes in which a credential still reached a log: each goes masked locally and remotely.
TEST(SecretScrubber, MasksCredentialsInTheShapesThatStillLeaked) {
    const Case cases[] = {
        {"signed token wrapped inside its leading letters and again later",
         "t=e\nyJhbGciOiJIUzI1NiJ9.eyJzdWIiOi\nIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4 end", "t=<jwt> end", ""},
        {"signed token wrapped after its first two letters, escaped in a JSON text",
         R"({"msg":"got ey\nJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.Sfl\nKxwRJSMeKKF2QT4"})", R"({"msg":"got <jwt>"})", ""},
        {"wrapped token whose header is no eyJ", "got abcdefghijkl.mnopqrstuv\nwxyz.ABCDEFGHIJKLMN ok", "got <jwt> ok", ""},
        {"signed token with its dots percent-encoded",
         "u=eyJhbGciOiJIUzI1NiJ9%2EeyJzdWIiOiIxMjM0%2eSflKxwRJSMeKKF2QT4&x=1", "u=<jwt>&x=1", ""},
        {"percent-encoded signed token after an encoded equals sign",
         "q=jwt%3DeyJhbGciOiJIUzI1NiJ9%2EeyJzdWIiOiIxMjM0%2ESflKxwRJSMeKKF2QT4", "q=jwt%3D<jwt>", ""},
        {"cookie header", "Cookie: sid=abc123; csrf=xyz789", "Cookie: ***", ""},
        {"set-cookie header", "Set-Cookie: sid=abc123; Path=/; HttpOnly", "Set-Cookie: ***", ""},
        {"cookie in a header map", R"({"Cookie":"sid=abc; csrf=x","n":1})", R"({"Cookie":"***","n":1})", ""},
        {"set-cookie in a quoted header line", R"({"msg":"answer set-cookie: sid=abc; Path=/"})",
         R"({"msg":"answer set-cookie: ***"})", ""},
        {"user and password in an address", "GET https://ann:hunter2@gw.example.com/x?y=1",
         "GET https://***@gw.example.com/x?y=1", ""},
        {"user and password in a socket address", R"({"msg":"connect → wss://ann:p%40ss@gw/ws"})",
         R"({"msg":"connect → wss://***@gw/ws"})", ""},
        {"password in a query", "GET /login?password=hunter2&next=1", "GET /login?password=***&next=1", ""},
        {"key in a query", "GET /v1/x?key=AIzaSyA1b2c3#top", "GET /v1/x?key=***#top", ""},
        {"code in a query", "redirect /cb?state=s1&code=4/0AX4XfWh", "redirect /cb?state=s1&code=***", ""},
        {"bearer with a slash written as a JSON escape", R"({"h":"Bearer abc\u002fdef\u002Bg\u003d\u003d"})",
         R"({"h":"Bearer ***"})", ""},
        {"upper-case digest answer in single quotes", "DIGEST USERNAME='u', RESPONSE='6629fae49393a05397450978507c4ef1'",
         "DIGEST USERNAME='u', RESPONSE='***'", ""},
        // What looks like them and is none stays.
        {"an address without credentials stays", "GET https://gw.example.com:8443/x@y", "GET https://gw.example.com:8443/x@y",
         ""},
        {"words about cookies stay", "cookie consent shown", "cookie consent shown", ""},
        {"a query's other names stay", "GET /x?keys=3&codec=opus", "GET /x?keys=3&codec=opus", ""},
        {"wrapped dotted words stay", "see history.json\nrooms.backup", "see history.json\nrooms.backup", ""},
    };
    for (const Case& c : cases) {
        const QString remote = c.remote.isEmpty() ? c.local : c.remote;
        EXPECT_EQ(SecretScrubber::mask(c.input), c.local) << c.name;
        EXPECT_EQ(scrubForRemote(c.input), remote) << c.name;
    }
    EXPECT_EQ(SecretScrubber::maskField("Set-Cookie", "sid=a; Path=/"), "***");
    EXPECT_EQ(SecretScrubber::maskField("cookie", "sid=a"), "***");
}

// Only the "name=" and "name:" forms of an id field, and our own lines that end in a room's
// stamp, keep a number that passes the card check; no word of prose does.
TEST(SecretScrubber, KeepsOurOwnIdsAndMasksCardsAfterAnyWordOfProse) {
    const QString stamp = "1734567890127";  // passes the card check, as one stamp in ten does
    const struct {
        const char* name;
        QString input;
        QString remote;
    } cases[] = {
        {"a transcription key keeps its stamp",
         "Col1-Msg5-SttSubmit key=0194c1a2-7b3c-7def-8abc-0123456789ab::" + stamp + " seq=3 lang=en final=true",
         "Col1-Msg5-SttSubmit key=0194c1a2-7b3c-7def-8abc-0123456789ab::" + stamp + " seq=3 lang=en final=true"},
        {"an empty room's skipped save", "save skipped: empty session " + stamp, "save skipped: empty session " + stamp},
        {"a transient room's skipped save", "save skipped: transient session " + stamp,
         "save skipped: transient session " + stamp},
        {"an engine session", "engine error code=-103 session=" + stamp, "engine error code=-103 session=" + stamp},
        {"an id word as a name", "at=4111111111111111 n: 4111111111111111", "at=4111111111111111 n: 4111111111111111"},
        {"charged at", "charged at 4111111111111111", "charged at <cc>"},
        {"time", "time 4111111111111111", "time <cc>"},
        {"n", "n 4111111111111111", "n <cc>"},
        {"count", "count 4111111111111111 ok", "count <cc> ok"},
        {"size", "size 4111111111111111", "size <cc>"},
        {"room", "paid in room 4111111111111111", "paid in room <cc>"},
        {"session in prose", "my session 4111111111111111", "my session <cc>"},
        {"a key that is no id field", "card=x::4111111111111111", "card=x::<cc>"},
        {"a card glued to an id's value by a blank", "key=abc 4111111111111111", "key=abc <cc>"},
        {"a card after a colon of prose", "card: 4111111111111111", "card: <cc>"},
        {"a card after a comma of prose", "paid, 4111111111111111", "paid, <cc>"},
        {"JSON numbers stay", R"({"n": 4111111111111111, "m": [1, 4111111111111111], "b": [true, 4111111111111111]})",
         R"({"n": 4111111111111111, "m": [1, 4111111111111111], "b": [true, 4111111111111111]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(scrubForRemote(c.input), c.remote) << c.name;
}

TEST(SecretScrubber, MasksAFieldByItsNameAndKeepsIdFieldsDigits) {
    EXPECT_EQ(SecretScrubber::maskField("refresh_token", "a b c"), "***");
    EXPECT_EQ(SecretScrubber::maskField("X-Api-Key", "k"), "***");
    EXPECT_EQ(SecretScrubber::maskField("Authorization", "Basic dXNl"), "*** ***");
    EXPECT_EQ(SecretScrubber::maskField("msg", "Bearer abc"), "Bearer ***");
    EXPECT_EQ(SecretScrubber::maskField("token", "<jwt>"), "<jwt>");
    EXPECT_EQ(SecretScrubber::maskField("tokens", "12"), "12");
    for (const char* name : {"id", "room_id", "roomId", "ROOM_ID", "seq", "server_ms", "createdAt", "ts", "message.count",
                             "file", "room", "take"})
        EXPECT_TRUE(isIdFieldName(QString::fromLatin1(name))) << name;
    for (const char* name : {"", "card", "card_number", "items", "msg", "paid", "status"})
        EXPECT_FALSE(isIdFieldName(QString::fromLatin1(name))) << name;
    EXPECT_EQ(scrubFieldForRemote("room_id", "4111111111111111"), "4111111111111111");
    EXPECT_EQ(scrubFieldForRemote("note", "4111111111111111"), "<cc>");
    EXPECT_EQ(scrubFieldForRemote("user_id", "ann@example.org"), "<email>") << "an id field keeps only its digits";
}

TEST(SecretScrubber, TakesLinearTimeOnEveryTokenShape) {
    const struct {
        const char* name;
        std::function<QString(qsizetype)> make;
    } shapes[] = {
        {"one long segment before a short dotted tail", [](qsizetype n) { return QString(n, u'a') + ".b.c"; }},
        {"dotted segments too short for a token", [](qsizetype n) { return QString("abcdefghij.abc.").repeated(n / 15); }},
        {"a long dotted token",
         [](qsizetype n) { return QString(n / 3, u'a') + '.' + QString(n / 3, u'b') + '.' + QString(n / 3, u'c'); }},
        {"long base64 without a name", [](qsizetype n) { return QString("QUJDREVGR0g+/").repeated(n / 13); }},
        {"long bearer token", [](qsizetype n) { return "Bearer " + QString(n, u'Z') + "=="; }},
        {"bearer words without tokens", [](qsizetype n) { return QString("bearer ").repeated(n / 7); }},
        {"long header value", [](qsizetype n) { return "authorization: basic " + QString(n, u'x'); }},
        {"header name followed by blanks", [](qsizetype n) { return "Authorization" + QString(n, u' '); }},
        {"many header names", [](qsizetype n) { return QString("authorization:").repeated(n / 14); }},
        {"long provider key", [](qsizetype n) { return "sk-" + QString(n, u'k'); }},
        {"provider prefixes", [](qsizetype n) { return QString("sk-sk-").repeated(n / 6); }},
        {"unterminated secret", [](qsizetype n) { return R"({"redeem_secret":")" + QString(n, u's'); }},
        {"many secret names", [](qsizetype n) { return QString("refresh_jwt").repeated(n / 11); }},
        {"secret name and backslashes", [](qsizetype n) { return "redeem_secret" + QString(n, u'\\'); }},
        {"escaped quotes in a secret", [](qsizetype n) { return R"(\"redeem_secret\":\")" + QString(R"(\\\")").repeated(n / 4); }},
        {"address without a domain", [](qsizetype n) { return QString(n, u'm') + '@'; }},
        {"address with a long domain", [](qsizetype n) { return "x@" + QString("a.").repeated(n / 2); }},
        {"many at signs", [](qsizetype n) { return QString("a@").repeated(n / 2); }},
        {"long number", [](qsizetype n) { return QString(n, u'7'); }},
        {"spaced digits", [](qsizetype n) { return QString("1 ").repeated(n / 2); }},
        {"plus signs and digits", [](qsizetype n) { return QString("+12 ").repeated(n / 4); }},
        {"digits then letters", [](qsizetype n) { return QString(n / 3 * 2, u'1') + QString(n / 3, u'a'); }},
        {"card-like numbers after names", [](qsizetype n) { return QString("room_id=4111111111111111 ").repeated(n / 25); }},
        {"signed-token headers broken over lines",
         [](qsizetype n) { return QString("eyJaaaaaaaaaaaa\\n").repeated(n / 17); }},
        {"broken token parts with dots", [](qsizetype n) { return QString("eyJa.\nb\n").repeated(n / 9); }},
        {"pairs without values", [](qsizetype n) { return QString("(\"token\", ").repeated(n / 10); }},
        {"percent-encoded names", [](qsizetype n) { return QString("token%3A%22").repeated(n / 11); }},
        {"escaped slashes after bearer", [](qsizetype n) { return "Bearer " + QString("\\/").repeated(n / 2); }},
        {"escaped slashes as unicode after bearer", [](qsizetype n) { return "Bearer " + QString("\\u002f").repeated(n / 7); }},
        {"address schemes without a host", [](qsizetype n) { return QString("a://b:c").repeated(n / 7); }},
        {"a long scheme", [](qsizetype n) { return QString(n, u's') + "://u:p"; }},
        {"cookie names", [](qsizetype n) { return QString("cookie:").repeated(n / 7); }},
        {"percent-encoded dots", [](qsizetype n) { return QString("abcdefghij%2E").repeated(n / 13); }},
        {"wrapped words", [](qsizetype n) { return QString("abcdefghij\\n").repeated(n / 12); }},
        {"key values before digits", [](qsizetype n) { return QString("key=a::4111111111111111 ").repeated(n / 25); }},
    };
    for (const auto& s : shapes) {
        const double ratio =
            lintra::test::growthRatio([](const QString& t) { (void)scrubForRemote(t); }, s.make, 100'000, 1'000'000);
        // Ten times the input takes about ten times as long; a quadratic rule takes a hundred.
        EXPECT_LT(ratio, 35.0) << s.name;
    }
}

TEST(SecretScrubber, ALoneSurrogateReadsAsAReplacementCharacterAndTheRestIsStillMasked) {
    const QString text = QString(QChar(0xD800)) + QStringLiteral(" redeem_secret=abc ") + QChar(0xDC00);
    const QString expected = QString(QChar(0xFFFD)) + QStringLiteral(" redeem_secret=*** ") + QChar(0xFFFD);
    EXPECT_EQ(SecretScrubber::mask(text), expected);
    EXPECT_EQ(scrubForRemote(text), expected);
}

TEST(SecretScrubber, UnicodeSpaceCountsAsWhitespaceAfterBearer) {
    EXPECT_EQ(SecretScrubber::mask(QString::fromUtf8("Bearer\u00A0tok123")), QString::fromUtf8("Bearer\u00A0***"));
}

TEST(SecretScrubber, ScrubContentCountsUtf16Units) {
    EXPECT_EQ(scrubContent("0123456789abcdef"), "0123456789abcdef");
    EXPECT_EQ(scrubContent("0123456789abcdefghij"), QString::fromUtf8("0123456789abcdef\u2026(4 chars omitted)"));
}

TEST(SecretScrubber, LongInputStaysFast) {
    // A long run of digits before letters: doubling the input about doubles the work.
    const auto make = [](qsizetype n) { return QString(n / 3 * 2, QChar('1')) + QString(n / 3, QChar('a')); };
    const double ratio =
        lintra::test::growthRatio([](const QString& t) { (void)scrubForRemote(t); }, make, 150'000, 300'000);
    EXPECT_LT(ratio, 3.0);
}
