#pragma once
// Presets: four slots in each of two banks, holding the room's columns and languages or its audio
// mapping, built from the settings and applied back to them. Pure values and functions; the file
// and the observable bank are in settings_presets.h.

#include "app/domain/settings/settings.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <optional>

namespace lintra {

enum class PresetGroup { columnsLanguages = 0, audioMapping = 1 };
inline constexpr PresetGroup kPresetGroups[] = {PresetGroup::columnsLanguages, PresetGroup::audioMapping};
QString presetGroupKey(PresetGroup g);
std::optional<PresetGroup> presetGroupFromKey(const QString& key);

struct DisplayPresetColumn {
    QString language;
    std::optional<bool> flip;
    std::optional<bool> rotate;
    std::optional<bool> audioOnly;
    std::optional<double> speechDetectThreshold;
    std::optional<double> gapDetection;
    std::optional<double> speechMinTime;
    std::optional<bool> plainMode;
    bool operator==(const DisplayPresetColumn&) const = default;

    static DisplayPresetColumn fromColumn(const ColumnSetting& c);
    static DisplayPresetColumn fromJson(const nlohmann::ordered_json& v);
    nlohmann::ordered_json toJson() const;
};

struct SettingsPreset {
    QString id;
    PresetGroup group = PresetGroup::columnsLanguages;
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    std::optional<QString> name;
    bool operator==(const SettingsPreset&) const = default;

    static SettingsPreset columns(const QList<DisplayPresetColumn>& columns, std::optional<QString> name,
                                  double uiSizeScaler);
    static SettingsPreset audio(const QList<int>& channels, const QStringList& devices, std::optional<QString> name);
    // Lenient: never fails (see the views below).
    static SettingsPreset fromJson(const nlohmann::ordered_json& object);
    nlohmann::ordered_json toJson() const;

    // Views of the payload, read leniently each time.
    QList<int> audioChannels() const;
    QStringList audioDevices() const;
    QList<DisplayPresetColumn> displayColumns() const;
    double uiSizeScaler() const;
};

inline constexpr int kPresetSlots = 4;

class PresetBank {
public:
    using Slots = std::array<std::optional<SettingsPreset>, kPresetSlots>;

    static PresetBank empty() { return PresetBank(); }
    Slots slotsFor(PresetGroup g) const;
    std::optional<SettingsPreset> slot(PresetGroup g, int index) const;
    PresetBank withSlot(PresetGroup g, int index, std::optional<SettingsPreset> preset) const;
    nlohmann::ordered_json toJson() const;
    static PresetBank fromJson(const nlohmann::ordered_json& object);
    bool operator==(const PresetBank&) const = default;

private:
    std::map<PresetGroup, Slots> groups_;
};

SettingsPreset buildSlotPreset(PresetGroup group, const Settings& settings, std::optional<QString> name);
Settings applyPreset(const Settings& settings, const SettingsPreset& preset, int deviceChannels);
Settings applyAudioPreset(const Settings& settings, const SettingsPreset& preset);
Settings applyDisplayPreset(const Settings& settings, const SettingsPreset& preset, int deviceChannels);
bool isAudioPresetMatched(const Settings& settings, const SettingsPreset& preset);
bool isDisplayPresetMatched(const Settings& settings, const SettingsPreset& preset);

// A column added where none can be revived: the defaults every new column starts from.
ColumnSetting newColumnSetting(int id, int channel, int displayN);
// One more than the largest display number of the columns, live and retired (1 when none is above 0).
int nextDisplayNumber(const ColumnSettingsList& all);

}  // namespace lintra
