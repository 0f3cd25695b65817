/*
 * Loads the persona list from a fake gateway, with timeouts and cache age on a virtual clock.
 * PersonaRig calls the service directly with a config of its own, while the last two tests go
 * through the providers. In the failures tried here the caller gets the default personas and,
 * where it matters, a logged warning. Network events and virtual time move separately, so a test
 * first pumps until the request has arrived and only then advances the clock.
 */
#include "app/features/provisioning/personas/persona_list.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

constexpr const char* kPath = "/v2/personas";

struct PersonaRig {
    PersonaRig() {
        ensureQtApp();
        // A constructor cannot use gtest's ASSERT macros, so a gateway that does not start is
        // noted and the test goes on.
        EXPECT_TRUE(gateway.start());
        runTask(appLog(c).init(QStringLiteral("persona-test"), LogLevel::trace, {}, logDir.path()), &sched);
        appLog(c).subscribe([this](const LogRecord& r) {
            // Kept whatever their level, so an empty list means that the logger said nothing at
            // all.
            if (r.loggerName == "persona.list") warnings.push_back(r.message);
        });
        // The extra slashes are deliberate: requests must still arrive at exactly kPath, or the
        // queued answers and the counts would miss them.
        config.baseUrl = gateway.baseUrl() + QStringLiteral("//");
    }
    std::vector<PersonaListEntry> load() { return runTask(service.load(config), &sched); }
    void answer(int status, QByteArray body) {
        gateway.answerNext(kPath, FakeReply::text(status, std::move(body), "application/json"));
    }

    // Declared in order of need: the container runs on the scheduler and the service on the
    // container, and they are destroyed the other way round.
    FakeScheduler sched;
    Container c{sched};
    QTemporaryDir logDir;
    FakeGateway gateway;
    PersonaListService service{c};
    VexaBackendConfig config;
    std::vector<QString> warnings;
};

TEST(PersonaEntry, LabelsAndInfo) {
    EXPECT_EQ((PersonaListEntry{"dev_default"}).label(), "General Interpreter");
    EXPECT_TRUE((PersonaListEntry{"dev_default"}).info()->startsWith("No costume, no script — "));
    // A known id has a fixed label; splitting at the capitals could not give the dash.
    EXPECT_EQ((PersonaListEntry{"GeorgiaJapanCulturalExchange"}).label(), QString::fromUtf8("Georgia–Japan Cultural Exchange"));
    EXPECT_EQ((PersonaListEntry{"fooBarBaz"}).label(), "Foo Bar Baz");
    EXPECT_EQ((PersonaListEntry{"fooBarBaz"}).info(), std::nullopt);
    // A display name that was sent wins over a label made from the id, which would be "X".
    EXPECT_EQ((PersonaListEntry{"x", QStringLiteral("Shown")}).label(), "Shown");
    // Words split at capitals and underscores, and each gets a capital: sales, Team, v2. The empty
    // pieces around the underscores in the next case are dropped.
    EXPECT_EQ(humanizePersonaId("salesTeam_v2"), "Sales Team V2");
    EXPECT_EQ(humanizePersonaId("__x__"), "X");
    ASSERT_EQ(defaultPersonas().size(), 6u);
    EXPECT_EQ(defaultPersonas().back().id, "GeorgiaJapanCulturalExchange");
}

TEST(PersonaList, KeepsUsableEntriesInTheGatewaysOrder) {
    PersonaRig rig;
    // Six items, three kept. The number, the empty id and the entry without an id are dropped
    // without a warning. For "c" the null displayName counts as absent, so display_name is used.
    rig.answer(200, R"([{"id":"b","display_name":"Bee"},{"id":"a"},3,{"id":""},{"displayName":"no id"},{"id":"c","displayName":null,"display_name":"Sea","description":"d"}])");
    auto list = rig.load();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (PersonaListEntry{"b", QStringLiteral("Bee")}));
    EXPECT_EQ(list[1].id, "a");
    EXPECT_EQ(list[2], (PersonaListEntry{"c", QStringLiteral("Sea"), QStringLiteral("d")}));
    const auto sent = rig.gateway.requestsTo(kPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(findHeader(sent[0].headers, "X-VEXA-Client"));
    // The list is asked for without signing in.
    EXPECT_FALSE(findHeader(sent[0].headers, "Authorization"));
    EXPECT_TRUE(rig.warnings.empty());
}

TEST(PersonaList, FallsBackAndCachesTheFallback) {
    struct Case {
        int status;
        QByteArray body;
        bool warns;
    };
    // A wrapped list and a list without a single object fall back silently. An id of the wrong
    // type, a body that is no JSON and an error status each warn once.
    for (const Case& k : {Case{200, R"({"personas":[{"id":"a"}]})", false}, Case{200, R"([1,2])", false},
                          Case{200, R"([{"id":5}])", true}, Case{200, "not json", true}, Case{503, "{}", true}}) {
        SCOPED_TRACE(k.body.toStdString());
        PersonaRig rig;
        rig.answer(k.status, k.body);
        EXPECT_EQ(rig.load(), defaultPersonas());
        EXPECT_EQ(rig.warnings.size(), k.warns ? 1u : 0u);
        // No second answer is queued: this load must be served from the cache, without a second
        // request or warning.
        EXPECT_EQ(rig.load(), defaultPersonas());
        EXPECT_EQ(rig.gateway.countTo(kPath), 1);  // the fallback is cached too
    }
}

