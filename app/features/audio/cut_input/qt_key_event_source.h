#pragma once
// Key events from the UI toolkit, seen by an application-wide filter before any window or
// focused control: a consumed key also suppresses the toolkit's shortcuts for it.

#include "app/features/audio/cut_input/input_bindings.h"

#include <QHash>
#include <QObject>

#include <optional>

class QKeyEvent;

namespace lintra {

// The USB HID usage (page 7) of an evdev key code; none for keys outside the table.
std::optional<int> hidUsageOfEvdev(int evdevCode);

class QtKeyEventSource final : public QObject, public KeyEventSource {
public:
    QtKeyEventSource() = default;
    ~QtKeyEventSource() override { remove(); }

    void install(std::function<bool(const CutKeyEvent&)> handler) override;
    void remove() override;
    QSet<int> pressedLogicalKeys() const override;
    bool textInputFocused() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CutKeyEvent toCutEvent(const QKeyEvent& e, CutKeyPhase phase) const;
    bool decide(const QKeyEvent& e);
    bool repeatOf(const QKeyEvent& e) const;
    // Keys released while the window had no focus never reach it: each held key gets a
    // synthesised release, so nothing stays down.
    void releaseAll();

    std::function<bool(const CutKeyEvent&)> handler_;
    bool installed_ = false;
    // Held keys by physical key, with the logical key their press gave: a key's release may carry
    // another logical key ("?" pressed with Shift, released after it as "/").
    QHash<int, int> pressed_;
    // Physical keys whose last press was consumed: the release the system sends between repeats is too.
    QSet<int> consumed_;
    // The decision taken when the shortcut check came, for the key press that follows it.
    struct Pending {
        int physical;
        bool autoRepeat;
        bool consumed;
    };
    std::optional<Pending> pending_;
    // The last key-up passed on: a press of that key at the same server time is its repeat.
    struct Release {
        int physical;
        quint64 timestamp;
    };
    std::optional<Release> lastRelease_;
};

}  // namespace lintra
