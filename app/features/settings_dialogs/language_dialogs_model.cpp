/*
 * Builds the rows of the interface language, language menu and label style dialogs. No rows are
 * stored: each read computes them from the settings, query_ and columnList_. A choice is written
 * to the settings, and their change signal, forwarded as changed, makes the screen read the rows
 * again.
 */
#include "app/features/settings_dialogs/language_dialogs_model.h"

#include "app/design/qml/control_models.h"
#include "app/design/text/language_labels.h"
#include "app/domain/language/language.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/settings_dialogs/dialog_texts.h"
#include "app/i18n/strings.h"

#include <QSet>

namespace lintra {

namespace {

// The most recent languages listed above the main list.
constexpr int kRecentShown = 10;

// A query of spaces alone counts as no search, so the full lists stay.
bool searching(const QString& query) { return !query.trimmed().isEmpty(); }

// Compares against the label the rows display, so what the user sees can be typed to find it.
bool matches(Container& c, const QString& code, const QString& query) {
    return Language::matchesQuery(code, query.trimmed(), localizedLanguageLabel(c, code, LanguageLabelStyle::uiNative));
}

// The order in which the label style dialog lists its rows.
const std::vector<LanguageLabelStyle>& styleOrder() {
    static const std::vector<LanguageLabelStyle> order{LanguageLabelStyle::english, LanguageLabelStyle::uiNative,
                                                       LanguageLabelStyle::scriptNative, LanguageLabelStyle::englishPlusNative};
    return order;
}

}  // namespace

// Keeps the languages for which the application has an interface translation. Both sides are
// brought to canonical tags before they are compared, so a difference in spelling does not lose a
// match, but the result holds the codes as Language spells them.
QStringList uiLanguageCandidates(Container& c) {
    QSet<QString> supported;
    for (const QString& tag : AppLocaleUtils::supportedLocalesRaw()) supported.insert(canonicalLocaleTag(tag));
    QStringList out;
    for (const QString& code : Language::codes())
        if (supported.contains(canonicalLocaleTag(code))) out << code;
    return sortedLanguagePickerCodes(c, out);
}

// Without a search the list has a recent group, the system row and the remaining languages. With a
// search it is one flat list of matches.
UiLanguageList uiLanguageList(Container& c, const QString& query) {
    const QStringList candidates = uiLanguageCandidates(c);
    UiLanguageList list;
    const bool search = searching(query);
    QStringList matched;
    for (const QString& code : candidates)
        if (!search || matches(c, code, query)) matched << code;
    if (!search) {
        // Stored recent codes are checked against this set, because one may name a language that
        // is no longer offered.
        const QSet<QString> known(candidates.begin(), candidates.end());
        for (const QString& code : settings(c).state().recentUiLocales) {
            if (list.recent.size() >= kRecentShown) break;
            // Unknown and repeated codes are passed over and do not use up the limit: from de, xx,
            // de, fr, with xx not offered, the group becomes de, fr.
            if (known.contains(code) && !list.recent.contains(code)) list.recent << code;
        }
        list.systemRow = true;
        // A language in the recent group is left out here, so it has one row and not two.
        for (const QString& code : matched)
            if (!list.recent.contains(code)) list.main << code;
    } else {
        // The recent group stays empty during a search, so a recent language that matches is found
        // here.
        list.main = matched;
    }
    // Reported only for a search, so a list that is empty for another reason does not claim that
    // nothing matched.
    list.noMatches = list.main.isEmpty() && list.recent.isEmpty() && search;
    return list;
}

LanguageDialogsModel::LanguageDialogsModel(QObject* parent) : QObject(parent) {}

LanguageDialogsModel::LanguageDialogsModel(Container& engine, QObject* parent) : QObject(parent) { attach(engine); }

LanguageDialogsModel::~LanguageDialogsModel() {
    for (auto& c : connections_) disconnect(c);
}

void LanguageDialogsModel::componentComplete() {
    if (c_) return;
    if (Container* engine = designEngineFor(this)) attach(*engine);
}

void LanguageDialogsModel::attach(Container& engine) {
    c_ = &engine;
    connections_.push_back(connect(&settings(engine), &HolderSignals::changed, this, &LanguageDialogsModel::changed));
    // Labels and sorting depend on the interface language too, so its change must refresh the rows
    // just as a settings change does.
    connections_.push_back(connect(&localeSettings(engine).notifier(), &HolderSignals::changed, this, &LanguageDialogsModel::changed));
    emit changed();
}

void LanguageDialogsModel::setQuery(const QString& q) {
    // Setting the same value again emits nothing, which spares a rebuild of every row and stops a
    // two-way binding from looping.
    if (q == query_) return;
    query_ = q;
    emit changed();
}

void LanguageDialogsModel::setColumnList(bool on) {
    if (on == columnList_) return;
    columnList_ = on;
    emit changed();
}

QVariantMap LanguageDialogsModel::languageRow(const QString& code, const QString& current) const {
    const QString label = localizedLanguageLabel(*c_, code, LanguageLabelStyle::uiNative);
    // Left empty in the row when it equals the label, so the same name is not shown twice.
    const QString native = Language::nativeName(code);
    return {{QStringLiteral("code"), code},
            {QStringLiteral("label"), label},
            {QStringLiteral("native"), native == label ? QString() : native},
            // The native name is in the language's own script: drawn in the interface's face, a
            // face without that script's shaping tables was asked for it first.
            {QStringLiteral("nativeFamily"), Language::fontRuleFor(code).family},
            {QStringLiteral("checked"), code == current}};
}

QVariantMap LanguageDialogsModel::uiLanguages() const {
    if (!c_) return {};
    const UiLanguageList list = uiLanguageList(*c_, query_);
    // An empty value means that the system's language is followed: the system row is then checked
    // and no language row is.
    const QString current = settings(*c_).state().uiLocale;
    QVariantList recent, main;
    for (const QString& code : list.recent) recent << languageRow(code, current);
    for (const QString& code : list.main) main << languageRow(code, current);
    return {{QStringLiteral("recent"), recent},
            {QStringLiteral("systemShown"), list.systemRow},
            {QStringLiteral("systemChecked"), current.isEmpty()},
            {QStringLiteral("main"), main},
            {QStringLiteral("noMatches"), list.noMatches}};
}

QVariantList LanguageDialogsModel::menuLanguages() const {
    if (!c_) return {};
    // The settings hold the languages that are switched off, so a language absent from that list,
    // such as a newly added one, is shown as on.
    const QStringList hidden = settings(*c_).state().hiddenLanguages;
    const QSet<QString> off(hidden.begin(), hidden.end());
    QVariantList rows;
    for (const QString& code : sortedLanguagePickerCodes(*c_, Language::codes())) {
        // The search only hides rows from view and changes no language's on or off state.
        if (searching(query_) && !matches(*c_, code, query_)) continue;
        rows << QVariantMap{{QStringLiteral("code"), code},
                            {QStringLiteral("label"), localizedLanguageLabel(*c_, code, LanguageLabelStyle::uiNative)},
                            {QStringLiteral("on"), !off.contains(code)}};
    }
    return rows;
}

QVariantList LanguageDialogsModel::labelStyles() const {
    if (!c_) return {};
    const Settings& s = settings(*c_).state();
    // One dialog serves two settings, and columnList_ tells which is shown as checked. The column
    // list's style falls back to uiNative when its key is not recognised.
    const LanguageLabelStyle current = columnList_
        ? Language::labelStyleFromKey(s.columnLanguageListStyle, LanguageLabelStyle::uiNative)
        : Language::labelStyleFromKey(s.languageLabelStyle);
    QStringList languages;
    // The preview uses the user's own columns. A column without a language is skipped, so de,
    // none, ja gives two names joined by a dot, and no languages at all give an empty preview.
    for (const ColumnSetting& col : s.columnSettings())
        if (!col.language.isEmpty()) languages << col.language;
    const Translations& tx = t(*c_);
    QVariantList rows;
    for (LanguageLabelStyle style : styleOrder()) {
        QStringList preview;
        for (const QString& code : languages) preview << localizedLanguageLabel(*c_, code, style);
        // The key serves twice: as the value the screen hands back to chooseLabelStyle, and as the
        // ending of the text key for the style's name.
        const QString key = labelStyleKey(style);
        rows << QVariantMap{{QStringLiteral("style"), key},
                            {QStringLiteral("name"), dialogText(tx, QStringLiteral("settings.labelStyle.") + key)},
                            {QStringLiteral("preview"), preview.join(QStringLiteral(" · "))},
                            {QStringLiteral("checked"), style == current}};
    }
    return rows;
}

QVariantMap LanguageDialogsModel::texts() const {
    if (!c_) return {};
    // The label style title depends on columnList_, which is why setColumnList has to emit changed
    // for the texts as well as for the rows.
    const Translations& tx = t(*c_);
    auto text = [&](const char* key) { return dialogText(tx, QString::fromLatin1(key)); };
    return {{QStringLiteral("uiLanguageTitle"), text("settings.row.uiLanguage")},
            {QStringLiteral("systemOption"), text("settings.value.uiLanguageSystemOption")},
            {QStringLiteral("recent"), text("contents.languageFilter.recent").toUpper()},
            {QStringLiteral("menuTitle"), text("settings.languageMenu.title")},
            {QStringLiteral("menuDone"), text("settings.languageMenu.done")},
            {QStringLiteral("filterHint"), text("settings.languageMenu.filterHint")},
            {QStringLiteral("selectAll"), text("settings.languageMenu.selectAll")},
            {QStringLiteral("selectNone"), text("settings.languageMenu.selectNone")},
            {QStringLiteral("labelStyleTitle"),
             columnList_ ? text("settings.row.columnLanguageList") : text("settings.labelStyle.title")},
            {QStringLiteral("noMatches"), text("common.dropdown.noMatches")},
            {QStringLiteral("done"), text("common.button.done")}};
}

void LanguageDialogsModel::chooseUiLanguage(const QString& code) {
    // Nothing is emitted here. The check mark moves when the settings report the change.
    if (c_) settings(*c_).setUiLocale(code);
}

void LanguageDialogsModel::setMenuLanguageVisible(const QString& code, bool visible) {
    if (c_) settings(*c_).setMenuLanguageVisible(code, visible);
}

void LanguageDialogsModel::setAllMenuLanguagesVisible(bool visible) {
    if (c_) settings(*c_).setAllMenuLanguagesVisible(visible);
}

void LanguageDialogsModel::chooseLabelStyle(const QString& style) {
    if (!c_) return;
    // The column style is stored as a parsed value, with the same fallback that labelStyles uses
    // in reading it, while the general style is passed on as its key.
    if (columnList_) settings(*c_).setColumnLanguageListStyle(Language::labelStyleFromKey(style, LanguageLabelStyle::uiNative));
    else settings(*c_).setLanguageLabelStyle(style);
}

}  // namespace lintra
