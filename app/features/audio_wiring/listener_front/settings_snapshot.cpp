/*
 * Returns the record by value, so a snapshot already taken does not change when the settings do.
 */
#include "app/features/audio_wiring/listener_front/settings_snapshot.h"

#include "app/features/settings/state/setting_provider.h"

namespace lintra {

Settings SettingsSnapshot::snapshot() const { return c_.read(settingProvider).state(); }

}  // namespace lintra
