/*
 * Follows what a sign-in allows from the gateway's claims to the published Capabilities. The first
 * tests check the plain rules: which personas are gated, which one is pinned, and how credentials
 * are turned into a grant. The holder tests run the real providers in a Container against a
 * FakeGateway on a fake scheduler: fetching an access token publishes its claims, and selecting
 * another gateway clears them. Overrides are set before anything is read, so the providers are
 * built on the test's own stores.
 */
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/capabilities/capabilities.h"
#include "app/infrastructure/gateway/config/provisioning_store.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/keychain/memory_keychain.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

// An absent set and an empty one mean different things: std::nullopt restricts nothing, while a
// present set admits only its members.
Capabilities withPersonas(std::optional<std::set<QString>> ids, std::optional<QString> lock = std::nullopt) {
    Capabilities c;
    c.personaIds = std::move(ids);
    c.personaLock = std::move(lock);
    return c;
}

// A pin is the one persona to use, and its flag tells whether it comes from a lock. A lock counts
// if it is in the set or if there is no set; otherwise a set of exactly one persona gives an
// unlocked pin. With p1 granted and p9 locked, the lock is passed over and p1 is pinned with
// false.
TEST(CapabilitiesTest, PersonaGatesAndPins) {
    struct Case {
        const char* name;
        Capabilities c;
        bool gates;
        bool allowsOther;
        std::optional<PersonaPin> pin;
    };
    const std::vector<Case> cases = {
        {"nothing known", withPersonas(std::nullopt), false, true, std::nullopt},
        {"everything", withPersonas(std::set<QString>{"*"}), false, true, std::nullopt},
        {"one persona", withPersonas(std::set<QString>{"p1"}), true, false, PersonaPin{"p1", false}},
        {"two personas", withPersonas(std::set<QString>{"p1", "p2"}), true, false, std::nullopt},
        {"a lock inside the set", withPersonas(std::set<QString>{"p1", "p2"}, "p2"), true, false, PersonaPin{"p2", true}},
        {"a lock outside a one-persona set", withPersonas(std::set<QString>{"p1"}, "p9"), true, false,
         PersonaPin{"p1", false}},
        {"a lock without a set", withPersonas(std::nullopt, "p9"), false, true, PersonaPin{"p9", true}},
        {"an empty lock", withPersonas(std::set<QString>{"p1", "p2"}, ""), true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.c.gatesPersonas(), c.gates) << c.name;
        // No case grants \"other\" by name, so it is allowed only where personas are not gated:
        // with no set at all, or with the wildcard.
        EXPECT_EQ(c.c.allowsPersona("other"), c.allowsOther) << c.name;
        EXPECT_EQ(resolvePersonaPin(c.c), c.pin) << c.name;
    }
    // An empty lock is treated as no lock at all, so callers never receive an empty persona id.
    EXPECT_FALSE(withPersonas(std::nullopt, "").locksPersona());
    EXPECT_EQ(withPersonas(std::nullopt, "").lockedPersonaId(), std::nullopt);
}

TEST(CapabilitiesTest, CredentialsBecomeTheGrant) {
    Credentials cr;
    // The repeated p1 collapses in the set. The empty theme list must stay an empty set instead of
    // becoming std::nullopt, or a grant of nothing could no longer be told from no information.
    cr.personaIds = std::vector<QString>{"p1", "p1", "p2"};
    cr.themeIds = std::vector<QString>{};
    const Capabilities c = Capabilities::fromCredentials(cr);
    EXPECT_EQ(c.personaIds, (std::set<QString>{"p1", "p2"}));
    EXPECT_EQ(c.themeIds, std::set<QString>{});
    EXPECT_FALSE(c.teach);
    EXPECT_EQ(c.speechLog, std::nullopt);
}

