#pragma once
// The entries of every menu that picks an input device and channel.

#include "app/features/settings/state/setting_audio_port.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lintra {

class Container;

inline const QString kAddAppCaptureDeviceId = QStringLiteral("__add_appcap__");

struct InputSelectionOption {
    int channel = -1;  // 1-based; -1 for the two special entries
    QString deviceId;  // "" for no input, "__add_appcap__" for adding an application's sound
    QString label;
    bool operator==(const InputSelectionOption&) const = default;
};

// "<name> · Ch <n>" in the interface language.
QString inputChannelLabel(Container& engine, const QString& deviceLabel, int channel);

// Devices sorted by lower-cased label; one entry per channel (only channel 1 for an application
// source); devices without channels get none.
QList<InputSelectionOption> buildInputOptions(const QList<InputDevice>& devices,
                                              const std::function<QString(const QString&, int)>& label,
                                              const QString& noInputLabel,
                                              const std::optional<QString>& addAppCaptureLabel = std::nullopt,
                                              bool includeNoInput = true);
bool isAddAppCaptureOption(const InputSelectionOption& o);
QString inputOptionKey(const InputSelectionOption& o);

}  // namespace lintra
