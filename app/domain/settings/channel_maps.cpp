/*
 * Forms device ids and chooses the channel each column listens to. Channels are 1-based and -1
 * means none. A one-channel device is the special case: push-to-talk columns can all share it,
 * while in other modes only one column gets it.
 */
#include "app/domain/settings/channel_maps.h"

#include "app/domain/settings/mic_activation_mode.h"

namespace lintra {

namespace {
const QLatin1String kPrefixes[] = {QLatin1String("coreaudio-uid:"), QLatin1String("appcap:"),
                                   QLatin1String("android:")};
}

QString toEngineId(const QString& deviceId) {
    // Stays empty because an empty id stands for the current input device; a prefix would make it
    // name a device.
    if (deviceId.isEmpty()) return deviceId;
    for (const auto& p : kPrefixes) {
        if (deviceId.startsWith(p)) return deviceId;
    }
    return QStringLiteral("coreaudio-uid:") + deviceId;
}

bool isAppCap(const QString& deviceId) { return deviceId.startsWith(QLatin1String("appcap:")); }

QString inputKey(const QString& engineId, int channel) { return engineId + u'#' + QString::number(channel); }

QList<int> defaultChannelMap(int count, int deviceChannels, const QString& mode, int activeIndex) {
    QList<int> map;
    map.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (deviceChannels < 1) {
            map.push_back(-1);
        } else if (deviceChannels == 1) {
            // For three columns with activeIndex 1 this gives 1, 1, 1 under push-to-talk and -1,
            // 1, -1 otherwise.
            map.push_back(MicActivationMode::isPtt(mode) || i == activeIndex ? 1 : -1);
        } else {
            // Three columns on a two-channel device get 1, 2, -1.
            map.push_back(i < deviceChannels ? i + 1 : -1);
        }
    }
    return map;
}

ColumnSettingsList withDefaultChannelMap(const ColumnSettingsList& live, int deviceChannels, const QString& mode,
                                         int vadActiveColumn) {
    // Position 0 stands in when no column has the wanted id.
    int active = 0;
    for (int i = 0; i < live.size(); ++i) {
        if (live[i].id == vadActiveColumn) {
            active = i;
            break;
        }
    }
    const QList<int> map = defaultChannelMap(int(live.size()), deviceChannels, mode, active);
    ColumnSettingsList out = live;
    for (int i = 0; i < out.size(); ++i) out[i].channel = map[i];
    return out;
}

ColumnSettingsList applyUniMicBinding(const ColumnSettingsList& live, int channel, const QString& deviceId) {
    ColumnSettingsList out = live;
    for (auto& c : out) {
        c.channel = channel;
        c.sourceDeviceId = deviceId;
    }
    return out;
}

int nextDefaultChannel(int deviceChannels, const QString& mode, const QSet<int>& used) {
    if (deviceChannels <= 0) return -1;
    // Ignores the used set, since push-to-talk columns share the single channel.
    if (deviceChannels == 1 && MicActivationMode::isPtt(mode)) return 1;
    // With four channels and 1 and 3 used, this returns 2.
    for (int c = 1; c <= deviceChannels; ++c) {
        if (!used.contains(c)) return c;
    }
    return -1;
}

}  // namespace lintra
