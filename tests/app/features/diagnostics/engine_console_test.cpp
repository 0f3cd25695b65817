// The media engine console over the real engine port, on the real host with a simulated audio
// system playing a sine into each channel: the sources in the engine's order, the list following
// the engine's changes, and each channel's meter and oscilloscope moving with the signal. PNG
// renders in two palettes.

// The host's headers first: they use names that Qt defines as macros.
#include "tests/native/host/support/host_test_support.h"

#include "app/features/audio/engine_port/vexa_media_engine_service.h"
#include "app/features/diagnostics/engine_console_model.h"
#include "app/features/diagnostics/viz_items.h"
#include "app/infrastructure/logging/app_log.h"
#include "tests/app/features/diagnostics/diagnostics_scene.h"
#include "tests/media_engine/media_test_support.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <gtest/gtest.h>

#include <QtQml/QQmlExtensionPlugin>

// Links in the static QML plugin so that the scene can import Lintra.Diagnostics. The macro
// defines symbols and belongs at global scope, outside the namespaces.
Q_IMPORT_QML_PLUGIN(Lintra_DiagnosticsPlugin)

namespace lintra::test {
namespace {

using media::test::launch;
using media::test::Outcome;

// The engine port on the real host over simulated microphones.
struct Engine {
    explicit Engine(const std::vector<std::pair<std::string, std::uint32_t>>& mics) : host(sim(mics)) {
        ensureQtApp();
        host.app.removeCallbackHandlers();
        // The log is initialised before the service that receives it is built, on the host's
        // scheduler and with its files in the temporary directory.
        runTask(appLog(c).init(QStringLiteral("console"), LogLevel::info, {}, dir.path()), &host.scheduler);
        env.scheduler = &host.scheduler;
        env.endpoint = host.hub.app();
        env.paths = media::CapturePaths{dir.path().toStdString() + "/vexame_audio", dir.path().toStdString() + "/interim"};
        // Work from the thread pool comes back by being posted to the host's main queue. The
        // callback holds its own copy of the queue handle and does not go through this struct.
        auto queue = host.mainQueue;
        env.offUi = media::OffUiRunner::threadPool([queue](std::function<void()> fn) { queue->post(std::move(fn)); });
        // The service gets a factory that reads `env` when it is called, so the fields above are
        // filled in first.
        port = std::make_unique<VexaMediaEngineService>(appLog(c), [this] { return std::make_unique<media::MultiDeviceCoordinator>(env); });
        // Finishes the device list before any test calls device(), which searches only the list
        // the port already has.
        run(port->refreshDevices());
    }
    // The reset needs the host to pump it to its end, so it runs here, while all members are still
    // alive.
    ~Engine() { run(port->reset()); }
    static std::shared_ptr<hal::SimAudioHal> sim(const std::vector<std::pair<std::string, std::uint32_t>>& mics) {
        auto h = std::make_shared<hal::SimAudioHal>();
        // The name built here is what the console shows: uid "m" with two channels gives the
        // header "Mic m  (2 ch)".
        for (const auto& [uid, channels] : mics) h->addDevice(hal::SimDeviceSpec::microphone(uid, "Mic " + uid, channels));
        return h;
    }
    template <typename T>
    std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task) {
        // The outcome is shared between the running task and the caller. On a timeout the check
        // fails without leaving the test, and the caller gets an outcome that is not done.
        auto o = launch(std::move(task));
        EXPECT_TRUE(host.pumpUntil([&] { return o->done; }, 15000));
        return o;
    }
    AudioDevice device(const std::string& uid) {
        for (const AudioDevice& d : port->availableDevices())
            if (d.id == QString::fromStdString(deviceIdOf(uid))) return d;
        ADD_FAILURE() << "no device " << uid;
        return {};
    }
    // Lets the console see the engine: the port, and sources added through it.
    std::function<void(Container&)> access() {
        // The returned function and the callbacks it installs point back to this struct, so the
        // Engine must outlive the scene. The tests declare it first for that reason.
        return [this](Container& c) {
            c.overrideWith(consoleEngineAccessProvider, [this](Container&) {
                auto a = std::make_unique<ConsoleEngineAccess>();
                a->engine = [this]() -> AudioEnginePort* { return port.get(); };
                a->ensureSource = [this](AudioDevice d, QSet<int> ch) { return port->ensureSource(std::move(d), std::move(ch)); };
                a->appAudioSupported = [] { return true; };
                return a;
            });
        };
    }