// Sets up a whole sign-in that can succeed: the pass id and secret in the provisioning store match
// the pass registered with the fake gateway, and its claims are what the tests expect to see
// published.
class CapabilitiesHolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(gateway.start());
        // The gateway takes its time from the same scheduler as the client, converted from
        // microseconds to milliseconds, so issued tokens are fresh by the client's clock however
        // slowly the test runs.
        gateway.setClock([this] { return sched.wallUs() / 1000; });
        FakePass pass{"pass-1", "secret-1", "Desk"};
        pass.claims = {{"persona_ids", {"p1"}}, {"persona_lock", "p1"}, {"theme_ids", {"t1", "t2"}},
                       {"m_mode_knowledge", true}, {"speech_log", "default_on"}};
        gateway.addPass(pass);
        c.overrideWith(provisioningProvider, [](Container&) {
            auto s = std::make_unique<MapProvisioningStore>();
            s->set("vexa_backend", QVariantMap{{"pass_id", "pass-1"}, {"redeem_secret", "secret-1"}});
            return s;
        });
        c.overrideWith(gatewaySecretStoreProvider, [this](Container&) {
            return std::make_unique<KeychainSecretStore>(keychain);
        });
        c.overrideWith(appStoragePathsProvider, [this](Container&) {
            return std::make_unique<AppStoragePaths>(StorageRoots{dir.filePath("support"), dir.filePath("docs")});
        });
        runTask(appLog(c).init("caps", LogLevel::trace, {}, dir.path()), &sched);
        // Keeps only records marked as events, so ordinary trace output cannot disturb the exact
        // comparison of the list.
        appLog(c).subscribe([this](const LogRecord& r) {
            if (r.event) events.push_back(r.message);
        });
        // Selects the fake gateway instead of the build's own one, and has to come before the
        // tests read the auth manager.
        c.read(gatewayEnvironmentProvider).select({"test", gateway.baseUrl()});
    }
    // The scheduler is declared ahead of the container, which is constructed with it and is
    // destroyed before it.
    FakeScheduler sched;
    Container c{sched};
    FakeGateway gateway;
    QTemporaryDir dir;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::vector<QString> events;
};

TEST_F(CapabilitiesHolderTest, TheTokensClaimsArePublishedAndAGatewayChangeClearsThem) {
    auto& caps = c.read(capabilitiesProvider);
    auto& holder = c.read(authManagerProvider);
    // Nothing is known before the first token, as creating the manager does not sign in by itself.
    EXPECT_EQ(caps.state(), Capabilities{});
    // Holding the shared pointer keeps the old manager alive after the reset below, so that its
    // closed state can be checked and its address cannot be reused by the new one.
    auto auth = holder.manager();
    runTask(auth->currentAccessJwt(), &sched);
    const Capabilities& now = caps.state();
    EXPECT_EQ(now.personaIds, std::set<QString>{"p1"});
    EXPECT_EQ(resolvePersonaPin(now), (PersonaPin{"p1", true}));
    EXPECT_EQ(now.themeIds, (std::set<QString>{"t1", "t2"}));
    EXPECT_TRUE(now.teach);
    EXPECT_EQ(now.speechLog, SpeechLogGrant::defaultOn);
    EXPECT_EQ(now.passId, QStringLiteral("pass-1"));
    // Comparing the whole list also shows that the claims were ingested exactly once. The line
    // gives counts and flags, not the persona or theme ids.
    EXPECT_EQ(events, (std::vector<QString>{
                          "Auth-CapabilitiesIngested teach=true personas=1 themes=2 persona_lock=true speech_log=default_on"}));
    // Another gateway than the build's keeps its sign-in in memory only.
    EXPECT_TRUE(keychain->items().count({"lintra", "vexa_auth.device_pubkey"}));
    EXPECT_FALSE(keychain->items().count({"lintra", "vexa_auth.refresh_jwt"}));

    // Dropping the selection returns to the gateway from the build. Capabilities are cleared at
    // once, without waiting for a new token, so rights granted by one gateway do not carry over to
    // another.
    c.read(gatewayEnvironmentProvider).reset();
    EXPECT_EQ(caps.state(), Capabilities{});
    EXPECT_TRUE(auth->isClosed());
    EXPECT_NE(holder.manager(), auth);
    EXPECT_EQ(holder.manager()->config().normalizedBaseUrl(), normalizeGatewayBaseUrl(BuildConfig::gatewayBaseUrl()));
}

// The order makes the race certain: the redeem request is parked at the gateway, the selection
// changes while it is in flight, and only then is the answer released. Without waiting for the
// held request, the switch could come before the sign-in had even been sent.
TEST_F(CapabilitiesHolderTest, ClaimsOfAGatewayNoLongerSelectedAreNotIngested) {
    gateway.holdNext(FakeGateway::kRedeem);
    auto auth = c.read(authManagerProvider).manager();
    auto t = startTask(auth->currentAccessJwt());
    ASSERT_TRUE(pumpUntil([&] { return gateway.heldCount() == 1; }, &sched));
    c.read(gatewayEnvironmentProvider).select({"other", "https://other.example.com"});
    gateway.releaseHeld();
    // Waits only for the call to end; whether it succeeds or fails is left open, since the point
    // is that its claims are not published.
    ASSERT_TRUE(pumpUntil([&] { return t.finished(); }, &sched));
    EXPECT_EQ(c.read(capabilitiesProvider).state(), Capabilities{});
}

}  // namespace
