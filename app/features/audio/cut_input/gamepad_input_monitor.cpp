/*
 * Builds diagnostic samples from key events and controller values, keeps a bounded history of them
 * in observable state and turns a sample into JSON. The two factories fill the same struct but set
 * different optional fields, and the JSON leaves out whatever was not set. Time is held in
 * microseconds throughout and becomes milliseconds only on output.
 */
#include "app/features/audio/cut_input/gamepad_input_monitor.h"

#include <algorithm>

namespace lintra {

GamepadInputSample GamepadInputSample::keyboard(const CutKeyEvent& event, bool accepted) {
    GamepadInputSample s;
    s.timestampUs = event.timestampUs;
    s.source = QStringLiteral("keyboard");
    s.eventType = event.phase == CutKeyPhase::down ? QStringLiteral("DOWN")
                  : event.phase == CutKeyPhase::up ? QStringLiteral("UP")
                                                   : QStringLiteral("REPEAT");
    s.logicalKeyLabel = event.logicalKeyLabel;
    s.logicalKeyId = event.logicalKey;
    s.physicalUsage = event.physicalUsage;
    s.deviceType = event.deviceType;
    s.isTriggerAccepted = accepted;
    return s;
}

GamepadInputSample GamepadInputSample::controller(std::int64_t timestampMs, const QString& eventType,
                                                  std::optional<QString> controllerName, const QString& controllerId,
                                                  const QString& element, double value) {
    GamepadInputSample s;
    // Controller times arrive in milliseconds: 1500 is stored as 1500000, and toJson() divides it
    // back to 1500.
    s.timestampUs = timestampMs * 1000;
    s.source = QStringLiteral("gamepads");
    s.eventType = eventType;
    s.controllerName = std::move(controllerName);
    s.deviceId = controllerId;
    s.element = element;
    s.value = value;
    return s;
}

nlohmann::ordered_json GamepadInputSample::toJson() const {
    nlohmann::ordered_json j;
    // Integer division drops the remainder, so 1234567 microseconds is written as 1234.
    j["timestampMillis"] = timestampUs / 1000;
    j["source"] = source.toStdString();
    j["eventType"] = eventType.toStdString();
    if (logicalKeyLabel) j["logicalKeyLabel"] = logicalKeyLabel->toStdString();
    if (logicalKeyId) j["logicalKeyId"] = *logicalKeyId;
    if (physicalUsage) j["physicalUsage"] = *physicalUsage;
    if (deviceType) j["deviceType"] = deviceType->toStdString();
    if (isTriggerAccepted) j["isTriggerAccepted"] = *isTriggerAccepted;
    if (controllerName) j["controllerName"] = controllerName->toStdString();
    if (deviceId) j["deviceId"] = deviceId->toStdString();
    if (element) j["element"] = element->toStdString();
    if (value) j["value"] = *value;
    return j;
}

// Stores whatever it is given; keepsKeyboard() is not consulted here, so the caller has to ask it
// before passing a keyboard sample.
void GamepadInputMonitor::record(const GamepadInputSample& sample) {
    QList<GamepadInputSample> next = state();
    next.append(sample);
    // The oldest samples go first: with the default limit of 400, the 401st sample pushes out the
    // one at index 0.
    if (next.size() > historyLimit_) next.remove(0, next.size() - historyLimit_);
    setState(std::move(next));
}

const Provider<GamepadInputMonitor> gamepadInputMonitorProvider{
    "gamepadInputMonitor", [](Container&) { return std::make_unique<GamepadInputMonitor>(); }};

}  // namespace lintra
