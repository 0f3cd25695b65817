#pragma once
// The settings as the audio session controller reads them: the settings holder's record at the
// moment it asks.

#include "app/features/audio/session_controller/audio_session_gateways.h"
#include "platform/state/container.h"

namespace lintra {

class SettingsSnapshot final : public AudioSettingsGateway {
public:
    explicit SettingsSnapshot(Container& c) : c_(c) {}
    Settings snapshot() const override;

private:
    Container& c_;
};

}  // namespace lintra
