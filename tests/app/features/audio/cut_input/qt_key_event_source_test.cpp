#include "app/features/audio/cut_input/qt_key_event_source.h"
#include "tests/app/features/audio/cut_input/gui_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <vector>

namespace lintra {
namespace {

// Counts the key presses that reach the window's own handler.
class Window : public QWindow {
public:
    int presses = 0;
    int releases = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++presses; }
    void keyReleaseEvent(QKeyEvent*) override { ++releases; }
};

TEST(QtKeyEventSource, ConsumedKeysNeverReachTheWindow) {
    Window w;
    QtKeyEventSource source;
    std::vector<CutKeyEvent> seen;
    std::vector<QSet<int>> held;
    source.install([&](const CutKeyEvent& e) {
        seen.push_back(e);
        held.push_back(source.pressedLogicalKeys());
        return e.logicalKey == Qt::Key_K;
    });

    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QKeyEvent kDown(QEvent::KeyPress, Qt::Key_K, Qt::ShiftModifier, 45, 0, 0);  // X11 code of K
    QKeyEvent kRepeat(QEvent::KeyPress, Qt::Key_K, Qt::ShiftModifier, 45, 0, 0, QString(), true);
    QKeyEvent kRepeatUp(QEvent::KeyRelease, Qt::Key_K, Qt::ShiftModifier, 45, 0, 0, QString(), true);
    QKeyEvent kUp(QEvent::KeyRelease, Qt::Key_K, Qt::ShiftModifier, 45, 0, 0);
    QCoreApplication::sendEvent(&w, &shiftDown);
    QCoreApplication::sendEvent(&w, &kDown);
    QCoreApplication::sendEvent(&w, &kRepeatUp);  // between repeats the system sends a release too
    QCoreApplication::sendEvent(&w, &kRepeat);
    QCoreApplication::sendEvent(&w, &kUp);
    EXPECT_EQ(w.presses, 1);  // Shift only
    EXPECT_EQ(w.releases, 0);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].phase, CutKeyPhase::down);
    EXPECT_EQ(seen[1].physicalKey, 45);
    EXPECT_EQ(seen[1].physicalUsage, 0x7000E);
    EXPECT_EQ(seen[2].phase, CutKeyPhase::repeat);
    EXPECT_EQ(seen[3].phase, CutKeyPhase::up);
    EXPECT_EQ(held[1], (QSet<int>{Qt::Key_Shift, Qt::Key_K}));
    EXPECT_EQ(held[3], (QSet<int>{Qt::Key_Shift}));

    // A shortcut check decides first; its key press then follows that decision without asking again.
    QKeyEvent kOverride(QEvent::ShortcutOverride, Qt::Key_K, Qt::NoModifier);
    QKeyEvent kAgain(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &kOverride);
    EXPECT_TRUE(kOverride.isAccepted());
    QCoreApplication::sendEvent(&w, &kAgain);
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(w.presses, 1);

    source.remove();
    QKeyEvent after(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &after);
    EXPECT_EQ(w.presses, 2);
    EXPECT_EQ(seen.size(), 5u);
}

// X11 key codes of the keys below.
constexpr int kShiftCode = 50, kSlashCode = 61, kOneCode = 10, kKCode = 45;

struct KeyStep {
    QEvent::Type type;
    int key;
    int code;
};

