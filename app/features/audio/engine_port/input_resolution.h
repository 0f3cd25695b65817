#pragma once
// Pure helpers that turn stored choices into the engine's terms: the mapping summary of a preset,
// the device list the engine offers, the persona in force and device records in both vocabularies.

#include "app/features/audio/listener/audio_device.h"
#include "media_engine/models/engine_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace lintra {

// "1 2 - -" for the map 1, 2, -1, -1.
QString channelMapSummary(const QList<int>& channelMap);

// Every device, in order.
AudioDeviceList clampInternalMics(const AudioDeviceList& devices);

// The selected id when granted, else the pass's default when granted, else the first granted
// candidate, else "dev_default". An id is granted when it is not empty and the set is absent,
// holds "*" or holds it.
QString resolveEffectivePersona(const QStringList& candidates, const std::optional<std::set<QString>>& granted,
                                const QString& selected, const std::optional<QString>& passDefault);
bool shouldKeepPersistedPersona(bool passAllows, const QString& personaId);

// One text per device list: two lists with equal fingerprints are the same list.
QString deviceListFingerprint(const std::vector<media::AudioDevice>& devices);

AudioDevice toAppDevice(const media::AudioDevice& d);
media::AudioDevice toEngineDevice(const AudioDevice& d);

}  // namespace lintra
