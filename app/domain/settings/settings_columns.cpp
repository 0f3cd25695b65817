// Views of a settings record and the operations that rewrite its column list. Every operation
// keeps the live columns first, in their given order, then the retired ones.

#include "app/domain/settings/settings.h"

#include "app/domain/settings/finalise_mode.h"
#include "app/domain/settings/line_spacing.h"
#include "app/domain/settings/stt_mode.h"
#include "app/domain/settings/translate_mode.h"

#include <QHash>

#include <algorithm>

namespace lintra {

// Picks live, retired and language-set columns out of allColumns and builds changed copies of the
// settings from them. An edit never alters the record it is called on: it takes a copy of the live
// list from columnSettings(), changes that, and hands it to withVisibleColumns(), which joins the
// retired columns on again through withColumns(). Retired columns therefore pass through each edit
// here untouched. Positions given to reorderColumns() count live columns only, while toggleMute()
// and copyWithColumnSettings() find their column by id.
ColumnSettingsList Settings::columnSettings() const {
    ColumnSettingsList out;
    for (const auto& c : allColumns) {
        if (!c.retired) out << c;
    }
    return out;
}

ColumnSettingsList Settings::hiddenColumns() const {
    ColumnSettingsList out;
    for (const auto& c : allColumns) {
        if (c.retired) out << c;
    }
    return out;
}

ColumnSettingsList Settings::enableColumnSettings() const {
    ColumnSettingsList out;
    for (const auto& c : allColumns) {
        if (!c.retired && c.isSetLang()) out << c;
    }
    return out;
}

QList<int> Settings::enableColNs() const {
    QList<int> out;
    for (const auto& c : enableColumnSettings()) out << c.id;
    return out;
}

// Retired columns are skipped, so the id of a retired column gives the same ColumnSetting::empty()
// as an id that was never used.
ColumnSetting Settings::getColumnSetting(int id) const {
    for (const auto& c : allColumns) {
        if (!c.retired && c.id == id) return c;
    }
    return ColumnSetting::empty();
}

// A displayN below 1 counts as not set, and the number then follows from the id: id 2 with
// displayN 0 shows as 3, with displayN 5 as 5.
int Settings::colDisplayNumber(int id) const {
    const int n = getColumnSetting(id).displayN;
    return n < 1 ? id + 1 : n;
}

// The stored id can name a column that is no longer live, in which case the first live column
// stands in. With no live columns the stored id is returned unchanged, because first() needs a
// non-empty list.
int Settings::resolvedVadActiveColumn() const {
    const ColumnSettingsList live = columnSettings();
    if (live.isEmpty()) return vadActiveColumn;
    for (const auto& c : live) {
        if (c.id == vadActiveColumn) return vadActiveColumn;
    }
    return live.first().id;
}

double Settings::gainDbForInput(const QString& inputKey) const { return channelGainDb.value(inputKey, 0.0); }

double Settings::lineSpacingEmFor(const ColumnSetting& column) const {
    // The column's own value counts only if the per-column switch is on and the value is set; the
    // && test also guards the dereference of the optional.
    const double em = lineSpacingPerColumn && column.lineSpacingEm ? *column.lineSpacingEm : lineSpacingEm;
    return LineSpacing::normalize(em);
}

LanguageLabelStyle Settings::columnLanguageListNameStyle() const {
    return Language::labelStyleFromKey(columnLanguageListStyle, LanguageLabelStyle::uiNative);
}

bool Settings::realtimeTranslate() const { return translateMode == TranslateMode::realtimeTrOai && SttMode::isRealtime(sttMode); }

bool Settings::finaliseThinking() const { return finaliseMode == FinaliseMode::thinking; }

// The excluded language and the column languages are both put in their speech recognition form
// before they are compared, so variants that share a form give one hint. Hints keep the order of
// the columns.
QStringList Settings::realtimeLanguageHints(const QString& language) const {
    const QString excluded = Language::normalizeForAsr(language);
    QStringList ordered;
    for (const auto& c : enableColumnSettings()) {
        if (!Language::isAudioInputSupported(c.language)) continue;
        const QString asr = Language::normalizeForAsr(c.language);
        if (!ordered.contains(asr)) ordered << asr;
    }
    ordered.removeAll(excluded);
    return ordered;
}

QString Settings::sttFinalSource() const { return SttMode::finalSource(sttMode); }
QString Settings::sttInterimMode() const { return SttMode::interimMode(sttMode); }
QString Settings::sttTransmissionMode() const { return SttMode::transmissionMode(sttMode); }

QList<ColumnEntry> Settings::columnEntries() const {
    QList<ColumnEntry> out;
    for (const auto& c : allColumns) out << classifyColumn(c);
    return out;
}

// What counts as live here is decided by classifyColumn(), not by reading the retired flag
// directly.
QList<ColumnEntry> Settings::liveColumnEntries() const {
    QList<ColumnEntry> out;
    for (const auto& e : columnEntries()) {
        if (std::holds_alternative<LiveColumn>(e)) out << e;
    }
    return out;
}

// The list a column arrives in decides its retired flag, whatever the flag said before. The loops
// copy each column, so the caller's lists stay as they were.
Settings Settings::withColumns(const ColumnSettingsList& hidden, const ColumnSettingsList& visible) const {
    Settings out = *this;
    out.allColumns.clear();
    out.allColumns.reserve(hidden.size() + visible.size());
    for (ColumnSetting c : visible) {
        c.retired = false;
        out.allColumns << c;
    }
    for (ColumnSetting c : hidden) {
        c.retired = true;
        out.allColumns << c;
    }
    return out;
}

Settings Settings::withVisibleColumns(const ColumnSettingsList& visible) const {
    return withColumns(hiddenColumns(), visible);
}

// The id selects the live column to replace. An unknown or retired id returns the settings
// unchanged.
Settings Settings::copyWithColumnSettings(const ColumnSetting& column) const {
    ColumnSetting replacement = column;
    replacement.language = Language::normalizeForDisplay(column.language);
    ColumnSettingsList live = columnSettings();
    bool found = false;
    for (auto& c : live) {
        if (c.id == replacement.id) {
            c = replacement;
            found = true;
        }
    }
    return found ? withVisibleColumns(live) : *this;
}

Settings Settings::muteAll() const {
    ColumnSettingsList live = columnSettings();
    for (auto& c : live) c.mute = true;
    return withVisibleColumns(live);
}

Settings Settings::unmuteAll() const {
    ColumnSettingsList live = columnSettings();
    // A channel is a device's: channel 1 of two microphones is two channels.
    using Channel = std::pair<QString, int>;
    const auto channelOf = [](const ColumnSetting& c) { return Channel{c.sourceDeviceId, c.channel}; };
    // With three columns on one device using channels 0, 0 and 1, the first and third keep the
    // state set by the loop below and the second is muted.
    QHash<Channel, int> uses;
    QList<Channel> order;
    for (auto& c : live) {
        // Channel -1 stays muted, as does a language without audio input.
        c.mute = c.channel == -1 || !Language::isAudioInputSupported(c.language);
        // A new key starts at 0 and the increment yields the old count, so each channel enters
        // order once, at its first column.
        if (uses[channelOf(c)]++ == 0) order << channelOf(c);
    }
    // A shared channel is heard through its first column only.
    for (const Channel& channel : order) {
        if (uses.value(channel) < 2) continue;
        bool first = true;
        for (auto& c : live) {
            if (channelOf(c) != channel) continue;
            if (!first) c.mute = true;
            first = false;
        }
    }
    return withVisibleColumns(live);
}

Settings Settings::toggleMute(int id) const {
    ColumnSettingsList live = columnSettings();
    const auto it = std::find_if(live.begin(), live.end(), [id](const ColumnSetting& c) { return c.id == id; });
    if (it == live.end()) return *this;
    const ColumnSetting column = *it;
    // Only a language with audio input can be toggled. For others the column ends up muted
    // whatever its state was, and copyWithColumnSettings() also rewrites its language in display
    // form.
    if (Language::isAudioInputSupported(column.language)) {
        for (auto& c : live) {
            if (c.id == id) c.mute = !c.mute;
        }
        return withVisibleColumns(live);
    }
    ColumnSetting muted = column;
    muted.mute = true;
    return copyWithColumnSettings(muted);
}

Settings Settings::reorderColumns(int from, int to) const {
    ColumnSettingsList live = columnSettings();
    if (from < 0 || from >= live.size() || from == to) return *this;
    const ColumnSetting moved = live.takeAt(from);
    // The target is a position in the list after the removal: moving A from 0 to 2 in A, B, C, D
    // gives B, C, A, D. The clamp uses the shortened size, so a target of 9 appends.
    live.insert(std::clamp<qsizetype>(to, 0, live.size()), moved);
    return withVisibleColumns(live);
}

Settings Settings::clearAllColumnPersonas() const {
    ColumnSettingsList live = columnSettings();
    // This also holds for an empty list, since all_of is true there.
    if (std::all_of(live.begin(), live.end(), [](const ColumnSetting& c) { return c.persona.isEmpty(); })) return *this;
    for (auto& c : live) c.persona.clear();
    return withVisibleColumns(live);
}

// The two languages always differ: "en" is paired with "ja", any other known code with "en". An
// unknown locale falls back to "en" and so gives "en" and "ja".
ColumnSettingsList Settings::defaultColumns(const QString& localeTag, int startId) {
    QString first = Language::normalizeForDisplay(localeTag);
    if (!Language::codes().contains(first)) first = QStringLiteral("en");
    const QString second = first == u"en" ? QStringLiteral("ja") : QStringLiteral("en");
    return {ColumnSetting::withLanguage(startId, first), ColumnSetting::withLanguage(startId + 1, second)};
}

}  // namespace lintra
