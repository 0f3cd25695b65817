/*
 * Converts between the live column settings, preset values and the JSON they are stored as.
 * buildSlotPreset copies the visible columns into a preset's JSON payload; applyPreset reads that
 * payload back and returns changed settings, leaving its input alone. Payloads are decoded at each
 * use by the small readers at the top, which replace a missing or wrongly typed value with a
 * default instead of failing. List positions carry meaning throughout: entry i belongs to visible
 * column i, so bad entries are replaced and not dropped. The matching functions at the end repeat
 * the comparison rules that applying implies.
 */
#include "app/features/settings/state/settings_preset.h"

#include "app/domain/settings/channel_maps.h"
#include "app/domain/uuid/uuid7.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace lintra {

using Json = nlohmann::ordered_json;

namespace {

QString freshId() { return uuid7(QDateTime::currentMSecsSinceEpoch()); }

// A string comes back without quotes and null as empty text; any other value becomes its JSON
// text, so the number 5 gives "5".
QString jsonText(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return {};
    return QString::fromStdString(v.dump());
}

// The pointer leads into the given object, so it is valid while that object lives unchanged. An
// explicit null in the JSON still gives a pointer, to a null value; nullptr means no such key or
// no object at all.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json& listAt(const Json& object, const char* key) {
    // Static because the function returns a reference, which must outlive the call when there is
    // no array to point at.
    static const Json kEmpty = Json::array();
    const Json* v = member(object, key);
    return v && v->is_array() ? *v : kEmpty;
}

// Just true and false count. A 1 or "true" reads as unset, which applyDisplayPreset takes as "keep
// the column's own value".
std::optional<bool> boolAt(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (v && v->is_boolean()) return v->get<bool>();
    return std::nullopt;
}

std::optional<double> realAt(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (v && v->is_number()) return v->get<double>();
    return std::nullopt;
}

// Reads a channel number from whatever the JSON holds, with -1 for what can't be used: 2.9 gives
// 2, " 3 " gives 3, while "2.5", true and 3000000000 give -1.
int lenientInt(const Json& v) {
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        return i > INT32_MAX || i < INT32_MIN ? -1 : int(i);
    }
    if (v.is_number()) {
        const double d = v.get<double>();
        // The range test comes before the cast, because converting a double that doesn't fit an
        // int is undefined behaviour.
        return std::isfinite(d) && std::abs(d) < 2147483647.0 ? int(std::trunc(d)) : -1;
    }
    if (v.is_string()) {
        bool ok = false;
        const int i = QString::fromStdString(v.get<std::string>()).trimmed().toInt(&ok);
        return ok ? i : -1;
    }
    return -1;
}

// Channels of 0 or below, such as the -1 of an unreadable entry, occupy nothing and are left out.
QSet<int> usedChannels(const ColumnSettingsList& columns) {
    QSet<int> used;
    for (const auto& c : columns) {
        if (c.channel > 0) used.insert(c.channel);
    }
    return used;
}

}  // namespace

// These texts are stored, both as the bank's keys and as each preset's "group". With a changed
// text, slots already in a file would no longer be found.
QString presetGroupKey(PresetGroup g) {
    return g == PresetGroup::audioMapping ? QStringLiteral("audioMapping") : QStringLiteral("columnsLanguages");
}

std::optional<PresetGroup> presetGroupFromKey(const QString& key) {
    for (PresetGroup g : kPresetGroups) {
        if (presetGroupKey(g) == key) return g;
    }
    return std::nullopt;
}

DisplayPresetColumn DisplayPresetColumn::fromColumn(const ColumnSetting& c) {
    // Filled by position, so the order must follow the field order of DisplayPresetColumn;
    // swapping two fields of the same type would still compile. Every optional gets a value here,
    // and unset ones arise from JSON.
    return {c.language, c.flip, c.rotate, c.audioOnly, c.speechDetectThreshold, c.gapDetection, c.speechMinTime,
            c.plainMode};
}

DisplayPresetColumn DisplayPresetColumn::fromJson(const Json& v) {
    DisplayPresetColumn c;
    if (const Json* lang = member(v, "language")) c.language = jsonText(*lang);
    c.flip = boolAt(v, "flip");
    c.rotate = boolAt(v, "rotate");
    c.audioOnly = boolAt(v, "audioOnly");
    c.speechDetectThreshold = realAt(v, "speechDetectThreshold");
    c.gapDetection = realAt(v, "gapDetection");
    c.speechMinTime = realAt(v, "speechMinTime");
    c.plainMode = boolAt(v, "plainMode");
    return c;
}

