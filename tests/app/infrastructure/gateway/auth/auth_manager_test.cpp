/*
 * Drives the sign-in manager against a fake gateway over real requests, with virtual time for
 * expiry and holds. A pass is redeemed for a refresh token and an access token; the refresh token
 * then renews the access token, and a rejected one leads back to redeeming. A failed attempt
 * leaves the manager held or barred, and callers get the stored error until the hold ends or the
 * user signs in again. Tests count the requests that reached the gateway, so an extra one fails
 * them as surely as a missing one. Replies need the event loop pumped, and time limits need the
 * scheduler advanced.
 */
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/config/client_stamp.h"
#include "app/infrastructure/gateway/config/provisioning_store.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "platform/toolkit/async.h"
#include "tests/app/infrastructure/gateway/auth/auth_test_support.h"
#include "tests/support/fake_gateway/fake_jwt.h"

#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;
using json = nlohmann::ordered_json;

namespace {

// Wraps the rig with checks that run after every test of the fixture, so each scenario below also
// proves what its requests and log lines carry. A test that builds a rig of its own escapes these
// checks.
class AuthManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Sign-in carries the client stamp and nothing else of ours, on every request.
        const QByteArray stamp = clientStampHeaders().front().second;
        for (const auto& r : rig.gateway.requests()) {
            EXPECT_EQ(r.header("X-VEXA-Client"), stamp) << r.path.toStdString();
            EXPECT_FALSE(r.hasHeader("Authorization")) << r.path.toStdString();
            EXPECT_EQ(r.header("Content-Type"), QByteArray("application/json"));
        }
        // Tokens never reach a log line.
        for (const auto& rec : rig.records) {
            // An encoded token header begins with these three letters, since it is the base64 of a
            // JSON object's opening.
            EXPECT_FALSE(rec.message.contains(QStringLiteral("eyJ"))) << rec.message.toStdString();
            if (rec.error) {
                EXPECT_FALSE(rec.error->text.contains(QStringLiteral("rt-"))) << rec.error->text.toStdString();
            }
        }
    }
    void advanceSeconds(std::int64_t s) { rig.sched.advance(s * 1000); }

    SignInRig rig;
};

TEST_F(AuthManagerTest, AStoredPassRedeemsOnceForEveryoneWhoAsks) {
    auto auth = rig.make();
    // Both callers ask before any reply has come, so they must share one attempt. The third call
    // below is served from memory, and the gateway still counts a single redeem.
    auto first = startTask(auth->currentAccessJwt());
    auto second = startTask(auth->currentAccessJwt());
    ASSERT_TRUE(pumpUntil([&] { return first.finished() && second.finished(); }, &rig.sched));
    const QString token = first.get();
    EXPECT_EQ(second.get(), token);
    EXPECT_EQ(rig.run(auth->currentAccessJwt()), token);
    ASSERT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 1);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 0);

    const RecordedRequest redeem = rig.gateway.requestsTo(FakeGateway::kRedeem).front();
    // The list is compared in order, so this fixes both the set of keys and their sequence.
    EXPECT_EQ(redeem.jsonKeys(), (std::vector<std::string>{"pass_id", "redeem_secret", "device_pubkey", "model_name", "label"}));
    const json body = redeem.json();
    EXPECT_EQ(body["pass_id"], "pass-1");
    EXPECT_EQ(body["model_name"], "Lenovo ThinkPad X1");
    EXPECT_EQ(body["label"], "Front desk");
    // 64 hexadecimal digits are a 32-byte key.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    EXPECT_TRUE(hex.match(QString::fromStdString(body["device_pubkey"].get<std::string>())).hasMatch());

    // The sign-in lives in the keychain, the identifier in the keychain and the identity file.
    const auto& items = rig.keychain->items();
    // What is kept is the refresh token the gateway issued last; the key stored must be the one
    // that was sent, or a later sign-in would present a different device.
    EXPECT_EQ(items.at({"lintra", "vexa_auth.refresh_jwt"}), *rig.gateway.lastRefreshToken());
    EXPECT_EQ(items.at({"lintra", "vexa_auth.pass_id"}), "pass-1");
    EXPECT_TRUE(items.at({"lintra", "vexa_auth.device_id"}).startsWith("dev-"));
    EXPECT_EQ(items.at({"lintra", "vexa_auth.device_pubkey"}), QString::fromStdString(body["device_pubkey"]));
    EXPECT_EQ(auth->passName(), QStringLiteral("Front desk pass"));
}

// Follows one token through its hour. Up to 3540 s it is simply served; from then on a refresh is
// due but the token is still handed out; from 3580 s callers have to wait for the new one.
TEST_F(AuthManagerTest, TokensRefreshAMinuteBeforeExpiryAndAreWithheldInTheirLastTwentySeconds) {
    auto auth = rig.make();
    const QString t1 = rig.run(auth->currentAccessJwt());
    advanceSeconds(3539);
    EXPECT_EQ(rig.run(auth->currentAccessJwt()), t1);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 0);

    // Due from 3540 s; the next caller starts the refresh and is served the still-valid token.
    rig.gateway.holdNext(FakeGateway::kRefresh);
    // 3539 + 31 = 3570 s. The gateway is told to hold the refresh, so the old token can only come
    // from memory.
    advanceSeconds(31);
    EXPECT_EQ(rig.run(auth->currentAccessJwt()), t1);
    ASSERT_TRUE(pumpUntil([&] { return rig.gateway.heldCount() == 1; }, &rig.sched));
    EXPECT_EQ(rig.gateway.requestsTo(FakeGateway::kRefresh).front().json(),
              (json{{"refresh_jwt", rig.gateway.lastRefreshToken()->toStdString()}, {"model_name", "Lenovo ThinkPad X1"}}));

    // In the last 20 s the old token is withheld: callers wait for the refresh.
    advanceSeconds(9);
    // At 3579 s the token is good for 21 s more and is still served. One second later it is
    // withheld.
    EXPECT_EQ(rig.run(auth->currentAccessJwt()), t1);
    advanceSeconds(1);
    auto waiting = startTask(auth->currentAccessJwt());
    // The condition is never true, so this just keeps the event loop going for a while to show
    // that the caller really waits.
    pumpUntil([] { return false; }, &rig.sched, 30);
    EXPECT_FALSE(waiting.finished());
    rig.gateway.releaseHeld();
    ASSERT_TRUE(pumpUntil([&] { return waiting.finished(); }, &rig.sched));
    const QString t2 = waiting.get();
    EXPECT_NE(t2, t1);
    EXPECT_EQ(rig.run(auth->currentAccessJwt()), t2);
    // The caller that waited joined the refresh already under way instead of starting a second
    // one.
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 1);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 1);
}

