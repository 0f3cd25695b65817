/*
 * Models the app's lifecycle as a pure state machine: a state, an event, a host profile and a
 * context go in, and the next state comes out with an ordered list of effects for the caller to
 * carry out. lifecycleSeed supplies the first state, and reduceLifecycle then sends host reports
 * to reduceHost and finished holds to reduceHoldReleased. Every entry into Background gets a new
 * episode number, which lets a release belonging to an earlier background be told apart and
 * ignored. Voice and mic holds exist only inside Background and decide when the mic is released
 * and the grace window ends.
 */
#include "app/domain/lifecycle/app_lifecycle.h"

#include <algorithm>

namespace lintra {

namespace fx = lifecycle_effect;
namespace ev = lifecycle_event;

QString hostStateName(HostState s) {
    switch (s) {
        case HostState::resumed: return QStringLiteral("resumed");
        case HostState::inactive: return QStringLiteral("inactive");
        case HostState::hidden: return QStringLiteral("hidden");
        case HostState::paused: return QStringLiteral("paused");
        case HostState::detached: return QStringLiteral("detached");
    }
    // Reached only by a value outside the cases above, and gives a null string. With no default
    // case, compilers can warn when a new enumerator is left out.
    return {};
}

// Anything other than voice is named "mic", so a further hold kind would need its own branch.
QString graceHoldName(GraceHold h) { return h == GraceHold::voice ? QStringLiteral("voice") : QStringLiteral("mic"); }

// Counts down from the moment of return. With resumedAtMs 10000 and nowMs 10500 the result is
// kThawWindowMs - 500; once the window has passed, it stays at 0. A Foreground not reached from
// the background has no resume time and so no window.
std::int64_t Foreground::thawWindowLeftMs(std::int64_t nowMs) const {
    if (!resumedAtMs) return 0;
    return std::max<std::int64_t>(0, *resumedAtMs + kThawWindowMs - nowMs);
}

// Sets one field and leaves the others at the defaults declared in HostProfile. This field is what
// makes worksOn true in Hidden.
HostProfile hostProfileOf() {
    HostProfile p;
    p.framesWhileHidden = true;
    return p;
}

// Compiles only while every state type has an episode member, so a new state must carry one.
std::int64_t AppLifecycle::episode() const {
    return std::visit([](const auto& s) { return s.episode; }, value_);
}

// Obscured and Hidden carry the flag because a return may pass through them. Without it,
// Background, Hidden, Obscured, Foreground would end like a brief loss of focus, with no voice
// probe and no thaw window.
bool AppLifecycle::returningFromBackground() const {
    if (is<Background>()) return true;
    if (const auto* o = as<Obscured>()) return o->fromBackground;
    if (const auto* h = as<Hidden>()) return h->fromBackground;
    return false;
}

bool AppLifecycle::worksOn(const HostProfile& profile) const {
    if (is<Foreground>() || is<Obscured>()) return true;
    if (is<Hidden>()) return profile.framesWhileHidden;
    return false;
}

bool AppLifecycle::holds(GraceHold h) const {
    const auto* b = as<Background>();
    return b && b->holds.count(h) > 0;
}

// Indexed by the position of the state type in the variant, so this list and the one in text()
// must follow the order in which the variant declares its types.
QString AppLifecycle::kindName() const {
    static const char* names[] = {"foreground", "obscured", "hidden", "background", "detached"};
    return QString::fromLatin1(names[value_.index()]);
}

QString AppLifecycle::text() const {
    static const char* names[] = {"Foreground", "Obscured", "Hidden", "Background", "Detached"};
    return QString::fromLatin1(names[value_.index()]) + u'(' + QString::number(episode()) + u')';
}

// Starts at episode 0 with no resume time and no return flag, so a cold start is not mistaken for
// a return. A seed yields no effects: starting in paused gives a Background without holds, and
// enterBackground does not run.
AppLifecycle lifecycleSeed(HostState s) {
    switch (s) {
        case HostState::resumed: return Foreground{0, std::nullopt};
        case HostState::inactive: return Obscured{0, false};
        case HostState::hidden: return Hidden{0, false};
        case HostState::paused: return Background{0, {}};
        case HostState::detached: return Detached{0};
    }
    return Foreground{};
}

QString effectText(const LifecycleEffect& e) {
    // std::visit needs an overload for each effect type, so adding an effect without a text here
    // stops the build.
    struct V {
        QString operator()(const fx::ProbeVoice&) const { return QStringLiteral("ProbeVoice"); }
        QString operator()(const fx::NotifySpeech&) const { return QStringLiteral("NotifySpeech"); }
        QString operator()(const fx::ClearHolds&) const { return QStringLiteral("ClearHolds"); }
        QString operator()(const fx::SyncClock& s) const { return QStringLiteral("SyncClock(") + s.reason + u')'; }
        QString operator()(const fx::FlushPersistence&) const { return QStringLiteral("FlushPersistence"); }
        QString operator()(const fx::ResumeActiveClock& r) const {
            return QStringLiteral("ResumeActiveClock(%1)").arg(r.atMs);
        }
        QString operator()(const fx::PauseActiveClock& p) const { return QStringLiteral("PauseActiveClock(%1)").arg(p.atMs); }
        QString operator()(const fx::UploadLogs&) const { return QStringLiteral("UploadLogs"); }
        QString operator()(const fx::RenewGraceWindow&) const { return QStringLiteral("RenewGraceWindow"); }
        QString operator()(const fx::EndGraceWindow&) const { return QStringLiteral("EndGraceWindow"); }
        QString operator()(const fx::ReleaseMic& r) const { return QStringLiteral("ReleaseMic(%1)").arg(r.episode); }
        QString operator()(const fx::FinaliseTakes&) const { return QStringLiteral("FinaliseTakes"); }
        QString operator()(const fx::BoundVoiceHold& b) const { return QStringLiteral("BoundVoiceHold(%1)").arg(b.episode); }
    };
    return std::visit(V{}, e);
}

namespace {

using Effects = std::vector<LifecycleEffect>;

LifecycleStep unchanged(const AppLifecycle& s) { return {s, {}}; }

// Builds the Background state for episode n along with its effects. ClearHolds leads the list, so
// it comes before BoundVoiceHold for the new episode.
LifecycleStep enterBackground(std::int64_t n, const HostProfile& p, const LifecycleContext& ctx) {
    GraceHolds holds;
    // The voice hold needs both a host that grants grace and speech still owed; the mic hold
    // depends on the profile alone.
    if (p.voiceGrace && ctx.voiceOwed) holds.insert(GraceHold::voice);
    if (p.keepsMicInBackground) holds.insert(GraceHold::mic);
    Effects fx{fx::ClearHolds{}, fx::FlushPersistence{}};
    if (p.pausesActiveClock) fx.push_back(fx::PauseActiveClock{ctx.nowMs});
    fx.push_back(fx::NotifySpeech{});
    if (p.finalisesTakesInBackground) fx.push_back(fx::FinaliseTakes{});
    const bool voice = holds.count(GraceHold::voice) > 0;
    const bool mic = holds.count(GraceHold::mic) > 0;
    if (voice) fx.push_back(fx::BoundVoiceHold{n});
    // When both holds exist, ReleaseMic is put off until the voice hold ends, and
    // reduceHoldReleased then issues it. With a mic hold alone it goes out at once, though the
    // hold stays in the state until its own HoldReleased arrives.
    if (mic && !voice) fx.push_back(fx::ReleaseMic{n});
    // With nothing held there will be no later release to end the window, so it is ended here.
    if (holds.empty() && p.voiceGrace) fx.push_back(fx::EndGraceWindow{});
    return {Background{n, std::move(holds)}, std::move(fx)};
}

Effects exitEffects() { return {fx::SyncClock{QStringLiteral("exit")}, fx::FlushPersistence{}, fx::UploadLogs{}}; }

Effects concat(Effects a, const Effects& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Paused is dealt with first for every state, Detached included, which leaves the later paused
// cases only to complete their switches.
LifecycleStep reduceHost(const AppLifecycle& s, HostState h, const HostProfile& p, const LifecycleContext& ctx) {
    const std::int64_t e = s.episode();
    const bool ret = s.returningFromBackground();
    if (h == HostState::paused) {
        // A repeated paused must not raise the episode, since releases still on their way carry
        // the current number.
        if (s.is<Background>()) return unchanged(s);
        // The only place where the episode grows: from Foreground 2 the app enters Background 3,
        // and it keeps 3 on the way back.
        return enterBackground(e + 1, p, ctx);
    }

    // Leaving Background first undoes what entering set up, so these effects precede those of the
    // new state. Remaining holds vanish with the state, and a HoldReleased that arrives later
    // changes nothing.
    if (const auto* bg = s.as<Background>()) {
        Effects pending;
        if (p.pausesActiveClock) pending.push_back(fx::ResumeActiveClock{ctx.nowMs});
        // With no holds left the window was already ended, either on entry or by the last release,
        // so a second EndGraceWindow is avoided.
        if (!bg->holds.empty() && p.voiceGrace) pending.push_back(fx::EndGraceWindow{});
        switch (h) {
            case HostState::resumed:
                return {Foreground{e, ctx.nowMs},
                        concat(pending, {fx::SyncClock{QStringLiteral("resume")}, fx::ProbeVoice{}})};
            case HostState::inactive: return {Obscured{e, true}, concat(pending, {fx::FlushPersistence{}})};
            case HostState::hidden: return {Hidden{e, true}, pending};
            case HostState::detached: return {Detached{e}, concat(pending, exitEffects())};
            case HostState::paused: break;
        }
        return unchanged(s);
    }

    if (s.is<Detached>()) {
        // Counts as a fresh start, with no voice probe and no thaw window.
        if (h == HostState::resumed) return {Foreground{e, std::nullopt}, {fx::SyncClock{QStringLiteral("resume")}}};
        return unchanged(s);
    }

    if (s.is<Foreground>()) {
        switch (h) {
            case HostState::inactive: return {Obscured{e, false}, {fx::FlushPersistence{}}};
            case HostState::hidden: return {Hidden{e, false}, {fx::FlushPersistence{}}};
            case HostState::detached: return {Detached{e}, exitEffects()};
            // Covers a repeated resumed, which keeps the old resumedAtMs and so does not restart
            // the thaw window.
            default: return unchanged(s);
        }
    }

    // Obscured or Hidden.
    switch (h) {
        case HostState::resumed: {
            Effects fx{fx::SyncClock{QStringLiteral("resume")}};
            if (ret) fx.push_back(fx::ProbeVoice{});
            // Background 4, then hidden, inactive and resumed at 9000 gives Foreground 4 with
            // resume time 9000 and a ProbeVoice. Foreground, inactive, resumed gives no time and
            // only SyncClock.
            return {Foreground{e, ret ? std::optional<std::int64_t>(ctx.nowMs) : std::nullopt}, std::move(fx)};
        }
        case HostState::inactive:
            if (s.is<Obscured>()) return unchanged(s);
            return {Obscured{e, ret}, {fx::FlushPersistence{}}};
        case HostState::hidden:
            if (s.is<Hidden>()) return unchanged(s);
            // Needs no flush, because each transition into Obscured has already asked for one.
            return {Hidden{e, ret}, {}};
        case HostState::detached: return {Detached{e}, exitEffects()};
        case HostState::paused: break;
    }
    return unchanged(s);
}

LifecycleStep reduceHoldReleased(const AppLifecycle& s, const ev::HoldReleased& r, const HostProfile& p) {
    const auto* bg = s.as<Background>();
    // All three must fit: still in Background, same episode, hold still present. A release from
    // episode 3 is ignored in episode 4, and a second release of the same hold does nothing.
    if (!bg || bg->episode != r.episode || bg->holds.count(r.hold) == 0) return unchanged(s);
    GraceHolds left = bg->holds;
    left.erase(r.hold);
    Effects fx;
    // With both holds in episode 3, ending voice leaves mic and issues ReleaseMic(3); the mic's
    // own release then empties the set and, on a host with voiceGrace, ends the window.
    if (r.hold == GraceHold::voice && left.count(GraceHold::mic)) fx.push_back(fx::ReleaseMic{r.episode});
    if (left.empty() && p.voiceGrace) fx.push_back(fx::EndGraceWindow{});
    return {Background{bg->episode, std::move(left)}, std::move(fx)};
}

}  // namespace

// Whatever is neither a host report nor a released hold is treated as voice ending. It renews the
// grace window only while the voice hold is present, and leaves the state itself as it was.
LifecycleStep reduceLifecycle(const AppLifecycle& state, const LifecycleEvent& event, const HostProfile& profile,
                              const LifecycleContext& context) {
    if (const auto* h = std::get_if<ev::Host>(&event)) return reduceHost(state, h->state, profile, context);
    if (const auto* r = std::get_if<ev::HoldReleased>(&event)) return reduceHoldReleased(state, *r, profile);
    // VoiceEnding
    if (state.holds(GraceHold::voice)) return {state, {fx::RenewGraceWindow{}}};
    return unchanged(state);
}

}  // namespace lintra
