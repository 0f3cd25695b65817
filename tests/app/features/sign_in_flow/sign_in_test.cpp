/*
 * Drives sign-in from the text of a scanned card through the redeem request to the keychain write
 * and the provisioned state, and checks at each stage what is shown, stored, sent, logged and
 * reported. The flow tests build their own engine, and those that redeem a card or read a stored
 * record initialize provisioning first. Tests that need to look in mid-redeem hold the gateway's
 * answer, pump the scheduler until the request has arrived, act, and then release it. The failure
 * report and its rate limit are also tested alone, without an engine.
 */
#include "tests/app/features/sign_in_flow/sign_in_rig.h"

#include "app/i18n/locale_settings.h"
#include "tests/support/self_signed_tls_server.h"

namespace lintra::test {
namespace {

// Matches the first pass the engine registers, so the fake gateway accepts it unless a test
// prepares another answer. The "n" value ends up as the username in the stored record.
const QString kCard = QStringLiteral(R"({"p":"pass-1","k":"secret-1","n":"Ana"})");

// The first half checks the pure conversion from card text to record; the second sends bad cards
// through a whole flow to see that they stop before the gateway and the keychain.
TEST(PassCardPayload, BuildsTheRecordOrSaysWhyNot) {
    // Only known keys are carried over: "x" is dropped, and without "n" there is no username at
    // all.
    EXPECT_EQ(getEnvFile(QStringLiteral(R"({"p":"a","k":"b","x":1})")),
              (nlohmann::ordered_json{{"vexa_backend", {{"pass_id", "a"}, {"redeem_secret", "b"}}}}));
    // An empty name counts as no name, so the key is left out instead of being stored as an empty
    // text.
    EXPECT_EQ(getEnvFile(QStringLiteral(R"({"p":"a","k":"b","n":""})"))["vexa_backend"].contains("username"), false);
    EXPECT_EQ(getEnvFile(QStringLiteral(R"({"p":"a","k":"b","n":"Ana"})"))["vexa_backend"]["username"], "Ana");

    struct Case {
        const char* text;
        SignInFailureKind kind;
    };
    // The kinds split on shape. A JSON object whose "p" or "k" is missing, empty or not a text is
    // a readable code that is no pass card; text that does not parse, or parses to an array, is a
    // corrupt one.
    for (const Case& k : {Case{R"({"p":"a"})", SignInFailureKind::notAuthQr},
                          Case{R"({"p":"","k":"b"})", SignInFailureKind::notAuthQr},
                          Case{R"({"p":3,"k":"b"})", SignInFailureKind::notAuthQr},
                          Case{"not json", SignInFailureKind::corruptQr},
                          Case{R"(["p","k"])", SignInFailureKind::corruptQr}}) {
        SCOPED_TRACE(k.text);
        SignInEngine e;
        auto flow = e.flow();
        e.run(flow->envProcess(QString::fromUtf8(k.text)));
        EXPECT_FALSE(flow->state().busy);
        EXPECT_TRUE(flow->state().scanPaused);
        EXPECT_EQ(e.scannerStops, 1);
        ASSERT_EQ(e.reports.size(), 1u);
        EXPECT_EQ(tagOf(e.reports[0], "signin_failure"), signInFailureId(k.kind));
        // The report names the same text key the user was shown, so the two are compared with each
        // other and not with a literal.
        EXPECT_EQ(flow->state().statusText, tagOf(e.reports[0], "signin_shown"));
        EXPECT_FALSE(e.storedEnv());
        // The card is judged locally, so a bad one costs no request.
        EXPECT_EQ(e.gateway.countTo(FakeGateway::kRedeem), 0);
        EXPECT_TRUE(e.warnings("ui.auth").empty());  // parse failures are reported, not logged
    }
}

// The plain success path, from an empty keychain to an entered device. The two assertions after
// initialize() pin the starting state, so the later checks prove that the card caused the change.
TEST(SignInFlow, ACardBecomesTheRecordAndTheDeviceEnters) {
    SignInEngine e;
    e.run(provisioning(e.c).initialize());
    ASSERT_EQ(provisioning(e.c).status(), ProvisioningStatus::notReady);
    ASSERT_EQ(e.c.read(passHealthProvider).state(), PassHealth::unprovisioned);
    auto flow = e.flow();
    e.run(flow->envProcess(kCard));

    EXPECT_EQ(flow->state().statusText, QString::fromLatin1(signin_text::authComplete));
    EXPECT_TRUE(flow->state().busy);  // the spinner stays until the gate removes the modal
    EXPECT_EQ(provisioning(e.c).status(), ProvisioningStatus::ready);
    EXPECT_TRUE(e.c.read(envSetupProvider).state());
    EXPECT_EQ(e.c.read(passHealthProvider).state(), PassHealth::working);
    EXPECT_EQ(e.gateway.redeemCount(), 1);
    EXPECT_TRUE(e.reports.empty());
    // Entering also refreshes the audio side; the check looks for the call anywhere in the list,
    // so other audio calls around it do not matter.
    EXPECT_NE(std::find(e.audio->calls.begin(), e.audio->calls.end(), "refresh"), e.audio->calls.end());
    // The record joins two sources: the id, secret and username come from the card, while
    // pass_name is the name the engine registered for pass-1 at the gateway. ordered_json compares
    // objects with their key order, so the order written here is part of the expectation.
    EXPECT_EQ(e.storedEnv(), (nlohmann::ordered_json{{"vexa_backend",
                                                     {{"pass_id", "pass-1"},
                                                      {"redeem_secret", "secret-1"},
                                                      {"username", "Ana"},
                                                      {"pass_name", "Front desk pass"}}}}));
    EXPECT_EQ(e.c.read(vexaBackendConfigProvider).config().passName, QStringLiteral("Front desk pass"));
}

// The second card names a registered pass but carries a wrong secret, so the refusal comes from
// the gateway and not from reading the card. A new flow on the same engine stands for a later
// visit to the sign-in screen.
TEST(SignInFlow, ARefusedCardLeavesTheWorkingSignIn) {
    SignInEngine e;
    e.run(provisioning(e.c).initialize());
    auto flow = e.flow();
    e.run(flow->envProcess(kCard));
    ASSERT_EQ(provisioning(e.c).status(), ProvisioningStatus::ready);
    // Snapshot of the whole record, so that a change to any field by the refused card would show,
    // not only a change of pass id.
    const auto working = e.storedEnv();

    auto second = e.flow();
    e.run(second->envProcess(QStringLiteral(R"({"p":"pass-2","k":"wrong"})")));
    EXPECT_EQ(second->state().statusText, QString::fromLatin1(signin_text::kitRejected));
    EXPECT_EQ(e.storedEnv(), working);
    EXPECT_EQ(provisioning(e.c).status(), ProvisioningStatus::ready);
    EXPECT_EQ(e.c.read(vexaBackendConfigProvider).config().passId, QStringLiteral("pass-1"));
    // The gateway still signs the device in with the pass that worked.
    auto manager = e.c.read(authManagerProvider).manager();
    EXPECT_FALSE(e.run(manager->currentAccessJwt()).isEmpty());
}

// A sign-in the keychain cannot keep says what stands in the way, the user's to mend: no keyring
// running, one without a collection, a locked one; any other failure keeps the storage text.
TEST(SignInFlow, ASignInTheKeychainCannotKeepNamesTheCause) {
    // textStart is only the beginning of the translated text, so the advice that follows it can be
    // reworded without touching this table.
    const struct {
        MemoryKeychain::Failure failure;
        const char* key;
        const char* textStart;
    } cases[] = {
        {MemoryKeychain::Failure::NoService, "auth.banner.keyringMissing", "No keyring is running on this desktop"},
        {MemoryKeychain::Failure::NoCollection, "auth.banner.keyringNoCollection",
         "This desktop's keyring has no default collection"},
        {MemoryKeychain::Failure::Locked, "auth.status.keyringLocked", "The keyring is locked"},
        {MemoryKeychain::Failure::Generic, "auth.status.saveFailed", "Could not save the authentication data."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        SignInEngine e;
        e.run(provisioning(e.c).initialize());
        // The answer is held so that the keychain starts failing only after the request has
        // reached the gateway. Set earlier, the failure could strike another keychain access
        // before the redeem, and the test would no longer be about saving an accepted card.
        e.gateway.holdNext(FakeGateway::kRedeem);
        auto flow = e.flow();
        auto attempt = startTask(flow->envProcess(kCard));
        ASSERT_TRUE(pumpUntil([&] { return e.gateway.heldCount() == 1; }, &e.sched));
        e.keychain->setFailure(k.failure);
        e.gateway.releaseHeld();
        ASSERT_TRUE(pumpUntil([&] { return attempt.finished(); }, &e.sched));
        attempt.get();
        EXPECT_EQ(flow->state().statusText, QString::fromLatin1(k.key));
        // The status is a translation key; this lookup turns it into what the user reads. The
        // value is a variant, hence the check before std::get, which throws on another
        // alternative.
        const FlatValue text = t(e.c)[QString::fromLatin1(k.key)];
        ASSERT_TRUE(std::holds_alternative<QString>(text));
        EXPECT_TRUE(std::get<QString>(text).startsWith(QString::fromUtf8(k.textStart))) << std::get<QString>(text).toStdString();
        EXPECT_FALSE(e.storedEnv());
        ASSERT_EQ(e.reports.size(), 1u);
        // Once the keyring answers, the same card signs in within the same run.
        e.keychain->setFailure(MemoryKeychain::Failure::None);
        e.run(flow->envProcess(kCard));
        EXPECT_EQ(provisioning(e.c).status(), ProvisioningStatus::ready);
        EXPECT_TRUE(e.storedEnv());
    }
}

// While a card is redeemed nothing of the working sign-in changes: not the stored record, not the
// configuration, not the manager in use nor its token; so a refusal, or a write that fails after an
// accepted redeem, leaves the device signed in as before and its pass health working.
TEST(SignInFlow, UntilACardHasSucceededAndIsWrittenTheWorkingSignInIsUntouched) {
    // Both rounds take the same steps up to the gateway's answer and differ in what goes wrong
    // after it: the refused card fails at the gateway, the accepted one at the keychain.
    for (const bool writeFails : {false, true}) {
        SCOPED_TRACE(writeFails ? "accepted card, failing write" : "refused card");
        SignInEngine e;
        e.run(provisioning(e.c).initialize());
        // The temporary flow lives until the end of the full expression, so it outlasts the task
        // that run() drives to completion on it.
        e.run(e.flow()->envProcess(kCard));
        ASSERT_EQ(provisioning(e.c).status(), ProvisioningStatus::ready);
        const auto working = e.storedEnv();
        auto& holder = e.c.read(authManagerProvider);
        // Keeping the pointer as well as the token lets the later checks tell an untouched manager
        // from a new one that happens to hold an equal configuration.
        const auto manager = holder.manager();
        const QString token = e.run(manager->currentAccessJwt());

        e.gateway.holdNext(FakeGateway::kRedeem);
        auto flow = e.flow();
        // The right secret for pass-2 gets the redeem accepted, so that only the write can fail;
        // the wrong one ends the attempt at the gateway.
        auto attempt = startTask(flow->envProcess(writeFails ? QStringLiteral(R"({"p":"pass-2","k":"secret-2"})")
                                                             : QStringLiteral(R"({"p":"pass-2","k":"wrong"})")));
        ASSERT_TRUE(pumpUntil([&] { return e.gateway.heldCount() == 1; }, &e.sched));
        // From here to the release the redeem is in flight. The four checks cover the stored
        // record, the configuration, the manager and its token, and would catch a flow that
        // switches to the new card before it is accepted.
        EXPECT_EQ(e.storedEnv(), working);
        EXPECT_EQ(e.c.read(vexaBackendConfigProvider).config().passId, QStringLiteral("pass-1"));
        EXPECT_EQ(holder.manager(), manager);
        EXPECT_EQ(e.run(manager->currentAccessJwt()), token);
        // Armed only after the mid-redeem checks, so that the failure meets the write of the new
        // record and is not used up by an earlier keychain access.
        if (writeFails) e.keychain->failNext(MemoryKeychain::Failure::Generic);
        e.gateway.releaseHeld();
        ASSERT_TRUE(pumpUntil([&] { return attempt.finished(); }, &e.sched));
        attempt.get();

        EXPECT_EQ(flow->state().statusText, QString::fromLatin1(writeFails ? signin_text::saveFailed : signin_text::kitRejected));
        EXPECT_EQ(e.storedEnv(), working);
        // The record held in memory is checked besides the stored one: a failed write must not
        // leave the two disagreeing until the next start.
        EXPECT_EQ(provisioning(e.c).record(), *working);
        EXPECT_EQ(provisioning(e.c).status(), ProvisioningStatus::ready);
        EXPECT_EQ(e.c.read(vexaBackendConfigProvider).config().passId, QStringLiteral("pass-1"));
        EXPECT_EQ(holder.manager(), manager);
        EXPECT_EQ(e.run(manager->currentAccessJwt()), token);
        EXPECT_EQ(e.c.read(passHealthProvider).state(), PassHealth::working);
        // Equal tokens alone do not show that nothing was asked of the gateway; the zero count
        // does.
        EXPECT_EQ(e.gateway.countTo(FakeGateway::kRefresh), 0);
    }
}

// The first sign-in redeems once: the manager that redeemed serves every later caller with its
// token, and the pass's claims are taken in once.
TEST(SignInFlow, AFirstSignInRedeemsOnceAndItsManagerGoesOnServing) {
    SignInEngine e;
    e.run(provisioning(e.c).initialize());
    e.run(e.flow()->envProcess(kCard));
    ASSERT_EQ(provisioning(e.c).status(), ProvisioningStatus::ready);
    // The saved pointer shows that the manager from the sign-in can serve a token; after the
    // environment is applied again, the manager is fetched anew from the holder, so a replacement
    // that had to redeem would raise the count to 2.
    const auto manager = e.c.read(authManagerProvider).manager();
    EXPECT_FALSE(e.run(manager->currentAccessJwt()).isEmpty());
    EXPECT_EQ(manager->config().passName, QStringLiteral("Front desk pass"));
    // Everything the engine does after entering reads the configuration again: still no new sign-in.
    applyProvisionedEnv(e.c);
    EXPECT_FALSE(e.run(e.c.read(authManagerProvider).manager()->currentAccessJwt()).isEmpty());
    EXPECT_EQ(e.gateway.countTo(FakeGateway::kRedeem), 1);
    EXPECT_EQ(e.gateway.countTo(FakeGateway::kRefresh), 0);
    int ingested = 0;
    // Taking in the same pass twice could leave the same state behind, so the log lines are
    // counted instead of trusting the state alone.
    for (const auto& r : e.records) ingested += r.message.contains(QStringLiteral("CapabilitiesIngested")) ? 1 : 0;
    EXPECT_EQ(ingested, 1);
    EXPECT_EQ(e.c.read(capabilitiesProvider).state().passId, QStringLiteral("pass-1"));
}

// A card refused for the device limit is the one the reset redeems, not the stored record.
TEST(SignInFlow, TheDeviceResetRedeemsTheCardTheLimitRefused) {
    SignInEngine e;
    e.run(provisioning(e.c).initialize());
    e.run(e.flow()->envProcess(kCard));
    auto flow = e.flow();
    // Prepares the refusal for one redeem only; the reset that follows gets the fake's ordinary
    // answer.
    e.gateway.failNext(FakeGateway::kRedeem, 409, QStringLiteral("device_cap_exceeded"));
    e.run(flow->envProcess(QStringLiteral(R"({"p":"pass-2","k":"secret-2"})")));
    ASSERT_TRUE(flow->state().deviceCapActive);
    // The refused card is remembered by the flow but not written, so the store still holds pass-1
    // until the reset succeeds.
    EXPECT_EQ((*e.storedEnv())["vexa_backend"]["pass_id"], "pass-1");
    e.run(flow->resetDevicesAndEnter());
    EXPECT_EQ(flow->state().statusText, QString::fromLatin1(signin_text::authComplete));
    // Earlier redeems went to the same path, so the last request is the one the reset sent.
    const auto body = nlohmann::ordered_json::parse(e.gateway.requestsTo(FakeGateway::kRedeem).back().body.toStdString());
    EXPECT_EQ(body["pass_id"], "pass-2");
    EXPECT_EQ(body["reset_devices"], true);
    EXPECT_EQ((*e.storedEnv())["vexa_backend"]["pass_id"], "pass-2");
    EXPECT_EQ(e.c.read(vexaBackendConfigProvider).config().passId, QStringLiteral("pass-2"));
}

// Shows how status and gateway code together choose the kind. The code can outweigh the status: a
// 500 with upgrade_required is a retired redeem, while a 500 with bad_gateway is a server error. A
// refusal, by contrast, is recognised from a 401 even when the answer carries no code.
TEST(SignInFlow, RedeemAnswersHaveTheirKindsTextsAndLines) {
    struct Case {
        int status;
        std::optional<QString> code;
        SignInFailureKind kind;
        // Empty where the flow sets no status text of its own; the key to show then comes from
        // shownStatusKey(), checked further down for upgrade_required.
        std::optional<QString> statusText;
        QString line;
    };
    const std::vector<Case> cases = {
        {409, QStringLiteral("device_cap_exceeded"), SignInFailureKind::deviceCapExceeded,
         QString::fromLatin1(signin_text::deviceManageMessage), "auth: device cap hit on redeem (409)"},
        {401, std::nullopt, SignInFailureKind::kitRejected, QString::fromLatin1(signin_text::kitRejected),
         "auth: kit rejected on redeem (401)"},
        {403, QStringLiteral("pass_revoked"), SignInFailureKind::kitRejected, QString::fromLatin1(signin_text::kitRejected),
         "auth: kit rejected on redeem (403)"},
        {500, QStringLiteral("upgrade_required"), SignInFailureKind::upgradeRequired, std::nullopt,
         "auth: redeem retired (upgrade_required)"},
        {500, QStringLiteral("bad_gateway"), SignInFailureKind::serverError,
         QString::fromLatin1(signin_text::networkUnreachable), "auth: redeem failed (auth_redeem_failed/500)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line.toStdString());
        SignInEngine e;
        e.run(provisioning(e.c).initialize());
        // With a code the fake sends an error answer that carries it; without one it sends the
        // bare text "no", so the flow has only the status to go by.
        if (k.code) {
            e.gateway.failNext(FakeGateway::kRedeem, k.status, *k.code);
        } else {
            e.gateway.answerNext(FakeGateway::kRedeem, FakeReply::text(k.status, "no"));
        }
        auto flow = e.flow();
        e.run(flow->envProcess(kCard));
        EXPECT_FALSE(flow->state().busy);
        EXPECT_EQ(flow->state().statusText, k.statusText);
        EXPECT_EQ(flow->state().deviceCapActive, k.kind == SignInFailureKind::deviceCapExceeded);
        EXPECT_EQ(provisioning(e.c).status(), ProvisioningStatus::notReady);
        EXPECT_FALSE(e.storedEnv());  // a refused card is never stored
        // Comparing the whole vector also proves that the attempt logged a single warning, not
        // just that the expected line is among several.
        EXPECT_EQ(e.warnings("ui.auth"), std::vector<QString>{k.line});
        ASSERT_EQ(e.reports.size(), 1u);
        EXPECT_EQ(tagOf(e.reports[0], "signin_failure"), signInFailureId(k.kind));
        EXPECT_EQ(tagOf(e.reports[0], "http_status"), QString::number(k.status));
        if (k.kind == SignInFailureKind::upgradeRequired) {
            // The report must carry the key that is really shown, even though statusText is empty
            // in this case.
            EXPECT_EQ(flow->shownStatusKey(), QString::fromLatin1(signin_text::upgradeRequired));
            EXPECT_EQ(tagOf(e.reports[0], "signin_shown"), QString::fromLatin1(signin_text::upgradeRequired));
        }
        // The next attempt leaves the device-limit mode.
        if (k.kind == SignInFailureKind::deviceCapExceeded) {
            // A 401 is a different cause from the device limit, so the once-a-minute rule does not
            // hold its report back and the count reaches 2.
            e.gateway.failNext(FakeGateway::kRedeem, 401, QStringLiteral("pass_revoked"));
            e.run(flow->envProcess(kCard));
            EXPECT_FALSE(flow->state().deviceCapActive);
            EXPECT_EQ(e.reports.size(), 2u);
        }
    }
}

// A redeem answered with something the sign-in cannot use is told as the server's answer, or as
// the network's when a web page stands in the gateway's place; never as a storage fault. Nothing
// of it is kept: a token or id fit for no header fails the answer before any is stored or sent.
TEST(SignInFlow, AnswersTheSignInCannotUseAreToldAsTheServersOrTheNetworks) {
    const QString serverText = QStringLiteral("Lintra ran into a problem on our side. It should clear on its own shortly.");
    const QString portalText = QStringLiteral("This Wi-Fi needs sign-in before it can connect.");
    // Builds an answer with the right status, type and fields, so that a case using it fails on
    // the one value it spoils and on nothing else.
    const auto answer = [](const char* deviceId, const std::string& refresh, const std::string& access) {
        return FakeReply::json(200, nlohmann::ordered_json{{"device_id", deviceId}, {"refresh_jwt", refresh}, {"access_jwt", access}});
    };
    // Declared before the table because the knobs capture it, and the helper above, by reference;
    // both outlive the loop that calls them.
    const std::string goodToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJkZXYtMSJ9.c2ln";
    struct Case {
        const char* name;
        std::function<void(FakeGateway&)> knob;
        SignInFailureKind kind;
        const char* key;
        QString text;
        QString line;
    };
    // The kinds divide on who seems to have answered: an HTML page is reported as offline with the
    // network's text, everything else as a server error. The token cases each break one field,
    // with a line break, a space, a quote, no characters at all, or a length of 16 * 1024 + 1 =
    // 16385 characters.
    const std::vector<Case> cases = {
        {"broken JSON",
         [](FakeGateway& g) { g.answerNext(FakeGateway::kRedeem, FakeReply::text(200, R"({"device_id": "dev-1", "refresh_)", "application/json")); },
         SignInFailureKind::serverError, signin_text::badServerAnswer, serverText,
         "auth: redeem answer unusable (POST /auth/redeem: answer is not JSON)"},
        {"a Wi-Fi network's sign-in page",
         [](FakeGateway& g) {
             g.answerNext(FakeGateway::kRedeem,
                          FakeReply::text(200, "\n<!DOCTYPE html><html><head><title>Guest Wi-Fi</title></head><body>Accept the terms</body></html>",
                                          "text/html"));
         },
         SignInFailureKind::offline, signin_text::networkSignInPage, portalText,
         "auth: redeem answered by a web page, not the gateway (a network's sign-in page or a proxy)"},
        {"over the limit",
         [](FakeGateway& g) {
             FakeStream s;
             s.contentType = "application/json";
             // Nine chunks of 1 << 20 bytes make 9437184 bytes. Eight would be exactly the limit
             // of 8388608, so it is the ninth that goes over it.
             s.chunks.assign(9, QByteArray(1 << 20, ' '));
             g.streamNext(FakeGateway::kRedeem, s);
         },
         SignInFailureKind::serverError, signin_text::badServerAnswer, serverText,
         "auth: redeem answer unusable (answer body is over the limit of 8388608 bytes)"},
        {"JSON of another shape", [](FakeGateway& g) { g.answerNext(FakeGateway::kRedeem, FakeReply::text(200, R"(["dev-1"])", "application/json")); },
         SignInFailureKind::serverError, signin_text::badServerAnswer, serverText,
         "auth: redeem answer unusable (POST /auth/redeem: answer is not a JSON object)"},
        {"no access token", [&](FakeGateway& g) { g.answerNext(FakeGateway::kRedeem, FakeReply::json(200, {{"device_id", "dev-1"}, {"refresh_jwt", goodToken}})); },
         SignInFailureKind::serverError, signin_text::badServerAnswer, serverText,
         "auth: redeem answer unusable (POST /auth/redeem: \"access_jwt\" is not a text)"},
        {"a line break in the access token",
         [&](FakeGateway& g) { g.answerNext(FakeGateway::kRedeem, answer("dev-1", goodToken, goodToken + "\r\nX-Injected: 1")); },
         SignInFailureKind::serverError, signin_text::badServerAnswer, serverText,
         "auth: redeem answer unusable (POST /auth/redeem: \"access_jwt\" is not a token)"},
        {"a space in the refresh token", [&](FakeGateway& g) { g.answerNext(FakeGateway::kRedeem, answer("dev-1", "rt 1", goodToken)); },
         SignInFailureKind::serverError, signin_text::badServerAnswer, serverText,
         "auth: redeem answer unusable (POST /auth/redeem: \"refresh_jwt\" is not a token)"},
        {"a refresh token longer than one can be",
         [&](FakeGateway& g) { g.answerNext(FakeGateway::kRedeem, answer("dev-1", std::string(16 * 1024 + 1, 'a'), goodToken)); },
         SignInFailureKind::serverError, signin_text::badServerAnswer, serverText,
         "auth: redeem answer unusable (POST /auth/redeem: \"refresh_jwt\" is not a token)"},
        {"a device id with a quote", [&](FakeGateway& g) { g.answerNext(FakeGateway::kRedeem, answer("dev\"1", goodToken, goodToken)); },
         SignInFailureKind::serverError, signin_text::badServerAnswer, serverText,
         "auth: redeem answer unusable (POST /auth/redeem: \"device_id\" is not a token)"},
        {"an empty device id", [&](FakeGateway& g) { g.answerNext(FakeGateway::kRedeem, answer("", goodToken, goodToken)); },
         SignInFailureKind::serverError, signin_text::badServerAnswer, serverText,
         "auth: redeem answer unusable (POST /auth/redeem: \"device_id\" is not a token)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SignInEngine e;
        e.run(provisioning(e.c).initialize());
        // Set after initialize() and for one redeem only, so the bad answer reaches the first card
        // and the second attempt below gets the ordinary one.
        k.knob(e.gateway);
        auto flow = e.flow();
        e.run(flow->envProcess(kCard));
        EXPECT_FALSE(flow->state().busy);
        EXPECT_EQ(flow->state().statusText, QString::fromLatin1(k.key));
        // Goes through shownStatusKey() as the screen does, so both the choice of key and its
        // translation are checked.
        const FlatValue shown = t(e.c)[flow->shownStatusKey()];
        ASSERT_TRUE(std::holds_alternative<QString>(shown));
        EXPECT_EQ(std::get<QString>(shown), k.text);
        EXPECT_EQ(e.warnings("ui.auth"), std::vector<QString>{k.line});
        ASSERT_EQ(e.reports.size(), 1u);
        EXPECT_EQ(tagOf(e.reports[0], "signin_failure"), signInFailureId(k.kind));
        EXPECT_EQ(provisioning(e.c).status(), ProvisioningStatus::notReady);
        EXPECT_FALSE(e.storedEnv());
        // Looks through every item and not just the record, since a token or device id could have
        // been kept under another name.
        for (const auto& [where, value] : e.keychain->items())
            EXPECT_FALSE(value.contains(QString::fromStdString(goodToken)) || value.contains(QStringLiteral("rt 1")) ||
                         value.contains(QStringLiteral("dev-1")))
                << "a token of the answer was kept under " << where.second.toStdString();
        // The same card signs in once the gateway answers as it should.
        e.run(flow->envProcess(kCard));
        EXPECT_EQ(provisioning(e.c).status(), ProvisioningStatus::ready);
    }
}

// A gateway whose certificate does not verify (here one it signed itself, as an intercepting proxy
// does) is refused, and said to be so: the network is up, and the offline text would send the
// user looking for a fault that is not there.
TEST(SignInFlow, AGatewayCertificateThatDoesNotVerifyIsNamed) {
    SignInEngine e;  // the application first
    e.run(provisioning(e.c).initialize());
    SelfSignedTlsServer server;
    ASSERT_TRUE(server.start());
    // The engine starts out pointing at the fake gateway; this sends the flow to the TLS server
    // instead, and has to come before the card is processed.
    e.c.read(gatewayEnvironmentProvider).setState(server.baseUrl());
    auto flow = e.flow();
    e.run(flow->envProcess(kCard));
    EXPECT_FALSE(flow->state().busy);
    EXPECT_EQ(flow->state().statusText, QString::fromLatin1(signin_text::certificateUnverified));
    const FlatValue shown = t(e.c)[flow->shownStatusKey()];
    ASSERT_TRUE(std::holds_alternative<QString>(shown));
    EXPECT_EQ(std::get<QString>(shown),
              QStringLiteral("The server's certificate could not be verified, so no connection was made. Something on "
                             "this network may be intercepting secure connections. Try another network."));
    EXPECT_EQ(e.warnings("ui.auth"),
              std::vector<QString>{"auth: redeem connection refused (the gateway's certificate could not be verified)"});
    ASSERT_EQ(e.reports.size(), 1u);
    // The report's kind stays offline, so the kind alone does not tell this case from other
    // connection failures; the status key and the log line do.
    EXPECT_EQ(tagOf(e.reports[0], "signin_failure"), signInFailureId(SignInFailureKind::offline));
    EXPECT_FALSE(e.storedEnv());
    // The fake gateway is still running, so this shows that the flow did not fall back to it after
    // the refusal.
    EXPECT_EQ(e.gateway.countTo(FakeGateway::kRedeem), 0);
}

// Starts from a stored record with a setting beside the sign-in data and resets the devices from
// the manage mode, first declining the confirmation and then accepting it.
TEST(SignInFlow, DeviceResetKeepsTheRestOfTheRecord) {
    SignInEngine e;
    // Written before initialize(), so that provisioning finds it as the record of an earlier run.
    // log_level is there only to show later whether the reset rewrote the whole record.
    e.run(e.keychain->write(QStringLiteral("env"),
                            QStringLiteral(R"({"vexa_backend":{"pass_id":"pass-1","redeem_secret":"secret-1"},"log_level":"debug"})"),
                            KeychainOptions{}));
    e.run(provisioning(e.c).initialize());
    e.c.read(vexaBackendConfigProvider).reload();
    // With true the flow opens already in the device-limit mode and no card has been scanned, so
    // the reset has to take its credentials from the stored record.
    auto flow = e.flow(true);
    EXPECT_EQ(flow->state().statusText, QString::fromLatin1(signin_text::deviceManageMessage));

    // Declining is a choice, not a failure: nothing is sent, nothing is reported, and the mode
    // stays so that the user can try again.
    e.confirmReset = false;
    e.run(flow->resetDevicesAndEnter());
    EXPECT_EQ(e.gateway.redeemCount(), 0);
    EXPECT_TRUE(e.reports.empty());
    EXPECT_TRUE(flow->state().deviceCapActive);

    e.confirmReset = true;
    e.run(flow->resetDevicesAndEnter());
    EXPECT_FALSE(flow->state().deviceCapActive);
    EXPECT_EQ(flow->state().statusText, QString::fromLatin1(signin_text::authComplete));
    const auto body = nlohmann::ordered_json::parse(e.gateway.requestsTo(FakeGateway::kRedeem).back().body.toStdString());
    EXPECT_EQ(body["reset_devices"], true);
    const auto stored = e.storedEnv();
    ASSERT_TRUE(stored);
    // The new sign-in data is merged into the record: the unrelated setting survives, and
    // pass_name, absent from the seeded record, has been added.
    EXPECT_EQ((*stored)["log_level"], "debug");
    EXPECT_EQ((*stored)["vexa_backend"]["pass_name"], "Front desk pass");
}

// Pins how a failure becomes a report. A known cause is an error grouped under its kind; an
// unknown one is fatal and grouped under a key that describes it, so that new causes stand out
// from familiar ones.
TEST(SignInFailureReport, KnownAndUnknownCauses) {
    SignInFailure revoked{SignInFailureKind::kitRejected, "auth.status.kitRejected", 403, QStringLiteral("pass_revoked")};
    ReportEvent e = signInFailureEvent(revoked);
    EXPECT_EQ(e.level, ReportLevel::error);
    EXPECT_EQ(e.logger, "auth.signin");
    EXPECT_EQ(e.fingerprint, (QStringList{"sign-in-failed", "kit_rejected"}));
    EXPECT_EQ(e.message, "Sign-in failed — known cause: Pass refused by the gateway (HTTP 403, pass_revoked) — shown: "
                         "auth.status.kitRejected");

    // The same kind and status as above but without a gateway code, which is enough to make the
    // cause unknown. The key is then built from the kind's id and the status, giving
    // "kit_rejected:403".
    SignInFailure bare{SignInFailureKind::kitRejected, "auth.status.kitRejected", 403};
    EXPECT_FALSE(bare.isKnown());
    EXPECT_EQ(bare.unknownKey(), "kit_rejected:403");
    EXPECT_EQ(signInFailureEvent(bare).level, ReportLevel::fatal);

    // The status alone does not make the device limit known either; the matching code has to be
    // there.
    EXPECT_FALSE((SignInFailure{SignInFailureKind::deviceCapExceeded, "k", 409}).isKnown());
    EXPECT_TRUE((SignInFailure{SignInFailureKind::deviceCapExceeded, "k", 409, QStringLiteral("device_cap_exceeded")}).isKnown());

    // A code from the gateway can have any length, so 100 characters are cut to 64. The cut shows
    // already in gatewayCode(), and the tag has the same length.
    SignInFailure longCode{SignInFailureKind::serverError, "k", 500, QString(100, QLatin1Char('x'))};
    EXPECT_EQ(longCode.gatewayCode()->size(), 64);
    EXPECT_EQ(tagOf(signInFailureEvent(longCode), "gateway_code").size(), 64);
    EXPECT_TRUE(signInFailureEvent(longCode).message.contains(QString(64, QLatin1Char('x')) + ")"));

    SignInFailure unexpected{SignInFailureKind::unexpected, "auth.status.saveFailed"};
    // An unexpected error has no status or code to identify it, so its type name goes into both
    // the message and the fingerprint; errors of different types therefore form separate groups.
    unexpected.errorType = QStringLiteral("PlatformException");
    ReportEvent u = signInFailureEvent(unexpected);
    EXPECT_EQ(u.level, ReportLevel::fatal);
    EXPECT_EQ(u.message, "Sign-in failed — UNKNOWN cause: unexpected error (PlatformException) — shown: "
                         "auth.status.saveFailed");
    EXPECT_EQ(u.fingerprint, (QStringList{"sign-in-failed", "unknown", "unexpected:PlatformException"}));
}

// The limit is kept per cause and counts only reports that were sent. Switch, sink and clock are
// passed in as functions, so the test steers them through local variables without waiting.
TEST(SignInFailureReport, OncePerCauseAndMinute) {
    std::int64_t now = 0;
    bool enabled = true;
    std::vector<ReportEvent> sent;
    SignInFailureReporter reporter([&] { return enabled; }, [&](ReportEvent e) { sent.push_back(e); }, [&] { return now; });
    const SignInFailure corrupt{SignInFailureKind::corruptQr, "auth.status.corruptQr"};
    reporter.report(corrupt);
    now = 59'000;
    // 59000 ms after the first report is still within the minute, so this one is dropped.
    reporter.report(corrupt);
    EXPECT_EQ(sent.size(), 1u);
    now = 61'000;
    // 61000 ms after the report that was sent, but only 2000 ms after the dropped one: it goes
    // out, so a dropped report does not extend the minute.
    reporter.report(corrupt);
    EXPECT_EQ(sent.size(), 2u);
    // Another kind at the same instant has its own minute and is not held back by the one before
    // it.
    reporter.report({SignInFailureKind::notAuthQr, "auth.status.notAuthQr"});
    EXPECT_EQ(sent.size(), 3u);

    enabled = false;
    now = 200'000;
    reporter.report(corrupt);
    enabled = true;
    now = 201'000;  // the switched-off report was not remembered either
    // Had the report at 200000 been remembered, this one 1000 ms later would be dropped and the
    // count would stay at 3.
    reporter.report(corrupt);
    EXPECT_EQ(sent.size(), 4u);
}

}  // namespace
}  // namespace lintra::test

namespace lintra::test {
namespace {

// The same limit seen through a whole flow, where the reporter's clock is the engine's virtual
// time.
TEST(SignInFlow, ARepeatedRefusalIsReportedOncePerMinute) {
    SignInEngine e;
    e.run(provisioning(e.c).initialize());
    auto flow = e.flow();
    for (int i = 0; i < 2; ++i) {
        // Prepared anew in each round, because one call covers one redeem; without it the second
        // card would be accepted.
        e.gateway.failNext(FakeGateway::kRedeem, 401, QStringLiteral("pass_revoked"));
        e.run(flow->envProcess(kCard));
    }
    EXPECT_EQ(e.reports.size(), 1u);
    EXPECT_EQ(e.warnings("ui.auth").size(), 2u);  // the log keeps every attempt
    // Takes virtual time past the minute in one step, so the third refusal, with an unchanged
    // cause, is reported again.
    e.sched.advance(61'000);
    e.gateway.failNext(FakeGateway::kRedeem, 401, QStringLiteral("pass_revoked"));
    e.run(flow->envProcess(kCard));
    EXPECT_EQ(e.reports.size(), 2u);
}

}  // namespace
}  // namespace lintra::test

namespace lintra::test {
namespace {

// A record exists but cannot be read at start. Retry has to enter with that record once the
// keychain answers, and must leave the state open to another try while it does not.
TEST(SignInFlow, RetryAfterAnUnreadableStoreEntersWithTheStoredRecord) {
    SignInEngine e;
    // Stored while the keychain still works; the failure is switched on afterwards so that it
    // affects the reading, not this setup.
    e.run(e.keychain->write(QStringLiteral("env"), QStringLiteral(R"({"vexa_backend":{"pass_id":"pass-1","redeem_secret":"secret-1"}})"),
                            KeychainOptions{}));
    e.keychain->setFailure(MemoryKeychain::Failure::Locked);
    auto booting = startTask(provisioning(e.c).initialize());
    // Moves virtual time on by 1000 ms a step, at most five times, so that waits inside the task
    // can run out without real delay. It stops early once the task has ended.
    for (int i = 0; i < 5 && !booting.finished(); ++i) {
        e.sched.advance(1000);
        pumpUntil([&] { return booting.finished(); }, &e.sched, 1);
    }
    // An unreadable store has its own status, apart from the notReady of an empty one, so a device
    // that already holds a record is not mistaken for one that was never set up.
    ASSERT_EQ(provisioning(e.c).status(), ProvisioningStatus::storeUnavailable);
    ASSERT_EQ(e.c.read(passHealthProvider).state(), PassHealth::storeReadFailed);

    // Still locked: the banner stays and Retry can be pressed again.
    auto first = startTask(retryStorageAndEnter(e.c));
    for (int i = 0; i < 5 && !first.finished(); ++i) {
        e.sched.advance(1000);
        pumpUntil([&] { return first.finished(); }, &e.sched, 1);
    }
    // The result says whether the device entered. A failed retry changes neither the health state
    // nor the entered flag, which is what lets it be pressed again.
    EXPECT_FALSE(first.get());
    EXPECT_EQ(e.c.read(passHealthProvider).state(), PassHealth::storeReadFailed);
    EXPECT_FALSE(e.c.read(envSetupProvider).state());

    e.keychain->setFailure(MemoryKeychain::Failure::None);
    EXPECT_TRUE(e.run(retryStorageAndEnter(e.c)));
    EXPECT_EQ(e.c.read(passHealthProvider).state(), PassHealth::working);
    EXPECT_TRUE(e.c.read(envSetupProvider).state());
    EXPECT_EQ(e.c.read(vexaBackendConfigProvider).config().passId, QStringLiteral("pass-1"));
    EXPECT_EQ(e.gateway.redeemCount(), 0);  // nothing new is enrolled
}

}  // namespace
}  // namespace lintra::test

namespace lintra::test {
namespace {

// A refusal to open and an exception lead to the same state and the same text, with passPageFailed
// set; only the log line tells them apart.
TEST(SignInFlow, APassPageThatDoesNotOpenOffersTheReset) {
    struct Case {
        int outcome;  // 1 opens, 0 refused, -1 throws
        std::vector<QString> warnings;
    };
    for (const Case& k : {Case{1, {}}, Case{0, {"auth: pass-self page refused to open (launchUrl=false)"}},
                          Case{-1, {"auth: open pass-self manage page failed"}}}) {
        SignInEngine e;
        SignInSurface surface;
        QUrl opened;
        // The outcome is copied into the callback, while the URL is written through a reference so
        // that the test can compare it afterwards. Because this is a coroutine, the exception
        // travels in the task and surfaces where the flow awaits it, not at the call.
        surface.openUrl = [&opened, outcome = k.outcome](QUrl url) -> QCoro::Task<bool> {
            opened = url;
            if (outcome < 0) throw std::runtime_error("no browser");
            co_return outcome == 1;
        };
        // Built directly and not through the engine's flow(), because that helper makes its own
        // surface and offers no place for this openUrl.
        SignInFlow flow(e.c, surface, true);
        e.run(flow.openPassManagePage());
        // Compared with the surface's own default address, which the test leaves unchanged, so the
        // check holds whatever that default is as long as it uses https.
        EXPECT_EQ(opened, surface.passManagePage);
        EXPECT_EQ(opened.scheme(), QStringLiteral("https"));
        EXPECT_EQ(flow.state().passPageFailed, k.outcome != 1);
        EXPECT_EQ(flow.state().statusText, k.outcome == 1 ? QString::fromLatin1(signin_text::deviceManageMessage)
                                                            : QString::fromLatin1(signin_text::deviceManageOpenFailed));
        EXPECT_EQ(e.warnings("ui.auth"), k.warnings);
    }
}

}  // namespace
}  // namespace lintra::test