TEST_F(AuthManagerTest, ARefreshAnswered401ClearsTheStoreAndRedeemsOnce) {
    auto auth = rig.make();
    rig.run(auth->currentAccessJwt());
    // The gateway forgets the refresh token while the client still holds it, so the next refresh
    // is answered with 401.
    rig.gateway.revokeRefreshTokens();
    advanceSeconds(3541);
    // The inner call starts the due refresh and still returns the old token; forcing a refresh of
    // that token then waits for its replacement. The counts below show one refresh in all, with
    // one redeem added to the first.
    const QString fresh = rig.run(auth->forceRefresh(rig.run(auth->currentAccessJwt())));
    EXPECT_FALSE(fresh.isEmpty());
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 1);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 2);
    EXPECT_EQ(rig.messages("ai.auth", LogLevel::warn),
              (std::vector<QString>{"jwt refresh rejected: refresh_expired (status=401); redeeming"}));
    EXPECT_EQ(rig.keychain->items().at({"lintra", "vexa_auth.refresh_jwt"}), *rig.gateway.lastRefreshToken());
}

TEST_F(AuthManagerTest, WithoutAPassToRedeemARejectedRefreshTokenNeedsANewSignIn) {
    // A stored sign-in without a pass id, used with a configuration that names no pass: after a
    // 401 there is nothing left to redeem.
    auto store = std::make_shared<InMemoryAuthStore>();
    rig.run(store->save("dev-9", "rt-unknown", std::nullopt));
    VexaBackendConfig cfg;
    cfg.baseUrl = rig.gateway.baseUrl();
    auto auth = rig.make(cfg, store);
    const auto e = failureOf<VexaAuthException>(auth->currentAccessJwt(), rig.sched);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), "need_reauth");
    EXPECT_EQ(e->statusCode(), 401);
    EXPECT_STREQ(e->what(), "VexaAuthException(need_reauth): credentials expired \u2014 sign in again");
    EXPECT_TRUE(isPassAuthFailure(*e));
    // The rejected token is removed, so it is not tried again on the next start.
    EXPECT_FALSE(store->refreshJwt());
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 0);
}

TEST_F(AuthManagerTest, ARotatedRefreshTokenIsKeptAndThePassIdWrittenAgain) {
    // Both rounds share one gateway and one keychain, so the second starts from the sign-in the
    // first left behind, and redeems are compared with a count taken within the round.
    for (const bool rotate : {false, true}) {
        SCOPED_TRACE(rotate ? "rotating" : "not rotating");
        rig.gateway.setRotateRefreshTokens(rotate);
        auto auth = rig.make();
        const QString t1 = rig.run(auth->currentAccessJwt());
        const QString firstRefresh = rig.keychain->items().at({"lintra", "vexa_auth.refresh_jwt"});
        rig.run(auth->forceRefresh(t1));
        const QString kept = rig.keychain->items().at({"lintra", "vexa_auth.refresh_jwt"});
        EXPECT_EQ(kept != firstRefresh, rotate);
        // If a refresh answer brings no new token, the old one must stay in the store; writing an
        // empty value would lose the sign-in.
        EXPECT_EQ(kept, rotate ? *rig.gateway.lastRefreshToken() : firstRefresh);
        EXPECT_EQ(rig.keychain->items().at({"lintra", "vexa_auth.pass_id"}), "pass-1");
        // The kept token works: the next refresh succeeds without a redeem.
        const int redeems = rig.gateway.redeemCount();
        rig.run(auth->forceRefresh(rig.run(auth->currentAccessJwt())));
        EXPECT_EQ(rig.gateway.redeemCount(), redeems);
        // Ends this manager before the next round builds another on the same keychain.
        auth->close();
    }
}

// A refresh answer's tokens go into every later request's header and into the keychain: one fit
// for no header fails the refresh, and the kept refresh token stays the one that worked.
TEST_F(AuthManagerTest, ARefreshAnswerWithATokenFitForNoHeaderFailsAndKeepsTheWorkingToken) {
    // A well-formed token for the fields that are not under test, so each case fails on just one
    // of them.
    const std::string good = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJkLTEifQ.c2ln";
    const struct {
        const char* name;
        json answer;
        const char* what;
    } cases[] = {
        {"a line break in the access token", {{"access_jwt", good + "\r\nX-Injected: 1"}},
         "POST /auth/refresh: \"access_jwt\" is not a token"},
        {"a space in the rotated refresh token", {{"access_jwt", good}, {"refresh_jwt", "rt 2"}},
         "POST /auth/refresh: \"refresh_jwt\" is not a token"},
        {"an access token longer than one can be", {{"access_jwt", std::string(16 * 1024 + 1, 'a')}},
         "POST /auth/refresh: \"access_jwt\" is not a token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto auth = rig.make();
        const QString first = rig.run(auth->currentAccessJwt());
        const QString keptBefore = rig.keychain->items().at({"lintra", "vexa_auth.refresh_jwt"});
        // Queued only after the first token is in hand, so that the bad answer meets the forced
        // refresh and not the sign-in.
        rig.gateway.answerNext(FakeGateway::kRefresh, FakeReply::json(200, c.answer));
        auto t = startTask(auth->forceRefresh(first));
        ASSERT_TRUE(pumpUntil([&] { return t.finished(); }, &rig.sched));
        try {
            t.get();
            // Records the failure without leaving the test, so the keychain check and close()
            // below still run.
            ADD_FAILURE() << "the refresh took the answer";
        } catch (const AnswerShapeError& e) {
            EXPECT_STREQ(e.what(), c.what);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected failure: " << e.what();
        }
        // The bad answer must be rejected before anything is stored. Otherwise the working token
        // would be overwritten and the device signed out.
        EXPECT_EQ(rig.keychain->items().at({"lintra", "vexa_auth.refresh_jwt"}), keptBefore);
        auth->close();
    }
}

TEST_F(AuthManagerTest, AStoredSignInOfAnotherPassIsDiscardedWithoutARefresh) {
    // The stored token belongs to pass-0 while the configuration names pass-1. Refreshing it would
    // keep the device on the old pass, so it is dropped and the new pass redeemed.
    rig.run(rig.store->save("dev-old", "rt-old", QStringLiteral("pass-0")));
    auto auth = rig.make();
    rig.run(auth->currentAccessJwt());
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 0);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 1);
    EXPECT_EQ(rig.store->passId(), QStringLiteral("pass-1"));
}

