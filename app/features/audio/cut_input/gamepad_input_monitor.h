#pragma once
// The recent keyboard and controller inputs, for the diagnostics panel; memory only, never written.

#include "app/features/audio/cut_input/cut_key_event.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace lintra {

struct GamepadInputSample {
    std::int64_t timestampUs = 0;
    QString source;     // "keyboard" or "gamepads"
    QString eventType;  // "DOWN", "UP", "REPEAT"; controllers "DOWN", "UP" or "input"
    std::optional<QString> logicalKeyLabel;
    std::optional<int> logicalKeyId;
    std::optional<int> physicalUsage;
    std::optional<QString> deviceType;
    std::optional<bool> isTriggerAccepted;
    std::optional<QString> controllerName;
    std::optional<QString> deviceId;
    std::optional<QString> element;
    std::optional<double> value;
    bool operator==(const GamepadInputSample&) const = default;

    static GamepadInputSample keyboard(const CutKeyEvent& event, bool accepted);
    static GamepadInputSample controller(std::int64_t timestampMs, const QString& eventType,
                                         std::optional<QString> controllerName, const QString& controllerId,
                                         const QString& element, double value);
    // Keys in a fixed order; absent fields are left out.
    nlohmann::ordered_json toJson() const;
};

class GamepadInputMonitor : public StateHolder<QList<GamepadInputSample>> {
public:
    explicit GamepadInputMonitor(int historyLimit = 400) : historyLimit_(historyLimit) {}

    void record(const GamepadInputSample& sample);
    void clear() { setState({}); }

    // Keyboard samples are kept only while a view that shows them (the monitor panel, the CUT
    // bindings dialog) is open: anything typed elsewhere is never kept. The views open and close.
    void keyboardViewOpened() { ++keyboardViews_; }
    void keyboardViewClosed() { keyboardViews_ = std::max(0, keyboardViews_ - 1); }
    bool keepsKeyboard() const { return keyboardViews_ > 0; }

private:
    int historyLimit_;
    int keyboardViews_ = 0;
};

extern const Provider<GamepadInputMonitor> gamepadInputMonitorProvider;

}  // namespace lintra
