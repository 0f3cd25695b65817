/*
 * Drives the CUT router with synthetic keyboard and controller events and checks when an input
 * fires a CUT, presses a control or is learned as a binding. The fixture supplies the router's
 * callbacks and records what they receive, so tests read results from its vectors and from the
 * router's state. For the keyboard the return value counts too: true means the event was consumed,
 * false that it goes on to the focused control. The router remembers what is down between calls,
 * so each test depends on the order of its events, and a second CUT needs a release first.
 */
#include "app/features/audio/cut_input/cut_input_router.h"
#include "tests/app/features/audio/cut_input/gui_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdexcept>
#include <vector>

namespace lintra {
namespace {

// These values appear in decimal in the binding texts: Key_K is 75 and Key_Shift is 16777248,
// which gives "key:75,16777248" for the chord.
constexpr int kShift = Qt::Key_Shift;
constexpr int kControl = Qt::Key_Control;
constexpr int kJ = Qt::Key_J;
constexpr int kK = Qt::Key_K;

CutKeyEvent key(CutKeyPhase phase, int logical) {
    CutKeyEvent e;
    e.phase = phase;
    e.logicalKey = logical;
    // Derived from the logical key so that the down, repeat and up of one key agree and different
    // keys stay distinct; K gives 1075.
    e.physicalKey = 1000 + logical;
    return e;
}

// A router with a settable binding list that records its CUTs, presses and errors.
struct Fixture {
    // Handed out afresh at each call of the bindings callback, so a test can append to the list
    // while the router is running.
    QStringList bindings{QStringLiteral("key:75,16777248"), QStringLiteral("pad:button:rightTrigger")};
    std::vector<QString> cuts;
    std::vector<QString> presses;
    std::vector<QString> releases;
    std::vector<QString> errors;
    // Selects whether the CUT callback throws before or after it records the binding; a late
    // failure therefore still adds to cuts.
    enum class CutFails { no, atOnce, later } cutFails = CutFails::no;
    QSet<int> held;

    CutInputRouter router{CutInputRouter::Callbacks{
        [this] { return bindings; },
        [this](QString binding, std::optional<QString> id) -> QCoro::Task<> {
            if (cutFails == CutFails::atOnce) throw std::runtime_error("refused at once");
            cuts.push_back(binding + (id ? "@" + *id : QString()));
            if (cutFails == CutFails::later) throw std::runtime_error("refused later");
            co_return;
        },
        [this](const QString& element, const QString& id) -> std::optional<CutInputRouter::Release> {
            presses.push_back(element + "@" + id);
            if (element == QLatin1String("button:a")) return std::nullopt;
            // This closure is the hold: the router has to call it to end the press, and only that
            // call adds to releases.
            return CutInputRouter::Release([this, element] { releases.push_back(element); });
        },
        [this](std::exception_ptr e, const QString&) {
            try {
                // An exception_ptr can't be read directly; rethrowing it is the way to get at the
                // message.
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                errors.push_back(QString::fromUtf8(x.what()));
            }
        }}};

