/*
 * Backs a dialog that lists the cut bindings kept in settings, has the router learn a new one, and
 * saves or removes bindings. Opening puts the router into configuration and subscribes to router,
 * settings, controllers and locale; their changes are passed on as signals, and the getters read
 * the holders afresh. Learning goes from learn() through a learned binding in the router's state
 * to save(), which writes it to settings and ends the learning. close() undoes the opening once,
 * and without a live engine the getters return empty or false.
 */
#include "app/features/diagnostics/cut_bindings_model.h"

#include "app/design/camera/camera_backdrop_access.h"
#include "app/design/qml/design_bridge.h"
#include "app/features/audio/cut_input/cut_input_providers.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings.h"

#include <QQmlEngine>

namespace lintra {

CutBindingsDialogModel::CutBindingsDialogModel(QObject* parent) : QObject(parent) {}

CutBindingsDialogModel::~CutBindingsDialogModel() { close(); }

void CutBindingsDialogModel::componentComplete() {
    // With no container for the engine the model stays unopened until open() is called directly.
    if (Container* c = designEngineOf(qmlEngine(this))) open(*c);
}

void CutBindingsDialogModel::open(Container& c) {
    // c_ is never reset, so a second call does nothing, even after close().
    if (c_) return;
    c_ = &c;
    // The holders go with the engine, maybe before this model: stop touching them then.
    life_ = engineLife(c, [this] { close(); });
    open_ = true;
    CutInputRouter& r = c.read(cutInputRouterProvider);
    GamepadsInputBinding& pads = c.read(gamepadsInputBindingProvider);
    c.read(gamepadInputMonitorProvider).keyboardViewOpened();
    r.beginConfiguration();
    // Taken after beginConfiguration(), so the first notification is compared with the state that
    // configuration starts from.
    wasLearning_ = r.state().learning;
    routerSub_ = r.listen([this](const CutRouterState&, const CutRouterState& now) {
        // Fires only on the step from learning to not learning with a binding present. A later
        // notification with learning still false does not ask for the focus again, and neither
        // does a cancel that leaves no binding.
        if (wasLearning_ && !now.learning && now.learnedBinding) emit focusSaveRequested();
        wasLearning_ = now.learning;
        emit routerChanged();
    });
    settingsSub_ = c.read(settingProvider).listen([this](const Settings& before, const Settings& now) {
        // Settings holds much more than bindings; other changes must not rebuild the list.
        if (before.cutBindings == now.cutBindings) return;
        emit mappingsChanged();
        // learnedAlreadyMapped() compares the learned binding with the saved list, so its answer
        // can change here too.
        emit routerChanged();
    });
    connectedSub_ = pads.connectedControllers().listen([this](auto&&, auto&&) { emit controllersChanged(); });
    // The list and the error share one signal because the note and the names depend on both.
    errorSub_ = pads.lastError().listen([this](auto&&, auto&&) { emit controllersChanged(); });
    localeSub_ = localeSettings(c).listen([this](auto&&, auto&&) {
        emit textsChanged();
        // The prompt and the last input mix router state with translated words, so a new language
        // changes them as well.
        emit routerChanged();
    });
    // Bindings made before the engine was known read again.
    emit textsChanged();
    emit controllersChanged();
    emit routerChanged();
    emit mappingsChanged();
}

void CutBindingsDialogModel::close() {
    if (!open_) return;
    open_ = false;
    // Cancelled before endConfiguration(), so the router change it may cause no longer reaches
    // this model. This part also runs when the engine is gone, while the calls on the holders
    // below need it alive.
    routerSub_.cancel();
    settingsSub_.cancel();
    connectedSub_.cancel();
    errorSub_.cancel();
    localeSub_.cancel();
    if (!live()) return;
    c_->read(cutInputRouterProvider).endConfiguration();
    c_->read(gamepadInputMonitorProvider).keyboardViewClosed();
}

// Looked up on each call rather than stored, so no pointer outlives the engine. A non-null result
// also means c_ may be dereferenced, which the methods below rely on.
CutInputRouter* CutBindingsDialogModel::router() const { return live() ? &c_->read(cutInputRouterProvider) : nullptr; }

QStringList CutBindingsDialogModel::bindings() const { return live() ? c_->read(settingProvider).state().cutBindings : QStringList{}; }

// Defines one translated getter per text: title expands to a method returning
// t(*c_).settings.cutControls.title(). The text is looked up on each call, so textsChanged is
// enough to switch language.
#define LINTRA_CUT_TEXT(name, expr)                               \
    QString CutBindingsDialogModel::name() const {                \
        if (!live()) return {};                                   \
        return t(*c_).expr();                                     \
    }
LINTRA_CUT_TEXT(title, settings.cutControls.title)
LINTRA_CUT_TEXT(description, settings.cutControls.description)
LINTRA_CUT_TEXT(keyboardHint, settings.cutControls.keyboardHint)
LINTRA_CUT_TEXT(controllersTitle, settings.cutControls.controllers)
LINTRA_CUT_TEXT(mappingsTitle, settings.cutControls.mappings)
LINTRA_CUT_TEXT(noMappingsText, settings.cutControls.noMappings)
LINTRA_CUT_TEXT(removeText, settings.cutControls.remove)
LINTRA_CUT_TEXT(addText, settings.cutControls.add)
LINTRA_CUT_TEXT(saveText, settings.cutControls.save)
LINTRA_CUT_TEXT(cancelText, common.button.cancel)
LINTRA_CUT_TEXT(listenAgainText, settings.cutControls.listenAgain)
LINTRA_CUT_TEXT(closeText, settings.cutControls.close)
LINTRA_CUT_TEXT(alreadyMappedText, settings.cutControls.alreadyMapped)
#undef LINTRA_CUT_TEXT

bool CutBindingsDialogModel::controllersFailed() const {
    return live() && c_->read(gamepadsInputBindingProvider).lastError().state().has_value();
}

QString CutBindingsDialogModel::controllersNote() const {
    if (!live()) return {};
    // The error comes before the empty list: a failed input with no controllers reports the
    // failure, not that none are connected.
    if (controllersFailed()) return t(*c_).settings.cutControls.inputFailed();
    if (c_->read(gamepadsInputBindingProvider).connectedControllers().state().isEmpty())
        return t(*c_).settings.cutControls.noControllers();
    return {};
}

QStringList CutBindingsDialogModel::controllerNames() const {
    // After an error no names are given, even if the holder still lists controllers.
    if (!live() || controllersFailed()) return {};
    return c_->read(gamepadsInputBindingProvider).connectedControllers().state().values();
}

QString CutBindingsDialogModel::lastInputText() const {
    CutInputRouter* r = router();
    if (!r || !r->state().lastInput) return {};
    return t(*c_).settings.cutControls.lastInput() + QStringLiteral(": ") + describeCutBinding(*r->state().lastInput);
}

bool CutBindingsDialogModel::learning() const {
    CutInputRouter* r = router();
    return r && r->state().learning;
}

bool CutBindingsDialogModel::learnPanelShown() const {
    CutInputRouter* r = router();
    // Stays true after listening ends, as long as a learned binding waits to be saved or
    // cancelled.
    return r && (r->state().learning || r->state().learnedBinding);
}

QString CutBindingsDialogModel::promptText() const {
    if (!live()) return {};
    return learning() ? t(*c_).settings.cutControls.listening() : t(*c_).settings.cutControls.ready();
}

QString CutBindingsDialogModel::learnedText() const {
    CutInputRouter* r = router();
    if (!r || !r->state().learnedBinding) return {};
    return describeCutBinding(*r->state().learnedBinding);
}

bool CutBindingsDialogModel::learnedAlreadyMapped() const {
    CutInputRouter* r = router();
    // An exact string match. It only informs: saveEnabled() does not consult it.
    return r && r->state().learnedBinding && bindings().contains(*r->state().learnedBinding);
}

bool CutBindingsDialogModel::saveEnabled() const {
    CutInputRouter* r = router();
    // A binding still held while the router listens again cannot be saved until listening ends.
    return r && r->state().learnedBinding && !r->state().learning;
}

QVariantList CutBindingsDialogModel::mappings() const {
    QVariantList out;
    for (const QString& b : bindings()) {
        // "binding" is the stored string, the form remove() takes, while "label" is for display. A
        // binding such as "key:A" sets "keyboard"; one without that prefix does not.
        out << QVariantMap{{QStringLiteral("binding"), b},
                           {QStringLiteral("label"), describeCutBinding(b)},
                           {QStringLiteral("keyboard"), b.startsWith(QLatin1String("key:"))}};
    }
    return out;
}

void CutBindingsDialogModel::learn() {
    if (CutInputRouter* r = router()) r->learn();
}

void CutBindingsDialogModel::cancelLearning() {
    if (CutInputRouter* r = router()) r->cancelLearning();
}

void CutBindingsDialogModel::save() {
    CutInputRouter* r = router();
    // Checked here too, since a call need not come from an enabled button, and the dereference
    // below needs a learned binding.
    if (!r || !saveEnabled()) return;
    c_->read(settingProvider).addCutBinding(*r->state().learnedBinding);
    // Comes after the binding has been read from the router's state, which this call may change.
    r->cancelLearning();
}

void CutBindingsDialogModel::remove(const QString& binding) {
    // The saved list stays as it is while the router is listening.
    if (!live() || learning()) return;
    // Nothing is emitted here; the settings subscription announces the shorter list.
    c_->read(settingProvider).removeCutBinding(binding);
}

}  // namespace lintra
