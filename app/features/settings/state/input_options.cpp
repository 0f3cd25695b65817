/*
 * Turns the known input devices into the flat list of entries an input menu shows, with the
 * special entries ahead of the devices. The label text comes from a function the caller passes, so
 * building the list needs no engine. An entry is recognised afterwards by its device id and
 * channel, not by its text.
 */
#include "app/features/settings/state/input_options.h"

#include "app/domain/settings/channel_maps.h"
#include "app/i18n/locale_settings.h"

#include <algorithm>

namespace lintra {

QString inputChannelLabel(Container& engine, const QString& deviceLabel, int channel) {
    return t(engine).settings.value.inputChannelOption({.channel = channel, .name = deviceLabel});
}

QList<InputSelectionOption> buildInputOptions(const QList<InputDevice>& devices,
                                              const std::function<QString(const QString&, int)>& label,
                                              const QString& noInputLabel, const std::optional<QString>& addAppCaptureLabel,
                                              bool includeNoInput) {
    QList<InputDevice> sorted = devices;
    // A stable sort keeps devices whose labels differ only in case, or not at all, in the order
    // they were given.
    std::stable_sort(sorted.begin(), sorted.end(), [](const InputDevice& a, const InputDevice& b) {
        return a.label().toLower() < b.label().toLower();
    });
    QList<InputSelectionOption> out;
    if (addAppCaptureLabel) out.push_back({-1, kAddAppCaptureDeviceId, *addAppCaptureLabel});
    if (includeNoInput) out.push_back({-1, QString(), noInputLabel});
    for (const InputDevice& d : sorted) {
        if (d.channels <= 0) continue;
        // An ordinary device with 2 channels gives entries for channels 1 and 2; an application
        // source with 2 gives channel 1 alone.
        const int last = isAppCap(d.id) ? 1 : d.channels;
        for (int c = 1; c <= last; ++c) out.push_back({c, d.id, label(d.label(), c)});
    }
    return out;
}

bool isAddAppCaptureOption(const InputSelectionOption& o) { return o.deviceId == kAddAppCaptureDeviceId; }

QString inputOptionKey(const InputSelectionOption& o) { return inputKey(o.deviceId, o.channel); }

}  // namespace lintra