    bool down(int k) {
        // The set changes before the router sees the event, so on a down it already contains the
        // key and on an up it no longer does.
        held.insert(k);
        return router.handleKeyboard(key(CutKeyPhase::down, k), held);
    }
    bool repeat(int k) { return router.handleKeyboard(key(CutKeyPhase::repeat, k), held); }
    bool up(int k) {
        held.remove(k);
        return router.handleKeyboard(key(CutKeyPhase::up, k), held);
    }
};

TEST(CutKeyboard, AChordCutsOnceAndSwallowsItsRepeatsAndKeyUp) {
    Fixture f;
    // Shift is listed first, yet K leads in the text: the binding does not follow the order in
    // which the keys are given.
    EXPECT_EQ(keyboardCutBinding({kShift, kK}), QStringLiteral("key:75,16777248"));
    EXPECT_FALSE(f.down(kShift));
    EXPECT_TRUE(f.down(kK));
    EXPECT_TRUE(f.repeat(kK));
    EXPECT_TRUE(f.repeat(kK));
    EXPECT_EQ(f.cuts, (std::vector<QString>{"key:75,16777248"}));
    // The key whose down was consumed has its up consumed as well, so the focused control never
    // sees a release without a press.
    EXPECT_TRUE(f.up(kK));
    // Shift went on to the focused control when it was pressed, so its release does too.
    EXPECT_FALSE(f.up(kShift));
    // A new press cuts again: CUT is not rate-limited.
    f.down(kShift);
    EXPECT_TRUE(f.down(kK));
    EXPECT_EQ(f.cuts.size(), 2u);
}

TEST(CutKeyboard, UnmappedKeysPassAndModifiersAloneNeverBind) {
    Fixture f;
    EXPECT_FALSE(f.down(kK));  // K alone is not the chord
    EXPECT_FALSE(f.repeat(kK));
    EXPECT_FALSE(f.up(kK));
    EXPECT_TRUE(f.cuts.empty());

    f.router.learn();
    EXPECT_TRUE(f.down(kShift));  // consumed while learning, but no binding
    EXPECT_EQ(f.router.state().learnedBinding, std::nullopt);
    EXPECT_TRUE(f.up(kShift));
    // Letting go of everything ends learning only once a binding has been learned; a lone modifier
    // leaves the router waiting.
    EXPECT_TRUE(f.router.state().learning);
}

TEST(CutKeyboard, LearningAChordEndsWhenTheLastChordKeyIsReleased) {
    Fixture f;
    f.router.learn();
    EXPECT_TRUE(f.down(kControl));
    EXPECT_TRUE(f.down(kJ));
    const QString learned = keyboardCutBinding({kControl, kJ});
    // The chord is captured as soon as J goes down, while learning itself lasts until the keys are
    // released.
    EXPECT_EQ(f.router.state().learnedBinding, learned);
    EXPECT_TRUE(f.up(kJ));  // Control still held: still learning
    EXPECT_TRUE(f.router.state().learning);
    EXPECT_TRUE(f.up(kControl));
    EXPECT_FALSE(f.router.state().learning);
    EXPECT_EQ(f.router.state().learnedBinding, learned);  // "ready to save"
    EXPECT_TRUE(f.cuts.empty());
    // Cancelling also drops a binding that was learned but not yet taken over, even though
    // learning has already ended.
    f.router.cancelLearning();
    EXPECT_EQ(f.router.state().learnedBinding, std::nullopt);
}

TEST(CutKeyboard, WhileConfiguringAMappedChordIsOnlyObserved) {
    Fixture f;
    f.router.beginConfiguration();
    f.down(kShift);
    EXPECT_FALSE(f.down(kK));  // reaches the focused control
    EXPECT_TRUE(f.cuts.empty());
    EXPECT_EQ(f.router.state().lastInput, QStringLiteral("key:75,16777248"));
    // Both keys go up before configuration ends, so that the chord below counts as a new press.
    f.up(kK);
    f.up(kShift);
    f.router.endConfiguration();
    f.down(kShift);
    EXPECT_TRUE(f.down(kK));
    EXPECT_EQ(f.cuts.size(), 1u);
}

TEST(CutController, TriggerHysteresis) {
    Fixture f;
    struct Step {
        double value;
        bool down;
        std::size_t cuts;
    };
    // Down at 0.65 and above; once down, up only at 0.25 or below.
    const Step steps[] = {{0.3, false, 0}, {0.64, false, 0}, {0.65, true, 1}, {0.9, true, 1}, {0.5, true, 1},
                          {0.26, true, 1}, {0.25, false, 1}, {0.6, false, 1}, {1.0, true, 2}, {0.0, false, 2}};
    // State carries over from step to step: 0.5 is down after 0.9, but 0.6 is up after 0.25. The
    // count rises only on a change from up to down, here at 0.65 and at 1.0.
    for (const Step& s : steps) {
        f.router.handleController("pad0", "button:rightTrigger", s.value);
        EXPECT_EQ(f.router.isControlDown("pad0", "button:rightTrigger"), s.down) << s.value;
        EXPECT_EQ(f.cuts.size(), s.cuts) << s.value;
    }
    EXPECT_EQ(f.cuts.front(), QStringLiteral("pad:button:rightTrigger@pad0"));
    EXPECT_TRUE(f.presses.empty());
}

TEST(CutController, UnmappedButtonsPressAndReleaseTheirHold) {
    Fixture f;
    f.router.handleController("pad0", "button:leftBumper", 1);
    EXPECT_EQ(f.presses, (std::vector<QString>{"button:leftBumper@pad0"}));
    f.router.handleController("pad0", "button:leftBumper", 0);
    EXPECT_EQ(f.releases, (std::vector<QString>{"button:leftBumper"}));

    // Mapped to CUT, the same button no longer presses anything.
    f.bindings << QStringLiteral("pad:button:leftBumper");
    // No call tells the router about the new binding; it takes effect on the next press.
    f.router.handleController("pad0", "button:leftBumper", 1);
    EXPECT_EQ(f.presses.size(), 1u);
    EXPECT_EQ(f.cuts, (std::vector<QString>{"pad:button:leftBumper@pad0"}));
}

TEST(CutController, UnplugAndUnavailabilityReleaseHolds) {
    Fixture f;
    f.router.handleController("pad0", "button:y", 1);
    f.router.handleController("pad1", "button:x", 1);
    f.router.disconnect("pad0");
    EXPECT_EQ(f.releases, (std::vector<QString>{"button:y"}));
    // Losing a controller clears its down state along with its holds, and leaves the other
    // controller's alone.
    EXPECT_FALSE(f.router.isControlDown("pad0", "button:y"));
    EXPECT_TRUE(f.router.isControlDown("pad1", "button:x"));

    // Released but still held: nothing more until it is let go and pressed again.
    f.router.controllerUnavailable();
    EXPECT_EQ(f.releases, (std::vector<QString>{"button:y", "button:x"}));
    f.router.handleController("pad1", "button:x", 1);
    EXPECT_EQ(f.presses.size(), 2u);
    // The hold has already been released, so letting go must not call its closure a second time;
    // it only makes the next press count again.
    f.router.handleController("pad1", "button:x", 0);
    EXPECT_EQ(f.releases.size(), 2u);
    f.router.handleController("pad1", "button:x", 1);
    EXPECT_EQ(f.presses.size(), 3u);
}

TEST(CutController, LearningAControlEndsOnItsReleaseOrTheLossOfItsController) {
    Fixture f;
    f.router.learn();
    f.router.handleController("pad0", "raw:button7", 1);
    EXPECT_EQ(f.router.state().learnedBinding, QStringLiteral("pad:raw:button7"));
    EXPECT_TRUE(f.router.state().learning);
    f.router.handleController("pad0", "raw:button7", 0);
    EXPECT_FALSE(f.router.state().learning);

    f.router.learn();
    f.router.handleController("pad0", "button:start", 1);
    // No release can arrive from a controller that is gone, so its loss ends learning in place of
    // the release and keeps the learned binding.
    f.router.disconnect("pad0");
    EXPECT_FALSE(f.router.state().learning);
    EXPECT_EQ(f.router.state().learnedBinding, QStringLiteral("pad:button:start"));
}

TEST(CutRouter, AFailingCutIsReportedAndTheRouterStaysUsable) {
    Fixture f;
    f.cutFails = Fixture::CutFails::atOnce;
    f.router.handleController("pad0", "button:rightTrigger", 1);
    f.cutFails = Fixture::CutFails::later;
    // The control must go up between attempts, since one that stays down does not fire again.
    f.router.handleController("pad0", "button:rightTrigger", 0);
    f.router.handleController("pad0", "button:rightTrigger", 1);
    // Gives queued work a turn before the errors are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.errors, (std::vector<QString>{"refused at once", "refused later"}));
    f.cutFails = Fixture::CutFails::no;
    f.router.handleController("pad0", "button:rightTrigger", 0);
    f.router.handleController("pad0", "button:rightTrigger", 1);
    // The first attempt threw before recording, the second recorded and then threw, and the third
    // succeeded: 0 + 1 + 1 = 2.
    EXPECT_EQ(f.cuts.size(), 2u);
}

TEST(CutRouter, DisposeReleasesHoldsAndSilencesListeners) {
    Fixture f;
    int changes = 0;
    auto sub = f.router.listen([&](const auto&, const auto&) { ++changes; });
    f.router.handleController("pad0", "button:b", 1);
    // Taken before dispose, so the final check covers notifications from dispose itself as well as
    // from the later learn.
    const int before = changes;
    f.router.dispose();
    EXPECT_EQ(f.releases, (std::vector<QString>{"button:b"}));
    f.router.learn();
    EXPECT_EQ(changes, before);
}

TEST(DescribeCutBinding, Forms) {
    struct Row {
        QString binding;
        QString text;
    };
    // A key code without a known name is shown as its number, and text that is neither a key nor a
    // pad binding comes back unchanged.
    const Row rows[] = {
        {"key:75,16777248", "K + Shift"},
        {"key:75,999999", "K + 999999"},
        {"pad:button:start", "button:start"},
        {"pad:raw:button3", "raw:button3"},
        {"other", "other"},
    };
    for (const Row& r : rows) EXPECT_EQ(describeCutBinding(r.binding), r.text) << r.binding.toStdString();
    // For a named button both "pad:" and "button:" are removed, while a raw one keeps its "raw:"
    // part and a keyboard binding is returned whole.
    EXPECT_EQ(cutBindingElement("pad:button:start"), QStringLiteral("start"));
    EXPECT_EQ(cutBindingElement("pad:raw:button3"), QStringLiteral("raw:button3"));
    EXPECT_EQ(cutBindingElement("key:75"), QStringLiteral("key:75"));
}

}  // namespace
}  // namespace lintra
