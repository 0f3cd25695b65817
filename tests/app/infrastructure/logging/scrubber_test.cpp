#include "app/infrastructure/logging/secret_scrubber.h"

#include <gtest/gtest.h>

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
        {"timestamp is a card number remotely", "at=1734567890123", "at=1734567890123", "at=<cc>"},
        {"digits glued to a letter stay", "id_1734567890123x", "id_1734567890123x", "id_1734567890123x"},
        {"card with spaces", "card 4111 1111 1111 1111.", "card 4111 1111 1111 1111.", "card <cc>."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecretScrubber::mask(c.input), c.local) << c.name;
        EXPECT_EQ(scrubForRemote(c.input), c.remote) << c.name;
    }
}

TEST(SecretScrubber, UnicodeSpaceCountsAsWhitespaceAfterBearer) {
    EXPECT_EQ(SecretScrubber::mask(QString::fromUtf8("Bearer\u00A0tok123")), QString::fromUtf8("Bearer\u00A0***"));
}

TEST(SecretScrubber, ScrubContentCountsUtf16Units) {
    EXPECT_EQ(scrubContent("0123456789abcdef"), "0123456789abcdef");
    EXPECT_EQ(scrubContent("0123456789abcdefghij"), QString::fromUtf8("0123456789abcdef\u2026(4 chars omitted)"));
}

TEST(SecretScrubber, LongInputStaysFast) {
    // A pathological input must not backtrack catastrophically.
    const QString big = QString(100000, QChar('1')) + QString(50000, QChar('a'));
    const QString out = scrubForRemote(big);
    EXPECT_FALSE(out.isEmpty());
}
