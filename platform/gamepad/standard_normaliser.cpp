#include "platform/gamepad/standard_normaliser.h"

namespace lintra {
namespace {

const QHash<QString, QString>& buttonNames() {
    static const QHash<QString, QString> names{
        {"a", "a"},
        {"b", "b"},
        {"x", "x"},
        {"y", "y"},
        {"back", "back"},
        {"guide", "guide"},
        {"start", "start"},
        {"leftstick", "leftStick"},
        {"rightstick", "rightStick"},
        {"leftshoulder", "leftBumper"},
        {"rightshoulder", "rightBumper"},
        {"dpup", "dpadUp"},
        {"dpdown", "dpadDown"},
        {"dpleft", "dpadLeft"},
        {"dpright", "dpadRight"},
        {"misc1", "misc1"},
        {"paddle1", "paddle1"},
        {"paddle2", "paddle2"},
        {"paddle3", "paddle3"},
        {"paddle4", "paddle4"},
        {"touchpad", "touchpad"},
    };
    return names;
}

const QHash<QString, QString>& axisNames() {
    static const QHash<QString, QString> names{
        {"leftx", "leftStickX"},   {"lefty", "leftStickY"},          {"rightx", "rightStickX"},
        {"righty", "rightStickY"}, {"lefttrigger", "leftTrigger"}, {"righttrigger", "rightTrigger"},
    };
    return names;
}

}  // namespace

std::vector<NormalisedInput> StandardGamepadNormaliser::normalise(const GamepadInputEvent& e) const {
    const auto& table = e.type == GamepadKeyType::button ? buttonNames() : axisNames();
    const auto it = table.constFind(e.key);
    if (it == table.cend()) return {};
    const NormalisedKind kind = e.type == GamepadKeyType::button ? NormalisedKind::button : NormalisedKind::axis;
    return {NormalisedInput{e.controllerId, kind, *it, e.value}};
}

void StandardGamepadNormaliser::setDeviceInfo(const QString& controllerId, int vendorId, int productId) {
    devices_.insert(controllerId, {vendorId, productId});
}

void StandardGamepadNormaliser::forgetDevice(const QString& controllerId) { devices_.remove(controllerId); }

std::optional<std::pair<int, int>> StandardGamepadNormaliser::deviceInfo(const QString& controllerId) const {
    const auto it = devices_.constFind(controllerId);
    if (it == devices_.cend()) return std::nullopt;
    return *it;
}

QString rawButtonKey(int index) { return QStringLiteral("button%1").arg(index); }

}  // namespace lintra