// Unset options are left out and not written as null, and fromJson reads a missing key as unset
// again.
Json DisplayPresetColumn::toJson() const {
    Json o = Json::object();
    o["language"] = language.toStdString();
    if (flip) o["flip"] = *flip;
    if (rotate) o["rotate"] = *rotate;
    if (audioOnly) o["audioOnly"] = *audioOnly;
    if (speechDetectThreshold) o["speechDetectThreshold"] = *speechDetectThreshold;
    if (gapDetection) o["gapDetection"] = *gapDetection;
    if (speechMinTime) o["speechMinTime"] = *speechMinTime;
    if (plainMode) o["plainMode"] = *plainMode;
    return o;
}

SettingsPreset SettingsPreset::columns(const QList<DisplayPresetColumn>& columns, std::optional<QString> name,
                                       double uiSizeScaler) {
    Json list = Json::array();
    for (const auto& c : columns) list.push_back(c.toJson());
    Json payload = Json::object();
    payload["columns"] = std::move(list);
    payload["uiSizeScaler"] = uiSizeScaler;
    // Each build gets a new id, so two presets made from the same settings are unequal under ==.
    // Whether a preset is in force is therefore judged by content, in the matching functions.
    return {freshId(), PresetGroup::columnsLanguages, std::move(payload), std::move(name)};
}

// Two parallel lists: channels[i] and devices[i] describe the same column.
SettingsPreset SettingsPreset::audio(const QList<int>& channels, const QStringList& devices,
                                     std::optional<QString> name) {
    Json ch = Json::array();
    for (int c : channels) ch.push_back(c);
    Json dev = Json::array();
    for (const QString& d : devices) dev.push_back(d.toStdString());
    Json payload = Json::object();
    payload["channels"] = std::move(ch);
    payload["devices"] = std::move(dev);
    return {freshId(), PresetGroup::audioMapping, std::move(payload), std::move(name)};
}

SettingsPreset SettingsPreset::fromJson(const Json& object) {
    SettingsPreset p;
    const Json* id = member(object, "id");
    // An entry stored without an id gets a new one at each read, until it is saved with it.
    p.id = id ? jsonText(*id) : freshId();
    const Json* group = member(object, "group");
    // A missing or unknown group falls back to columnsLanguages.
    p.group = (group ? presetGroupFromKey(jsonText(*group)) : std::nullopt).value_or(PresetGroup::columnsLanguages);
    const Json* payload = member(object, "payload");
    // The payload is kept whole, so keys this code doesn't know survive a load followed by a save.
    p.payload = payload && payload->is_object() ? *payload : Json::object();
    const Json* name = member(object, "name");
    if (name && name->is_string()) p.name = QString::fromStdString(name->get<std::string>());
    return p;
}

Json SettingsPreset::toJson() const {
    Json o = Json::object();
    o["id"] = id.toStdString();
    o["group"] = presetGroupKey(group).toStdString();
    o["payload"] = payload;
    if (name) o["name"] = name->toStdString();
    return o;
}

// An unreadable entry stays in place as -1, so the later ones keep their columns: [1, "x", 3]
// gives 1, -1, 3.
QList<int> SettingsPreset::audioChannels() const {
    QList<int> out;
    for (const Json& v : listAt(payload, "channels")) out << lenientInt(v);
    return out;
}

// A null entry becomes empty text, which applyAudioPreset reads as "leave the device as it is".
QStringList SettingsPreset::audioDevices() const {
    QStringList out;
    for (const Json& v : listAt(payload, "devices")) out << jsonText(v);
    return out;
}

QList<DisplayPresetColumn> SettingsPreset::displayColumns() const {
    QList<DisplayPresetColumn> out;
    // An entry that isn't an object still counts as a column, with empty language and nothing else
    // set, because the length of this list decides how many columns become visible.
    for (const Json& v : listAt(payload, "columns")) out << DisplayPresetColumn::fromJson(v.is_object() ? v : Json::object());
    return out;
}