TEST_F(AuthManagerTest, ClaimsOfEveryNewTokenArePublished) {
    auto auth = rig.make();
    rig.run(auth->currentAccessJwt());
    rig.run(auth->forceRefresh(rig.run(auth->currentAccessJwt())));
    // One publication for the redeem and one for the refresh; the call served from memory in
    // between adds none.
    ASSERT_EQ(rig.published.size(), 2u);
    const Credentials& c = rig.published.back();
    EXPECT_EQ(c.personaIds, (std::vector<QString>{"p1", "p2"}));
    EXPECT_EQ(c.teach, true);
    EXPECT_EQ(c.speechLog, SpeechLogGrant::allowed);
    EXPECT_EQ(c.passId, QStringLiteral("pass-1"));
    // Claims missing from the token stay unset, which is not the same as an empty list or an empty
    // name.
    EXPECT_EQ(c.themeIds, std::nullopt);
    EXPECT_EQ(c.personaLock, std::nullopt);
}

TEST(CredentialsFromTokenTest, ReadsEachClaimByItsType) {
    // A claim of the wrong type counts as absent and does not spoil the rest: a string in place of
    // a list, a number in place of a name, text in place of a flag. In the list the 2 is dropped
    // and its neighbours stay; the empty default persona counts as none.
    const QString token = QString::fromLatin1(FakeJwt::withRawPayload(
        R"({"persona_ids":"p1","theme_ids":["t1",2,"t2"],"default_persona":"","persona_lock":"p9",)"
        R"("default_theme":7,"m_mode_knowledge":"yes","speech_log":"default_on","pass_id":"x"})"));
    const Credentials c = credentialsFromToken(token);
    EXPECT_EQ(c.personaIds, std::nullopt);
    EXPECT_EQ(c.themeIds, (std::vector<QString>{"t1", "t2"}));
    EXPECT_EQ(c.defaultPersona, std::nullopt);
    EXPECT_EQ(c.personaLock, QStringLiteral("p9"));
    EXPECT_EQ(c.defaultTheme, std::nullopt);
    EXPECT_EQ(c.teach, std::nullopt);
    EXPECT_EQ(c.speechLog, SpeechLogGrant::defaultOn);
    // A token that cannot be split into its parts gives empty credentials and no error.
    EXPECT_EQ(credentialsFromToken(QStringLiteral("single-part")), Credentials{});
    EXPECT_EQ(credentialsFromToken(QString::fromLatin1(FakeJwt::withRawPayload(R"({"speech_log":"sometimes"})"))).speechLog,
              std::nullopt);
}

TEST_F(AuthManagerTest, A401OnTheCurrentTokenIsSentOnceMore) {
    auto auth = rig.make();
    std::vector<QString> used;
    // The gateway call is replaced by a function that refuses every token, so the number of sends
    // shows where the retries stop.
    auto send = [&](QString jwt) -> QCoro::Task<HttpResponse> {
        used.push_back(jwt);
        co_return HttpResponse{401, {}, {}};
    };
    // The first 401 forces a refresh and one more send. The second 401 goes back to the caller as
    // the answer, since a fresh token that is refused too would make further tries endless.
    const HttpResponse last = rig.run(auth->sendWithAuthRetry<HttpResponse>(send));
    EXPECT_EQ(last.status, 401);
    ASSERT_EQ(used.size(), 2u);
    EXPECT_NE(used[0], used[1]);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 1);
}

TEST_F(AuthManagerTest, A401OnATokenReplacedMeanwhileIsSentUpToTwiceMore) {
    auto auth = rig.make();
    std::vector<QString> used;
    int discarded = 0;
    auto send = [&](QString jwt) -> QCoro::Task<HttpResponse> {
        used.push_back(jwt);
        if (used.size() == 1) {
            // Another caller refreshes while this request is out.
            co_await auth->forceRefresh(jwt);
        }
        // The second send is refused as well, so the third is reached; that one succeeds.
        co_return HttpResponse{used.size() == 3 ? 200 : 401, {}, {}};
    };
    // Called for each answer that is given up for another try. Two 401s are discarded, and the
    // final 200 is not.
    auto discard = [&](HttpResponse&) -> QCoro::Task<> {
        ++discarded;
        co_return;
    };
    const HttpResponse last = rig.run(auth->sendWithAuthRetry<HttpResponse>(send, discard));
    EXPECT_EQ(last.status, 200);
    ASSERT_EQ(used.size(), 3u);
    EXPECT_NE(used[1], used[0]);  // the replacement, served without another refresh
    EXPECT_NE(used[2], used[1]);  // then a forced refresh
    EXPECT_EQ(discarded, 2);
    // One refresh came from the other caller and one from the second 401. The first 401 needed
    // none, because a newer token was already there.
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 2);
}

TEST_F(AuthManagerTest, DeviceResetRedeemsWithTheFlagAndNeverRefreshes) {
    auto auth = rig.make();
    rig.run(auth->currentAccessJwt());
    // A usable refresh token is at hand, yet the reset has to redeem, because the flag travels in
    // the redeem request. An ordinary redeem leaves the key out instead of sending false.
    const QString t = rig.run(auth->mintWithDeviceReset());
    // The token from the reset becomes the current one for all later callers.
    EXPECT_EQ(rig.run(auth->currentAccessJwt()), t);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 0);
    const auto redeems = rig.gateway.requestsTo(FakeGateway::kRedeem);
    ASSERT_EQ(redeems.size(), 2u);
    EXPECT_EQ(redeems[1].json()["reset_devices"], true);
    EXPECT_FALSE(redeems[0].json().contains("reset_devices"));
}

