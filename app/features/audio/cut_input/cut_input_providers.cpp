/*
 * Wires gamepad and keyboard input to cutting speech, muting and push-to-talk.
 * GamepadsInputBinding passes controller events to the CutInputRouter, which calls back here:
 * onCut asks the listener for a split, and onControlPress takes a hold that lasts until its
 * release runs. Controller input is also recorded in the GamepadInputMonitor, together with what
 * the router made of it. The providers build on one another, with the gamepad feature at the top,
 * and their callbacks hold references to the holders, so a hold must be released while those still
 * exist.
 */
#include "app/features/audio/cut_input/cut_input_providers.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/features/audio/cut_input/qt_key_event_source.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "platform/gamepad/sdl_gamepads.h"

#include <array>

namespace lintra {
namespace {

// The fixed push-to-talk buttons, by live column position.
constexpr std::array<const char*, 8> kPttButtons{"button:y",       "button:x",      "button:b",        "button:a",
                                                 "button:dpadLeft", "button:dpadUp", "button:dpadDown", "button:dpadRight"};

// Looks the listener up at each call, so making the port does not by itself touch the listener.
class ListenerSplit final : public CutSplitPort {
public:
    explicit ListenerSplit(Container& c) : c_(c) {}
    QCoro::Task<> forceSplitActiveSpeech() override {
        QCoro::Task<> split = c_.read(audioListenerProvider).forceSplitActiveSpeech();
        co_await std::move(split);
    }

private:
    Container& c_;
};

// Shows the ring on press and, when the release lets the column go, the smaller release ring.
std::optional<HoldRelease> withRing(Container& c, int colN, std::optional<HoldRelease> release) {
    // No release means the column was not taken, so no ring is shown.
    if (!release) return std::nullopt;
    SettingProvider& settings = c.read(settingProvider);
    // In a VAD mode the release goes back unwrapped and neither ring appears.
    if (MicActivationMode::isVad(settings.state().micActivationMode)) return release;
    PttRingNotifier& ring = c.read(pttRingProvider);
    if (settings.state().touchFeedbackEnabled) ring.show(colN, 1.0);
    PttTriggeredNotifier& ptt = c.read(pttTriggeredProvider);
    // The feedback setting is read again at release, so switching it off during a hold suppresses
    // the second ring.
    return HoldRelease([&settings, &ring, &ptt, colN, release = *release] {
        // Compared around release(): if something else still holds the column, holds stays true
        // and no ring shows; the same goes for a column already let go before.
        const bool wasPressed = ptt.holds(colN);
        release();
        if (wasPressed && !ptt.holds(colN) && settings.state().touchFeedbackEnabled) ring.show(colN, 0.6);
    });
}

// Takes the hold that a pressed button stands for and returns its release, or nothing when the
// button has no use here. The press is logged in either case, with action none when no
// push-to-talk or mute applied.
std::optional<HoldRelease> controlPress(Container& c, const QString& element, const QString& controllerId) {
    QString action = QStringLiteral("none");
    std::optional<HoldRelease> release;
    if (element == QLatin1String("button:leftBumper")) {
        release = c.read(muteAllHoldProvider).acquire();
        action = QStringLiteral("mute");
    } else {
        for (std::size_t i = 0; i < kPttButtons.size(); ++i) {
            if (element != QLatin1String(kPttButtons[i])) continue;
            const ColumnSettingsList live = c.read(settingProvider).state().columnSettings();
            // Buttons go by position among the live columns: with three columns, button:b at index
            // 2 takes the third, while button:a at index 3 takes nothing.
            if (static_cast<qsizetype>(i) < live.size()) {
                // Holds and rings are kept by column id, which need not equal the position.
                const int colN = live[static_cast<qsizetype>(i)].id;
                release = withRing(c, colN, c.read(pttTriggeredProvider).acquire(colN));
                if (release) action = QStringLiteral("ptt");
            }
            break;
        }
    }
    EventLog::named(appLog(c), QStringLiteral("Gamepad"))
        .info(QStringLiteral("Pressed"), {{QStringLiteral("id"), controllerId},
                                          {QStringLiteral("element"), cutBindingElement(QStringLiteral("pad:") + element)},
                                          {QStringLiteral("action"), action}});
    return release;
}

}  // namespace

const Provider<GamepadLibrary> gamepadLibraryProvider{
    "gamepadLibrary", [](Container& c) -> std::unique_ptr<GamepadLibrary> { return std::make_unique<SdlGamepads>(c.scheduler()); }};

const Provider<KeyEventSource> keyEventSourceProvider{
    "keyEventSource", [](Container&) -> std::unique_ptr<KeyEventSource> { return std::make_unique<QtKeyEventSource>(); }};

const Provider<CutSplitPort> cutSplitPortProvider{
    "cutSplitPort", [](Container& c) -> std::unique_ptr<CutSplitPort> { return std::make_unique<ListenerSplit>(c); }};

const Provider<PttRingNotifier> pttRingProvider{"pttRing", [](Container&) { return std::make_unique<PttRingNotifier>(); }};

const Provider<CutInputRouter> cutInputRouterProvider{"cutInputRouter", [](Container& c) {
    SettingProvider& settings = c.read(settingProvider);
    CutSplitPort& split = c.read(cutSplitPortProvider);
    AudioErrorNoticeNotifier& notices = c.read(audioErrorNoticeProvider);
    AppLog& log = appLog(c);
    // A split may fail after this provider is disposed. The shared flag then keeps onCutError from
    // using the notices and the container for its text; the log entry is written either way.
    auto alive = std::make_shared<bool>(true);
    c.onDispose([alive] { *alive = false; });
    CutInputRouter::Callbacks cb;
    // Read at each call, so changed bindings apply without making the router anew.
    cb.bindings = [&settings] { return settings.state().cutBindings; };
    // The arguments are taken by value, so the coroutine owns them while it is suspended in the
    // split.
    cb.onCut = [&log, &split](QString binding, std::optional<QString> controllerId) -> QCoro::Task<> {
        LogData data{{QStringLiteral("element"), cutBindingElement(binding)}};
        if (controllerId) data.emplace_back(QStringLiteral("id"), *controllerId);
        EventLog::named(log, QStringLiteral("Cut")).info(QStringLiteral("Triggered"), data);
        QCoro::Task<> task = split.forceSplitActiveSpeech();
        co_await std::move(task);
    };
    cb.onCutError = [&log, &notices, &c, alive](std::exception_ptr e, const QString& stack) {
        log.get(QStringLiteral("input.gamepad"))
            .error(QStringLiteral("CUT failed"), LogError::of(e), stack);
        if (*alive) notices.show(t(c).settings.cutControls.failed());
    };
    cb.onControlPress = [&c](const QString& element, const QString& controllerId) {
        return controlPress(c, element, controllerId);
    };
    return std::make_unique<CutInputRouter>(std::move(cb));
}};

const Provider<GamepadsInputBinding> gamepadsInputBindingProvider{"gamepadsInputBinding", [](Container& c) {
    CutInputRouter& router = c.read(cutInputRouterProvider);
    GamepadInputMonitor& monitor = c.read(gamepadInputMonitorProvider);
    MonoClock& clock = monoClock(c);
    AppLog& log = appLog(c);
    // The callbacks need the binding, and the binding needs the callbacks to be made: this shared
    // cell starts null and is filled after construction. Until then samples carry no controller
    // name.
    auto binding = std::make_shared<GamepadsInputBinding*>(nullptr);
    GamepadsInputBinding::Callbacks cb;
    cb.onDisconnect = [&router](const QString& id) { router.disconnect(id); };
    cb.onError = [&router, &log](const QString& error, const QString& stack) {
        router.controllerUnavailable();
        log.get(QStringLiteral("input.gamepad")).warn(QStringLiteral("controller input failed"), LogError::text_(error), stack);
    };
    cb.onInput = [&router, &monitor, &clock, binding](const QString& id, const QString& element, double value) {
        const std::int64_t atMs = clock.elapsedUs() / 1000;
        // Must be read before handleController, which can change it. False then true is recorded
        // as DOWN, true then false as UP, and no change, such as a further value from a held
        // control, as input.
        const bool before = router.isControlDown(id, element);
        auto record = [&] {
            const bool after = router.isControlDown(id, element);
            const QString type = after == before ? QStringLiteral("input")
                                 : after        ? QStringLiteral("DOWN")
                                                : QStringLiteral("UP");
            std::optional<QString> name;
            if (*binding) {
                const ConnectedControllers& known = (*binding)->connectedControllers().state();
                if (auto it = known.constFind(id); it != known.cend()) name = *it;
            }
            monitor.record(GamepadInputSample::controller(atMs, type, name, id, element, value));
        };
        try {
            router.handleController(id, element, value);
        } catch (...) {
            // The sample is kept even when the router throws, and the exception still goes on to
            // the caller.
            record();
            throw;
        }
        record();
    };
    auto made = std::make_unique<GamepadsInputBinding>(
        c.read(gamepadLibraryProvider), std::move(cb), log,
        [&log](const QString& key, LogValue value) { log.appender().setHeaderField(key, std::move(value)); });
    *binding = made.get();
    return made;
}};

const Provider<GamepadFeature> gamepadFeatureBindingProvider{"gamepadFeatureBinding", [](Container& c) {
    CutInputRouter& router = c.read(cutInputRouterProvider);
    GamepadsInputBinding& controllers = c.read(gamepadsInputBindingProvider);
    GamepadInputMonitor& monitor = c.read(gamepadInputMonitorProvider);
    KeyEventSource& keys = c.read(keyEventSourceProvider);
    auto feature = std::make_unique<GamepadFeature>();
    // Made before the binding, which is given a reference to it.
    feature->keyboard = std::make_unique<CutKeyboardBinding>(router, keys, [&monitor, &keys](const CutKeyEvent& e, bool consumed) {
        // What is typed into a field, or while no view shows the samples, is never kept.
        if (monitor.keepsKeyboard() && !keys.textInputFocused()) monitor.record(GamepadInputSample::keyboard(e, consumed));
    });
    feature->binding = std::make_unique<GamepadFeatureBinding>(controllers, *feature->keyboard,
                                                               [&router] { router.releaseControllerHolds(); });
    // A held push-to-talk is let go through holders made after this feature, which go before it:
    // detach while every holder is still there.
    GamepadFeature* made = feature.get();
    // The raw pointer stays valid after the return, since moving the unique_ptr leaves the object
    // where it is.
    c.onDispose([made] { made->detach(); });
    return feature;
}};

}  // namespace lintra