TEST(PersonaList, UpgradeRequiredShowsTheNotice) {
    PersonaRig rig;
    rig.gateway.failNext(kPath, 426, QStringLiteral("upgrade_required"));
    EXPECT_EQ(rig.load(), defaultPersonas());
    EXPECT_EQ(rig.warnings, std::vector<QString>{"GET /v2/personas → 426; using fallback"});
    EXPECT_EQ(rig.c.read(upgradeNoticeProvider).state(), UpgradeNotice::shown);
}

TEST(PersonaList, NoGatewayMeansNoRequest) {
    PersonaRig rig;
    rig.config.baseUrl.clear();
    EXPECT_EQ(rig.load(), defaultPersonas());
    EXPECT_EQ(rig.gateway.countTo(kPath), 0);
}

TEST(PersonaList, ASlowGatewayTimesOutInVirtualTime) {
    PersonaRig rig;
    rig.gateway.holdNext(kPath);
    auto started = startTask(rig.service.load(rig.config));
    // The request must have reached the gateway before the clock moves, or the time would pass
    // with nothing in flight.
    pumpUntil([&] { return rig.gateway.heldCount() == 1; }, &rig.sched);
    rig.sched.advance(PersonaListService::kTimeoutMs);
    pumpUntil([&] { return started.finished(); }, &rig.sched);
    ASSERT_TRUE(started.finished());
    EXPECT_EQ(started.get(), defaultPersonas());
    ASSERT_EQ(rig.warnings.size(), 1u);
    EXPECT_TRUE(rig.warnings[0].startsWith("GET /v2/personas failed: "));
    rig.gateway.releaseHeld();
}

TEST(PersonaList, TheCacheLastsADay) {
    PersonaRig rig;
    rig.answer(200, R"([{"id":"a"}])");
    rig.load();
    // The lifetime is in microseconds and the scheduler counts milliseconds, hence the division;
    // this stops one minute short of the end.
    rig.sched.advance(PersonaListService::kCacheUs / 1000 - 60'000);
    EXPECT_EQ(rig.load()[0].id, "a");
    EXPECT_EQ(rig.gateway.countTo(kPath), 1);
    // The missing minute brings the entry to its full lifetime, where it no longer counts as
    // fresh.
    rig.sched.advance(60'000);
    rig.answer(200, R"([{"id":"b"}])");
    EXPECT_EQ(rig.load()[0].id, "b");
    EXPECT_EQ(rig.gateway.countTo(kPath), 2);
}

TEST(PersonaList, ANewGatewayAsksAgain) {
    PersonaRig rig;
    // The address and the answer are set before the provider is first read, because that read
    // starts the request.
    rig.c.read(gatewayEnvironmentProvider).setState(rig.gateway.baseUrl());
    rig.answer(200, R"([{"id":"a"}])");
    PersonaListNotifier& list = rig.c.read(personaListProvider);
    pumpUntil([&] { return list.state().has_value(); }, &rig.sched);
    ASSERT_TRUE(list.state());
    EXPECT_EQ((*list.state())[0].id, "a");

    rig.answer(200, R"([{"id":"b"}])");
    // The added slash makes a different address that still leads to the same server, so one
    // gateway can count both requests.
    rig.c.read(gatewayEnvironmentProvider).setState(rig.gateway.baseUrl() + QStringLiteral("/"));
    // Waits for the new id and not just for a value, since the old list may still be showing.
    pumpUntil([&] { return list.state() && (*list.state())[0].id == "b"; }, &rig.sched);
    EXPECT_EQ((*list.state())[0].id, "b");
    EXPECT_EQ(rig.gateway.countTo(kPath), 2);
}

// The engine of a closed window goes while its list is still asked for: the request ends with the
// engine, and nothing waits on to wake into freed holders when the gateway answers late.
TEST(PersonaList, ARequestInFlightEndsWithItsEngine) {
    ensureQtApp();
    FakeGateway gateway;
    ASSERT_TRUE(gateway.start());
    gateway.holdNext(kPath);
    FakeScheduler sched;
    // Watches the service without keeping it alive, so it expires only when no one else holds it,
    // a waiting request included.
    std::weak_ptr<PersonaListService> service;
    {
        Container c{sched};
        c.read(gatewayEnvironmentProvider).setState(gateway.baseUrl());
        c.read(personaListProvider);
        service = c.read(personaListServiceProvider).service();
        ASSERT_TRUE(pumpUntil([&] { return gateway.heldCount() == 1; }, &sched));
    }
    // The gateway still holds its answer here, so the request has to end because the container
    // went, not because a reply came.
    EXPECT_TRUE(pumpUntil([&] { return service.expired(); }, &sched, 3000));
    gateway.releaseHeld();
    // The condition is never true, so this pumps for the whole time and gives the late answer its
    // chance to wake something.
    pumpUntil([] { return false; }, &sched, 200);
    EXPECT_TRUE(service.expired());
}

}  // namespace
}  // namespace lintra::test