TEST_F(AuthManagerTest, AScannedCardOfTheStoredPassRefreshesAndFallsBackToRedeemOn401) {
    auto auth = rig.make();
    rig.run(auth->currentAccessJwt());
    // The card's pass is the one already stored, so the refresh token is tried first and no new
    // redeem is spent.
    rig.run(auth->redeemScannedCard());
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 1);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 1);
    rig.gateway.revokeRefreshTokens();
    // Now the refresh is answered with 401, and the same call goes on to redeem: both counts rise
    // by one.
    const QString t = rig.run(auth->redeemScannedCard());
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 2);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 2);
    EXPECT_EQ(rig.run(auth->currentAccessJwt()), t);
}

// What a failed sign-in gives its callers, and how the failure policy and the machine see it.
TEST_F(AuthManagerTest, MalformedAndRefusedAnswersGiveTypedFailures) {
    // One bad redeem answer with three expectations: the error the caller gets, what the retry
    // policy makes of it, and the failure the manager records.
    struct Case {
        const char* name;
        FakeReply reply;
        const char* failure;    // the hold's failure
        RetryDecision decision;  // the failure policy's view
        std::function<void(const std::exception&)> check;
    };
    // The null pointer is never read; it only carries the expected type into the lambda, where
    // decltype makes it the target of the cast.
    const auto is = [](auto* typed) {
        return [typed](const std::exception& e) { EXPECT_NE(dynamic_cast<decltype(typed)>(&e), nullptr) << e.what(); };
    };
    // A body that is not JSON is recorded with its status 200, while JSON of the wrong shape has
    // no status and shows "-". These are fatal for the call, as are refusals of the pass; the two
    // server errors may be retried.
    const std::vector<Case> cases = {
        {"not JSON", FakeReply::text(200, "<html>captive portal</html>", "text/html"), "noReply(200)",
         RetryDecision::fatal, is(static_cast<const AnswerFormatError*>(nullptr))},
        {"a JSON list", FakeReply::json(200, json::array({1, 2})), "noReply(-)", RetryDecision::fatal,
         is(static_cast<const AnswerShapeError*>(nullptr))},
        {"wrong types", FakeReply::json(200, {{"device_id", 5}, {"refresh_jwt", json::array()}, {"access_jwt", true}}),
         "noReply(-)", RetryDecision::fatal, is(static_cast<const AnswerShapeError*>(nullptr))},
        {"no access token", FakeReply::json(200, {{"device_id", "d"}, {"refresh_jwt", "r"}}), "noReply(-)",
         RetryDecision::fatal, is(static_cast<const AnswerShapeError*>(nullptr))},
        {"a pass the gateway revoked", FakeReply::gatewayError(403, "pass_revoked", QStringLiteral("PERMISSION_DENIED")),
         "lapsed(403)", RetryDecision::fatal,
         [](const std::exception& e) {
             const auto* a = dynamic_cast<const VexaAuthException*>(&e);
             ASSERT_NE(a, nullptr);
             EXPECT_EQ(a->code(), "auth_redeem_failed");
             EXPECT_EQ(a->message(), "POST /auth/redeem returned 403");
             EXPECT_EQ(a->gatewayCode(), QStringLiteral("pass_revoked"));
             EXPECT_EQ(a->gatewayCategory(), GatewayErrorCategory::permissionDenied);
             EXPECT_TRUE(isPassAuthFailure(e));
         }},
        {"a server error without a code", FakeReply::text(502, "bad gateway"), "noReply(502)", RetryDecision::retry,
         is(static_cast<const VexaAuthException*>(nullptr))},
        {"a server error with a code", FakeReply::gatewayError(503, "maintenance"), "noReply(503)", RetryDecision::retry,
         is(static_cast<const VexaAuthException*>(nullptr))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.gateway.answerNext(FakeGateway::kRedeem, c.reply);
        // Each case gets an empty store. With a stored sign-in the manager could refresh, and the
        // queued redeem answer would wait for the wrong request.
        auto auth = rig.make(rig.config(), std::make_shared<InMemoryAuthStore>());
        auto t = startTask(auth->currentAccessJwt());
        ASSERT_TRUE(pumpUntil([&] { return t.finished(); }, &rig.sched));
        try {
            t.get();
            ADD_FAILURE() << "signed in";
        } catch (const std::exception& e) {
            c.check(e);
            EXPECT_EQ(classifyError(e), c.decision);
        }
        // A revoked pass ends in the barred state and the other cases in a timed hold, so either
        // state is accepted here and the failure's text tells them apart.
        const auto* held = std::get_if<CredHeld>(&auth->credential().state);
        const auto* lapsed = std::get_if<CredBarred>(&auth->credential().state);
        ASSERT_TRUE(held || lapsed);
        EXPECT_EQ((held ? held->failure : lapsed->failure).text(), c.failure);
        auth->close();
    }
}

TEST_F(AuthManagerTest, TheFailingCallerGetsTheErrorPlainAndLaterCallersAsAReplay) {
    rig.gateway.failNext(FakeGateway::kRedeem, 500, "boom");
    auto auth = rig.make();
    auto first = startTask(auth->currentAccessJwt());
    ASSERT_TRUE(pumpUntil([&] { return first.finished(); }, &rig.sched));
    // Read from the outcome rather than caught, because the checks below need the same exception
    // pointer and not an equal error.
    std::exception_ptr firstError = first.outcome->error;
    ASSERT_TRUE(firstError);
    EXPECT_FALSE(auth->isHeldAuthReplay(firstError));
    EXPECT_EQ(rig.messages("ai.auth", LogLevel::warn),
              (std::vector<QString>{"jwt refresh failed: auth_redeem_failed (status=500) (noReply(500))"}));

    auto later = startTask(auth->currentAccessJwt());
    ASSERT_TRUE(pumpUntil([&] { return later.finished(); }, &rig.sched));
    ASSERT_TRUE(later.outcome->error);
    // The later caller gets the very object that was stored, which is how a replay can be told
    // from a new failure; the gateway has still seen one redeem.
    EXPECT_EQ(later.outcome->error, firstError);
    EXPECT_TRUE(auth->isHeldAuthReplay(later.outcome->error));
    EXPECT_FALSE(auth->isHeldAuthReplay(std::make_exception_ptr(std::runtime_error("other"))));
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 1);

    // After the hold the next caller starts a new attempt, which succeeds; sign-in has recovered.
    int recovered = 0;
    QObject::connect(auth.get(), &AuthManager::recovered, [&] { ++recovered; });
    // The hold's end is an absolute time, so the clock moves by what is left of it.
    rig.sched.advance(*auth->holdUntilMs() - rig.sched.elapsedMs());
    EXPECT_FALSE(rig.run(auth->currentAccessJwt()).isEmpty());
    EXPECT_EQ(recovered, 1);
}