    media::test::ConsoleCapture console;
    QTemporaryDir dir;
    // The order of the members matters: the container below takes this host's scheduler. The port
    // comes last and is therefore destroyed first, before the environment and the host it works
    // on.
    HostFixture host;
    Container c{host.scheduler};
    media::CaptureEnvironment env;
    std::unique_ptr<VexaMediaEngineService> port;
};

class EngineConsole : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }
    SteppedAnimationDriver driver;
};

// Frames of both worlds until the condition holds (bounded in real time by the host).
bool framesUntil(Engine& e, DiagnosticsScene& s, const std::function<bool()>& condition) {
    // Each poll moves the audio host and the scene by the same 16 ms and then tests the condition,
    // so neither clock runs ahead of the other.
    return e.host.pumpUntil([&] {
        e.host.advance(16);
        s.settle(16);
        return condition();
    }, 20000);
}

// Copies the maxima and then the minima, each only up to `valid`. The arrays can be longer than
// that, and leftovers past the end would disturb a comparison.
std::vector<float> traceOf(ScopeTrace* t) {
    const ScopeFrameData& d = t->data();
    std::vector<float> out(d.maxima.begin(), d.maxima.begin() + d.valid);
    out.insert(out.end(), d.minima.begin(), d.minima.begin() + d.valid);
    return out;
}

TEST(ConsoleRules, ChannelRowsAndHeaders) {
    AudioDevice wide;
    wide.name = QStringLiteral("Desk Interface");
    wide.channels = 32;
    AudioDevice none;
    none.name = QStringLiteral("Odd");
    none.channels = 0;
    // The number of rows is held within 1 and 16: 32 channels give 16, and both 0 channels and a
    // missing device give 1.
    EXPECT_EQ(consoleChannelCount(&wide), 16);
    EXPECT_EQ(consoleChannelCount(&none), 1);
    EXPECT_EQ(consoleChannelCount(nullptr), 1);
    EXPECT_EQ(consoleSourceHeader(QStringLiteral("coreaudio-uid:x"), &wide), "Desk Interface  (16 ch)");
    // Without a device the header shows the source id in place of a name.
    EXPECT_EQ(consoleSourceHeader(QStringLiteral("appcap:42"), nullptr), "appcap:42  (1 ch)");
}

