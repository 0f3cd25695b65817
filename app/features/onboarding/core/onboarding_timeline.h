#pragma once
// The onboarding page's clock: the greeting cycle (2.5 s, typed in the first 0.5 s, the caret
// blinking at 530 ms), the automatic change of style after 6 cycles and then every 3, held for
// 15 s after every touch, and the dissolve around a change. All of it in the engine's time.

#include "app/features/onboarding/core/onboarding_style.h"
#include "platform/toolkit/scheduler.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lintra {

// The fixed greetings, typed in turn ("Welcome to" first).
const QStringList& onboardingGreetings();
QStringList graphemeClusters(const QString& text);
// The clusters in the order a right-to-left flow places them, first on the right: the logical
// order, except that each stretch from a left-to-right letter or digit to the last one before
// the next right-to-left letter is reversed, so that a Latin name inside Arabic still reads left
// to right. Left to right, the logical order.
QStringList clustersInFlowOrder(const QStringList& clusters, bool rightToLeft);
// The clusters, each to be drawn on its own, in the form it takes inside the word: a letter of a
// joining script (Arabic, Syriac, N'Ko...) that joins its neighbour gets a zero-width joiner on
// that side, so that drawn alone it keeps its initial, medial or final form.
QStringList inJoinedForms(const QStringList& clusters);

// What the greeting shows at a point t (0 to 1) of its cycle.
struct GreetingFrame {
    QString text;
    bool caretVisible = true;
};
GreetingFrame greetingFrame(const QStringList& clusters, double t, bool reducedMotion);

class OnboardingTimeline {
public:
    static constexpr std::int64_t kCycleMs = 2500;
    static constexpr std::int64_t kDissolveMs = 260;
    static constexpr std::int64_t kHoldMs = 15000;

    explicit OnboardingTimeline(Scheduler& scheduler, OnboardingStyle style = OnboardingStyle::studio,
                                bool reducedMotion = false);
    ~OnboardingTimeline();
    OnboardingTimeline(const OnboardingTimeline&) = delete;
    OnboardingTimeline& operator=(const OnboardingTimeline&) = delete;

    // Called after every change a view shows (style, fade, menu, greeting).
    std::function<void()> onChanged;

    OnboardingStyle displayed() const { return displayed_; }
    int index() const { return index_; }
    bool switching() const { return switching_; }
    // The fade target of card, top bar and call to action: false while fading out.
    bool shown() const { return shown_; }
    int greetingCycles() const { return greetingCycles_; }
    bool hasSwitched() const { return hasSwitched_; }
    bool menuOpen() const { return menuOpen_; }
    bool aboutOpen() const { return aboutOpen_; }
    int eightBitVisits() const { return eightBitVisits_; }
    int pixelVariant() const { return eightBitVisits_ % 5; }
    std::int64_t quietUntilMs() const { return quietUntilMs_; }
    bool reducedMotion() const { return reduced_; }

    int greetingIndex() const { return greetingIndex_; }
    const QStringList& greetingClusters() const { return clusters_; }
    // The greeting's point in its cycle now (0 to 1).
    double cycleProgress() const;
    GreetingFrame greeting() const { return greetingFrame(clusters_, cycleProgress(), reduced_); }
    // Time until the greeting's look next changes (typing step or caret blink); none while frozen.
    std::int64_t msToNextGreetingChange() const;

    void poke();
    void openMenu();
    void closeMenu();  // a tap outside the menu: a touch like any other
    void pick(int menuIndex);
    void showAbout();
    void hideAbout();
    void setReducedMotion(bool reduced);
    // The cycle's end as the page sees it; public so a rebuilt cycler can call it.
    void onGreetingAdvance();

private:
    void startCycle();
    void endCycle();
    void switchTo(OnboardingStyle style);
    void advance();
    void changed() {
        if (onChanged) onChanged();
    }

    Scheduler& scheduler_;
    Timer cycleTimer_;
    Timer dissolveTimer_;
    std::int64_t cycleStartUs_ = 0;
    bool cycling_ = false;

    OnboardingStyle displayed_;
    int index_;
    std::int64_t quietUntilMs_ = 0;
    bool switching_ = false;
    bool shown_ = true;
    int greetingCycles_ = 0;
    bool hasSwitched_ = false;
    bool menuOpen_ = false;
    bool aboutOpen_ = false;
    int eightBitVisits_ = 0;
    bool reduced_ = false;
    OnboardingStyle pending_;
    int greetingIndex_ = 0;
    QStringList clusters_;
};

}  // namespace lintra