TEST_F(AuthManagerTest, AnUnansweredRequestTimesOutAndIsRetriedWhenItsHoldEnds) {
    rig.gateway.holdNext(FakeGateway::kRedeem);
    auto auth = rig.make();
    auto t = startTask(auth->currentAccessJwt());
    ASSERT_TRUE(pumpUntil([&] { return rig.gateway.heldCount() == 1; }, &rig.sched));
    // The gateway holds the request and never answers, so it takes the manager's own limit to end
    // it. That counts as no reply, without a status.
    rig.sched.advance(AuthManager::kRequestLimitMs);
    ASSERT_TRUE(pumpUntil([&] { return t.finished(); }, &rig.sched));
    EXPECT_THROW(t.get(), TimeoutError);
    const auto* held = std::get_if<CredHeld>(&auth->credential().state);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->failure, Failure::noReply());
    // The hold remembers that someone wanted a token, and this is what makes it end in an attempt
    // of its own.
    EXPECT_TRUE(held->hold.wanted);
    // Nobody asks again: the wanted hold ends in a new attempt by itself.
    rig.sched.advance(held->hold.untilMs - rig.sched.elapsedMs());
    ASSERT_TRUE(pumpUntil([&] { return std::holds_alternative<CredIdle>(auth->credential().state); }, &rig.sched));
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 2);
    // Lets go of the first request, which the gateway has held since the start.
    rig.gateway.releaseHeld();
}

// A gateway that refuses connections, as in an outage: every attempt that cannot connect is a
// health failure for the network status, and callers asking all the time do not make the attempts
// come faster than any call's retries (0.8 s doubling to 8 s).
TEST_F(AuthManagerTest, ARefreshThatCannotConnectIsAnOutageAndItsRetriesBackOff) {
    // Counts what the manager reports to the network status; held sends play no part here.
    struct Reporter final : NetHealthReporter {
        int ok = 0, failed = 0;
        void healthOk() override { ++ok; }
        void healthFailed() override { ++failed; }
        void sendHeld() override {}
    };
    auto reporter = std::make_shared<Reporter>();
    rig.health->reporter = reporter;
    // Listening briefly yields a port that was free a moment ago. Once it is closed again,
    // connections to it are refused at once instead of timing out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    VexaBackendConfig cfg = rig.config();
    // Plain http is accepted for the local host, whereas a later test shows it refused for another
    // one.
    cfg.baseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    auto auth = rig.make(cfg);

    std::vector<std::int64_t> attemptsAt;
    std::size_t warned = 0;
    // 127 callers, one every 100 ms. Each gets an error, but few of them cause an attempt; the
    // others are answered from the hold.
    for (std::int64_t t = 0; t < 12'700; t += 100) {
        auto asking = startTask(auth->currentAccessJwt());
        ASSERT_TRUE(pumpUntil([&] { return asking.finished(); }, &rig.sched));
        EXPECT_THROW(asking.get(), std::exception);
        const auto warnings = rig.messages(QStringLiteral("ai.auth"), LogLevel::warn);
        // The index runs on across the rounds, so each warning is counted once and stamped with
        // the time of the round in which it appeared.
        for (; warned < warnings.size(); ++warned) {
            if (warnings[warned].startsWith(QStringLiteral("jwt refresh failed"))) attemptsAt.push_back(t);
        }
        rig.sched.advance(100);
    }
    // Attempts at 0 s, then after waits of at least 0.8, 1.6, 3.2 and 4 s: five at most in 12.7 s
    // (the hold ends on its own too), not one a second.
    ASSERT_GE(attemptsAt.size(), 3u);
    EXPECT_LE(attemptsAt.size(), 5u);
    for (std::size_t i = 1; i < attemptsAt.size(); ++i) {
        // The least gaps are 800, 1600, 3200 and then 4000 ms, as 6400 is capped. 100 ms are taken
        // off because attempts are only noticed once per round.
        EXPECT_GE(attemptsAt[i] - attemptsAt[i - 1], std::min<std::int64_t>(800LL << (i - 1), 4000) - 100) << i;
    }
    // Every attempt is reported once, and callers answered from the hold report nothing.
    EXPECT_EQ(reporter->failed, static_cast<int>(attemptsAt.size()));
    EXPECT_EQ(reporter->ok, 0);

    // A refresh that reaches the gateway says so.
    auto working = rig.make();
    EXPECT_FALSE(rig.run(working->currentAccessJwt()).isEmpty());
    EXPECT_EQ(reporter->ok, 1);
}

