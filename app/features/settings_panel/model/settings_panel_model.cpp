/*
 * Keeps one list of rows per fold in step with the engine. Change signals from the watched holders
 * lead to rebuild(), which refills rows_ through the section builders, passes the view maps to the
 * list models and then publishes the fold and header maps. Input goes the other way: a key is
 * looked up in rows_ and the closure stored beside that row's view runs, and a setting it changes
 * comes back as the next rebuild. Until attach() sets c_, there are no rows to find, and
 * rebuilding or toggling a fold does nothing.
 */
#include "app/features/settings_panel/model/settings_panel_model.h"

#include "app/design/qml/control_models.h"
#include "app/design/text/language_labels.h"
#include "app/features/audience/external_display_toggle.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/settings/panel_kit/settings_kit.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings_en.h"
#include "app/infrastructure/logging/event_log.h"

#include <QFontMetricsF>

namespace lintra {

namespace {
const QString kKind = QStringLiteral("kind");
// findRow() returns the first row with a matching entry here, whatever its fold, so a key has to
// be unique across the whole panel and not just within one fold.
const QString kKey = QStringLiteral("key");
const QString kLabel = QStringLiteral("label");
}  // namespace

SettingsPanelModel::SettingsPanelModel(QObject* parent) : QObject(parent) {}

SettingsPanelModel::SettingsPanelModel(Container& engine, QObject* parent) : QObject(parent) { attach(engine); }

// alive_ is a shared flag, so a callback that kept its own copy of the pointer can still read it
// after the model is gone.
SettingsPanelModel::~SettingsPanelModel() {
    *alive_ = false;
    // QObject would drop these connections too, but only after this class's members are destroyed.
    // A holder signalling in between would rebuild on maps that no longer exist.
    for (auto& c : connections_) disconnect(c);
}

void SettingsPanelModel::componentComplete() {
    // The engine constructor has attached already in this case. A second attach() would connect
    // the holders twice and replace list models that QML may be showing.
    if (c_) return;
    if (Container* engine = designEngineFor(this)) attach(*engine);
}

// rebuild() and refreshFolds() walk this list, so rows that a builder files under an id missing
// here never reach a list model, and that fold has no open state.
const QStringList& SettingsPanelModel::foldIds() {
    static const QStringList ids{
        QStringLiteral("columns"),          QStringLiteral("audio"),             QStringLiteral("appearance"),
        QStringLiteral("advancedSettings"), QStringLiteral("interfaceLanguages"), QStringLiteral("speechVexa"),
        QStringLiteral("presentation"),     QStringLiteral("deviceMaintenance"), QStringLiteral("developerSettings"),
        QStringLiteral("boardRendering"),   QStringLiteral("speechTranslation"), QStringLiteral("inputsControllers"),
        QStringLiteral("gatewayDiagnostics"), QStringLiteral("maintenance")};
    return ids;
}

void SettingsPanelModel::attach(Container& engine) {
    c_ = &engine;
    taps_ = std::make_unique<VersionTapCounter>(engine);
    // An engine without the audience link (a test without its bridge) shows no audience switch.
    try {
        audience_ = std::make_unique<ExternalDisplayToggle>(engine);
        connect(audience_.get(), &ExternalDisplayToggle::changed, this, &SettingsPanelModel::audienceChanged);
    } catch (const std::exception&) {
        audience_.reset();
    }
    emit audienceChanged();  // QML bound to the switch before the engine was known
    // rebuild() dereferences lists_[id] unchecked, so the lists have to exist before watch()
    // connects anything that could start one. Each list has both a parent and a unique_ptr: the
    // map is destroyed before the QObject base, and a deleted child removes itself from its
    // parent, so it is freed once.
    for (const QString& id : foldIds()) lists_[id] = std::make_unique<SettingsRowListModel>(this);
    // Watching starts before the first build, so a holder that changes because of that build sets
    // dirty_ and gets its extra pass.
    watch();
    rebuild();
}

// Hands the same helper on to watchNeighbours(), so the connections made there also end up in
// connections_ and are cut by the destructor.
void SettingsPanelModel::watch() {
    auto on = [this](const HolderSignals& holder) {
        connections_.push_back(connect(&holder, &HolderSignals::changed, this, [this] { rebuild(); }));
    };
    on(settings(*c_));
    // toggleFold() only writes to this holder. Its signal brings the new state back through
    // rebuild() and refreshFolds(), which is where QML gets to see it.
    on(c_->read(menuExpansionProvider));
    on(c_->read(developerToolsVisibleProvider));
    on(localeSettings(*c_).notifier());
    watchNeighbours(on);
}

// Uses find() so that an unknown id gives null and does not add an empty entry to the map. The
// list stays owned by this model: it has a parent, so the QML engine does not collect it.
SettingsRowListModel* SettingsPanelModel::foldRows(const QString& foldId) {
    auto it = lists_.find(foldId);
    return it == lists_.end() ? nullptr : it->second.get();
}

// Returns the touched rows summed over all passes, or 0 when there is no engine or the call came
// from inside a running build.
int SettingsPanelModel::rebuild() {
    if (!c_) return 0;
    // A holder that changes while the rows are being built (one made for the first time) asks
    // for one more pass instead of building inside this one.
    if (building_) {
        dirty_ = true;
        return 0;
    }
    building_ = true;
    int touched = 0;
    // Repeats until a full pass leaves dirty_ false, so builders must settle: one that changed a
    // watched holder on every pass would keep this loop from ending.
    do {
        dirty_ = false;
        // Destroys the stored closures, and any Row pointer from findRow() dangles from here on.
        rows_.clear();
        buildPresets();
        buildDevice();
        buildAdvanced();
        buildDeveloper();
        for (const QString& id : foldIds()) {
            QList<QVariantMap> views;
            // Only the view map goes to the list model; the closures stay in rows_. A fold that no
            // builder filled gets an empty entry here, so an empty list is applied and its earlier
            // rows do not linger.
            for (const Row& r : rows_[id]) views << r.view;
            touched += lists_[id]->apply(views);
        }
    } while (dirty_);
    // Cleared before the refreshes because their signals may run slots that change a holder. Such
    // a change then starts its own rebuild; with the flag still set it would only mark dirty_,
    // with no loop left to notice.
    building_ = false;
    refreshFolds();
    refreshHeader();
    return touched;
}

void SettingsPanelModel::refreshFolds() {
    auto& memory = c_->read(menuExpansionProvider);
    QVariantMap next;
    // The second argument is true for "columns" alone. toggleFold() has to pass the same value, or
    // the first toggle of a fold could start from a different state than the one shown.
    for (const QString& id : foldIds()) next.insert(id, memory.isOpen(id, id == QLatin1String("columns")));
    // Most rebuilds leave the folds as they were; without this check each would make QML evaluate
    // its fold bindings again.
    if (next == folds_) return;
    folds_ = next;
    emit foldsChanged();
}

void SettingsPanelModel::toggleFold(const QString& foldId) {
    if (!c_) return;
    auto& memory = c_->read(menuExpansionProvider);
    memory.setOpen(foldId, !memory.isOpen(foldId, foldId == QLatin1String("columns")));
}

// Also false without an engine, so decideColumnsFold() needs no c_ check of its own.
bool SettingsPanelModel::columnsFoldUndecided() const {
    return c_ && !c_->read(menuExpansionProvider).hasEntry(QStringLiteral("columns"));
}

// Once the holder has an entry for "columns", be it from here or from toggleFold(), later layout
// measurements are ignored and the user's choice stands.
void SettingsPanelModel::decideColumnsFold(double audioTop, double audioHeight, double viewportHeight) {
    if (!columnsFoldUndecided()) return;
    c_->read(menuExpansionProvider)
        .setOpen(QStringLiteral("columns"), columnsFoldOpensAtFirst(audioTop, audioHeight, viewportHeight));
}

// The pointer leads into rows_ and is valid only until the next rebuild(). Null means that no row
// has the key, for example because a rebuild removed the row while its input was on the way.
SettingsPanelModel::Row* SettingsPanelModel::findRow(const QString& key) {
    for (auto& [fold, rows] : rows_)
        for (Row& r : rows)
            if (r.view.value(kKey).toString() == key) return &r;
    return nullptr;
}

// Each handler runs from a copy: its own setter builds the rows again.
void SettingsPanelModel::choose(const QString& key, const QString& value) {
    // The variant's type tells the closure whether the input fits: a QString passes the check in
    // dropdownRow(), while switchRow() and sliderRow() ignore it. View-only and action rows have
    // no change closure and are skipped.
    if (Row* r = findRow(key); r && r->change) std::function<void(const QVariant&)>(r->change)(value);
}
void SettingsPanelModel::toggle(const QString& key, bool on) {
    if (Row* r = findRow(key); r && r->change) std::function<void(const QVariant&)>(r->change)(on);
}
void SettingsPanelModel::slide(const QString& key, double value) {
    if (Row* r = findRow(key); r && r->change) std::function<void(const QVariant&)>(r->change)(value);
}
void SettingsPanelModel::tap(const QString& key) {
    if (Row* r = findRow(key); r && r->tap) std::function<void()>(r->tap)();
}

bool SettingsPanelModel::submitSliderText(const QString& key, const QString& text) {
    Row* r = findRow(key);
    if (!r || !r->change) return false;
    // The range comes from the row's current view, so the text is judged against the same limits
    // the slider shows.
    const auto v = parseSliderEntry(text, r->view.value(QStringLiteral("min")).toDouble(),
                                    r->view.value(QStringLiteral("max")).toDouble());
    if (!v) return false;
    std::function<void(const QVariant&)>(r->change)(*v);
    return true;
}

QRectF SettingsPanelModel::choiceListRect(double w, double h, const QRectF& anchor, double contentHeight) const {
    return placeChoiceList(QSizeF(w, h), QMarginsF(), anchor, contentHeight);
}

QRectF SettingsPanelModel::sideFlyoutRect(double w, double h, const QRectF& anchor, double width, double height) const {
    // QRectF::isNull() is true whenever width and height are both zero, wherever the rectangle
    // lies. Such an anchor is replaced by the window's centre: an 800 by 600 window gives the
    // point (400, 300).
    const QRectF a = anchor.isNull() ? QRectF(w / 2, h / 2, 0, 0) : anchor;
    return placeSideFlyout(QSizeF(w, h), QMarginsF(), a, QSizeF(width, height));
}

// The QSizeF is only a pair for QML: its width carries the label's width and its height carries
// the item's width.
QSizeF SettingsPanelModel::rowWidths(double available, double labelNatural, double itemNatural, bool itemFixed) const {
    const RowWidths w = allocateRowWidths(available, labelNatural, itemNatural, kSettingsRowGap, itemFixed);
    return {w.label, w.item};
}

// The advance is the distance to where following text would start, which can differ from the width
// of the painted glyphs.
double SettingsPanelModel::measureWidth(const QString& text, const QFont& font) const {
    return QFontMetricsF(font).horizontalAdvance(text);
}

void SettingsPanelModel::refreshHeader() {
    const Translations& tx = uiTexts();
    // The developer sections and the dialog that clears the key take their texts from here,
    // whatever the interface language is.
    const Translations& en = englishTexts();
    QVariantMap texts{
        {QStringLiteral("cancel"), tx.common.button.cancel()},
        {QStringLiteral("enCancel"), en.common.button.cancel()},
        {QStringLiteral("ok"), tx.settings.button.ok()},
        {QStringLiteral("save"), tx.settings.button.save()},
        {QStringLiteral("delete"), tx.common.button.delete_()},
        {QStringLiteral("reset"), tx.settings.button.reset()},
        {QStringLiteral("remove"), tx.settings.button.remove()},
        {QStringLiteral("start"), tx.settings.button.startTellVexa()},
        {QStringLiteral("clear"), en.settings.button.clear()},
        {QStringLiteral("presetSaveTitle"), tx.settings.preset.saveTitle()},
        {QStringLiteral("presetNameLabel"), tx.settings.preset.nameLabel()},
        {QStringLiteral("presetNameHint"), tx.settings.preset.nameHint()},
        {QStringLiteral("presetDelete"), tx.settings.preset.delete_()},
        {QStringLiteral("presetDeleteTitle"), tx.settings.preset.deleteConfirmTitle()},
        {QStringLiteral("presetDeleteBody"), tx.settings.preset.deleteConfirmBody()},
        {QStringLiteral("panelTitle"), tx.settings.dialog.title()},
        {QStringLiteral("resetTitle"), tx.settings.dialog.resetConfigurationTitle()},
        {QStringLiteral("resetBody"), tx.settings.dialog.resetConfigurationBody()},
        {QStringLiteral("tellVexaTitle"), tx.settings.dialog.tellVexaTitle()},
        {QStringLiteral("tellVexaBody"), tx.settings.dialog.tellVexaBody()},
        {QStringLiteral("clearKeyTitle"), en.settings.dialog.clearApiKeyTitle()},
        {QStringLiteral("clearKeyBody"), en.settings.dialog.clearApiKeyBody()},
        {QStringLiteral("columnsTitle"), tx.settings.section.columnsLanguages()},
        {QStringLiteral("audioTitle"), tx.settings.section.audioInput()},
        {QStringLiteral("appearanceTitle"), tx.settings.section.cameraAppearance()},
        {QStringLiteral("advancedTitle"), tx.settings.section.advancedSettings()},
        {QStringLiteral("interfaceTitle"), tx.settings.section.interfaceLanguages()},
        {QStringLiteral("speechTitle"), tx.settings.section.speechVexa()},
        {QStringLiteral("presentationTitle"), tx.settings.section.presenterWindow()},
        {QStringLiteral("maintenanceDeviceTitle"), tx.settings.section.deviceMaintenance()},
        {QStringLiteral("developerTitle"), en.settings.section.developerSettings()},
        {QStringLiteral("boardTitle"), en.settings.section.boardRendering()},
        {QStringLiteral("speechTranslationTitle"), en.settings.section.speechTranslation()},
        {QStringLiteral("inputsTitle"), en.settings.section.inputsControllers()},
        {QStringLiteral("gatewayTitle"), en.settings.section.gatewayDiagnostics()},
        {QStringLiteral("maintenanceTitle"), en.settings.section.maintenance()},
        {QStringLiteral("availableInputs"), en.settings.row.selectableDevices()},
    };
    header_.insert(QStringLiteral("texts"), texts);
    // developerVisible and rtl are read live but share headerChanged as their notifier. Keeping
    // both in the map makes a change of either one count as a difference below, so their bindings
    // are told.
    header_.insert(QStringLiteral("developerVisible"), developerVisible());
    header_.insert(QStringLiteral("rtl"), rtl());
    // header_ is the working map and shownHeader_ the published one. Comparing them keeps a
    // rebuild that only touched rows from refreshing every text in the panel.
    if (header_ == shownHeader_) return;
    shownHeader_ = header_;
    emit headerChanged();
}

bool SettingsPanelModel::rtl() const {
    return c_ && rtlUiLanguage(*c_);
}

void SettingsPanelModel::closeHost(QQuickItem* from) {
    // A popup is not an item, so it never appears in the parentItem() chain itself; it is found as
    // the QObject parent of an item on the way up. The innermost popup is closed and the walk
    // ends. A null `from` or a chain without a popup does nothing.
    for (QQuickItem* it = from; it; it = it->parentItem()) {
        QObject* owner = it->parent();
        if (owner && owner->inherits("QQuickPopup")) {
            QMetaObject::invokeMethod(owner, "close");
            return;
        }
    }
}

// audience_ is null before attach() and on an engine without the audience link; the switch then
// reads as off and disabled, and setting it has no effect.
bool SettingsPanelModel::audienceOn() const { return audience_ && audience_->isOn(); }
bool SettingsPanelModel::audienceEnabled() const { return audience_ && audience_->isEnabled(); }
void SettingsPanelModel::setAudienceOn(bool on) {
    if (audience_) audience_->setOn(on);
}

void SettingsPanelModel::toggleDevice(const QString& key, const QString& deviceId, bool enabled) {
    // A row has a single change closure taking one value, so the device and its new state travel
    // together in one map.
    if (Row* r = findRow(key); r && r->change)
        std::function<void(const QVariant&)>(r->change)(QVariantMap{{QStringLiteral("id"), deviceId}, {QStringLiteral("enabled"), enabled}});
}

bool SettingsPanelModel::developerVisible() const { return c_ && c_->read(developerToolsVisibleProvider).state(); }

// This and the two text getters below dereference c_ unchecked, so they may be called only once
// attach() has run.
EventLog SettingsPanelModel::advancedEvents() const { return EventLog::named(appLog(*c_), QStringLiteral("SubMenu-Advanced")); }
const Translations& SettingsPanelModel::uiTexts() const { return t(*c_); }
const Translations& SettingsPanelModel::englishTexts() const { return localeSettings(*c_).translationsOf(AppLocale()); }

QVariantMap SettingsPanelModel::rowView(const QString& kind, const QString& key, const QString& label) {
    return {{kKind, kind}, {kKey, key}, {kLabel, label}};
}

SettingsPanelModel::Row SettingsPanelModel::switchRow(const QString& key, const QString& label, bool value,
                                                      std::function<void(bool)> change) {
    QVariantMap v = rowView(QStringLiteral("switch"), key, label);
    v.insert(QStringLiteral("value"), value);
    return {v, [change](const QVariant& x) {
                // The type is compared because QVariant would convert too willingly: the number 1
                // or the text "true" would also turn into true.
                if (x.typeId() == QMetaType::Bool) change(x.toBool());
            }, {}};
}

SettingsPanelModel::Row SettingsPanelModel::dropdownRow(const QString& key, const QString& label, const QString& current,
                                                        const QStringList& values, const QStringList& labels,
                                                        std::function<void(const QString&)> change, const Translations& texts,
                                                        std::optional<QString> fallback, QStringList menuLabels,
                                                        bool descriptions) {
    QVariantMap v = rowView(QStringLiteral("dropdown"), key, label);
    v.insert(QStringLiteral("value"), current);
    v.insert(QStringLiteral("values"), values);
    v.insert(QStringLiteral("labels"), labels);
    // menuLabels lets the open list word its entries differently from the closed row; when left
    // empty, both use the same labels.
    v.insert(QStringLiteral("menuLabels"), menuLabels.isEmpty() ? labels : menuLabels);
    v.insert(QStringLiteral("descriptions"), descriptions);
    v.insert(QStringLiteral("valueText"), dropdownCurrentLabel(current, values, labels, fallback, texts.settings.value.empty()));
    // Stays -1 when no entry counts as selected. The loop does not stop at a match, so the last of
    // several wins.
    int selected = -1;
    for (int i = 0; i < values.size(); ++i)
        if (dropdownEntrySelected(current, values, labels, i)) selected = i;
    v.insert(QStringLiteral("selectedIndex"), selected);
    v.insert(QStringLiteral("title"), label.isEmpty() ? texts.settings.row.audioDevice() : label);
    v.insert(QStringLiteral("enabled"), true);
    return {v, [change](const QVariant& x) {
                // A null string is dropped, while an empty but non-null one is passed on as a real
                // choice.
                if (x.typeId() == QMetaType::QString && !x.toString().isNull()) change(x.toString());
            }, {}};
}

SettingsPanelModel::Row SettingsPanelModel::sliderRow(const QString& key, const QString& label, double value, double min,
                                                      double max, const QString& unit, int decimals,
                                                      std::function<void(double)> change, const Translations& texts) {
    QVariantMap v = rowView(QStringLiteral("slider"), key, label);
    // std::clamp requires min <= max. Only this position is limited; the texts below use the value
    // as given, so 12 in a range of 0 to 10 puts the handle at 10 while the texts are made from
    // 12.
    v.insert(QStringLiteral("value"), std::clamp(value, min, max));
    v.insert(QStringLiteral("min"), min);
    v.insert(QStringLiteral("max"), max);
    v.insert(QStringLiteral("unit"), unit);
    v.insert(QStringLiteral("number"), sliderNumberText(value, 1));
    v.insert(QStringLiteral("valueText"),
             texts.settings.value.sliderValue({.unit = unit, .value = sliderNumberText(value, decimals)}));
    v.insert(QStringLiteral("hint"), sliderRangeHint(min, max));
    v.insert(QStringLiteral("ok"), texts.settings.button.ok());
    v.insert(QStringLiteral("cancel"), texts.common.button.cancel());
    return {v, [change](const QVariant& x) {
                bool ok = false;
                const double d = x.toDouble(&ok);
                if (ok && x.typeId() != QMetaType::QString && x.typeId() != QMetaType::Bool) change(d);
            }, {}};
}

SettingsPanelModel::Row SettingsPanelModel::actionRow(const QString& key, const QString& label, std::function<void()> tap,
                                                      bool danger) {
    QVariantMap v = rowView(QStringLiteral("action"), key, label);
    v.insert(QStringLiteral("danger"), danger);
    // With the change closure empty, only tap() can run this row; choose(), toggle() and slide()
    // pass over it.
    return {v, {}, std::move(tap)};
}

SettingsPanelModel::Row SettingsPanelModel::viewOnlyRow(const QString& key, const QString& label, const QString& value,
                                                        const QString& colour) {
    QVariantMap v = rowView(QStringLiteral("viewOnly"), key, label);
    v.insert(QStringLiteral("value"), value);
    v.insert(QStringLiteral("colour"), colour);
    return {v, {}, {}};
}

}  // namespace lintra
