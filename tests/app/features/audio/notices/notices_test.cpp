/*
 * Plays timed scripts on a virtual clock against the two kinds of audio notice and what shows
 * them. Discard notices are kept per column with their own expiry, and a toast model follows one
 * column of them. Error notices pass through a notifier that trims and suppresses repeats, and a
 * listener turns those into the window's toast. The table tests advance to each step's time, act,
 * and then compare what is shown; they also count publications, so a needless update fails even
 * when the visible result is right.
 */
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/features/audio/notices/audio_error_toast_listener.h"
#include "app/features/audio/notices/utterance_discarded_notifier.h"
#include "app/features/audio/notices/utterance_discarded_toast_model.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings_en.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lintra {
namespace {

using R = UtteranceDiscardReason;

// One step of a script against the discard holder: at `atMs`, raise a reason or a failure (or
// nothing), then check what column 1 shows.
struct DiscardStep {
    // Measured from the start of the case and not from the previous step, so steps must be in time
    // order.
    std::int64_t atMs;
    std::optional<R> reason;
    std::optional<QString> failure;
    std::optional<DiscardNotice> shown;  // none: the column has no notice
};

struct DiscardCase {
    std::string name;
    std::vector<DiscardStep> steps;
    // Counts each change of the holder, including a notice's removal: one notice that appears and
    // expires makes 2.
    int publishes;
};

DiscardNotice reason(R r) { return DiscardNotice{.reason = r}; }
// The cause must be the same "cause" that the script passes to `flagFailure`, because notices are
// compared whole.
DiscardNotice failure(const QString& text) { return DiscardNotice{.cause = "cause", .failure = text}; }

std::vector<DiscardCase> discardCases() {
    // The times sit on either side of each expiry. A repeat at 1500 restarts the 2 s, so the
    // notice lives at 3499 and is gone at 3500. A failure at 1000 must outlive the discard timer
    // that was due at 2000, hence the check at 3500, and it ends at 1000 + 8000 = 9000. That case
    // publishes 3 times: the discard, the failure and the removal.
    return {
        {"a discard shows for 2 s",
         {{0, R::noSpeech, {}, reason(R::noSpeech)}, {1999, {}, {}, reason(R::noSpeech)}, {2000, {}, {}, std::nullopt}},
         2},
        {"the same reason again extends the display and publishes nothing",
         {{0, R::tooShort, {}, reason(R::tooShort)},
          {1500, R::tooShort, {}, reason(R::tooShort)},
          {3499, {}, {}, reason(R::tooShort)},
          {3500, {}, {}, std::nullopt}},
         2},
        {"a new reason replaces the old one",
         {{0, R::tooShort, {}, reason(R::tooShort)}, {500, R::noSignal, {}, reason(R::noSignal)}}, 2},
        {"a discard never replaces a failure, whose 8 s keep running",
         {{0, {}, "Refused", failure("Refused")},
          {7000, R::noSpeech, {}, failure("Refused")},
          {7999, {}, {}, failure("Refused")},
          {8000, {}, {}, std::nullopt}},
         2},
        {"a failure replaces a discard at once and lasts 8 s",
         {{0, R::noSpeech, {}, reason(R::noSpeech)},
          {1000, {}, "Refused", failure("Refused")},
          {3500, {}, {}, failure("Refused")},
          {8999, {}, {}, failure("Refused")},
          {9000, {}, {}, std::nullopt}},
         3},
        {"after a failure expired a discard shows again",
         {{0, {}, "Refused", failure("Refused")}, {8000, R::noSpeech, {}, reason(R::noSpeech)}}, 3},
    };
}

TEST(UtteranceDiscardedNotifier, NoticesAppearRepeatAndExpire) {
    for (const DiscardCase& c : discardCases()) {
        SCOPED_TRACE(c.name);
        // A new clock and holder for each case, so no timer or notice leaks into the next one.
        test::FakeScheduler sched;
        UtteranceDiscardedNotifier n(sched);
        int publishes = 0;
        auto sub = n.listen([&](const DiscardNotices&, const DiscardNotices&) { ++publishes; });
        for (const DiscardStep& step : c.steps) {
            // Turns the absolute time into a distance: going from 1500 to 3499 advances 1999 ms.
            // Timers due on the way fire before the step acts.
            sched.advance(step.atMs - sched.elapsedMs());
            if (step.reason) n.flag(1, *step.reason);
            if (step.failure) n.flagFailure(1, "cause", *step.failure);
            SCOPED_TRACE(step.atMs);
            // `value` gives a default notice for an absent column, so an empty notice stands for
            // none here.
            EXPECT_EQ(n.state().value(1) == DiscardNotice{}, !step.shown.has_value());
            if (step.shown) { EXPECT_EQ(n.state().value(1), *step.shown); }
        }
        EXPECT_EQ(publishes, c.publishes);
    }
}

TEST(UtteranceDiscardedNotifier, ColumnsExpireOnTheirOwnTimers) {
    test::FakeScheduler sched;
    auto n = std::make_unique<UtteranceDiscardedNotifier>(sched);
    n->flag(1, R::noSpeech);
    sched.advance(1000);
    n->flag(2, R::noSignal);
    // At 2000 ms column 1 has had its 2 s, while column 2 was flagged at 1000 and is due at 3000.
    sched.advance(1000);
    EXPECT_FALSE(n->state().contains(1));
    EXPECT_TRUE(n->state().contains(2));
    // Column 2's timer is still pending here. Advancing past 3000 would run it against a destroyed
    // holder if the holder had not cancelled it.
    n.reset();  // timers go with the holder
    sched.advance(5000);
}

TEST(DiscardNoticeText, ReasonsAndFailuresInTheInterfaceLanguage) {
    LocaleSettings locales;
    const Translations& t = locales.currentTranslations();
    struct Row {
        DiscardNotice notice;
        QString mode;
        double minTime;
        QString text;
    };
    // The limit is shown with one decimal, so 1.24 reads 1.2. Both push-to-talk modes show 0.5
    // whatever limit is passed in, a notice without a reason reads as too short, and a failure
    // shows its own text.
    const Row rows[] = {
        {reason(R::noSpeech), "talk/mute", 0.9, "No Speech Detected"},
        {reason(R::noSignal), "talk/mute", 0.9, "No Sound From Microphone"},
        {reason(R::tooShort), "talk/mute", 0.9, QString::fromUtf8("Speech Too Short – <0.9 s")},
        {reason(R::tooShort), "talk/mute", 1.24, QString::fromUtf8("Speech Too Short – <1.2 s")},
        {reason(R::tooShort), "pushToTalk", 2.0, QString::fromUtf8("Speech Too Short – <0.5 s")},
        {reason(R::tooShort), "pttNoButton", 2.0, QString::fromUtf8("Speech Too Short – <0.5 s")},
        {DiscardNotice{}, "talk/mute", 2.0, QString::fromUtf8("Speech Too Short – <2.0 s")},
        {failure("Your pass has ended."), "pushToTalk", 0.9, "Your pass has ended."},
    };
    for (const Row& r : rows) EXPECT_EQ(discardNoticeText(r.notice, t, r.mode, r.minTime), r.text);
}

TEST(UtteranceDiscardedToastModel, KeepsTheLastNoticeWhileFadingAndWatchesOnlyItsColumn) {
    test::FakeScheduler sched;
    UtteranceDiscardedNotifier n(sched);
    LocaleSettings locales;
    const Translations& t = locales.currentTranslations();
    // The lambda refers to the translations held by `locales`, so `locales` is declared before the
    // model and outlives it.
    UtteranceDiscardedToastModel toast(n, 1, [&t](const DiscardNotice& d) { return discardNoticeText(d, t, "talk/mute", 0.9); });
    int changes = 0;
    QObject::connect(&toast, &UtteranceDiscardedToastModel::changed, [&] { ++changes; });
    EXPECT_FALSE(toast.shown());
    EXPECT_TRUE(toast.text().isEmpty());

    n.flag(1, R::noSignal);
    EXPECT_TRUE(toast.shown());
    EXPECT_EQ(toast.text(), "No Sound From Microphone");
    n.flag(2, R::noSpeech);  // another column
    // Still 1: the holder published the notice of column 2, but the model did not pass it on.
    EXPECT_EQ(changes, 1);

    sched.advance(2000);
    // After expiry the model is hidden but keeps its text, so hiding counts as the second change
    // without blanking the toast.
    EXPECT_FALSE(toast.shown());
    EXPECT_EQ(toast.text(), "No Sound From Microphone") << "kept while it fades out";
    EXPECT_EQ(changes, 2);

    n.flagFailure(1, "cause", "Your pass has ended.");
    EXPECT_TRUE(toast.failure());
    EXPECT_EQ(toast.text(), "Your pass has ended.");
}

struct ShowCase {
    std::string name;
    std::vector<std::pair<std::int64_t, QString>> shows;  // (at ms, text)
    // The texts that get through, in order; suppressed and blank ones are absent.
    std::vector<QString> published;
};

TEST(AudioErrorNoticeNotifier, RepeatsWithinSixSecondsAreSuppressed) {
    // A suppressed repeat also restarts the 6 s. "A" at 8000 is 8 s after the accepted one but 4 s
    // after the last report, so it stays suppressed; at 14000 a full 6 s have passed and it
    // returns. The limit itself counts as passed: 6000 is accepted, and 11999, which is 5999 ms
    // later, is not. Another text in between ends the suppression, so A, B, A all appear within 2
    // s.
    const ShowCase cases[] = {
        {"white space is ignored", {{0, "   "}, {10, "\n"}}, {}},
        {"text is trimmed", {{0, "  Mic lost \n"}}, {"Mic lost"}},
        {"a text repeated every 4 s stays suppressed, then returns after 6 s",
         {{0, "A"}, {4000, "A"}, {8000, "A"}, {14000, "A"}},
         {"A", "A"}},
        {"exactly 6 s later is shown again", {{0, "A"}, {6000, "A"}, {11999, "A"}}, {"A", "A"}},
        {"only the last accepted text is compared", {{0, "A"}, {1000, "B"}, {2000, "A"}}, {"A", "B", "A"}},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t now = 0;
        // The notifier reads the time through this lambda, so setting `now` moves its clock
        // without a scheduler.
        AudioErrorNoticeNotifier n([&now] { return now; });
        std::vector<QString> published;
        auto sub = n.listen([&](const auto&, const std::optional<AudioErrorNotice>& next) {
            // A failed assertion leaves just this lambda, but that is enough to keep the empty
            // optional from being read on the next line.
            ASSERT_TRUE(next.has_value());
            published.push_back(next->text);
        });
        for (const auto& [at, text] : c.shows) {
            now = at;
            n.show(text);
        }
        EXPECT_EQ(published, c.published);
    }
}

TEST(AudioErrorNoticeNotifier, CarriesTheTone) {
    std::int64_t now = 0;
    AudioErrorNoticeNotifier n([&now] { return now; });
    EXPECT_FALSE(n.state().has_value());
    n.show(QString::fromUtf8("Reconnecting microphone…"), AudioNoticeTone::info);
    ASSERT_TRUE(n.state().has_value());
    EXPECT_EQ(n.state()->tone, AudioNoticeTone::info);
    // The clock has not moved, but the text is new and so is not suppressed. Without a tone
    // argument the notice is a warning, and the earlier `info` does not carry over.
    n.show("Device failed");
    EXPECT_EQ(n.state()->tone, AudioNoticeTone::warn);
}

// What the window's toast shows: text, tone and how long it stays.
struct ToastSeen {
    QString text;
    ToastTone tone;
    int durationMs;
    bool operator==(const ToastSeen&) const = default;
};

// Leaves out the toast's serial, so the tables compare what a user would see and not which toast
// it is.
std::optional<ToastSeen> seen(const AnchoredToast& toasts) {
    if (!toasts.state()) return std::nullopt;
    return ToastSeen{toasts.state()->text, toasts.state()->tone, toasts.state()->durationMs};
}

// One step against the audio error toasts: at `atMs`, show a text (or nothing), then check the toast.
struct ToastStep {
    std::int64_t atMs;
    std::optional<QString> show;
    // Has no effect in a step without a text, since nothing is shown then.
    AudioNoticeTone tone = AudioNoticeTone::warn;
    std::optional<ToastSeen> shown = std::nullopt;
};

struct ToastCase {
    std::string name;
    std::vector<ToastStep> steps;
    int toasts;  // toasts put up over the whole case
};

// The audio error notices and the window's toasts on one virtual clock, with the window's overlay up.
struct ToastRig {
    test::FakeScheduler sched;
    AudioErrorNoticeNotifier notices{[this] { return sched.elapsedMs(); }};
    AnchoredToast toasts{sched};
    AnchoredToast::Overlay overlay{toasts};
};

TEST(AudioErrorToastListener, ShowsEachNewNoticeAsAToastForItsTonesTime) {
    const auto warn = [](const char* text) { return ToastSeen{text, ToastTone::warn, 6000}; };
    const auto info = [](const char* text) { return ToastSeen{text, ToastTone::info, 3000}; };
    const QString reconnecting = QString::fromUtf8("Reconnecting microphone…");
    // A repeat neither adds a toast nor lengthens the one on screen. Once that toast is gone the
    // cause may return sooner than the notifier's 6 s: "A" reported at 5000 is ignored, its toast
    // ends at 6000, and the report at 9000 is shown although just 4 s have passed. It then ends at
    // 9000 + 6000 = 15000, unmoved by the repeat at 11000. In the replacement case the second "A"
    // starts at 2000 and so ends at 8000, not at 6000 with the first.
    const ToastCase cases[] = {
        {"a warning stays 6 s",
         {{0, "  Mic lost ", AudioNoticeTone::warn, warn("Mic lost")}, {5999, {}, {}, warn("Mic lost")}, {6000, {}, {}, std::nullopt}},
         1},
        {"information stays 3 s",
         {{0, reconnecting, AudioNoticeTone::info, ToastSeen{reconnecting, ToastTone::info, 3000}},
          {2999, {}, {}, ToastSeen{reconnecting, ToastTone::info, 3000}},
          {3000, {}, {}, std::nullopt}},
         1},
        {"the same text again within 6 s puts up no toast and does not lengthen the one shown",
         {{0, "A", AudioNoticeTone::warn, warn("A")},
          {4000, "A", AudioNoticeTone::warn, warn("A")},
          {6000, {}, {}, std::nullopt}},
         1},
        {"a cause reported again once its toast ran out is shown again",
         {{0, "A", AudioNoticeTone::warn, warn("A")},
          {5000, "A", AudioNoticeTone::warn, warn("A")},
          {6000, {}, {}, std::nullopt},
          {9000, "A", AudioNoticeTone::warn, warn("A")},
          {11000, "A", AudioNoticeTone::warn, warn("A")},
          {15000, {}, {}, std::nullopt}},
         2},
        {"a new text replaces the toast on screen, and the old text may come back at once",
         {{0, "A", AudioNoticeTone::warn, warn("A")},
          {1000, "B", AudioNoticeTone::info, info("B")},
          {2000, "A", AudioNoticeTone::warn, warn("A")},
          {7999, {}, {}, warn("A")},
          {8000, {}, {}, std::nullopt}},
         3},
        {"white space shows nothing", {{0, " \n ", AudioNoticeTone::warn, std::nullopt}}, 0},
    };
    for (const ToastCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToastRig rig;
        // Built anew for each case and before the first step, as it does not show notices that
        // were raised earlier.
        AudioErrorToastListener listener(rig.notices, rig.toasts);
        int toasts = 0;
        // A removal publishes an empty toast and is not counted, so the total is of toasts put up.
        auto sub = rig.toasts.listen([&](const auto&, const std::optional<ActiveToast>& next) { toasts += next ? 1 : 0; });
        for (const ToastStep& step : c.steps) {
            rig.sched.advance(step.atMs - rig.sched.elapsedMs());
            if (step.show) rig.notices.show(*step.show, step.tone);
            SCOPED_TRACE(step.atMs);
            EXPECT_EQ(seen(rig.toasts), step.shown);
        }
        EXPECT_EQ(toasts, c.toasts);
    }
}

// Another part of the application takes the one toast (a settings save that failed, say): the audio
// cause it hid is said again at its next report, however soon, and then keeps its own time.
TEST(AudioErrorToastListener, ACauseAnotherToastHidComesBackAtItsNextReport) {
    ToastRig rig;
    AudioErrorToastListener listener(rig.notices, rig.toasts);
    rig.notices.show("Storage full");
    ASSERT_TRUE(rig.toasts.state());
    rig.sched.advance(800);
    rig.toasts.show(ToastRequest{.text = "Your settings could not be saved", .durationMs = 8000});
    // Brings the clock to 2000 ms, well inside the 6 s in which the same text would be suppressed
    // if its own toast were still up.
    rig.sched.advance(1200);
    rig.notices.show("Storage full");
    ASSERT_TRUE(rig.toasts.state());
    EXPECT_EQ(rig.toasts.state()->text, "Storage full");
    EXPECT_EQ(rig.toasts.state()->durationMs, 6000);
    // A repeat while it is on screen changes nothing.
    const std::uint64_t serial = rig.toasts.state()->serial;
    rig.sched.advance(1000);
    rig.notices.show("Storage full");
    EXPECT_EQ(rig.toasts.state()->serial, serial);
}

TEST(AudioErrorToastListener, ShowsOnlyWhatComesWhileItListensAndTakesTheToastAlongWhenItGoes) {
    ToastRig rig;
    rig.notices.show("Before");
    auto listener = std::make_unique<AudioErrorToastListener>(rig.notices, rig.toasts);
    EXPECT_FALSE(rig.toasts.state()) << "a notice from before it listened";

    rig.sched.advance(7000);
    rig.notices.show("Device failed");
    ASSERT_TRUE(rig.toasts.state());
    // The toast has had 1 s of its 6, so its disappearance below comes from destroying the
    // listener and not from its timer.
    rig.sched.advance(1000);
    listener.reset();
    EXPECT_FALSE(rig.toasts.state()) << "the toast stayed after the overlay went";

    rig.sched.advance(7000);
    // The notifier still works, but nothing carries its notices to the toasts any more.
    rig.notices.show("After");
    EXPECT_FALSE(rig.toasts.state()) << "a notice after the overlay went";
}

}  // namespace
}  // namespace lintra