TEST_F(AuthManagerTest, ARefreshOrRedeemClosedBeforeItsAnswerReachesTheGatewayOncePerAttempt) {
    for (const char* path : {FakeGateway::kRedeem, FakeGateway::kRefresh}) {
        SCOPED_TRACE(path);
        // A rig for each path keeps the request counts apart.
        SignInRig fresh;
        auto auth = fresh.make();
        const bool refresh = QLatin1String(path) == QLatin1String(FakeGateway::kRefresh);
        // A refresh is only sent by a manager that is signed in and whose token is due: 3541 s is
        // one second past the 3540 s mark.
        if (refresh) {
            fresh.run(auth->currentAccessJwt());
            fresh.sched.advance(3541'000);
        }
        fresh.gateway.closeUnansweredNext(path);
        auto t = startTask(auth->currentAccessJwt());
        // The state is awaited as well as the caller, because a caller with a still-valid token is
        // answered before the refresh has failed.
        ASSERT_TRUE(pumpUntil([&] { return std::holds_alternative<CredHeld>(auth->credential().state); }, &fresh.sched));
        ASSERT_TRUE(pumpUntil([&] { return t.finished(); }, &fresh.sched));
        // A redeem has no token to fall back on; a refresh still serves the one it has.
        if (refresh) {
            EXPECT_NO_THROW(t.get());
        } else {
            EXPECT_THROW(t.get(), TransportFailure);
        }
        // Goes on pumping after the failure, so that a request repeated by the network layer would
        // arrive and show in the count.
        pumpUntil([] { return false; }, &fresh.sched, 100);
        EXPECT_EQ(fresh.gateway.countTo(path), 1);
        // The client's own next attempt, when its hold ends, is a second request and succeeds.
        const auto* held = std::get_if<CredHeld>(&auth->credential().state);
        ASSERT_NE(held, nullptr);
        fresh.sched.advance(held->hold.untilMs - fresh.sched.elapsedMs());
        ASSERT_TRUE(pumpUntil([&] { return std::holds_alternative<CredIdle>(auth->credential().state); }, &fresh.sched));
        EXPECT_EQ(fresh.gateway.countTo(path), 2);
    }
}

TEST_F(AuthManagerTest, ADescriptionThatHangsIsLeftOutAfterTwoSeconds) {
    // The device description never comes. The sign-in must not hang on it, as the model name and
    // label are extras.
    rig.describer->hang = true;
    auto auth = rig.make();
    auto t = startTask(auth->currentAccessJwt());
    rig.sched.advance(AuthManager::kDescribeLimitMs);
    ASSERT_TRUE(pumpUntil([&] { return t.finished(); }, &rig.sched));
    EXPECT_FALSE(t.get().isEmpty());
    // Both description fields are left out of the request, not sent empty.
    EXPECT_EQ(rig.gateway.requestsTo(FakeGateway::kRedeem).front().jsonKeys(),
              (std::vector<std::string>{"pass_id", "redeem_secret", "device_pubkey"}));
    EXPECT_EQ(rig.messages("ai.auth", LogLevel::warn), (std::vector<QString>{"device description unavailable"}));
}

TEST_F(AuthManagerTest, MissingPassMaterialAndPlainTextAddressesAreRefusedBeforeSending) {
    struct Case {
        const char* name;
        std::function<void(VexaBackendConfig&)> change;
        const char* code;
    };
    // Each case spoils one part of an otherwise working configuration, so the code must name just
    // that part.
    const std::vector<Case> cases = {
        {"no base URL", [](VexaBackendConfig& c) { c.baseUrl.clear(); }, "vexa_config_incomplete"},
        {"no pass id", [](VexaBackendConfig& c) { c.passId = QString(); }, "pass_id_missing"},
        {"no redeem key", [](VexaBackendConfig& c) { c.redeemSecret.reset(); }, "redeem_secret_missing"},
        {"plain http to another host", [](VexaBackendConfig& c) { c.baseUrl = "http://gateway.example.com"; },
         "vexa_config_insecure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VexaBackendConfig cfg = rig.config();
        c.change(cfg);
        auto auth = rig.make(cfg, std::make_shared<InMemoryAuthStore>());
        const auto e = failureOf<VexaAuthException>(auth->currentAccessJwt(), rig.sched);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), c.code);
        // No status, because no request was made. The recorded failure is a refusal and not a
        // missing reply, since asking again with the same settings cannot help.
        EXPECT_EQ(e->statusCode(), std::nullopt);
        EXPECT_EQ(classifyRefreshFailure(std::make_exception_ptr(*e)), Failure::refusedWith(std::nullopt));
        auth->close();
    }
    // Checked once after all cases: not even the plain-http case let the pass's secret leave the
    // device.
    EXPECT_EQ(rig.gateway.requests().size(), 0u);
}

// Tokens of a minute or less, or without "exp", are due at once: served, but held as born
// stale so the next refresh waits out a refusal's back-off instead of hammering the gateway.
TEST_F(AuthManagerTest, TokensThatAreDueOnArrivalAreHeldAsBornStale) {
    struct Case {
        const char* name;
        std::int64_t lifetimeS;
        bool omitExp;
    };
    // 60 s is exactly the refresh margin, so the token is due the moment it arrives; without "exp"
    // the lifetime is unknown and the 3600 s do not count.
    for (const Case& c : {Case{"a minute", 60, false}, Case{"no exp", 3600, true}}) {
        SCOPED_TRACE(c.name);
        rig.gateway.setAccessLifetimeSeconds(c.lifetimeS);
        rig.gateway.setOmitExp(c.omitExp);
        auto auth = rig.make(rig.config(), std::make_shared<InMemoryAuthStore>());
        const QString t = rig.run(auth->currentAccessJwt());
        const auto* held = std::get_if<CredHeld>(&auth->credential().state);
        ASSERT_NE(held, nullptr);
        // The gateway did answer, hence a refusal with status 200, and the stored error says why
        // it was not good enough.
        EXPECT_EQ(held->failure, Failure::refusedWith(200));
        EXPECT_THROW(std::rethrow_exception(held->error), BornStaleToken);
        EXPECT_EQ(rig.run(auth->currentAccessJwt()), t);  // still usable, so served during the hold
        EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 0);
        auth->close();
    }
}

TEST_F(AuthManagerTest, AfterCloseEveryRequestForATokenFails) {
    auto auth = rig.make();
    rig.run(auth->currentAccessJwt());
    auth->close();
    // No time has passed and the token is still valid, so it is the closing alone that makes the
    // request fail.
    const auto e = failureOf<TransportFailure>(auth->currentAccessJwt(), rig.sched);
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "AuthManager closed");
}

