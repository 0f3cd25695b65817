/*
 * Tracks which columns are held for push-to-talk, which presses were refused, who holds mute-all,
 * and which column voice detection is routed to. Holds taken through acquire() are returned by
 * calling the handle it gives; clearing a notifier turns its outstanding handles into no-ops.
 * Engagement changes go through a pure reducer that returns the next state and the routing
 * effects, which the notifier then carries out.
 */
#include "app/features/audio/engagement/mic_engagement.h"

#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/logging/event_log.h"

namespace lintra {

namespace {
QSet<int> with(QSet<int> set, int colN) {
    set.insert(colN);
    return set;
}
QSet<int> without(QSet<int> set, int colN) {
    set.remove(colN);
    return set;
}
}  // namespace

// Two columns conflict when they resolve to the same device and channel: with column 1 held,
// column 2 on the same input is refused. A column without a source conflicts with nothing.
bool pttInputTaken(const QSet<int>& pressed, int colN, const Settings& settings) {
    if (pressed.isEmpty() || pressed.contains(colN)) return false;
    const auto source = resolveColumnSource(settings.getColumnSetting(colN), settings);
    if (!source) return false;
    for (int other : pressed) {
        if (resolveColumnSource(settings.getColumnSetting(other), settings) == source) return true;
    }
    return false;
}

bool PttTriggeredNotifier::press(int colN) {
    if (state().contains(colN)) return true;
    if (pttInputTaken(state(), colN, settings_())) return false;
    setState(with(state(), colN));
    return true;
}

void PttTriggeredNotifier::release(int colN) {
    if (!*alive_) return;
    // Dropping the token first disarms the handle from acquire(), so calling it later cannot end a
    // newer hold on this column.
    acquisitions_.remove(colN);
    if (state().contains(colN)) setState(without(state(), colN));
}

std::optional<HoldRelease> PttTriggeredNotifier::acquire(int colN) {
    // press() would answer true here, but a second handle could then end a hold that someone else
    // began.
    if (state().contains(colN)) return std::nullopt;
    if (!press(colN)) return std::nullopt;
    auto token = std::make_shared<int>(colN);
    acquisitions_.insert(colN, token);
    // The handle may outlive the notifier, so it checks the alive flag before touching members. It
    // then releases only if its own token is still the one stored for the column.
    return HoldRelease([this, alive = std::weak_ptr<bool>(alive_), token = std::weak_ptr<int>(token), colN] {
        const auto a = alive.lock();
        if (!a || !*a) return;
        const auto t = token.lock();
        if (!t || acquisitions_.value(colN) != t) return;
        release(colN);
    });
}

void PttTriggeredNotifier::clear() {
    acquisitions_.clear();
    if (!state().isEmpty()) setState({});
}

void PttRefusedNotifier::mark(int colN) {
    if (!state().contains(colN)) setState(with(state(), colN));
}

void PttRefusedNotifier::clear(int colN) {
    if (disposed_) return;
    if (state().contains(colN)) setState(without(state(), colN));
}

HoldRelease MuteAllHoldNotifier::acquire() {
    auto token = std::make_shared<int>(0);
    holders_.insert(token);
    recompute();
    // The handle owns its token, so the address cannot be reused while the handle exists. A second
    // call, or one after clear(), erases nothing and returns.
    return [this, alive = std::weak_ptr<bool>(alive_), token] {
        const auto a = alive.lock();
        if (!a || !*a) return;
        if (holders_.erase(token) == 0) return;
        recompute();
    };
}

void MuteAllHoldNotifier::clear() {
    holders_.clear();
    recompute();
}

void MuteAllHoldNotifier::recompute() {
    const bool held = !holders_.empty();
    // Overlapping holders cause one change each way: two of them log Started once, and Ended only
    // when the last lets go.
    if (held == state()) return;
    setState(held);
    EventLog::named(log_, QStringLiteral("MuteAll")).info(held ? QStringLiteral("Started") : QStringLiteral("Ended"));
}

std::optional<int> heldColumn(const MicEngagement& e) {
    if (const auto* held = std::get_if<PttHeld>(&e)) return held->heldColumn;
    return std::nullopt;
}

// For example, starting column 2 with resume column 1 routes to 2, and releasing 2 routes back to
// 1. A release of column 3 in between changes nothing.
std::pair<MicEngagement, std::vector<MicEffect>> reduceMicEngagement(const MicEngagement& state,
                                                                     const MicEngagementEvent& event) {
    if (const auto* start = std::get_if<HoldStarted>(&event)) {
        if (std::holds_alternative<PttHeld>(state)) return {state, {}};  // the first hold wins
        return {PttHeld{start->column, start->resumeVadColumn}, {RouteVadToColumn{start->column}}};
    }
    // std::get throws on another alternative, so a new event kind needs its own branch above this
    // line.
    const auto& released = std::get<HoldReleased>(event);
    const auto* held = std::get_if<PttHeld>(&state);
    if (!held || held->heldColumn != released.column) return {state, {}};
    std::vector<MicEffect> effects;
    if (held->resumeVadColumn) effects.push_back(RouteVadToColumn{*held->resumeVadColumn});
    return {VadEngaged{}, std::move(effects)};
}

bool MicEngagementNotifier::holdStart(int colN, std::optional<int> resumeVadColumn) {
    apply(HoldStarted{colN, resumeVadColumn});
    // Also true for a repeated start of the held column, though the resume column stays the one
    // given first.
    return heldColumn(state()) == colN;
}

void MicEngagementNotifier::holdRelease(int colN) { apply(HoldReleased{colN}); }

void MicEngagementNotifier::apply(const MicEngagementEvent& event) {
    auto [next, effects] = reduceMicEngagement(state(), event);
    // Stored before the effects run, so code reached through routeVad_ already sees the new state.
    setState(std::move(next));
    for (const MicEffect& effect : effects) {
        std::visit([this](const RouteVadToColumn& route) { routeVad_(route.column); }, effect);
    }
}

void clearMicHolds(PttTriggeredNotifier& ptt, MuteAllHoldNotifier& muteAll, MicEngagementNotifier& engagement) {
    ptt.clear();
    muteAll.clear();
    // Goes through a normal release so that voice detection returns to the resume column, if there
    // is one.
    if (const auto held = heldColumn(engagement.state())) engagement.holdRelease(*held);
}

const Provider<PttTriggeredNotifier> pttTriggeredProvider{"pttTriggered", [](Container& c) {
    SettingProvider& s = settings(c);
    // Reads the settings at each press, so a changed device or channel counts from the next press
    // on.
    return std::make_unique<PttTriggeredNotifier>([&s] { return s.state(); });
}};
const Provider<PttRefusedNotifier> pttRefusedProvider{"pttRefused",
                                                      [](Container&) { return std::make_unique<PttRefusedNotifier>(); }};
const Provider<MuteAllHoldNotifier> muteAllHoldProvider{
    "muteAllHold", [](Container& c) { return std::make_unique<MuteAllHoldNotifier>(appLog(c)); }};
const Provider<MicEngagementNotifier> micEngagementProvider{"micEngagement", [](Container& c) {
    SettingProvider& s = settings(c);
    return std::make_unique<MicEngagementNotifier>([&s](int column) { s.setVadActiveColumn(column); });
}};

}  // namespace lintra
