/*
 * Checks when the location sheet is shown, what its answers store and when a device position may
 * be held, with the clock under the test's control. LocationEngine joins the settings engine to a
 * scripted platform and a scripted sheet; tests then drive the flow or the reader and compare
 * stored consent, sheet counts and logged events. Provider overrides go in before the engine
 * starts, and the sheet presenter is set afterwards. The later tests swap in a replayed position
 * service, the system one, or a registrar whose route is completed by hand, and the last checks
 * the row's rules as a plain table.
 */
#include "app/features/vexa_location/vexa_location.h"
#include "app/features/vexa_location/vexa_location_flow.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "app/infrastructure/gateway/config/provisioning_store.h"
#include "app/infrastructure/location/positioning_location_platform.h"
#include "platform/location/position_service.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "tests/support/settings_state_support.h"
#include "tests/support/fake_gateway/event_pump.h"

namespace lintra::test {
namespace {

using P = LocationPermission;

// A platform with the feature's answers scripted: permission reads give `now`, except the call
// numbered `promptCall` (counted from 1), which gives `prompt` or, without one, never answers.
class ScriptedPlatform final : public LocationPlatform {
public:
    bool on = true;
    P now = P::denied;
    // Zero matches no call, because counting starts at 1, so by default every permission read
    // gives `now`.
    int promptCall = 0;
    std::optional<P> prompt;
    // Counts every permission read, prompt or not, so adding a read to the flow shifts which call
    // `promptCall` hits.
    int calls = 0;
    QCoro::Task<bool> serviceEnabled() override { co_return on; }
    QCoro::Task<P> permission() override {
        if (++calls != promptCall) co_return now;
        if (!prompt) {
            // Suspends and drops the handle, so nothing ever resumes this coroutine. Whoever waits
            // for it must have a time limit of its own.
            struct Never {
                bool await_ready() const noexcept { return false; }
                void await_suspend(std::coroutine_handle<>) const noexcept {}
                void await_resume() const noexcept {}
            };
            Never never;
            co_await never;
        }
        P copy = *prompt;
        co_return copy;
    }
    // A fixed position that needs neither consent nor permission here, so a missing reading in a
    // test comes from the reader's rules and not from the platform.
    QCoro::Task<std::optional<DeviceFix>> read() override { co_return DeviceFix{1, 2, 3}; }
    void openAppSettings() override {}
};

// Listed as the first base of LocationEngine, so the Qt application exists before SettingsEngine
// is constructed.
struct QtFirst {
    QtFirst() { ensureQtApp(); }
};

// Answers every show with `answer`, as a sheet the people at the screen answered.
struct ScriptedSheet {
    // Left empty, show() gives no answer at all, which differs from notNow.
    std::optional<VexaLocationSheetAnswer> answer;
    int shows = 0;
    VexaLocationSheetPresenterPtr presenter() {
        auto p = std::make_shared<VexaLocationSheetPresenter>();
        // Holds a pointer to this sheet, so the sheet must stay in place while the presenter is
        // used. The answer is read at each show, which lets a test set it after the engine is
        // built.
        p->show = [this]() -> QCoro::Task<std::optional<VexaLocationSheetAnswer>> {
            ++shows;
            std::optional<VexaLocationSheetAnswer> copy = answer;
            co_return copy;
        };
        p->canShow = [] { return true; };
        return p;
    }
};

struct LocationEngine : QtFirst, SettingsEngine {
    using PlatformFactory = std::function<std::unique_ptr<LocationPlatform>(Container&)>;
    // `available` switches the feature itself. `scripted` puts in ScriptedPlatform and takes
    // precedence over `factory`; with neither, the provider's own platform is kept.
    explicit LocationEngine(bool available, bool scripted, PlatformFactory factory = {}) {
        c.overrideWith(vexaLocationAvailableProvider,
                       [available](Container&) { return std::make_unique<VexaLocationAvailability>(available); });
        if (scripted) {
            c.overrideWith(locationPlatformProvider, [this](Container&) -> std::unique_ptr<LocationPlatform> {
                auto p = std::make_unique<ScriptedPlatform>();
                // Only a view for the tests: the container receives the owning pointer.
                platform = p.get();
                return p;
            });
            // Reading the provider now builds the platform, so `platform` is set before a test
            // body touches it.
            c.read(locationPlatformProvider);
        } else if (factory) {
            c.overrideWith(locationPlatformProvider, factory);
        }
        // Provides the current pass id, pass-1. The consent and asked marks in the tests are
        // compared against it.
        c.overrideWith(provisioningProvider, [](Container&) {
            return std::make_unique<MapProvisioningStore>(QVariantMap{
                {QStringLiteral("vexa_backend"), QVariantMap{{QStringLiteral("pass_id"), QStringLiteral("pass-1")},
                                                             {QStringLiteral("redeem_secret"), QStringLiteral("s")}}}});
        });
        // Runs after the overrides, so anything it reads from the container already comes from the
        // replacements.
        started();
        c.read(vexaLocationSheetPresenterProvider).set(sheet.presenter());
    }
    template <typename T>
    auto run(QCoro::Task<T> t) {
        // Drives the task on the engine's virtual clock, which is why a test can wait for a flow
        // in plain code.
        return runTask(std::move(t), &sched);
    }
    VexaLocationFlow& flow() { return c.read(vexaLocationFlowProvider); }
    int events(const QString& name) const { return count(QStringLiteral("VexaLocation-") + name); }