TEST_F(EngineConsole, SourcesFollowTheEngineAndEachChannelsScopeMovesWithTheSine) {
    // One engine serves both palettes. The source started in the first round keeps running, so the
    // second scene opens on a list that already has one entry.
    Engine e({{"m", 2}, {"n", 1}});
    for (const char* theme : {"light", "dark"}) {
        const bool first = QString::fromLatin1(theme) == QLatin1String("light");
        DiagnosticsScene s(QStringLiteral("MediaEngineConsoleDialog"), QString::fromLatin1(theme), &driver, e.access());
        auto* m = s.model<MediaEngineConsoleModel>();
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->available());
        EXPECT_TRUE(s.shown(QStringLiteral("capture-app-audio")));
        if (first) {
            EXPECT_EQ(s.text("console-no-sources"), "No active audio sources.");
            EXPECT_TRUE(s.shown(QStringLiteral("console-no-sources")));
            // A source that starts while the console is open joins the list.
            ASSERT_EQ(*e.run(e.port->ensureSource(e.device("m"), {0, 1}))->value, VexaAddResult::ok);
            s.settle(16);
        }
        ASSERT_EQ(m->sections().size(), 1);
        EXPECT_EQ(s.text("source-header"), "Mic m  (2 ch)");
        EXPECT_FALSE(s.shown(QStringLiteral("remove-source")));
        ASSERT_NE(s.find(QStringLiteral("channel-row-1")), nullptr);
        // Rows are numbered from 0, so a source with two channels has rows 0 and 1 and no row 2.
        EXPECT_EQ(s.find(QStringLiteral("channel-row-2")), nullptr);

        auto* row = s.find(QStringLiteral("channel-row-1"));
        // Searched inside the row, because the views of the different channels share the same
        // names.
        auto* trace = qobject_cast<ScopeTrace*>(findItem(row, QStringLiteral("scope-trace")));
        auto* bar = qobject_cast<LoudnessMeterBar*>(findItem(row, QStringLiteral("meter-bar")));
        ASSERT_TRUE(trace && bar);
        EXPECT_TRUE(trace->ticking());
        EXPECT_NE(trace->scope(), nullptr);
        const QString id = m->sections()[0].toMap().value("id").toString();
        // The oscilloscope and the meter read from separate stores, so both have to show the
        // signal before the test goes on.
        const bool moved = framesUntil(e, s, [&] { return trace->span() > 0.05 && bar->readout() > -30; });
        // The message uses -1 for a channel without a level, which keeps it apart from a true
        // level of 0.
        ASSERT_TRUE(moved) << "columns " << trace->columns() << " span " << trace->span() << " readout " << bar->readout()
                           << " frames " << trace->frames() << " level " << e.port->channelLevel(id, 1).value_or(-1)
                           << " store " << (e.port->scopeStore(id) ? e.port->scopeStore(id)->getFrame(1) != nullptr : false);
        // A copy is needed, since the view loads new frames into the same arrays and a reference
        // would change along with them.
        const std::vector<float> before = traceOf(trace);
        const int repaints = trace->repaints();
        ASSERT_TRUE(framesUntil(e, s, [&] { return traceOf(trace) != before; }));
        EXPECT_GT(trace->repaints(), repaints);
        EXPECT_GT(trace->columns(), 100);
        EXPECT_GT(bar->peak(), -30.0);
        s.render();
        s.save(QStringLiteral("media-engine-console-%1").arg(QString::fromLatin1(theme)));
        // The joining and leaving of a second device is tried once, in the light round.
        if (!first) break;

        // A second device joins in the engine's order, with its own stores.
        ASSERT_EQ(*e.run(e.port->ensureSource(e.device("n"), {0}))->value, VexaAddResult::ok);
        s.settle(16);
        ASSERT_EQ(m->sections().size(), 2);
        EXPECT_EQ(m->sections()[1].toMap().value("header").toString(), "Mic n  (1 ch)");
        EXPECT_NE(s.find(QStringLiteral("console-source-1")), nullptr);
        // An empty channel set takes the source off the list again. Only "m" is left, which the
        // single section expected in the dark round relies on.
        ASSERT_EQ(*e.run(e.port->ensureSource(e.device("n"), {}))->value, VexaAddResult::ok);
        s.settle(16);
        EXPECT_EQ(m->sections().size(), 1);
    }
}

TEST_F(EngineConsole, WithoutAnEngineOnlyTheUnavailableLineShows) {
    DiagnosticsScene s(QStringLiteral("MediaEngineConsoleDialog"), QStringLiteral("light"), &driver, [](Container& c) {
        c.overrideWith(consoleEngineAccessProvider, [](Container&) {
            auto a = std::make_unique<ConsoleEngineAccess>();
            a->engine = []() -> AudioEnginePort* { return nullptr; };
            // Capture of application audio is reported as supported, so the hidden button below
            // comes from the missing engine alone.
            a->appAudioSupported = [] { return true; };
            return a;
        });
    });
    EXPECT_EQ(s.text("console-unavailable"), "MediaEngine is unavailable.");
    EXPECT_TRUE(s.shown(QStringLiteral("console-unavailable")));
    EXPECT_FALSE(s.shown(QStringLiteral("capture-app-audio")));
    EXPECT_FALSE(s.shown(QStringLiteral("console-scroll")));
    s.save(QStringLiteral("media-engine-console-unavailable"));
}

