#include "app/features/audio/cut_input/qt_key_event_source.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputDevice>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QWindow>

#include <array>
#include <utility>

namespace lintra {

std::optional<int> hidUsageOfEvdev(int code) {
    static const std::array<std::pair<int, int>, 105> table{{
        {1, 0x29},   {2, 0x1E},   {3, 0x1F},   {4, 0x20},   {5, 0x21},   {6, 0x22},   {7, 0x23},   {8, 0x24},
        {9, 0x25},   {10, 0x26},  {11, 0x27},  {12, 0x2D},  {13, 0x2E},  {14, 0x2A},  {15, 0x2B},  {16, 0x14},
        {17, 0x1A},  {18, 0x08},  {19, 0x15},  {20, 0x17},  {21, 0x1C},  {22, 0x18},  {23, 0x0C},  {24, 0x12},
        {25, 0x13},  {26, 0x2F},  {27, 0x30},  {28, 0x28},  {29, 0xE0},  {30, 0x04},  {31, 0x16},  {32, 0x07},
        {33, 0x09},  {34, 0x0A},  {35, 0x0B},  {36, 0x0D},  {37, 0x0E},  {38, 0x0F},  {39, 0x33},  {40, 0x34},
        {41, 0x35},  {42, 0xE1},  {43, 0x31},  {44, 0x1D},  {45, 0x1B},  {46, 0x06},  {47, 0x19},  {48, 0x05},
        {49, 0x11},  {50, 0x10},  {51, 0x36},  {52, 0x37},  {53, 0x38},  {54, 0xE5},  {55, 0x55},  {56, 0xE2},
        {57, 0x2C},  {58, 0x39},  {59, 0x3A},  {60, 0x3B},  {61, 0x3C},  {62, 0x3D},  {63, 0x3E},  {64, 0x3F},
        {65, 0x40},  {66, 0x41},  {67, 0x42},  {68, 0x43},  {69, 0x53},  {70, 0x47},  {71, 0x5F},  {72, 0x60},
        {73, 0x61},  {74, 0x56},  {75, 0x5C},  {76, 0x5D},  {77, 0x5E},  {78, 0x57},  {79, 0x59},  {80, 0x5A},
        {81, 0x5B},  {82, 0x62},  {83, 0x63},  {86, 0x64},  {87, 0x44},  {88, 0x45},  {96, 0x58},  {97, 0xE4},
        {98, 0x54},  {99, 0x46},  {100, 0xE6}, {102, 0x4A}, {103, 0x52}, {104, 0x4B}, {105, 0x50}, {106, 0x4F},
        {107, 0x4D}, {108, 0x51}, {109, 0x4E}, {110, 0x49}, {111, 0x4C}, {119, 0x48}, {125, 0xE3}, {126, 0xE7},
        {127, 0x65},
    }};
    for (const auto& [evdev, usage] : table) {
        if (evdev == code) return (0x07 << 16) | usage;
    }
    return std::nullopt;
}

namespace {

// X11 and Wayland key codes are evdev codes plus 8; without one (a synthetic event) the logical
// key stands in for the physical key.
int physicalOf(const QKeyEvent& e) {
    const int scan = static_cast<int>(e.nativeScanCode());
    return scan > 0 ? scan : e.key();
}

}  // namespace

bool QtKeyEventSource::repeatOf(const QKeyEvent& e) const {
    // Only a key we saw go down repeats. The X11 platform decides on repeats from the last release
    // it saw: a key that was repeating when the focus left went up elsewhere, and its next press
    // after the focus came back still arrives marked as a repeat.
    const int physical = physicalOf(e);
    if (e.isAutoRepeat() && pressed_.contains(physical)) return true;
    // The X11 platform marks a repeat only when the repeat's press is already queued behind its
    // release; on a busy machine it may not be yet, and the pair arrives as a release and a fresh
    // press. The server stamps both with one time, which no hand can.
    return lastRelease_ && lastRelease_->physical == physical && lastRelease_->timestamp == e.timestamp() &&
           e.timestamp() != 0;
}

QSet<int> QtKeyEventSource::pressedLogicalKeys() const {
    QSet<int> keys;
    for (auto it = pressed_.cbegin(); it != pressed_.cend(); ++it) keys.insert(it.value());
    return keys;
}

void QtKeyEventSource::install(std::function<bool(const CutKeyEvent&)> handler) {
    handler_ = std::move(handler);
    if (installed_ || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installEventFilter(this);
    installed_ = true;
}

void QtKeyEventSource::remove() {
    handler_ = {};
    pending_.reset();
    lastRelease_.reset();
    pressed_.clear();
    consumed_.clear();
    if (!installed_) return;
    installed_ = false;
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool QtKeyEventSource::textInputFocused() const {
    QObject* focus = QGuiApplication::focusObject();
    if (!focus) return false;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

CutKeyEvent QtKeyEventSource::toCutEvent(const QKeyEvent& e, CutKeyPhase phase) const {
    CutKeyEvent c;
    c.phase = phase;
    const int scan = static_cast<int>(e.nativeScanCode());
    c.physicalKey = physicalOf(e);
    if (scan > 8) c.physicalUsage = hidUsageOfEvdev(scan - 8);
    c.logicalKey = e.key();
    c.logicalKeyLabel = logicalKeyLabel(e.key());
    if (const QInputDevice* d = e.device()) {
        c.deviceType = d->type() == QInputDevice::DeviceType::Keyboard ? QStringLiteral("keyboard")
                                                                       : QStringLiteral("other");
    }
    c.timestampUs = static_cast<std::int64_t>(e.timestamp()) * 1000;
    return c;
}

bool QtKeyEventSource::decide(const QKeyEvent& e) {
    if (!handler_) return false;
    const int physical = physicalOf(e);
    const bool repeat = repeatOf(e);
    lastRelease_.reset();
    if (!repeat || !pressed_.contains(physical)) pressed_.insert(physical, e.key());
    const bool consumed = handler_(toCutEvent(e, repeat ? CutKeyPhase::repeat : CutKeyPhase::down));
    if (consumed) consumed_.insert(physical);
    else consumed_.remove(physical);
    return consumed;
}

void QtKeyEventSource::releaseAll() {
    pending_.reset();
    lastRelease_.reset();
    consumed_.clear();
    while (!pressed_.isEmpty()) {
        const auto it = pressed_.cbegin();
        CutKeyEvent up;
        up.phase = CutKeyPhase::up;
        up.synthesized = true;
        up.physicalKey = it.key();
        up.logicalKey = it.value();
        up.logicalKeyLabel = logicalKeyLabel(it.value());
        if (it.key() > 8 && it.key() != it.value()) up.physicalUsage = hidUsageOfEvdev(it.key() - 8);
        pressed_.erase(it);
        if (handler_) handler_(up);
    }
}

bool QtKeyEventSource::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Comes before the key press, at the focused object: decide now, so that a consumed
            // key fires no shortcut either.
            auto* e = static_cast<QKeyEvent*>(event);
            const int physical = physicalOf(*e);
            if (pending_ && pending_->physical == physical && pending_->autoRepeat == e->isAutoRepeat()) {
                if (pending_->consumed) e->accept();
                return pending_->consumed;
            }
            const bool consumed = decide(*e);
            pending_ = Pending{physical, e->isAutoRepeat(), consumed};
            if (consumed) e->accept();
            return consumed;
        }
        case QEvent::KeyPress: {
            // A key press is delivered to the window first and then on to its items: take it once.
            if (!watched->isWindowType()) return false;
            auto* e = static_cast<QKeyEvent*>(event);
            if (pending_ && pending_->physical == physicalOf(*e) && pending_->autoRepeat == e->isAutoRepeat()) {
                const bool consumed = pending_->consumed;
                pending_.reset();
                return consumed;
            }
            pending_.reset();
            return decide(*e);
        }
        case QEvent::KeyRelease: {
            if (!watched->isWindowType() || !handler_) return false;
            auto* e = static_cast<QKeyEvent*>(event);
            const int physical = physicalOf(*e);
            if (e->isAutoRepeat() && pressed_.contains(physical)) return consumed_.contains(physical);  // the repeat's press carries it
            // By physical key: its logical key may differ from its press's once a modifier went up.
            pressed_.remove(physical);
            consumed_.remove(physical);
            lastRelease_ = Release{physical, e->timestamp()};
            return handler_(toCutEvent(*e, CutKeyPhase::up));
        }
        case QEvent::FocusOut:
        case QEvent::WindowDeactivate:
            // The window lost the keyboard: its keys go up elsewhere.
            if (watched->isWindowType()) releaseAll();
            return false;
        case QEvent::ApplicationStateChange:
            // Keys released while another application had the keyboard never reach us.
            if (QGuiApplication::applicationState() != Qt::ApplicationActive) releaseAll();
            return false;
        default: return false;
    }
}

}  // namespace lintra