// Whatever the order of a modifier and a key going up, nothing stays held: keys are tracked by
// the physical key, whose logical key may change in between.
TEST(QtKeyEventSource, ReleasesFollowThePhysicalKeyWhateverTheModifiersDid) {
    const struct {
        const char* name;
        std::vector<KeyStep> steps;
    } cases[] = {
        {"? typed, Shift released first",
         {{QEvent::KeyPress, Qt::Key_Shift, kShiftCode}, {QEvent::KeyPress, Qt::Key_Question, kSlashCode},
          {QEvent::KeyRelease, Qt::Key_Shift, kShiftCode}, {QEvent::KeyRelease, Qt::Key_Slash, kSlashCode}}},
        {"1 pressed, then Shift, 1 released as !",
         {{QEvent::KeyPress, Qt::Key_1, kOneCode}, {QEvent::KeyPress, Qt::Key_Shift, kShiftCode},
          {QEvent::KeyRelease, Qt::Key_Exclam, kOneCode}, {QEvent::KeyRelease, Qt::Key_Shift, kShiftCode}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        QtKeyEventSource source;
        std::vector<CutKeyEvent> seen;
        source.install([&](const CutKeyEvent& e) {
            seen.push_back(e);
            return false;
        });
        for (const KeyStep& step : c.steps) {
            QKeyEvent e(step.type, step.key, Qt::NoModifier, quint32(step.code), 0, 0);
            QCoreApplication::sendEvent(&w, &e);
        }
        EXPECT_TRUE(source.pressedLogicalKeys().isEmpty()) << source.pressedLogicalKeys().size();
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[2].physicalKey, c.steps[2].code);
        EXPECT_EQ(seen[3].physicalKey, c.steps[3].code);
    }
}

// Keys held when the window loses focus are released then, as synthesised key-ups, so a key
// released elsewhere is never remembered down.
TEST(QtKeyEventSource, LosingTheFocusReleasesEveryHeldKey) {
  for (const QEvent::Type lost : {QEvent::WindowDeactivate, QEvent::FocusOut}) {
    SCOPED_TRACE(int(lost));
    Window w;
    QtKeyEventSource source;
    std::vector<CutKeyEvent> seen;
    std::vector<QSet<int>> held;
    source.install([&](const CutKeyEvent& e) {
        seen.push_back(e);
        held.push_back(source.pressedLogicalKeys());
        return e.logicalKey == Qt::Key_K;
    });
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, kShiftCode, 0, 0);
    QKeyEvent kDown(QEvent::KeyPress, Qt::Key_K, Qt::ShiftModifier, kKCode, 0, 0);
    QCoreApplication::sendEvent(&w, &shiftDown);
    QCoreApplication::sendEvent(&w, &kDown);
    QFocusEvent deactivate(lost, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&w, &deactivate);
    ASSERT_EQ(seen.size(), 4u);
    QSet<int> released;
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(seen[i].phase, CutKeyPhase::up);
        EXPECT_TRUE(seen[i].synthesized);
        released.insert(seen[i].physicalKey);
    }
    EXPECT_EQ(released, (QSet<int>{kShiftCode, kKCode}));
    EXPECT_TRUE(held.back().isEmpty());
    EXPECT_TRUE(source.pressedLogicalKeys().isEmpty());
    // Nothing is left to release the next time.
    QCoreApplication::sendEvent(&w, &deactivate);
    EXPECT_EQ(seen.size(), 4u);
    // The next press of the consumed key is a fresh press again, also where the X11 platform still
    // marks it as a repeat, as it does for a key that was repeating when the focus left.
    QKeyEvent kStillRepeating(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, kKCode, 0, 0, QString(), true);
    QCoreApplication::sendEvent(&w, &kStillRepeating);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[4].phase, CutKeyPhase::down);
    EXPECT_EQ(source.pressedLogicalKeys(), QSet<int>{Qt::Key_K});
    // Its own repeats are repeats again.
    QCoreApplication::sendEvent(&w, &kStillRepeating);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[5].phase, CutKeyPhase::repeat);
    EXPECT_EQ(w.presses, 1);  // the first Shift only: K stayed consumed
  }
}

// Under load the X11 platform can miss that a release and the press behind it are one repeat and
// hand them over as a plain release and press. Their shared server time still tells.
TEST(QtKeyEventSource, AReleaseAndAPressAtOneServerTimeAreARepeat) {
    struct Case {
        const char* name;
        quint64 releaseTime, pressTime;
        CutKeyPhase pressPhase;
    };
    for (const Case& c : {Case{"one time", 800, 800, CutKeyPhase::repeat},
                          Case{"a hand's release and press", 800, 930, CutKeyPhase::down},
                          Case{"no times", 0, 0, CutKeyPhase::down}}) {
        SCOPED_TRACE(c.name);
        Window w;
        QtKeyEventSource source;
        std::vector<CutKeyEvent> seen;
        source.install([&](const CutKeyEvent& e) {
            seen.push_back(e);
            return true;
        });
        QKeyEvent down(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, kKCode, 0, 0);
        down.setTimestamp(100);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier, kKCode, 0, 0);
        up.setTimestamp(c.releaseTime);
        QKeyEvent again(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, kKCode, 0, 0);
        again.setTimestamp(c.pressTime);
        // The repeats after it come marked as the platform should mark them.
        QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier, kKCode, 0, 0, QString(), true);
        repeatUp.setTimestamp(c.pressTime + 33);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, kKCode, 0, 0, QString(), true);
        repeat.setTimestamp(c.pressTime + 33);
        for (QKeyEvent* e : {&down, &up, &again, &repeatUp, &repeat}) QCoreApplication::sendEvent(&w, e);
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0].phase, CutKeyPhase::down);
        EXPECT_EQ(seen[1].phase, CutKeyPhase::up);
        EXPECT_EQ(seen[2].phase, c.pressPhase);
        EXPECT_EQ(seen[3].phase, CutKeyPhase::repeat);  // the key is held either way
        EXPECT_EQ(source.pressedLogicalKeys(), QSet<int>{Qt::Key_K});
    }
}

TEST(HidUsage, FromEvdevCodes) {
    EXPECT_EQ(hidUsageOfEvdev(30), 0x70004);  // A
    EXPECT_EQ(hidUsageOfEvdev(42), 0x700E1);  // left Shift
    EXPECT_EQ(hidUsageOfEvdev(103), 0x70052); // Up
    EXPECT_EQ(hidUsageOfEvdev(500), std::nullopt);
}

}  // namespace
}  // namespace lintra