    ScriptedPlatform* platform = nullptr;
    ScriptedSheet sheet;
};

TEST(VexaLocation, SwitchedOffEndsAtTheAvailabilityTest) {
    LocationEngine e(false, false);
    // Mode and consent are both in place, so availability is the only condition left that can stop
    // the flow.
    e.holder().setVexaMode(true);
    e.holder().recordVexaLocationConsent(QStringLiteral("pass-1"));
    const VexaLocationConsent consent = e.c.read(vexaLocationConsentProvider).state();
    EXPECT_TRUE(consent.asked);
    // The recorded consent still counts as asked, but it is not held while the feature is
    // unavailable.
    EXPECT_FALSE(consent.held);

    e.sheet.answer = VexaLocationSheetAnswer::agree;
    e.run(e.flow().askUnprompted(QStringLiteral("answer")));
    e.run(e.flow().askFromRow());
    EXPECT_EQ(e.sheet.shows, 0);
    EXPECT_EQ(e.events("Sheet"), 0);
    // Since no sheet was shown, the pass must not be marked as asked; otherwise the unprompted
    // question would be lost for it later.
    EXPECT_TRUE(e.holder().state().vexaLocationAskedPass.isEmpty());

    // No location service: service off, no permission, logged once.
    DeviceLocationReader& reader = e.c.read(deviceLocationReaderProvider);
    LocationFacts facts = e.run(reader.refresh());
    EXPECT_EQ(facts.serviceOn, false);
    EXPECT_EQ(facts.permission, P::denied);
    // The second refresh finds the same facts, and the event count below must stay at one.
    e.run(reader.refresh());
    EXPECT_EQ(e.events("Permission"), 1);
    e.run(reader.warm());
    EXPECT_FALSE(reader.latestReading());
}

TEST(VexaLocation, AskedPassesAreNotAskedUnprompted) {
    LocationEngine e(true, true);
    e.holder().setVexaMode(true);
    // Permission is already granted, so agreeing can be stored without a system prompt.
    e.platform->now = P::precise;
    e.holder().setVexaLocationAskedPass(QStringLiteral("pass-1"));
    e.sheet.answer = VexaLocationSheetAnswer::agree;
    e.run(e.flow().askUnprompted(QStringLiteral("switch_on")));
    EXPECT_EQ(e.sheet.shows, 0);
    // The asked mark holds back only the unprompted question. Tapping the row is the user's own
    // request and shows the sheet regardless.
    e.run(e.flow().askFromRow());
    EXPECT_EQ(e.sheet.shows, 1);
    EXPECT_EQ(e.holder().state().vexaLocationConsent, 1);
    EXPECT_EQ(e.holder().state().vexaLocationConsentPass, "pass-1");
    EXPECT_TRUE(e.c.read(vexaLocationConsentProvider).state().held);
    EXPECT_FALSE(e.flow().isBusy());
}

TEST(VexaLocation, AnswersAreStoredPerPass) {
    struct Case {
        VexaLocationSheetAnswer answer;
        P prompt;
        int consent;
        const char* consentPass;
        bool asksTheSystem;
    };
    // "Not now" withdraws the earlier consent; a refused permission records none and leaves it.
    for (const Case& k : {Case{VexaLocationSheetAnswer::notNow, P::precise, 0, "", false},
                          Case{VexaLocationSheetAnswer::agree, P::denied, 1, "old-pass", true},
                          Case{VexaLocationSheetAnswer::agree, P::approximate, 1, "pass-1", true}}) {
        LocationEngine e(true, true);
        e.holder().setVexaMode(true);
        // Recorded for a different pass than the current pass-1, so the three outcomes can be told
        // apart: withdrawn leaves an empty pass, refused keeps old-pass, and granted writes
        // pass-1.
        e.holder().recordVexaLocationConsent(QStringLiteral("old-pass"));
        e.sheet.answer = k.answer;
        // Reads before the sheet and after the agreement give denied; the third is the prompt.
        e.platform->promptCall = 3;
        e.platform->prompt = k.prompt;
        e.run(e.flow().askUnprompted(QStringLiteral("answer")));
        EXPECT_EQ(e.sheet.shows, 1);
        // Reaching the third read means the system was asked. With notNow the flow must end before
        // it.
        EXPECT_EQ(e.platform->calls >= 3, k.asksTheSystem);
        // The pass is marked as asked whatever the answer was, even when the system then refused
        // the permission.
        EXPECT_EQ(e.holder().state().vexaLocationAskedPass, "pass-1");
        EXPECT_EQ(e.holder().state().vexaLocationConsent, k.consent);
        EXPECT_EQ(e.holder().state().vexaLocationConsentPass, k.consentPass);
        EXPECT_EQ(e.events("SheetShown"), 1);
        EXPECT_EQ(e.events("SheetAnswered"), 1);
        EXPECT_FALSE(e.flow().isBusy());
    }
}

TEST(VexaLocation, ReadingsFollowConsentAndTheLifecycle) {
    LocationEngine e(true, true);
    e.platform->now = P::precise;
    DeviceLocationReader& reader = e.c.read(deviceLocationReaderProvider);
    e.holder().setVexaMode(true);
    e.run(reader.warm());
    EXPECT_FALSE(reader.latestReading());  // no consent, no reading

    e.holder().recordVexaLocationConsent(QStringLiteral("pass-1"));
    // Nothing calls warm() again: recording consent is enough to make the reader fetch a position,
    // which arrives a few turns later.
    pumpUntil([&] { return reader.latestReading().has_value(); }, &e.sched);
    EXPECT_EQ(reader.latestReading(), (DeviceFix{1, 2, 3}));

    reader.enteredBackground();
    // The position is dropped at once on entering the background, while the return to the
    // foreground has to wait for a new read.
    EXPECT_FALSE(reader.latestReading());
    reader.enteredForeground();
    pumpUntil([&] { return reader.latestReading().has_value(); }, &e.sched);
    EXPECT_TRUE(reader.latestReading());

    e.c.read(vexaLocationFlowProvider).switchOff();
    // Checked without pumping: switching off must clear the held position immediately, not at the
    // next read.
    EXPECT_FALSE(reader.latestReading());
    EXPECT_EQ(e.events("SwitchedOff"), 1);
    EXPECT_FALSE(e.c.read(vexaLocationConsentProvider).state().held);
}

TEST(VexaLocation, PermissionRequestsAreSingleFlightAndTimeOut) {
    LocationEngine e(true, true);
    e.platform->promptCall = 1;  // the prompt is never answered
    DeviceLocationReader& reader = e.c.read(deviceLocationReaderProvider);
    auto first = startTask(reader.request());
    // Joins the request already under way, so the platform sees one call and both callers get the
    // same result.
    auto second = startTask(reader.request());
    pumpUntil([&] { return e.platform->calls == 1; }, &e.sched);
    EXPECT_EQ(e.platform->calls, 1);
    // The prompt never answers, so only this limit can end the two requests. A timeout counts as
    // denied and is kept as the last refusal.
    e.sched.advance(DeviceLocationReader::kAskLimitMs);
    pumpUntil([&] { return first.finished() && second.finished(); }, &e.sched);
    EXPECT_EQ(first.get(), P::denied);
    EXPECT_EQ(second.get(), P::denied);
    EXPECT_EQ(reader.state().lastRefusal, P::denied);

    // A later status read of denied keeps the refusal; a grant clears it.
    e.platform->now = P::denied;
    e.run(reader.refresh());
    EXPECT_EQ(reader.state().lastRefusal, P::denied);
    e.platform->now = P::precise;
    e.run(reader.refresh());
    EXPECT_EQ(reader.state().lastRefusal, std::nullopt);
}

// Runs a task that waits on the position service, moving virtual time so its limits can pass.
template <typename T>
T finishWithTime(LocationEngine& e, QCoro::Task<T> task) {
    auto started = startTask(std::move(task));
    // Events are pumped before each virtual second, so work that is already ready finishes before
    // any limit moves closer. Forty rounds allow at most 40 s of virtual time.
    for (int i = 0; i < 40 && !started.finished(); ++i) {
        pumpUntil([&] { return started.finished(); }, &e.sched, 100);
        if (!started.finished()) e.sched.advance(1000);
    }
    EXPECT_TRUE(started.finished());
    return started.get();
}

// An RMC sentence in degrees and minutes: 4807.038 N is 48 + 7.038 / 60 = 48.1173, and 01131.000 E
// is 11 + 31 / 60 = 11.5167. The two digits after the asterisk are a checksum, so editing any
// field means recomputing them.
const QByteArray kFix = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

TEST(DevicePosition, ReplayedSentencesGiveAReading) {
    ensureQtApp();
    FakeScheduler sched;
    PositioningLocationPlatform platform(makeSimulatedPositionService(sched, kFix));
    auto enabled = startTask(platform.serviceEnabled());
    pumpUntil([&] { return enabled.finished(); }, &sched);
    ASSERT_TRUE(enabled.finished());
    EXPECT_TRUE(enabled.get());
    EXPECT_EQ(runTask(platform.permission(), &sched), P::approximate);

    // The first service was handed to the platform, so reading directly needs one of its own with
    // the same sentence.
    auto service = makeSimulatedPositionService(sched, kFix);
    auto reading = startTask(service->readOnce(5000));
    pumpUntil([&] { return reading.finished(); }, &sched);
    ASSERT_TRUE(reading.finished());
    const auto fix = reading.get();
    ASSERT_TRUE(fix);
    EXPECT_NEAR(fix->latitude, 48.1173, 1e-4);
    EXPECT_NEAR(fix->longitude, 11.5167, 1e-4);
}

TEST(DevicePosition, WithoutALocationServiceTheFlowStopsAtNotAvailable) {
    LocationEngine e(true, false, [](Container& c) -> std::unique_ptr<LocationPlatform> {
        return std::make_unique<PositioningLocationPlatform>(makeSystemPositionService(c.scheduler()));
    });
    e.holder().setVexaMode(true);
    e.sheet.answer = VexaLocationSheetAnswer::agree;
    // The engine is passed as a parameter because parameters are copied into the coroutine's
    // frame, while captures would stay in the lambda object. The wrapper returns a bool so that
    // finishWithTime has a value to hand back.
    finishWithTime(e, [](LocationEngine* e) -> QCoro::Task<bool> {
        QCoro::Task<> asking = e->flow().askFromRow();
        co_await std::move(asking);
        co_return true;
    }(&e));
    // The sheet would have agreed, so zero shows means the flow stopped at the service check,
    // before asking anyone.
    EXPECT_EQ(e.sheet.shows, 0);
    EXPECT_EQ(e.c.read(deviceLocationReaderProvider).state().serviceOn, false);
    EXPECT_EQ(e.holder().state().vexaLocationConsent, 0);
}

TEST(VexaLocationSheet, TheRegistrarShowsOneSheetAndAnswersNothingWhenGone) {
    LocationEngine e(true, true);
    // Clears the scripted presenter, so the one read below can only have been set by the
    // registrar.
    e.c.read(vexaLocationSheetPresenterProvider).set(nullptr);
    // Shared with the route's lambda, so the test can still complete it after the registrar is
    // gone.
    auto answer = std::make_shared<Completer<std::optional<VexaLocationSheetAnswer>>>();
    int routes = 0;
    auto registrar = std::make_unique<VexaLocationSheetRegistrar>(
        e.c,
        [answer, &routes]() -> QCoro::Task<std::optional<VexaLocationSheetAnswer>> {
            ++routes;
            co_return co_await answer->wait();
        },
        [] { return true; });
    VexaLocationSheetPresenterPtr presenter = e.c.read(vexaLocationSheetPresenterProvider).state();
    ASSERT_TRUE(presenter);
    EXPECT_TRUE(presenter->canShow());

    auto first = startTask(presenter->show());
    auto second = startTask(presenter->show());
    e.sched.runPending();
    EXPECT_TRUE(second.finished());
    EXPECT_EQ(second.get(), std::nullopt);  // one sheet at a time
    // The second show was turned away before it opened a route of its own.
    EXPECT_EQ(routes, 1);
    answer->complete(VexaLocationSheetAnswer::notNow);
    e.sched.runPending();
    EXPECT_EQ(first.get(), VexaLocationSheetAnswer::notNow);
    EXPECT_FALSE(registrar->sheetOpen());

    // Gone while a sheet is open: the asker gets no answer, and the presenter leaves one turn later.
    *answer = Completer<std::optional<VexaLocationSheetAnswer>>();
    // The completer was renewed in place, so the route's lambda, which holds the same pointer,
    // waits on the new one instead of finding the old answer.
    auto third = startTask(presenter->show());
    e.sched.runPending();
    ASSERT_TRUE(registrar->sheetOpen());
    registrar.reset();
    // No scheduler turn has run since the reset, so the registrar's destruction itself must
    // release the waiting caller.
    EXPECT_TRUE(third.finished());
    EXPECT_EQ(third.get(), std::nullopt);
    EXPECT_TRUE(e.c.read(vexaLocationSheetPresenterProvider).state());
    e.sched.runPending();
    EXPECT_FALSE(e.c.read(vexaLocationSheetPresenterProvider).state());
    answer->complete(VexaLocationSheetAnswer::agree);  // the route closing late changes nothing
    e.sched.runPending();
}

TEST(VexaLocationRow, StateRules) {
    using C = VexaLocationRowCaption;
    using T = VexaLocationRowTap;
    struct Case {
        bool display;
        LocationFacts facts;
        bool held, disabled, asked;
        VexaLocationRowState want;
    };
    // The rows fix which rule wins. A held consent stays on with the device's location off and can
    // still be switched off, but a denied permission turns the row off as permissionLost. A
    // connected display takes the place of the permission captions and blocks the tap. When
    // disabled, deniedForever keeps its caption but loses the way to the settings. Denied, unheld
    // and already asked gives agreeAgain.
    const std::vector<Case> cases = {
        {false, {false, P::precise, {}}, true, false, true, {true, C::deviceOff, T::switchOff}},
        {false, {false, {}, {}}, false, false, false, {false, C::deviceOff, T::nothing}},
        {false, {true, P::approximate, {}}, true, false, true, {true, C::none, T::switchOff}},
        {false, {true, {}, {}}, true, false, true, {true, C::none, T::switchOff}},
        {false, {true, P::deniedForever, P::deniedForever}, false, false, true, {false, C::permissionOff, T::openSettings}},
        {false, {true, P::deniedForever, P::deniedForever}, false, true, true, {false, C::permissionOff, T::nothing}},
        {true, {true, P::deniedForever, P::deniedForever}, false, false, true, {false, C::displayConnected, T::nothing}},
        {false, {true, P::restricted, P::restricted}, false, false, false, {false, C::restricted, T::nothing}},
        {true, {true, P::denied, {}}, false, false, false, {false, C::displayConnected, T::nothing}},
        {false, {true, P::denied, {}}, true, false, true, {false, C::permissionLost, T::openSheet}},
        {false, {true, P::denied, {}}, false, false, true, {false, C::agreeAgain, T::openSheet}},
        {false, {true, P::denied, {}}, false, true, false, {false, C::none, T::nothing}},
    };
    for (const Case& k : cases) {
        const auto got = vexaLocationRowState(k.display, k.facts, k.held, k.disabled, k.asked);
        // Prints the state that was computed, since the table rows have no names to tell a failing
        // one by.
        EXPECT_EQ(got, k.want) << got.toString().toStdString();
    }
    EXPECT_EQ((VexaLocationRowState{true, C::none, T::switchOff}).toString(),
              "VexaLocationRowState(on: true, none, switchOff)");
}

}  // namespace
}  // namespace lintra::test