// Tears down the engine while a sign-in is waiting on the keychain. The waiting attempt must end
// with an error for its caller and may use only what it shares ownership of, here the keychain,
// not objects the engine owned.
TEST(AuthManagerHolderTest, ARefreshThatFinishesAfterTheEngineIsGoneTouchesNothingOfIt) {
    ensureQtApp();
    FakeScheduler sched;
    FakeGateway gateway;
    ASSERT_TRUE(gateway.start());
    // Tokens are stamped with the gateway's time, so it has to run on the scheduler's clock for
    // expiry to agree on both sides.
    gateway.setClock([&] { return sched.wallUs() / 1000; });
    gateway.addPass(FakePass{QStringLiteral("pass-1"), QStringLiteral("secret-1"), QStringLiteral("Desk")});
    QTemporaryDir dir;
    // Every keychain operation completes on the scheduler's next turn, as a real keychain answers later.
    auto keychain = std::make_shared<MemoryKeychain>(&sched);

    auto engine = std::make_unique<Container>(sched);
    engine->overrideWith(provisioningProvider, [](Container&) {
        auto s = std::make_unique<MapProvisioningStore>();
        s->set("vexa_backend", QVariantMap{{"pass_id", "pass-1"}, {"redeem_secret", "secret-1"}});
        return s;
    });
    engine->overrideWith(gatewaySecretStoreProvider,
                         [&](Container&) { return std::make_unique<KeychainSecretStore>(keychain); });
    engine->overrideWith(appStoragePathsProvider, [&](Container&) {
        return std::make_unique<AppStoragePaths>(StorageRoots{dir.filePath("support"), dir.filePath("docs")});
    });
    runTask(appLog(*engine).init(QStringLiteral("quit-test"), LogLevel::trace, {}, dir.path()), &sched);
    engine->read(gatewayEnvironmentProvider).select({QStringLiteral("test"), gateway.baseUrl()});
    std::shared_ptr<AuthManager> auth = engine->read(authManagerProvider).manager();

    // The sign-in starts and waits on the keychain for the device key; then the engine goes.
    auto token = startTask(auth->currentAccessJwt());
    // Proves that the attempt is really waiting; had it finished already, the rest would test
    // nothing.
    ASSERT_FALSE(token.finished());
    const int before = keychain->operationCount();
    // The engine goes first and the test's own handle second, so only the running attempt can
    // still be using the manager's parts.
    engine.reset();
    auth.reset();

    ASSERT_TRUE(pumpUntil([&] { return token.finished(); }, &sched));
    EXPECT_THROW(token.get(), TransportFailure);
    EXPECT_GT(keychain->operationCount(), before) << "the waiting refresh went on with the keychain it shares";
    EXPECT_TRUE(gateway.requests().empty()) << "nothing is sent once the engine is gone";
}

// Status and gateway code decide together. A code that ends the pass counts with a 401 or 410, but
// a 500 with the same code is still a missing reply, because a failing server's word is not taken
// as final.
TEST(ClassifyRefreshFailureTest, MapsFailuresOntoTheMachinesFailures) {
    // Taking the error by value in a generic lambda keeps its concrete type, on which the
    // classification depends.
    const auto mk = [](auto e) { return std::make_exception_ptr(e); };
    const QString codeBody = R"({"error":{"code":"pass_expired"}})";
    // The answer arrived, so a status is recorded: the 201 becomes 200.
    EXPECT_EQ(classifyRefreshFailure(mk(AnswerFormatError("x", 201))), Failure::noReply(200));
    EXPECT_EQ(classifyRefreshFailure(mk(AnswerShapeError("x"))), Failure::noReply());
    EXPECT_EQ(classifyRefreshFailure(mk(TimeoutError(15000))), Failure::noReply());
    EXPECT_EQ(classifyRefreshFailure(mk(VexaAuthException("c", "m"))), Failure::refusedWith(std::nullopt));
    EXPECT_EQ(classifyRefreshFailure(mk(VexaAuthException("c", "m", 401))), Failure::refusedWith(401));
    const QString otherCode = R"({"error":{"code":"maintenance"}})";
    // A 410 with a gateway code is a refusal; the same status without one, further down, counts as
    // no reply.
    EXPECT_EQ(classifyRefreshFailure(mk(VexaAuthException("c", "m", 410, otherCode))), Failure::refusedWith(410));
    // The pass itself lapsed: no later sign-in with it can succeed.
    EXPECT_EQ(classifyRefreshFailure(mk(VexaAuthException("c", "m", 410, codeBody))), Failure::passLapsed(410));
    EXPECT_EQ(classifyRefreshFailure(mk(VexaAuthException("c", "m", 401, R"({"error":{"code":"pass_revoked"}})"))),
              Failure::passLapsed(401));
    // No free device slot: only a new sign-in, once the holder freed one, can change it.
    const QString capBody = R"({"error":{"code":"device_cap_exceeded"}})";
    // Both the 409 and the code are needed: the next two lines take one of them away each, and the
    // result falls back to no reply.
    EXPECT_EQ(classifyRefreshFailure(mk(VexaAuthException("c", "m", 409, capBody))), Failure::deviceCapReached(409));
    EXPECT_EQ(classifyRefreshFailure(mk(VexaAuthException("c", "m", 409))), Failure::noReply(409));
    EXPECT_EQ(classifyRefreshFailure(mk(VexaAuthException("c", "m", 503, capBody))), Failure::noReply(503));
    EXPECT_EQ(classifyRefreshFailure(mk(VexaAuthException("c", "m", 410))), Failure::noReply(410));
    EXPECT_EQ(classifyRefreshFailure(mk(VexaAuthException("c", "m", 500, codeBody))), Failure::noReply(500));
}

}  // namespace

