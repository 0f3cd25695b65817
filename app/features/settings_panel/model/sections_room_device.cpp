// The room-presets section and the device and audio section.
#include "app/design/text/language_labels.h"
#include "app/design/theme/design_theme_spec.h"
#include "app/domain/settings/channel_maps.h"
#include "app/features/audio/engine_port/input_resolution.h"
#include "app/features/provisioning/personas/persona_list.h"
#include "app/features/session/state/active_session_persona.h"
#include "app/features/audio/input_devices/setting_audio.h"
#include "app/features/settings/state/camera_devices.h"
#include "app/features/settings/state/design_theme_grant.h"
#include "app/features/settings/state/input_options.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/settings/state/settings_presets.h"
#include "app/features/settings/panel_kit/settings_kit.h"
#include "app/features/settings_panel/model/settings_panel_model.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings_en.h"
#include "app/infrastructure/gateway/capabilities/capabilities.h"
#include "platform/toolkit/async.h"

#include <QCollator>

#include <algorithm>

namespace lintra {

namespace {

// Builds the rows of three settings sections, stored in rows_ under the keys below, and handles
// the actions those rows trigger. buildPresets and buildDevice take the settings record and the
// neighbouring providers as they stand and turn them into view maps, with callbacks attached where
// a row can be changed. Callbacks and slot actions don't edit rows: they go through the settings
// holder, the preset provider or the audio port, partly as tasks spawned on the container's
// scheduler. Anything held from a row can go stale once the record changes, because the rows are
// then built again. Callbacks therefore read the current state when they run instead of relying on
// what was captured at build time.
const QString kColumns = QStringLiteral("columns");
const QString kAudio = QStringLiteral("audio");
const QString kAppearance = QStringLiteral("appearance");

// Each stored column's language (upper case) or channel; four items a line, at most two lines.
QStringList slotSummaryLines(const QStringList& items) {
    // A slot with no items still yields one line, so the caller gets text to show instead of an
    // empty list.
    if (items.isEmpty()) return {QStringLiteral("-")};
    // Only the first line is capped at four; the second takes everything from the fifth item on.
    // Six languages give lines of four and two, ten give four and six.
    QStringList first = items.mid(0, 4), rest = items.mid(4);
    QStringList out{first.join(QLatin1Char(' '))};
    if (!rest.isEmpty()) out << rest.join(QLatin1Char(' '));
    return out;
}

// Pairs the id that is stored and checked against the grant with the text shown for it. The two
// can differ freely, since only the id is passed to setDesignTheme.
struct DesignThemeLabel {
    const char* id;
    const char* label;
};
// The order here is the order of the design-theme dropdown. Ids are compared case-sensitively, so
// a changed letter case makes an entry a different theme.
constexpr DesignThemeLabel kDesignThemeLabels[] = {
    {"Lintra_2026", "Lintra 2026"}, {"lintra_v1", "Lintra v1"}, {"elegant", "Elegant"}, {"kids", "Kids"},
    {"warm", "Warm"},               {"swiss", "Swiss"},         {"synth", "Synth"},     {"manga", "Manga"},
    {"8bit", "8-Bit"},              {"a500", "A500"},           {"roses", "Vizov"}};

// Looks the id up in the table and falls back to the id itself, so a theme that the table does not
// list still gets a non-blank label as long as its id is not empty.
QString designThemeLabel(const QString& id) {
    for (const auto& d : kDesignThemeLabels)
        if (id == QLatin1String(d.id)) return QString::fromLatin1(d.label);
    return id;
}

// An absent set means no restriction and grants every theme, while a set that is present but empty
// grants none. The entry "*" inside a set also grants all of them.
bool themeGranted(const std::optional<std::set<QString>>& granted, const QString& id) {
    return !granted || granted->count(QStringLiteral("*")) || granted->count(id);
}

}  // namespace

// What the rows watch besides the settings record.
void SettingsPanelModel::watchNeighbours(const std::function<void(const HolderSignals&)>& on) {
    // Each holder handed to the callback is one whose state the builders here read. A row that
    // starts to depend on another provider needs that provider added to this list, or nothing here
    // will report its changes.
    on(c_->read(settingsPresetProvider));
    on(c_->read(audioInputDevicesProvider));
    on(c_->read(cameraDevicesProvider));
    on(c_->read(capabilitiesProvider));
    on(c_->read(personaListProvider));
    on(c_->read(activeSessionPersonaProvider));
    watchAdvancedNeighbours(on);
}

// Channel count of the audio port's current device, or 0 when there is none. Callers can then
// compare it directly: 0 loses in the column-count maximum and fails the "more than one channel"
// test.
int SettingsPanelModel::deviceChannels() const {
    const auto device = c_->read(settingAudioPortProvider).getAudioDevice();
    return device ? device->channels : 0;
}

// Returns a single row that carries the whole bank: the group's key, an optional header and one
// map per slot. Both preset groups share it; the audio group adds the header and the current
// channel mapping, and it compares and summarises slots by channel instead of by language. It
// reads the container without a null check, so c_ must be set.
SettingsPanelModel::Rows SettingsPanelModel::presetBankRows(int groupIndex) {
    const PresetGroup group = PresetGroup(groupIndex);
    const Settings& s = settings(*c_).state();
    const Translations& tx = uiTexts();
    const PresetBank& bank = c_->read(settingsPresetProvider).state();
    const QString groupKey = presetGroupKey(group);
    QVariantMap v = rowView(QStringLiteral("presetBank"), QStringLiteral("preset-bank-") + groupKey, QString());
    v.insert(QStringLiteral("group"), groupKey);
    const bool audio = group == PresetGroup::audioMapping;
    v.insert(QStringLiteral("header"), audio);
    v.insert(QStringLiteral("headerLabel"),
             audio ? tx.settings.section.audioMapping() : tx.settings.section.columnsLanguages());
    if (audio) {
        QList<int> channels;
        for (const auto& col : s.columnSettings()) channels << col.channel;
        QString summary = channelMapSummary(channels);
        // The summary is wrapped in a left-to-right isolate (U+2066 to U+2069). Without it the
        // digits and separators of the map could be reordered inside a right-to-left sentence.
        if (rtl()) summary = QChar(0x2066) + summary + QChar(0x2069);
        v.insert(QStringLiteral("currentMapping"), tx.settings.preset.currentMapping({.map = summary}));
    }
    QVariantList slotList;
    const auto held = bank.slotsFor(group);
    // Walks all slot positions, filled or not, so the view always gets kPresetSlots entries and
    // the index in each map is the one the tap, save and delete methods expect.
    for (int i = 0; i < kPresetSlots; ++i) {
        const auto& p = held[std::size_t(i)];
        QStringList items;
        bool matched = false;
        // An empty slot skips this block: its items stay empty, matched stays false, and the map
        // below shows the "empty" text instead of a summary.
        if (p) {
            if (audio) {
                // Channels below 1 mean no input and are shown as a dash, so channels 1, -1, 3
                // read "1 - 3" and each position still lines up with its column.
                for (int ch : p->audioChannels()) items << (ch < 1 ? QStringLiteral("-") : QString::number(ch));
                matched = isAudioPresetMatched(s, *p);
            } else {
                for (const auto& col : p->displayColumns())
                    items << (col.language.isEmpty() ? QStringLiteral("-") : col.language.toUpper());
                matched = isDisplayPresetMatched(s, *p);
            }
        }
        // The position is counted from 0 in the key and the index but from 1 in the visible texts.
        // A stored name is used only when it is present and not empty; otherwise the slot is
        // labelled by its number.
        slotList << QVariantMap{
            {QStringLiteral("key"), QStringLiteral("preset-slot-%1-%2").arg(groupKey).arg(i)},
            {QStringLiteral("index"), i},
            {QStringLiteral("filled"), p.has_value()},
            {QStringLiteral("matched"), matched},
            {QStringLiteral("name"), p && p->name && !p->name->isEmpty() ? *p->name : tx.settings.preset.slotLabel({.n = i + 1})},
            {QStringLiteral("summary"), p ? slotSummaryLines(items) : QStringList{tx.settings.preset.slotEmpty()}},
            {QStringLiteral("semantics"), tx.settings.preset.slotSemantics({.n = i + 1})}};
    }
    v.insert(QStringLiteral("slots"), slotList);
    Rows out;
    out.push_back({v, {}, {}});
    return out;
}

// Applies the preset in the given slot to the settings. An unknown group key or a missing
// container makes it do nothing; the work itself runs as a spawned task, so the settings may not
// have changed yet when this returns.
void SettingsPanelModel::presetTap(const QString& groupKey, int index) {
    const auto group = presetGroupFromKey(groupKey);
    if (!c_ || !group) return;
    const auto preset = c_->read(settingsPresetProvider).state().slot(*group, index);
    if (!preset) return;  // an empty slot has nothing to apply
    spawn(c_->scheduler(), settings(*c_).applyPreset(*preset));
}

QVariantMap SettingsPanelModel::presetDialog(const QString& groupKey, int index) const {
    const auto group = presetGroupFromKey(groupKey);
    if (!c_ || !group) return {};
    const auto preset = c_->read(settingsPresetProvider).state().slot(*group, index);
    // Suggests the slot's own name if it has one, else a numbered default: index 2 gives "PRESET
    // 3". savePreset uses the same value for a blank entry, so what the dialog proposes is what
    // gets stored.
    const QString initial = preset && preset->name && !preset->name->isEmpty() ? *preset->name
                                                                               : QStringLiteral("PRESET %1").arg(index + 1);
    return {{QStringLiteral("initialName"), initial}, {QStringLiteral("hasPreset"), preset.has_value()}};
}

// Stores the current settings record in the slot under the given name, replacing what was there.
// The index is checked against kPresetSlots before anything is spawned.
void SettingsPanelModel::savePreset(const QString& groupKey, int index, const QString& name) {
    const auto group = presetGroupFromKey(groupKey);
    if (!c_ || !group || index < 0 || index >= kPresetSlots) return;
    QString chosen = name.trimmed();
    // A name that is empty or only spaces keeps the slot's existing name, or takes the numbered
    // default when it has none.
    if (chosen.isEmpty()) chosen = presetDialog(groupKey, index).value(QStringLiteral("initialName")).toString();
    spawn(c_->scheduler(), c_->read(settingsPresetProvider).saveSlot(*group, index, chosen, settings(*c_).state()));
}

void SettingsPanelModel::deletePreset(const QString& groupKey, int index) {
    const auto group = presetGroupFromKey(groupKey);
    if (!c_ || !group || index < 0 || index >= kPresetSlots) return;
    spawn(c_->scheduler(), c_->read(settingsPresetProvider).clearSlot(*group, index));
}

// Fills the columns section from the start: the assignment of the preset bank replaces the old
// rows, so it has to come before every push_back below.
void SettingsPanelModel::buildPresets() {
    const Settings& s = settings(*c_).state();
    const Translations& tx = uiTexts();
    Rows& rows = rows_[kColumns];
    rows = presetBankRows(int(PresetGroup::columnsLanguages));

    // Number of columns: 1..max(8, channels), raised to the live count.
    const int live = int(s.columnSettings().size());
    // Including the live count keeps the current value selectable. With 2 device channels and 3
    // columns the list ends at 8, with 16 channels at 16, and with 20 columns at 20.
    const int top = std::max({8, deviceChannels(), live});
    QStringList values, labels;
    for (int n = 1; n <= top; ++n) {
        values << QString::number(n);
        labels << (n == 1 ? tx.settings.value.columnsSingular() : tx.settings.value.columnsPlural({.n = n}));
    }
    rows.push_back(dropdownRow(QStringLiteral("number-of-columns"), tx.settings.row.numberOfColumns(), QString::number(live),
                               values, labels, [this](const QString& v) {
                                   bool ok = false;
                                   // The number is compared with the count at the moment of
                                   // choosing, not with the one this row was built from.
                                   const int n = v.toInt(&ok);
                                   // Re-choosing the count in force would retire and re-add columns.
                                   if (!ok || n == int(settings(*c_).state().columnSettings().size())) return;
                                   settings(*c_).setColumnCount(n);
                               }, tx));

    // Room persona.
    const auto& listed = c_->read(personaListProvider).state();
    std::vector<PersonaListEntry> personas;
    // An absent list and an empty one are different cases: the first gets the "dev_default" entry,
    // the second a dash, so the vector is never empty when it is sorted.
    if (!listed) personas.push_back(PersonaListEntry{QStringLiteral("dev_default"), std::nullopt, std::nullopt});
    else if (listed->empty()) personas.push_back(PersonaListEntry{QStringLiteral("-"), std::nullopt, std::nullopt});
    else personas = *listed;
    // Sorts by label without regard to case. The sort is stable, so personas whose labels differ
    // only in case, or not at all, keep the order of the provider's list.
    std::stable_sort(personas.begin(), personas.end(),
                     [](const auto& a, const auto& b) { return a.label().toLower() < b.label().toLower(); });
    const QString active = c_->read(activeSessionPersonaProvider).state();
    const Capabilities& caps = c_->read(capabilitiesProvider).state();
    // Finds a persona by id, or makes a bare entry holding just that id. A pinned or active
    // persona that is not in the list can therefore still be shown.
    auto entryOf = [&](const QString& id) -> PersonaListEntry {
        for (const auto& p : personas)
            if (p.id == id) return p;
        return PersonaListEntry{id, std::nullopt, std::nullopt};
    };
    // A persona pinned by the capabilities leaves nothing to choose, so the row becomes read-only
    // and has no callback. The lock sign appears only when the pin is also marked as locked.
    if (const auto pin = resolvePersonaPin(caps)) {
        const PersonaListEntry e = entryOf(pin->persona);
        QVariantMap v = rowView(QStringLiteral("readOnly"), QStringLiteral("room-persona"), tx.settings.row.roomPersona());
        v.insert(QStringLiteral("value"), (pin->locked ? QStringLiteral("🔒 ") : QString()) + e.label());
        v.insert(QStringLiteral("info"), e.info().value_or(QString()));
        rows.push_back({v, {}, {}});
    } else {
        QStringList ids, plain, menu;
        for (const auto& p : personas) {
            // Personas that the capabilities do not allow are left out, except the active one,
            // which must stay in the list for the dropdown to show the current choice.
            if (!caps.allowsPersona(p.id) && p.id != active) continue;
            ids << p.id;
            plain << p.label();
            menu << (p.info() ? p.label() + QLatin1Char('\n') + *p.info() : p.label());
        }
        // Covers an active persona that the provider does not list at all. It is appended after
        // the sorted entries, so it comes last whatever its label is.
        if (!active.isEmpty() && !ids.contains(active)) {
            const PersonaListEntry e = entryOf(active);
            ids << e.id;
            plain << e.label();
            menu << (e.info() ? e.label() + QLatin1Char('\n') + *e.info() : e.label());
        }
        Row r = dropdownRow(QStringLiteral("room-persona"), tx.settings.row.roomPersona(), active, ids, plain,
                            [this](const QString& id) {
                                if (id == c_->read(activeSessionPersonaProvider).state()) return;
                                settings(*c_).setRoomPersona(id);
                            }, tx, std::nullopt, menu, true);
        r.view.insert(QStringLiteral("info"), entryOf(active).info().value_or(QString()));
        rows.push_back(r);
    }

    // The record holds a factor and the slider shows percent: 1.25 is shown as 125, and the range
    // 50 to 300 is stored as 0.5 to 3.0.
    rows.push_back(sliderRow(QStringLiteral("font-size-scaler"), tx.settings.row.fontSizeScaler(), s.uiSizeScaler * 100, 50,
                             300, QStringLiteral("%"), 1,
                             [this](double v) { settings(*c_).setUiSizeScaler(v / 100); }, tx));
}

// Accepts the same two strings that buildDevice puts in the header under "microphoneMode". Any
// other string is ignored and leaves the mode as it is.
void SettingsPanelModel::setMicrophoneMode(const QString& mode) {
    if (!c_) return;
    if (mode == QLatin1String("uniMic")) settings(*c_).setMicrophoneMode(MicrophoneMode::uniMic);
    else if (mode == QLatin1String("perColumn")) settings(*c_).setMicrophoneMode(MicrophoneMode::perColumn);
}

bool SettingsPanelModel::appAudioCaptureOffered() const { return c_ && c_->read(appAudioCaptureCheckProvider).supported(); }

// Fills the audio and appearance sections and the microphone-mode part of the header. In uniMic
// mode one input row serves all columns; otherwise each column gets its own. The remaining rows
// are appended in display order.
void SettingsPanelModel::buildDevice() {
    const Settings& s = settings(*c_).state();
    const Translations& tx = uiTexts();
    Rows& audio = rows_[kAudio];
    const bool uniMic = s.microphoneMode == MicrophoneMode::uniMic;
    // The audio bank is left out only for a single microphone on a device with at most one
    // channel, where there is no mapping worth storing.
    if (deviceChannels() > 1 || !uniMic) audio = presetBankRows(int(PresetGroup::audioMapping));

    // Inputs: the enabled devices, compared by engine id.
    QList<InputDevice> devices;
    for (const AudioDevice& d : c_->read(audioInputDevicesProvider).state()) {
        bool disabled = false;
        // Both ids are converted before comparing, so a disabled id stored in one form also hides
        // a device that is listed in the other.
        for (const QString& id : s.disabledDeviceIds) disabled = disabled || toEngineId(id) == toEngineId(d.id);
        if (!disabled) devices << InputDevice{d.id, d.name, QString(), d.channels};
    }
    Container& c = *c_;
    auto label = [&c](const QString& name, int ch) { return inputChannelLabel(c, name, ch); };
    const std::optional<QString> add = appAudioCaptureOffered() ? std::optional<QString>(tx.settings.row.captureAppAudio())
                                                                : std::nullopt;
    const auto columns = s.columnSettings();
    // Adds one input dropdown and, where a real channel is bound, the gain and level values for
    // it. Both microphone modes use it; they differ in the options and in what pick does with the
    // chosen one.
    auto inputRow = [&](const QString& key, const QString& rowLabel, const QString& deviceId, int channel,
                        const QList<InputSelectionOption>& options, std::function<void(const InputSelectionOption&)> pick) {
        QStringList values, labels, icons;
        QVariantList removable;
        for (const auto& o : options) {
            // values, labels, icons and removable run in parallel, one entry per option, so an
            // option skipped in one must be skipped in all four. The first icon test that holds
            // decides, and the "add" entry is tested before its device id is looked at.
            values << inputOptionKey(o);
            labels << o.label;
            icons << (isAddAppCaptureOption(o) ? QStringLiteral("add_circle_outline")
                      : o.deviceId.isEmpty()    ? QStringLiteral("mic_off")
                      : o.deviceId.startsWith(QLatin1String("appcap:")) ? QStringLiteral("desktop_windows")
                                                                        : QStringLiteral("mic_none"));
            removable << (!isAddAppCaptureOption(o) && o.deviceId.startsWith(QLatin1String("appcap:")));
        }
        // A stored id matches its device the way the engine's list names it: a bare id and its
        // namespaced form are one device.
        QString selected = inputKey(deviceId, channel);
        // This search runs only when the exact key is not offered and a device is stored. The
        // channel must match as well, since one device can appear once per channel. If nothing
        // matches, the stored key stays selected although no option carries it.
        if (!values.contains(selected) && !deviceId.isEmpty()) {
            for (const auto& o : options)
                if (!isAddAppCaptureOption(o) && o.channel == channel && toEngineId(o.deviceId) == toEngineId(deviceId)) {
                    selected = inputOptionKey(o);
                    break;
                }
        }
        // The callback outlives this build, so options and pick are captured by copy. A key that
        // matches no option falls back to the first one, if there is one.
        Row r = dropdownRow(key, rowLabel, selected, values, labels, [this, options, pick](const QString& chosen) {
            for (const auto& o : options)
                if (inputOptionKey(o) == chosen) return pick(o);
            if (!options.isEmpty()) pick(options.first());
        }, tx);
        r.view.insert(QStringLiteral("kind"), QStringLiteral("input"));
        r.view.insert(QStringLiteral("icons"), icons);
        r.view.insert(QStringLiteral("removable"), removable);
        // A column without its own device uses the general audio device for its gain. The gain
        // controls need both a channel of at least 1 and a known device, so an unbound input gets
        // none.
        const QString gainDevice = deviceId.isEmpty() ? s.audioDeviceId : deviceId;
        const bool gain = channel >= 1 && !gainDevice.isEmpty();
        r.view.insert(QStringLiteral("gain"), gain);
        if (gain) {
            const QString engineId = toEngineId(gainDevice);
            // The gain is looked up under the engine id, while "gainDevice" below keeps the id as
            // stored, which submitGain and knobGain pass on to setChannelGain.
            const double db = s.gainDbForInput(inputKey(engineId, channel));
            r.view.insert(QStringLiteral("gainDb"), db);
            r.view.insert(QStringLiteral("gainText"), gainFieldText(db));
            r.view.insert(QStringLiteral("gainUnit"), tx.contents.unit.db());
            r.view.insert(QStringLiteral("gainDevice"), gainDevice);
            r.view.insert(QStringLiteral("gainChannel"), channel);
            // The level bar reads the engine's channel, counted from 0.
            r.view.insert(QStringLiteral("levelDevice"), engineId);
            // Input channel 3 reads level channel 2. The condition channel >= 1 above keeps this
            // from going negative.
            r.view.insert(QStringLiteral("levelChannel"), channel - 1);
        }
        audio.push_back(r);
    };
    if (uniMic) {
        const auto options = buildInputOptions(devices, label, tx.settings.value.inputNone(), add, false);
        // The first column stands for all of them in this mode. If it names no device the general
        // one is shown; with no columns the row gets an empty id and channel -1, so it has no gain
        // controls.
        const QString dev = columns.isEmpty() || columns.first().sourceDeviceId.isEmpty() ? s.audioDeviceId
                                                                                          : columns.first().sourceDeviceId;
        const int ch = columns.isEmpty() ? -1 : columns.first().channel;
        inputRow(QStringLiteral("input-unimic"), tx.settings.row.uniMicInputLabel(), columns.isEmpty() ? QString() : dev, ch,
                 options, [this](const InputSelectionOption& o) {
                     if (isAddAppCaptureOption(o)) return spawn(c_->scheduler(), settings(*c_).pickAndBindAppAudioSource());
                     spawn(c_->scheduler(), settings(*c_).applyUniMicInput(o.deviceId, o.channel));
                 });
    } else {
        const auto options = buildInputOptions(devices, label, tx.settings.value.inputNone(), add, true);
        for (const auto& col : columns) {
            // The visible number prefers displayN and otherwise counts from the id, so id 0 is
            // shown as 1. The row key and the callback use the id, not this number.
            const int n = col.displayN >= 1 ? col.displayN : col.id + 1;
            const int id = col.id;
            inputRow(QStringLiteral("input-col-%1").arg(id), tx.settings.row.inputRowLabel({.n = n}), col.sourceDeviceId,
                     col.channel, options, [this, id](const InputSelectionOption& o) {
                         // Looks the column up again when an input is chosen, so edits made since
                         // the build are kept and only the source fields change. If the column has
                         // gone meanwhile, the loop finds no match and nothing is applied.
                         const auto live = settings(*c_).state().columnSettings();
                         for (ColumnSetting copy : live) {
                             if (copy.id != id) continue;
                             if (isAddAppCaptureOption(o)) return spawn(c_->scheduler(), settings(*c_).pickAndBindAppAudioSource(copy));
                             copy.channel = o.channel;
                             copy.sourceDeviceId = o.deviceId;
                             // Choosing "none" clears the display name too, so the column does not
                             // keep the name of a device it no longer uses.
                             copy.sourceDisplayName = o.deviceId.isEmpty() ? QString() : o.label;
                             return spawn(c_->scheduler(), settings(*c_).applyColumnInput(copy));
                         }
                     });
        }
    }

    // Activation mode.
    const QStringList modes{QStringLiteral("talk/mute"), QStringLiteral("pushToTalk"), QStringLiteral("pttNoButton")};
    audio.push_back(dropdownRow(QStringLiteral("mic-activation-mode"), tx.settings.row.micActivationMode(),
                                s.micActivationMode, modes,
                                {tx.settings.micMode.vad(), tx.settings.micMode.ptt(), tx.settings.micMode.pttNoButton()},
                                [this](const QString& m) {
                                    // The same mode again would mute or unmute every column for nothing.
                                    if (m == settings(*c_).state().micActivationMode) return;
                                    settings(*c_).changeMicActivationMode(m);
                                }, tx));
    // This row appears only when one microphone serves all columns in talk/mute mode. Its values
    // are column ids, while its labels show the display number and the language.
    if (uniMic && s.micActivationMode == QLatin1String("talk/mute")) {
        QStringList ids, labels;
        for (const auto& col : columns) {
            ids << QString::number(col.id);
            const QString lang = col.language.isEmpty() ? QStringLiteral("—") : localizedLanguageLabel(*c_, col.language);
            labels << tx.settings.row.vadActivateColumnEntry({.col = col.displayN >= 1 ? col.displayN : col.id + 1, .language = lang});
        }
        audio.push_back(dropdownRow(QStringLiteral("vad-activate-column"), tx.settings.row.vadActivateColumn(),
                                    QString::number(s.resolvedVadActiveColumn()), ids, labels, [this](const QString& v) {
                                        bool ok = false;
                                        const int id = v.toInt(&ok);
                                        // Choosing the column in force again would unmute every column.
                                        if (!ok || id == settings(*c_).state().resolvedVadActiveColumn()) return;
                                        settings(*c_).setVadActiveColumn(id);
                                    }, tx));
    }

    // Camera, design theme, colour.
    Rows& look = rows_[kAppearance];
    QStringList camIds, camNames, camMenu;
    for (const auto& o : c_->read(cameraDevicesProvider).options()) {
        camIds << o.value(QStringLiteral("deviceId"));
        camNames << o.value(QStringLiteral("localizedName"));
        camMenu << o.value(QStringLiteral("menuLabel"));
    }
    look.push_back(dropdownRow(QStringLiteral("camera-device"), tx.settings.row.cameraDevice(), s.cameraDeviceId, camIds,
                               camNames, [this](const QString& id) { settings(*c_).setCameraDevice(id); }, tx,
                               tx.settings.value.noCameraSelected(), camMenu));

    const Capabilities& caps = c_->read(capabilitiesProvider).state();
    QStringList themeIds, themeLabels;
    for (const auto& d : kDesignThemeLabels) {
        const QString id = QString::fromLatin1(d.id);
        if (!themeGranted(caps.themeIds, id)) continue;
        themeIds << id;
        themeLabels << QString::fromLatin1(d.label);
    }
    // The dropdown shows the theme resolved from the grant, the stored choice and the default,
    // which may not be the stored one.
    const QString effective = resolveEffectiveTheme(caps.themeIds, s.designTheme, caps.defaultTheme);
    // The resolved theme may be missing from the filtered list, for instance when the table has no
    // entry for it. It is then put first, so the selection always has an entry.
    if (!themeIds.contains(effective)) {
        themeIds.prepend(effective);
        themeLabels.prepend(designThemeLabel(effective));
    }
    look.push_back(dropdownRow(QStringLiteral("design-theme"), tx.settings.row.designTheme(), effective, themeIds, themeLabels,
                               [this](const QString& id) { settings(*c_).setDesignTheme(id); }, tx));

    QStringList colourKeys, colourLabels;
    const auto paletteName = [&tx](const QString& key) {
        if (key == QLatin1String("dark")) return tx.settings.palette.dark();
        if (key == QLatin1String("black")) return tx.settings.palette.black();
        if (key == QLatin1String("white_on_black")) return tx.settings.palette.whiteOnBlack();
        if (key == QLatin1String("black_on_white")) return tx.settings.palette.blackOnWhite();
        return tx.settings.palette.light();
    };
    const QStringList allColours{QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("black"),
                                 QStringLiteral("white_on_black"), QStringLiteral("black_on_white")};
    if (designThemePinsPalette(effective)) {
        // With a pinned palette the first entry stands for "original". It keeps the stored light,
        // dark or black, so choosing it changes nothing: "dark" gives dark, white_on_black,
        // black_on_white. If one of the two ink palettes or an unknown value is stored, the entry
        // becomes "light", which also avoids listing an ink palette twice.
        const bool inkOnly = s.theme == QLatin1String("white_on_black") || s.theme == QLatin1String("black_on_white") ||
                             !allColours.contains(s.theme);
        colourKeys << (inkOnly ? QStringLiteral("light") : s.theme) << QStringLiteral("white_on_black")
                   << QStringLiteral("black_on_white");
        colourLabels << tx.settings.palette.original() << paletteName(colourKeys[1]) << paletteName(colourKeys[2]);
    } else {
        colourKeys = allColours;
        for (const auto& k : allColours) colourLabels << paletteName(k);
    }
    look.push_back(dropdownRow(QStringLiteral("gui-color-option"), tx.settings.row.guiColorOption(), s.theme, colourKeys,
                               colourLabels, [this](const QString& k) { settings(*c_).setTheme(k); }, tx,
                               colourLabels.value(0)));

    // The fold header's microphone-mode toggle.
    header_.insert(QStringLiteral("microphoneMode"), uniMic ? QStringLiteral("uniMic") : QStringLiteral("perColumn"));
    header_.insert(QStringLiteral("uniMicLabel"), tx.settings.value.microphoneModeUniMic());
    header_.insert(QStringLiteral("perColumnLabel"), tx.settings.value.microphoneModePerColumn());
}

// Applies a typed gain and returns the text the field should show. Text that cannot be parsed
// changes nothing and returns the gain in force; an unknown row, or one without gain controls,
// returns an empty string.
QString SettingsPanelModel::submitGain(const QString& key, const QString& text) {
    Row* r = findRow(key);
    if (!r || !r->view.value(QStringLiteral("gain")).toBool()) return {};
    if (const auto db = parseGainEntry(text)) {
        settings(*c_).setChannelGain(r->view.value(QStringLiteral("gainDevice")).toString(),
                                     r->view.value(QStringLiteral("gainChannel")).toInt(), *db);
        // The earlier pointer must not be used after setChannelGain, and the row may no longer
        // exist, hence the second lookup and the null check on return.
        r = findRow(key);  // the record changed: the rows were built again
    }
    return r ? r->view.value(QStringLiteral("gainText")).toString() : QString();
}

// The counterpart of submitGain for a value that is already a number. It is clamped before it is
// stored, and nothing is returned.
void SettingsPanelModel::knobGain(const QString& key, double db) {
    Row* r = findRow(key);
    if (!r || !r->view.value(QStringLiteral("gain")).toBool()) return;
    settings(*c_).setChannelGain(r->view.value(QStringLiteral("gainDevice")).toString(),
                                 r->view.value(QStringLiteral("gainChannel")).toInt(), clampInlineGain(db));
}

void SettingsPanelModel::removeAppSource(const QString& key, const QString& optionKey) {
    Row* r = findRow(key);
    if (!r) return;
    // Cuts off the part after the last '#' and keeps any earlier one: "appcap:x#2" becomes
    // "appcap:x". A key without '#' gives an empty string and stops at the prefix check below.
    const QString deviceId = optionKey.section(QLatin1Char('#'), 0, -2);
    if (!deviceId.startsWith(QLatin1String("appcap:"))) return;
    const QString engineId = toEngineId(deviceId);
    // The lambda captures nothing and takes the id by value, because the coroutine can still be
    // suspended after this method has returned and the lambda object is gone. Parameters live in
    // the coroutine's own frame; captures would not.
    auto task = [](Container& c, QString engineId) -> QCoro::Task<> {
        for (ColumnSetting col : settings(c).state().columnSettings()) {
            // Each column bound to this source is unbound first, one awaited step at a time, so
            // the source is removed only after those columns have let go of it.
            if (toEngineId(col.sourceDeviceId) != engineId) continue;
            col.channel = -1;
            col.sourceDeviceId.clear();
            col.sourceDisplayName.clear();
            co_await settings(c).applyColumnInput(col);
        }
        // Removal applies only when the port is a SettingAudio. With another implementation the
        // cast gives null and the task ends after unbinding the columns.
        if (auto* audio = dynamic_cast<SettingAudio*>(&c.read(settingAudioPortProvider))) co_await audio->removeAppAudioSource(engineId);
    };
    spawn(c_->scheduler(), task(*c_, engineId));
}

}  // namespace lintra
