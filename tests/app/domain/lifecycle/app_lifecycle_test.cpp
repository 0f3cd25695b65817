/*
 * Drives reduceLifecycle, which takes a state, an event, a host profile and a context and returns
 * the next state with a list of effects. The main test walks a table of single steps; another
 * feeds each step's result into the next. The remaining tests cover the time window after a
 * return, work while hidden and the starting states. Effects are compared as text, in order, so
 * moving one effect ahead of another counts as a failure.
 */
#include "app/domain/lifecycle/app_lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lintra {
namespace {

namespace ev = lifecycle_event;
using ev::Host;

// With these four flags on, entering the background adds PauseActiveClock, FinaliseTakes and the
// holds to the plain list in kEnterBg. The other fields keep their defaults.
HostProfile graceProfile() {
    HostProfile p;
    p.pausesActiveClock = true;
    p.keepsMicInBackground = true;
    p.voiceGrace = true;
    p.finalisesTakesInBackground = true;
    return p;
}

// One row is one call: from, event, profile and ctx go in, to and effects must come out.
struct Case {
    const char* name;
    HostProfile profile;
    AppLifecycle from;
    LifecycleEvent event;
    LifecycleContext ctx;
    AppLifecycle to;
    std::vector<std::string> effects;
};

// Text makes a failed comparison readable and carries the arguments too, such as the episode in
// ReleaseMic(1).
std::vector<std::string> texts(const std::vector<LifecycleEffect>& fx) {
    std::vector<std::string> out;
    for (const auto& e : fx) out.push_back(effectText(e).toStdString());
    return out;
}

const std::vector<std::string> kNone;
const std::vector<std::string> kExit{"SyncClock(exit)", "FlushPersistence", "UploadLogs"};
// Grace rows spell out their own list, because PauseActiveClock goes between FlushPersistence and
// NotifySpeech and can't simply be appended.
const std::vector<std::string> kEnterBg{"ClearHolds", "FlushPersistence", "NotifySpeech"};

// The first number in a state is the background episode. It goes up by one on entering Background
// and stays put on all other moves: Foreground 3 paused gives Background 4, and resuming gives
// Foreground 4. A second pause while already in Background doesn't count again, but a pause from
// Detached 5 does and gives 6.
std::vector<Case> cases() {
    const HostProfile here = hostProfileOf();
    const HostProfile grace = graceProfile();
    // The first value is the current time in milliseconds. It comes back as the return time in
    // Foreground{2, 10'000} and as the argument of PauseActiveClock(10000).
    const LifecycleContext at10{10'000, false};
    // With voice owed, a grace profile enters with a voice hold and a mic hold. Releasing voice
    // leaves mic and emits ReleaseMic(1); releasing mic empties the set and emits EndGraceWindow.
    // Without voice owed, ReleaseMic(1) comes at once on entry. A release must name a hold that is
    // held and the current episode, so a late release from episode 1 can't disturb episode 2.
    const LifecycleContext owed{10'000, true};
    using GH = GraceHold;
    // The flag in Obscured and Hidden tells whether the app is on its way back from Background. It
    // is carried along until resumed, where true adds a return time and ProbeVoice, and false
    // gives only SyncClock(resume). FlushPersistence on reaching Obscured or Hidden comes with a
    // move from the foreground or up from a deeper state to Obscured, not with Background to
    // Hidden. On leaving Background under grace, the active clock resumes and the window ends
    // before any other effect.
    return {
        // This platform's profile: every row of the host table.
        {"fg resumed", here, Foreground{3}, Host{HostState::resumed}, at10, Foreground{3}, kNone},
        {"fg inactive", here, Foreground{3}, Host{HostState::inactive}, at10, Obscured{3, false}, {"FlushPersistence"}},
        {"fg hidden", here, Foreground{3}, Host{HostState::hidden}, at10, Hidden{3, false}, {"FlushPersistence"}},
        {"fg paused", here, Foreground{3}, Host{HostState::paused}, at10, Background{4, {}}, kEnterBg},
        {"fg detached", here, Foreground{3}, Host{HostState::detached}, at10, Detached{3}, kExit},
        {"obscured resumed not returning", here, Obscured{2, false}, Host{HostState::resumed}, at10,
         Foreground{2, std::nullopt}, {"SyncClock(resume)"}},
        {"obscured resumed returning", here, Obscured{2, true}, Host{HostState::resumed}, at10, Foreground{2, 10'000},
         {"SyncClock(resume)", "ProbeVoice"}},
        {"obscured inactive", here, Obscured{2, true}, Host{HostState::inactive}, at10, Obscured{2, true}, kNone},
        {"obscured hidden keeps flag", here, Obscured{2, true}, Host{HostState::hidden}, at10, Hidden{2, true}, kNone},
        {"obscured paused", here, Obscured{2, false}, Host{HostState::paused}, at10, Background{3, {}}, kEnterBg},
        {"obscured detached", here, Obscured{2, false}, Host{HostState::detached}, at10, Detached{2}, kExit},
        {"hidden resumed returning", here, Hidden{1, true}, Host{HostState::resumed}, at10, Foreground{1, 10'000},
         {"SyncClock(resume)", "ProbeVoice"}},
        {"hidden resumed", here, Hidden{1, false}, Host{HostState::resumed}, at10, Foreground{1}, {"SyncClock(resume)"}},
        {"hidden inactive", here, Hidden{1, false}, Host{HostState::inactive}, at10, Obscured{1, false},
         {"FlushPersistence"}},
        {"hidden hidden", here, Hidden{1, false}, Host{HostState::hidden}, at10, Hidden{1, false}, kNone},
        {"hidden paused", here, Hidden{1, true}, Host{HostState::paused}, at10, Background{2, {}}, kEnterBg},
        {"hidden detached", here, Hidden{1, true}, Host{HostState::detached}, at10, Detached{1}, kExit},
        {"bg resumed", here, Background{4, {}}, Host{HostState::resumed}, at10, Foreground{4, 10'000},
         {"SyncClock(resume)", "ProbeVoice"}},
        {"bg inactive", here, Background{4, {}}, Host{HostState::inactive}, at10, Obscured{4, true},
         {"FlushPersistence"}},
        {"bg hidden", here, Background{4, {}}, Host{HostState::hidden}, at10, Hidden{4, true}, kNone},
        {"bg paused again", here, Background{4, {}}, Host{HostState::paused}, at10, Background{4, {}}, kNone},
        {"bg detached", here, Background{4, {}}, Host{HostState::detached}, at10, Detached{4}, kExit},
        {"detached resumed", here, Detached{5}, Host{HostState::resumed}, at10, Foreground{5}, {"SyncClock(resume)"}},
        {"detached inactive", here, Detached{5}, Host{HostState::inactive}, at10, Detached{5}, kNone},
        {"detached hidden", here, Detached{5}, Host{HostState::hidden}, at10, Detached{5}, kNone},
        {"detached detached", here, Detached{5}, Host{HostState::detached}, at10, Detached{5}, kNone},
        {"detached paused", here, Detached{5}, Host{HostState::paused}, at10, Background{6, {}}, kEnterBg},
        // No grace flags here: voice owed changes nothing, and the app's own events do nothing.
        {"owed voice ignored", here, Foreground{0}, Host{HostState::paused}, owed, Background{1, {}}, kEnterBg},
        {"voice ending outside bg", here, Foreground{0}, ev::VoiceEnding{}, at10, Foreground{0}, kNone},
        {"voice ending bg no hold", here, Background{1, {}}, ev::VoiceEnding{}, at10, Background{1, {}}, kNone},

        // A profile with every grace flag on.
        {"grace: enter with voice owed", grace, Foreground{0}, Host{HostState::paused}, owed,
         Background{1, {GH::voice, GH::mic}},
         {"ClearHolds", "FlushPersistence", "PauseActiveClock(10000)", "NotifySpeech", "FinaliseTakes",
          "BoundVoiceHold(1)"}},
        {"grace: enter without voice", grace, Foreground{0}, Host{HostState::paused}, at10, Background{1, {GH::mic}},
         {"ClearHolds", "FlushPersistence", "PauseActiveClock(10000)", "NotifySpeech", "FinaliseTakes",
          "ReleaseMic(1)"}},
        {"grace: release voice then mic", grace, Background{1, {GH::voice, GH::mic}},
         ev::HoldReleased{GH::voice, 1}, at10, Background{1, {GH::mic}}, {"ReleaseMic(1)"}},
        {"grace: release last hold", grace, Background{1, {GH::mic}}, ev::HoldReleased{GH::mic, 1}, at10,
         Background{1, {}}, {"EndGraceWindow"}},
        {"grace: release of another episode", grace, Background{2, {GH::mic}}, ev::HoldReleased{GH::mic, 1}, at10,
         Background{2, {GH::mic}}, kNone},
        {"grace: release of a hold not held", grace, Background{2, {GH::mic}}, ev::HoldReleased{GH::voice, 2}, at10,
         Background{2, {GH::mic}}, kNone},
        {"grace: release outside bg", grace, Foreground{2}, ev::HoldReleased{GH::mic, 2}, at10, Foreground{2}, kNone},
        {"grace: voice ending renews", grace, Background{1, {GH::voice}}, ev::VoiceEnding{}, at10,
         Background{1, {GH::voice}}, {"RenewGraceWindow"}},
        {"grace: resume with holds ends the window first", grace, Background{1, {GH::voice}},
         Host{HostState::resumed}, at10, Foreground{1, 10'000},
         {"ResumeActiveClock(10000)", "EndGraceWindow", "SyncClock(resume)", "ProbeVoice"}},
        {"grace: resume without holds", grace, Background{1, {}}, Host{HostState::resumed}, at10,
         Foreground{1, 10'000}, {"ResumeActiveClock(10000)", "SyncClock(resume)", "ProbeVoice"}},
        {"grace: hidden from bg keeps pending", grace, Background{1, {GH::mic}}, Host{HostState::hidden}, at10,
         Hidden{1, true}, {"ResumeActiveClock(10000)", "EndGraceWindow"}},
        {"grace: detached from bg", grace, Background{1, {GH::mic}}, Host{HostState::detached}, at10, Detached{1},
         {"ResumeActiveClock(10000)", "EndGraceWindow", "SyncClock(exit)", "FlushPersistence", "UploadLogs"}},
        {"grace: paused again drops pending", grace, Background{1, {GH::mic}}, Host{HostState::paused}, at10,
         Background{1, {GH::mic}}, kNone},
    };
}

TEST(ReduceLifecycle, TransitionsAndEffects) {
    for (const Case& c : cases()) {
        // Adds the row's name to any failure below, since all rows share the same two checks.
        SCOPED_TRACE(c.name);
        const LifecycleStep step = reduceLifecycle(c.from, c.event, c.profile, c.ctx);
        // Non-fatal checks, so one wrong row doesn't hide the rows after it.
        EXPECT_EQ(step.state, c.to) << step.state.text().toStdString();
        EXPECT_EQ(texts(step.effects), c.effects);
    }
}

TEST(ReduceLifecycle, ObscuredOnTheWayBackRemembersTheBackground) {
    const HostProfile p = hostProfileOf();
    // Threads one state through several host events and gathers the effects of all steps in one
    // list. The state is taken by value, so each run starts fresh.
    auto run = [&](AppLifecycle s, std::initializer_list<HostState> hs) {
        std::vector<std::string> fx;
        for (HostState h : hs) {
            auto step = reduceLifecycle(s, Host{h}, p, {20'000, false});
            s = step.state;
            for (auto& t : texts(step.effects)) fx.push_back(t);
        }
        return std::make_pair(s, fx);
    };
    // Background 4 becomes Obscured{4, true}, and the flag then turns the resume into Foreground 4
    // with the return time 20'000 and a voice probe at the end.
    auto [fromBg, fx1] = run(Background{4, {}}, {HostState::inactive, HostState::resumed});
    EXPECT_EQ(fromBg, AppLifecycle(Foreground{4, 20'000}));
    EXPECT_EQ(fx1.back(), "ProbeVoice");
    // The same two events from Foreground 4 pass through Obscured{4, false}, so there is no return
    // time and no probe.
    auto [fromFg, fx2] = run(Foreground{4}, {HostState::inactive, HostState::resumed});
    EXPECT_EQ(fromFg, AppLifecycle(Foreground{4, std::nullopt}));
    EXPECT_EQ(fx2, (std::vector<std::string>{"FlushPersistence", "SyncClock(resume)"}));
}

TEST(ReduceLifecycle, ThawWindowAndWorkWhileHidden) {
    const Foreground back{4, 10'000};
    // The return was at 10'000 and 3'000 ms are left at 12'000, so the window is 5'000 ms long and
    // closes at 15'000.
    EXPECT_EQ(back.thawWindowLeftMs(12'000), 3'000);
    // Past the end the result is clamped to 0 instead of going to -1'000.
    EXPECT_EQ(back.thawWindowLeftMs(16'000), 0);
    // Without a return time there is no window, whatever the clock says.
    EXPECT_EQ(Foreground{4}.thawWindowLeftMs(0), 0);

    const HostProfile here = hostProfileOf();
    // Whether a hidden app goes on working is up to the profile: this host's says yes, a default
    // one no. Background doesn't work even on this host.
    EXPECT_TRUE(AppLifecycle(Hidden{0, false}).worksOn(here));
    EXPECT_FALSE(AppLifecycle(Hidden{0, false}).worksOn(HostProfile{}));
    EXPECT_FALSE(AppLifecycle(Background{0, {}}).worksOn(here));
    EXPECT_EQ(AppLifecycle(Background{2, {}}).text(), QStringLiteral("Background(2)"));
}

// Seeds start at episode 0, with no return time and no returning flag, so a start in inactive or
// hidden isn't mistaken for a comeback. A paused seed is Background 0 without holds; only a later
// pause raises the number to 1.
TEST(ReduceLifecycle, SeedFromHostState) {
    EXPECT_EQ(lifecycleSeed(HostState::resumed), AppLifecycle(Foreground{0, std::nullopt}));
    EXPECT_EQ(lifecycleSeed(HostState::inactive), AppLifecycle(Obscured{0, false}));
    EXPECT_EQ(lifecycleSeed(HostState::hidden), AppLifecycle(Hidden{0, false}));
    EXPECT_EQ(lifecycleSeed(HostState::paused), AppLifecycle(Background{0, {}}));
    EXPECT_EQ(lifecycleSeed(HostState::detached), AppLifecycle(Detached{0}));
}

}  // namespace
}  // namespace lintra
