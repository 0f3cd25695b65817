#pragma once
// Maps the platform keys of a mapped controller (the names the system's controller database
// uses: "a", "leftshoulder", "dpup", "lefttrigger", ...) to the standard buttons and axes.
// Buttons of joysticks without a mapping ("button<N>") have no standard meaning.

#include "platform/gamepad/gamepad_library.h"

#include <QHash>

namespace lintra {

class StandardGamepadNormaliser final : public GamepadNormaliser {
public:
    std::vector<NormalisedInput> normalise(const GamepadInputEvent& e) const override;
    // The mapping database already knows each device; kept for diagnosis only.
    void setDeviceInfo(const QString& controllerId, int vendorId, int productId) override;
    void forgetDevice(const QString& controllerId) override;
    std::optional<std::pair<int, int>> deviceInfo(const QString& controllerId) const;

private:
    QHash<QString, std::pair<int, int>> devices_;
};

// The platform key of a raw joystick button.
QString rawButtonKey(int index);

}  // namespace lintra
