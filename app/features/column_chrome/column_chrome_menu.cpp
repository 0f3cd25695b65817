// The column menu's rows that go beyond a switch or a slider: the language selector, the
// per-column input, the persona and the developer section.

#include "app/design/text/language_labels.h"
#include "app/domain/settings/channel_maps.h"
#include "app/domain/language/language.h"
#include "app/features/column_chrome/column_chrome.h"
#include "app/features/provisioning/personas/persona_list.h"
#include "app/features/session/state/language_auto_switch.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/audio/input_devices/setting_audio.h"
#include "app/features/settings/state/input_options.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/settings/panel_kit/menu_expansion.h"
#include "app/i18n/locale_settings.h"
#include "platform/toolkit/async.h"

namespace lintra {

namespace {
// Both the menu rows and the automatic status line take their label style from here, so a language
// is named the same way in each.
LanguageLabelStyle listStyle(const Settings& s) {
    return Language::labelStyleFromKey(s.columnLanguageListStyle, LanguageLabelStyle::uiNative);
}
// The lookup yields a variant, and only its string alternative gives text. An entry holding
// anything else comes back as an empty string instead of throwing.
QString flatText(const Translations& tx, const char* key) {
    const FlatValue v = tx[QString::fromLatin1(key)];
    const QString* s = std::get_if<QString>(&v);
    return s ? *s : QString();
}
}  // namespace

// Built afresh from the settings on each call, so callers hold a snapshot. Without an engine the
// menu is empty.
LanguageMenu ColumnChrome::languageMenuNow() const {
    if (!engine_) return {};
    const Settings& s = settings();
    const LanguageLabelStyle style = listStyle(s);
    QList<LanguageChoice> choices;
    for (const QString& code : engine_->read(settingProvider).selectableLanguages()) {
        // An empty code has no name to localize, so it gets a dash and no search text.
        if (code.isEmpty()) choices << LanguageChoice{code, QStringLiteral("-"), QString()};
        else choices << LanguageChoice{code, localizedLanguageLabel(*engine_, code, style), Language::searchCorpusFor(code)};
    }
    const ColumnSetting c = column();
    return languageMenu(choices, c.language, c.languageAuto, t(*engine_).contents.label.languageAuto());
}

// Entry 0 of the menu is the automatic one. While a fixed language is set, mid(1) drops it from
// values and labels alike, which keeps the two lists aligned for the lookup. value(0) gives an
// empty string when the menu has no entries, where indexing would not be allowed.
QString ColumnChrome::languageButton() const {
    if (!engine_) return {};
    const LanguageMenu m = languageMenuNow();
    const ColumnSetting c = column();
    // The automatic entry's label already reads as the button does while automatic.
    return c.languageAuto ? m.labels.value(0) : shownLabel(m.values.mid(1), m.labels.mid(1), c.language);
}

// A column with no language cannot turn automatic on, but one already automatic can still turn it
// off: an empty language with languageAuto true gives true, with languageAuto false it gives
// false.
bool ColumnChrome::languageAutoSwitchable() const {
    const ColumnSetting c = column();
    return !audience_ && (!c.language.isEmpty() || c.languageAuto);
}

QString ColumnChrome::shortcutLanguage() const {
    if (!engine_) return {};
    return Language::normalizeForDisplay(localeSettings(*engine_).currentLocale().languageTag());
}

// Empty unless the column is automatic and a candidate language is being counted for it.
QString ColumnChrome::languageAutoStatus() const {
    if (!engine_ || !column().languageAuto) return {};
    const auto& all = engine_->read(languageAutoSwitchProvider).state();
    const auto at = all.find(colN_);
    if (at == all.end() || at->candidate.isEmpty()) return {};
    return languageAutoStatusText(localizedLanguageLabel(*engine_, at->candidate, listStyle(settings())), at->count, at->needed);
}

// languagePicked decides what the chosen value means. The automatic entry goes on to
// switchLanguageAuto, which checks the change again; a pick of neither kind changes nothing.
void ColumnChrome::chooseLanguage(const QString& value) {
    if (!engine_ || audience_) return;
    const ColumnSetting c = column();
    const LanguagePick pick = languagePicked(value, c.language, c.languageAuto, languageAutoSwitchable());
    if (pick.kind == LanguagePick::setAuto) return switchLanguageAuto(pick.on);
    if (pick.kind != LanguagePick::setLanguage) return;
    // The candidate and count gathered so far belong to the language being replaced, so they are
    // dropped before the new one is stored.
    engine_->read(languageAutoSwitchProvider).clearColumn(colN_);
    engine_->read(settingProvider).setColumnLanguage(colN_, pick.code);
    engine_->read(sessionProvider).changeColumnLanguageAndBackfill(colN_, pick.code);
}

void ColumnChrome::switchLanguageAuto(bool on) {
    if (!engine_ || audience_) return;
    const ColumnSetting c = column();
    const LanguagePick pick = languageAutoSwitched(on, c.languageAuto, languageAutoSwitchable());
    if (pick.kind != LanguagePick::setAuto) return;
    // languageAutoStatus hides the candidate while automatic is off, but a leftover one would show
    // again, with its old count, at the next switch on.
    if (!pick.on) engine_->read(languageAutoSwitchProvider).clearColumn(colN_);
    engine_->read(settingProvider).setColumnLanguageAuto(colN_, pick.on);
}

bool ColumnChrome::perColumnInput() const { return settings().microphoneMode == MicrophoneMode::perColumn; }

QList<InputChoice> ColumnChrome::inputChoices() const {
    if (!engine_) return {};
    // The listed devices the user has not disabled, compared by their engine ids.
    QList<InputDevice> devices;
    const QStringList& disabled = settings().disabledDeviceIds;
    for (const AudioDevice& d : engine_->read(audioInputDevicesProvider).state()) {
        // Both sides go through toEngineId, so a disabled id matches even if it is stored in
        // another form. The device kept in the list retains its own id.
        const QString id = toEngineId(d.id);
        if (std::none_of(disabled.begin(), disabled.end(), [&](const QString& x) { return toEngineId(x) == id; }))
            devices << InputDevice{d.id, d.name, QString(), d.channels};
    }
    Container& e = *engine_;
    const QString none = t(e).settings.value.inputNone();
    QList<InputChoice> options;
    for (const InputSelectionOption& o :
         buildInputOptions(devices, [&e](const QString& name, int ch) { return inputChannelLabel(e, name, ch); }, none))
        options << InputChoice{o.channel, o.deviceId, o.label};
    const ColumnSetting c = column();
    return columnInputChoices(options, c.sourceDeviceId, c.channel, c.sourceDisplayName, none);
}

// Same order as inputLabels, since both walk inputChoices. inputText pairs the two lists by
// position, so filter or sort in inputChoices, not in one of them.
QStringList ColumnChrome::inputKeys() const {
    QStringList out;
    for (const InputChoice& o : inputChoices()) out << inputChoiceKey(o.deviceId, o.channel);
    return out;
}

QStringList ColumnChrome::inputLabels() const {
    QStringList out;
    for (const InputChoice& o : inputChoices()) out << o.label;
    return out;
}

QString ColumnChrome::currentInputKey() const {
    const ColumnSetting c = column();
    return inputChoiceKey(c.sourceDeviceId, c.channel);
}

QString ColumnChrome::inputText() const { return shownLabel(inputKeys(), inputLabels(), currentInputKey()); }

void ColumnChrome::chooseInput(const QString& key) {
    if (!engine_ || audience_) return;
    // The key is looked up in a newly built list, so a device that has gone or been disabled since
    // the menu opened is judged against the current choices.
    const auto picked = inputPicked(inputChoices(), key, currentInputKey());
    if (!picked) return;
    // The whole column is copied and three fields replaced, so its other settings are passed on as
    // they were.
    ColumnSetting c = column();
    c.channel = picked->channel;
    c.sourceDeviceId = picked->deviceId;
    c.sourceDisplayName = picked->label;
    // The change runs as a task on the engine's scheduler; nothing here waits for its result.
    spawn(engine_->scheduler(), engine_->read(settingProvider).applyColumnInput(c));
}

bool ColumnChrome::developer() const {
    return engine_ && !audience_ && engine_->read(developerToolsVisibleProvider).state();
}

QVariantMap ColumnChrome::devTexts() const {
    QVariantMap m;
    if (!engine_) return m;
    // The developer section reads in English whatever the interface language.
    const Translations& en = localeSettings(*engine_).translationsOf(AppLocale::en);
    for (const char* k : {"contents.section.dev", "contents.label.plainMode", "contents.label.persona",
                          "contents.label.personaInherit", "contents.label.lineSpacing", "contents.button.ok",
                          "common.button.cancel"}) {
        QString key = QString::fromLatin1(k);
        // The map key is the last two parts of the text key, joined by an underscore:
        // "contents.label.plainMode" becomes "label_plainMode". Two text keys that share those
        // parts would overwrite each other.
        m.insert(key.section(u'.', -2).replace(u'.', u'_'), flatText(en, k));
    }
    m.insert(QStringLiteral("lineSpacingChip"),
             en.contents.valueDialog.valueUnit({.unit = QStringLiteral("em"), .value = shownValue(lineSpacing(), 2)}));
    // These bounds repeat the limits in setLineSpacing; change them together.
    m.insert(QStringLiteral("lineSpacingHint"), en.contents.valueDialog.rangeHint({.max = rangeBound(0.3), .min = rangeBound(-0.3)}));
    return m;
}

PersonaMenu ColumnChrome::personaMenuNow() const {
    if (!engine_) return {};
    // Unset means no list to offer, either because the developer section is hidden or because the
    // list has no state yet. A list that is present but empty is set and empty, so personaMenu can
    // tell them apart.
    std::optional<QList<PersonaChoice>> personas;
    if (!developer()) return personaMenu(personas, column().persona, QString());
    if (const auto& list = engine_->read(personaListProvider).state()) {
        personas.emplace();
        for (const PersonaListEntry& p : *list) *personas << PersonaChoice{p.id, p.label()};
    }
    const Translations& en = localeSettings(*engine_).translationsOf(AppLocale::en);
    return personaMenu(personas, column().persona, en.contents.label.personaInherit());
}

QString ColumnChrome::personaText() const {
    const PersonaMenu m = personaMenuNow();
    return shownLabel(m.values, m.labels, m.selected);
}

void ColumnChrome::choosePersona(const QString& id) {
    if (!engine_ || audience_) return;
    if (const auto picked = personaPicked(personaMenuNow(), id)) engine_->read(settingProvider).setColumnPersona(colN_, *picked);
}

void ColumnChrome::setPlainMode(bool on) {
    if (engine_ && on != column().plainMode) engine_->read(settingProvider).setColumnPlainMode(colN_, on);
}

// Values outside the range are pulled to its edge, so 0.5 is stored as 0.3. Zero is stored as a
// value of its own, unlike resetLineSpacing, which removes the column's value.
void ColumnChrome::setLineSpacing(double em) {
    if (engine_) engine_->read(settingProvider).setColumnLineSpacingEm(colN_, std::clamp(em, -0.3, 0.3));
}

void ColumnChrome::resetLineSpacing() {
    if (engine_ && column().lineSpacingEm) engine_->read(settingProvider).setColumnLineSpacingEm(colN_, std::nullopt);
}

}  // namespace lintra