// Accepts a number or numeric text, so "1.25" gives 1.25; anything else means 1.0.
double SettingsPreset::uiSizeScaler() const {
    const Json* v = member(payload, "uiSizeScaler");
    if (v && v->is_number()) return v->get<double>();
    if (v && v->is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(v->get<std::string>()).trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return 1.0;
}

PresetBank::Slots PresetBank::slotsFor(PresetGroup g) const {
    auto it = groups_.find(g);
    return it == groups_.end() ? Slots{} : it->second;
}

// An index outside 0 to 3 gives the same answer as an empty slot.
std::optional<SettingsPreset> PresetBank::slot(PresetGroup g, int index) const {
    if (index < 0 || index >= kPresetSlots) return std::nullopt;
    return slotsFor(g)[std::size_t(index)];
}

// Returns a changed copy. A preset of nullopt clears the slot, and an index out of range returns
// the bank as it was.
PresetBank PresetBank::withSlot(PresetGroup g, int index, std::optional<SettingsPreset> preset) const {
    if (index < 0 || index >= kPresetSlots) return *this;
    PresetBank out = *this;
    Slots entries = slotsFor(g);
    entries[std::size_t(index)] = std::move(preset);
    out.groups_[g] = std::move(entries);
    return out;
}

Json PresetBank::toJson() const {
    Json o = Json::object();
    for (PresetGroup g : kPresetGroups) {
        Json list = Json::array();
        // Empty slots are written as null to hold their position: a bank with just its second slot
        // filled gives [null, {...}, null, null].
        for (const auto& s : slotsFor(g)) list.push_back(s ? s->toJson() : Json());
        o[presetGroupKey(g).toStdString()] = std::move(list);
    }
    return o;
}

PresetBank PresetBank::fromJson(const Json& object) {
    PresetBank bank;
    for (PresetGroup g : kPresetGroups) {
        // The temporary key text lasts to the end of this statement, which is enough: the returned
        // reference points into object or at the static empty array, not at the key.
        const Json& list = listAt(object, presetGroupKey(g).toUtf8().constData());
        Slots entries{};
        // Stops at the shorter of the two lengths, so entries after the fourth are ignored and
        // missing ones leave their slots empty.
        for (std::size_t j = 0; j < list.size() && j < entries.size(); ++j) {
            if (list[j].is_null()) continue;
            // A value that is neither null nor an object, such as 5, becomes a preset made of
            // defaults, not an empty slot.
            entries[j] = SettingsPreset::fromJson(list[j].is_object() ? list[j] : Json::object());
        }
        bank.groups_[g] = std::move(entries);
    }
    return bank;
}

SettingsPreset buildSlotPreset(PresetGroup group, const Settings& settings, std::optional<QString> name) {
    const ColumnSettingsList live = settings.columnSettings();
    if (group == PresetGroup::audioMapping) {
        QList<int> channels;
        QStringList devices;
        for (const auto& c : live) {
            channels << c.channel;
            devices << c.sourceDeviceId;
        }
        return SettingsPreset::audio(channels, devices, std::move(name));
    }
    QList<DisplayPresetColumn> columns;
    for (const auto& c : live) columns << DisplayPresetColumn::fromColumn(c);
    return SettingsPreset::columns(columns, std::move(name), settings.uiSizeScaler);
}

Settings applyPreset(const Settings& settings, const SettingsPreset& preset, int deviceChannels) {
    // The preset's own group picks the path. Just the display path takes deviceChannels, since an
    // audio preset adds no columns and so needs no default channel.
    return preset.group == PresetGroup::audioMapping ? applyAudioPreset(settings, preset)
                                                     : applyDisplayPreset(settings, preset, deviceChannels);
}

Settings applyAudioPreset(const Settings& settings, const SettingsPreset& preset) {
    const QList<int> channels = preset.audioChannels();
    const QStringList devices = preset.audioDevices();
    ColumnSettingsList live = settings.columnSettings();
    for (int i = 0; i < live.size(); ++i) {
        // The number of columns stays the same; those beyond the preset's list lose their channel.
        // Channels [1, 2] on three columns give 1, 2 and -1.
        live[i].channel = i < channels.size() ? channels[i] : -1;
        if (i < devices.size() && !devices[i].isEmpty()) live[i].sourceDeviceId = devices[i];
    }
    Settings out = settings.withVisibleColumns(live);
    out.activeAudioPresetId = preset.id;
    return out;
}

ColumnSetting newColumnSetting(int id, int channel, int displayN) {
    ColumnSetting c;
    c.id = id;
    c.channel = channel;
    c.audioOnly = true;
    c.speechDetectThreshold = 700;
    c.gapDetection = 1.5;
    c.speechMinTime = 0.9;
    c.colUuid = freshId();
    c.displayN = displayN;
    return c;
}

// Gaps aren't filled: numbers 1 and 4 give 5.
int nextDisplayNumber(const ColumnSettingsList& all) {
    int top = 0;
    for (const auto& c : all) top = std::max(top, c.displayN);
    return top <= 0 ? 1 : top + 1;
}

// Makes exactly as many columns visible as the preset lists. Position i reuses live column i, then
// the first retired column, and creates one when both run out. With two live, one retired and four
// wanted, the third is revived and the fourth is new.
Settings applyDisplayPreset(const Settings& settings, const SettingsPreset& preset, int deviceChannels) {
    const QList<DisplayPresetColumn> wanted = preset.displayColumns();
    const ColumnSettingsList live = settings.columnSettings();
    ColumnSettingsList retired = settings.hiddenColumns();
    int nextColN = settings.nextColN;
    int nextDisplayN = nextDisplayNumber(settings.allColumns);
    // Retired columns don't reserve their old channels, as each gets a newly chosen one when
    // revived.
    QSet<int> used = usedChannels(live.mid(0, std::min(wanted.size(), live.size())));
    auto defaultChannel = [&] {
        const int ch = nextDefaultChannel(deviceChannels, settings.micActivationMode, used);
        // Recorded at once, so that the next column added in this same run sees the channel as
        // taken.
        if (ch > 0) used.insert(ch);
        return ch;
    };

    ColumnSettingsList visible;
    for (int i = 0; i < wanted.size(); ++i) {
        ColumnSetting base;
        if (i < live.size()) {
            base = live[i];
        } else if (!retired.isEmpty()) {
            base = retired.takeFirst();
            // The channel it had before may belong to a live column by now.
            base.channel = defaultChannel();
        } else {
            const int channel = defaultChannel();
            // Both counters move only when a column is really created; reused and revived ones
            // keep their id and display number.
            base = newColumnSetting(nextColN++, channel, nextDisplayN++);
        }
        const DisplayPresetColumn& p = wanted[i];
        // The language is always taken over, even when empty. The options below fall back to what
        // the column already has, which for a new one are the values from newColumnSetting.
        base.language = p.language;
        base.flip = p.flip.value_or(base.flip);
        base.rotate = p.rotate.value_or(base.rotate);
        base.audioOnly = p.audioOnly.value_or(base.audioOnly);
        base.speechDetectThreshold = p.speechDetectThreshold.value_or(base.speechDetectThreshold);
        base.gapDetection = p.gapDetection.value_or(base.gapDetection);
        base.speechMinTime = p.speechMinTime.value_or(base.speechMinTime);
        base.plainMode = p.plainMode.value_or(base.plainMode);
        visible << base;
    }
    // Live columns beyond the preset's count are retired, not deleted, and go ahead of those
    // retired earlier. With five live and three wanted, the last two land here.
    ColumnSettingsList hidden = live.mid(std::min(wanted.size(), live.size()));
    hidden << retired;
    Settings out = settings.withColumns(hidden, visible);
    out.uiSizeScaler = preset.uiSizeScaler();
    out.activeDisplayPresetId = preset.id;
    // Stored back so that the next column created doesn't repeat an id. The display number needs
    // no such step, being worked out from the columns each time.
    out.nextColN = nextColN;
    return out;
}

// Needs equal counts, then the same channel at each position. An empty or missing device matches
// any device, just as applying it would change none.
bool isAudioPresetMatched(const Settings& settings, const SettingsPreset& preset) {
    const QList<int> channels = preset.audioChannels();
    const QStringList devices = preset.audioDevices();
    const ColumnSettingsList live = settings.columnSettings();
    if (live.size() != channels.size()) return false;
    for (int i = 0; i < live.size(); ++i) {
        if (live[i].channel != channels[i]) return false;
        if (i < devices.size() && !devices[i].isEmpty() && live[i].sourceDeviceId != devices[i]) return false;
    }
    return true;
}

// An option the preset leaves unset matches any value. The interface scale isn't compared, so
// changing it alone doesn't end a match.
bool isDisplayPresetMatched(const Settings& settings, const SettingsPreset& preset) {
    const QList<DisplayPresetColumn> wanted = preset.displayColumns();
    const ColumnSettingsList live = settings.columnSettings();
    if (live.size() != wanted.size()) return false;
    for (int i = 0; i < live.size(); ++i) {
        const ColumnSetting& c = live[i];
        const DisplayPresetColumn& p = wanted[i];
        if (c.language != p.language) return false;
        if ((p.flip && *p.flip != c.flip) || (p.rotate && *p.rotate != c.rotate) ||
            (p.audioOnly && *p.audioOnly != c.audioOnly) || (p.plainMode && *p.plainMode != c.plainMode) ||
            (p.speechDetectThreshold && *p.speechDetectThreshold != c.speechDetectThreshold) ||
            (p.gapDetection && *p.gapDetection != c.gapDetection) ||
            (p.speechMinTime && *p.speechMinTime != c.speechMinTime)) {
            return false;
        }
    }
    return true;
}

}  // namespace lintra