namespace {

// The issuer revokes the pass mid-session: the take that finds out asks for a token once, and the
// takes after it, however long after, on whatever signal, ask the gateway nothing. A new sign-in
// with the pass reinstated lets the takes go again.
TEST_F(AuthManagerTest, ARevokedPassIsAskedOnceUntilTheNextSignIn) {
    auto auth = rig.make();
    // Switches the answers of the take below in step with the gateway, since takes do not go
    // through the fake gateway themselves.
    bool revoked = false;
    int sent = 0;
    // A take: the gateway refuses the token of a revoked pass.
    auto take = [&]() -> std::exception_ptr {
        auto send = [&](QString) -> QCoro::Task<HttpResponse> {
            ++sent;
            co_return HttpResponse{revoked ? 401 : 200, {}, {}};
        };
        // Goes through the retrying sender, so a refused take also runs the refresh and redeem
        // behind it. The result is the error, or null when the take succeeded.
        auto t = startTask(auth->sendWithAuthRetry<HttpResponse>(send));
        EXPECT_TRUE(pumpUntil([&] { return t.finished(); }, &rig.sched));
        try {
            EXPECT_EQ(t.get().status, 200);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    EXPECT_EQ(take(), nullptr);
    ASSERT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 1);

    rig.gateway.revokePass(QStringLiteral("pass-1"));
    revoked = true;
    // The take gets a 401, the forced refresh is refused, and the redeem after it is answered with
    // pass_revoked. This accounts for one refresh and for the second redeem.
    const std::exception_ptr first = take();
    ASSERT_TRUE(first);
    EXPECT_EQ(gatewayCodeOf(first), QStringLiteral("pass_revoked"));
    // The first failure is news and must be reported; the ones after it are replays and must not
    // be reported again.
    EXPECT_FALSE(auth->isHeldAuthReplay(first));
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 1);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 2);
    const int sentBefore = sent;
    // Four more takes over 23 s, with every signal that could pull a hold.
    for (int i = 0; i < 4; ++i) {
        rig.sched.advance(4600);
        // These signals may cut short a timed hold, but a barred pass is not waiting for time or
        // for the network, so none of them may lead to a request.
        auth->onForeground();
        auth->onLinkBack();
        auth->onGatewayBack();
        const std::exception_ptr later = take();
        ASSERT_TRUE(later) << i;
        EXPECT_EQ(gatewayCodeOf(later), QStringLiteral("pass_revoked"));
        EXPECT_TRUE(auth->isHeldAuthReplay(later)) << "its failure was reported when it happened";
    }
    // Even an hour later there is no attempt: this state has no end of its own.
    rig.sched.advance(3'600'000);
    EXPECT_TRUE(take());
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 2) << "a take asked again for a pass known revoked";
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 1);
    // The takes fail before sending, as there is no token to send with.
    EXPECT_EQ(sent, sentBefore) << "a take went out with no token to carry";
    EXPECT_TRUE(std::holds_alternative<CredBarred>(auth->credential().state));

    // The issuer lifts the revocation and the user signs in again.
    rig.gateway.reinstatePass(QStringLiteral("pass-1"));
    revoked = false;
    // Signing in by hand is the way out of the barred state, and it costs the third redeem.
    EXPECT_FALSE(rig.run(auth->redeemScannedCard()).isEmpty());
    EXPECT_EQ(take(), nullptr);
    EXPECT_EQ(take(), nullptr);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 3);
    EXPECT_EQ(sent, sentBefore + 2);
}

}  // namespace

namespace {

// Another device took the pass's last slot and signed this one out: the take that finds out asks
// for a token once, and the takes after it, however long after, on whatever signal, ask the gateway
// nothing, even once the holder has freed a slot on the pass's page, which this device cannot see.
// The new sign-in the device-limit message asks for takes the freed slot and lets the takes go.
TEST_F(AuthManagerTest, AFullDeviceLimitIsAskedOnceUntilTheNextSignIn) {
    // With a single slot, one other device is enough to shut this one out.
    rig.gateway.setDeviceLimit(QStringLiteral("pass-1"), 1);
    auto auth = rig.make();
    bool signedOut = false;
    int sent = 0;
    auto take = [&]() -> std::exception_ptr {
        auto send = [&](QString) -> QCoro::Task<HttpResponse> {
            ++sent;
            co_return HttpResponse{signedOut ? 401 : 200, {}, {}};
        };
        auto t = startTask(auth->sendWithAuthRetry<HttpResponse>(send));
        EXPECT_TRUE(pumpUntil([&] { return t.finished(); }, &rig.sched));
        try {
            EXPECT_EQ(t.get().status, 200);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    EXPECT_EQ(take(), nullptr);
    ASSERT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 1);

    // Another device signs in with "sign out all other devices".
    rig.gateway.signInElsewhere(QStringLiteral("pass-1"), QString(64, QLatin1Char('b')), true);
    // From here on the take's token is refused, as its device has been signed out.
    signedOut = true;
    // As with a revoked pass, the 401 leads to a refused refresh and then to a redeem, which this
    // time fails because no slot is free.
    const std::exception_ptr first = take();
    ASSERT_TRUE(first);
    EXPECT_EQ(gatewayCodeOf(first), QStringLiteral("device_cap_exceeded"));
    EXPECT_FALSE(auth->isHeldAuthReplay(first));
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 1);
    ASSERT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 2);
    const int sentBefore = sent;
    // Run twice, before and after the slot is freed. The expected counts are the same both times,
    // so any request made in either phase shows up. Each run tries four takes 7.6 s apart and
    // another an hour later.
    auto askedNothing = [&](const char* when) {
        for (int i = 0; i < 4; ++i) {
            rig.sched.advance(7'600);
            auth->onForeground();
            auth->onLinkBack();
            auth->onGatewayBack();
            const std::exception_ptr later = take();
            // Leaves only this lambda on failure; the test itself goes on after it.
            ASSERT_TRUE(later) << when << i;
            EXPECT_EQ(gatewayCodeOf(later), QStringLiteral("device_cap_exceeded")) << when;
            EXPECT_TRUE(auth->isHeldAuthReplay(later)) << "its failure was reported when it happened";
        }
        rig.sched.advance(3'600'000);
        EXPECT_TRUE(take()) << when;
        EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 2) << when << ": a take asked again for a full pass";
        EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 1) << when;
        EXPECT_EQ(sent, sentBefore) << "a take went out with no token to carry";
        EXPECT_TRUE(std::holds_alternative<CredBarred>(auth->credential().state)) << when;
    };
    askedNothing("the limit full");
    // The holder turns the other device off on the pass's page.
    rig.gateway.signOutDevices(QStringLiteral("pass-1"));
    askedNothing("a slot freed unseen");

    // The user signs in again, as the message says.
    signedOut = false;
    // The slot was free before this, but only the new sign-in finds out: it redeems a third time,
    // and takes pass again.
    EXPECT_FALSE(rig.run(auth->redeemScannedCard()).isEmpty());
    EXPECT_EQ(take(), nullptr);
    EXPECT_EQ(take(), nullptr);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRedeem), 3);
    // Two sends for two takes: the new token is accepted at once, without a retry.
    EXPECT_EQ(sent, sentBefore + 2);
}

}  // namespace