// Without a scope above it a view shows the shared, silent stores and does not tick.
TEST_F(EngineConsole, ViewsWithoutAScopeRestOnTheSharedStores) {
    // The text contains a brace, so the scene uses it as written and does not treat it as the name
    // of a dialog type.
    DiagnosticsScene s(QStringLiteral("Row { LoudnessMeter { channel: 40; height: 72 } ScopeDisplay {} }"),
                       QStringLiteral("light"), &driver);
    auto* bar = qobject_cast<LoudnessMeterBar*>(s.find(QStringLiteral("meter-bar")));
    auto* trace = qobject_cast<ScopeTrace*>(s.find(QStringLiteral("scope-trace")));
    ASSERT_TRUE(bar && trace);
    EXPECT_EQ(trace->scope(), nullptr);
    // A null scope resolves to the shared instances. The comparison is by address, so an equal but
    // separate store would not pass.
    EXPECT_EQ(&DeviceVizScope::scopeOf(trace->scope()), &media::ScopeBufferService::instance());
    EXPECT_EQ(&DeviceVizScope::loudnessOf(bar->scope()), &media::LoudnessService::instance());
    s.settle(200);
    EXPECT_FALSE(bar->ticking());
    EXPECT_FALSE(trace->ticking());
    // No frame was counted in 200 ms, so the view did not tick earlier and then stop. The readout
    // stays at the floor of the meter.
    EXPECT_EQ(bar->frames(), 0);
    EXPECT_EQ(bar->readout(), -60);
    EXPECT_EQ(trace->columns(), 0);
}

TEST_F(EngineConsole, PickingAnApplicationShowsTheBusyStateUntilThePickerAnswers) {
    Engine e({{"m", 1}});
    // The chooser keeps its answer back until the test gives one; otherwise the busy state could
    // end before it is checked.
    e.host.chooser->hold = true;
    DiagnosticsScene s(QStringLiteral("MediaEngineConsoleDialog"), QStringLiteral("light"), &driver, e.access());
    auto* m = s.model<MediaEngineConsoleModel>();
    ASSERT_TRUE(m && m->captureOffered());
    s.click(QStringLiteral("capture-app-audio"));
    EXPECT_TRUE(m->picking());
    EXPECT_TRUE(s.shown(QStringLiteral("capture-busy")));
    // The button is disabled while the picker is open, and the direct call to pickAppAudio() below
    // shows that the model also guards itself.
    EXPECT_FALSE(s.find(QStringLiteral("capture-app-audio"))->isEnabled());
    EXPECT_EQ(s.env.count(QStringLiteral("MediaEngineConsole-PickAppAudio")), 1);
    m->pickAppAudio();  // a second pick while one runs does nothing
    EXPECT_EQ(s.env.count(QStringLiteral("MediaEngineConsole-PickAppAudio")), 1);
    // The request reaches the chooser only as the host is pumped, so the test waits until it has
    // been shown before answering showing 0.
    ASSERT_TRUE(framesUntil(e, s, [&] { return e.host.chooser->showings() == 1; }));
    e.host.chooser->answer(0, std::nullopt);  // cancelled: nothing changes, the busy state ends
    ASSERT_TRUE(framesUntil(e, s, [&] { return !m->picking(); }));
    EXPECT_TRUE(s.find(QStringLiteral("capture-app-audio"))->isEnabled());
    EXPECT_TRUE(m->sections().isEmpty());
}

}  // namespace
}  // namespace lintra::test
