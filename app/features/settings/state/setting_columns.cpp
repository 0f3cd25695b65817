// Column management of the settings holder: adding (reviving a retired column first), closing,
// reordering and renumbering columns, and the languages offered in the column menus. Each change
// replaces the record directly and asks for a save.
#include "app/features/settings/state/setting_provider.h"

#include "app/design/text/language_labels.h"
#include "app/domain/language/language.h"
#include "app/domain/settings/channel_maps.h"
#include "app/features/settings/state/settings_preset.h"

namespace lintra {

// Only visible columns count as using a channel, and only with a positive one, so a closed
// column's channel can be given out again.
int SettingProvider::nextAvailableChannel() const {
    QSet<int> used;
    for (const auto& c : state().columnSettings()) {
        if (c.channel > 0) used.insert(c.channel);
    }
    return nextDefaultChannel(selectedChannelCount(), state().micActivationMode, used);
}

// Looks at the closed columns too, not just the visible ones.
int SettingProvider::nextDisplayN() const { return nextDisplayNumber(state().allColumns); }

void SettingProvider::addColumn() {
    const ColumnSettingsList live = state().columnSettings();
    if (live.size() >= columnLimit()) return;
    ColumnSettingsList hidden = state().hiddenColumns();
    ColumnSetting added;
    Settings next;
    if (!hidden.isEmpty()) {
        // closeColumn appends to the hidden list and this takes from its front, so of columns
        // closed as A, then B, A comes back first. It keeps its other settings but gets a new
        // channel, since its old one may have been given away.
        added = hidden.takeFirst();
        added.channel = nextAvailableChannel();
        next = state().withColumns(hidden, live + ColumnSettingsList{added});
    } else {
        added = newColumnSetting(state().nextColN, nextAvailableChannel(), nextDisplayN());
        next = state().withVisibleColumns(live + ColumnSettingsList{added});
        // Only a newly made column uses up a number; a revived one keeps its own identity.
        next.nextColN += 1;
    }
    publish(std::move(next));
    save();
    if (added.channel != -1) unmuteAll();
}

void SettingProvider::closeColumn(const ColumnSetting& column) {
    const ColumnSettingsList live = state().columnSettings();
    // The last visible column stays open. The match is by id and the record's own copy is what
    // gets hidden, so an outdated argument loses no settings.
    if (live.size() <= 1) return;
    auto it = std::find_if(live.begin(), live.end(), [&](const ColumnSetting& c) { return c.id == column.id; });
    if (it == live.end()) return;
    ColumnSettingsList hidden = state().hiddenColumns();
    hidden << *it;
    ColumnSettingsList visible;
    for (const auto& c : live) {
        if (c.id != column.id) visible << c;
    }
    publish(state().withColumns(hidden, visible));
    save();
}

void SettingProvider::reorderColumns(int from, int to) {
    Settings next = state().reorderColumns(from, to);
    // A move that changes nothing neither notifies listeners nor causes a write.
    if (next == state()) return;
    publish(std::move(next));
    save();
}

void SettingProvider::resetDisplayNumbering() {
    ColumnSettingsList live = state().columnSettings();
    ColumnSettingsList hidden = state().hiddenColumns();
    int n = 1;
    // One counter runs on through both lists so that no number occurs twice: two visible columns
    // and one hidden become 1, 2 and 3.
    for (auto& c : live) c.displayN = n++;
    for (auto& c : hidden) c.displayN = n++;
    publish(state().withColumns(hidden, live));
    save();
}

void SettingProvider::setMenuLanguageVisible(const QString& code, bool visible) {
    QStringList hidden = state().hiddenLanguages;
    // Removing the code first keeps it from being listed twice when it is hidden again.
    hidden.removeAll(code);
    if (!visible) hidden << code;
    Settings next = state();
    next.hiddenLanguages = hidden;
    publish(std::move(next));
    save();
}

void SettingProvider::setAllMenuLanguagesVisible(bool visible) {
    Settings next = state();
    next.hiddenLanguages = visible ? QStringList() : Language::codes();
    publish(std::move(next));
    save();
}

// The entry put in front is outside the filter, so the menu has a choice even when each language
// is hidden.
QStringList SettingProvider::selectableLanguages() const {
    QStringList codes;
    for (const QString& c : Language::codes()) {
        if (!state().hiddenLanguages.contains(c)) codes << c;
    }
    const LanguageLabelStyle style =
        Language::labelStyleFromKey(state().columnLanguageListStyle, LanguageLabelStyle::uiNative);
    return QStringList{QString()} + sortedLanguagePickerCodes(engine_, codes, style);
}

}  // namespace lintra
