#pragma once
// Device ids and per-column channel choices shared by the settings holder and the audio control.
// Pure functions; none fails.

#include "app/domain/settings/column_setting.h"

#include <QList>
#include <QSet>
#include <QString>

namespace lintra {

// The engine's namespaced form of a device id: "" stays empty, an id with a known prefix stays,
// any other id gets "coreaudio-uid:".
QString toEngineId(const QString& deviceId);
bool isAppCap(const QString& deviceId);
// "<engineId>#<channel>", the key of the per-input maps of the settings.
QString inputKey(const QString& engineId, int channel);

// `count` 1-based channels (-1 for none) for columns on a device of `deviceChannels` channels.
QList<int> defaultChannelMap(int count, int deviceChannels, const QString& micActivationMode, int activeIndex);
// The columns with only `channel` replaced by the default map; the active index is the position
// of the column numbered `vadActiveColumn`, or 0.
ColumnSettingsList withDefaultChannelMap(const ColumnSettingsList& live, int deviceChannels,
                                         const QString& micActivationMode, int vadActiveColumn);
// Every column on `channel` of `deviceId`; everything else kept.
ColumnSettingsList applyUniMicBinding(const ColumnSettingsList& live, int channel, const QString& deviceId);
// The channel a new column listens to: -1 without channels; 1 on a one-channel device under
// push-to-talk; else the smallest unused channel, or -1 when every one is used.
int nextDefaultChannel(int deviceChannels, const QString& micActivationMode, const QSet<int>& used);

}  // namespace lintra
