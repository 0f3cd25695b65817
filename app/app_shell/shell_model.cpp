/*
 * Joins the container's providers to the QML shell: listeners turn provider changes into Qt
 * signals, and the getters read the providers afresh. Columns take the longest path: a change of
 * ids, window size or reflow progress leads through updateSlots to columnSlots, which lays out one
 * map per column for the slot model. The boot side feeds the gate's view to a build latch and runs
 * an effect when the provisioning status changes. Posted callbacks that use the model check alive_
 * first. attachShellEngine must run before create, which finds the container through it.
 */
#include "app/app_shell/shell_model.h"

#include "app/app_shell/screen_frame.h"

#include "app/binding/lintra_binding.h"
#include "app/design/controls/touch_feedback.h"
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/text/interface_font.h"
#include "app/design/theme/motion.h"
#include "app/design/theme/theme_selection.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/settings/state/setting_audio_port.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/settings/state/settings_slices.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/toolkit/async.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>
#include <numbers>

namespace lintra {
namespace {

// The property under which attachShellEngine leaves the container's address for create to pick up;
// both must use the same key.
constexpr const char* kEngineProperty = "_lintraShellContainer";

QList<int> idsOf(const ColumnSettingsList& columns) {
    QList<int> ids;
    for (const auto& c : columns) ids << c.id;
    return ids;
}

// Style hints need a GUI application, so under a plain QCoreApplication, or none, the interval is
// 400 ms.
int doubleTapInterval() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return app->styleHints()->mouseDoubleClickInterval();
    return 400;
}

}  // namespace

// Rows are maps keyed by role name, so a role number is first turned into its name. An unknown
// role, an invalid index or a row past the end gives an empty QVariant.
QVariant ColumnSlotModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const QVariantMap row = rows_[index.row()].toMap();
    const QByteArray name = roleNames().value(role);
    return name.isEmpty() ? QVariant() : row.value(QString::fromLatin1(name));
}

QHash<int, QByteArray> ColumnSlotModel::roleNames() const {
    return {{ColN, "colN"},         {SlotX, "slotX"}, {SlotWidth, "slotWidth"},     {Clipped, "clipped"},
            {UnderlayWidth, "underlayWidth"}, {Flip, "flip"}, {SpinDegrees, "spinDegrees"}, {SpinAnimated, "spinAnimated"}};
}

// Keeps the rows alive where it can: when the column ids and their order are unchanged, only the
// rows that differ are announced. Ids 1, 2 turning into 2, 1 count as a change and reset the whole
// model.
void ColumnSlotModel::update(const QVariantList& rows) {
    auto ids = [](const QVariantList& list) {
        QList<int> out;
        for (const auto& r : list) out << r.toMap().value(QStringLiteral("colN")).toInt();
        return out;
    };
    if (ids(rows) != ids(rows_)) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
        return;
    }
    // Equal id lists also mean equal lengths, so rows_[i] exists for each new row.
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i] == rows_[i]) continue;
        rows_[i] = rows[i];
        emit dataChanged(index(i), index(i));
    }
}

// Only the container's address is stored, so the container has to outlive the models created from
// this QML engine.
void attachShellEngine(QQmlEngine& qml, Container& engine) {
    qml.setProperty(kEngineProperty, QVariant::fromValue(static_cast<void*>(&engine)));
    // The shell's sheets are drawn with the design system's components, and the modules they
    // import are below this path (not a default one before Qt 6.5).
    attachDesignEngine(qml, engine);
    qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

// Returns null, after a critical log line, when there is no QML engine or attachShellEngine has
// not run on it.
ShellModel* ShellModel::create(QQmlEngine* qml, QJSEngine*) {
    auto* engine = qml ? static_cast<Container*>(qml->property(kEngineProperty).value<void*>()) : nullptr;
    if (!engine) {
        qCritical("Lintra.Shell used in a QML engine without an attached container");
        return nullptr;
    }
    return new ShellModel(*engine);
}

// The order matters: listeners are set up first, then the build latch is given the current gate,
// and at the end slots, design, locale and boot effect are run once by hand for the state that
// already stands.
ShellModel::ShellModel(Container& c, QObject* parent)
    : QObject(parent), c_(c), gestureLock_(c.scheduler()), settle_(c.scheduler()) {
    // Arming sends its tap from here, while a confirm sends its own from confirmNewSession once it
    // has been accepted.
    newSession_ = std::make_unique<NewSessionControl>(
        c.scheduler(), doubleTapInterval(), [this] { c_.read(shellPortProvider).tap(RailSide::left); },
        [this] { confirmNewSession(); });
    connect(newSession_.get(), &NewSessionControl::armedChanged, this, &ShellModel::newSessionArmedChanged);

    // Touch rings and haptics follow the setting.
    c_.read(touchFeedbackProvider).setEnabled(settings(c_).state().touchFeedbackEnabled);
    // Old and new values are compared so that touch feedback, design and layout react only to
    // their own fields, while settingsChanged goes out for any change of the settings.
    subs_.push_back(settings(c_).listen([this](const Settings& a, const Settings& b) {
        if (a.touchFeedbackEnabled != b.touchFeedbackEnabled) c_.read(touchFeedbackProvider).setEnabled(b.touchFeedbackEnabled);
        if (a.designTheme != b.designTheme) applyDesign();
        emit settingsChanged();
        if (a.desktopSidebarScale != b.desktopSidebarScale) emit layoutChanged();
    }));
    subs_.push_back(c_.read(columnsProvider).listen([this](const ColumnSettingsList& a, const ColumnSettingsList& b) {
        onColumnsChanged(idsOf(a), idsOf(b));
    }));
    subs_.push_back(c_.read(displayModeProvider).listen([this](DisplayMode, DisplayMode) {
        emit focusChanged();
        emit layoutChanged();
    }));
    subs_.push_back(c_.read(layoutOverrideProvider).listen([this](auto&, auto&) { emit layoutChanged(); }));
    subs_.push_back(c_.read(colourThemeProvider).listen([this](auto&, auto&) { emit paletteChanged(); }));
    subs_.push_back(c_.read(designSpecProvider).listen([this](auto&, auto&) { applyDesign(); }));
    subs_.push_back(c_.read(uiLocaleProvider).listen([this](auto&, auto&) { applyLocale(); }));
    subs_.push_back(c_.read(shellFlagsProvider).listen([this](auto&, auto&) {
        emit flagsChanged();
        emit settingsChanged();
    }));
    subs_.push_back(c_.read(welcomeAckProvider).listen([this](auto&, auto&) { emit flagsChanged(); }));
    subs_.push_back(c_.read(provisioningStatusProvider).listen([this](auto&, auto&) {
        runBootEffect();
        emit flagsChanged();
    }));
    subs_.push_back(c_.read(columnTurnProvider).listen([this](auto&, auto&) { emit columnsChanged(); }));
    subs_.push_back(localeSettings(c_).listen([this](auto&, auto&) { emit textsChanged(); }));

    // The gate's view moves only with the flags.
    built_.gate(gateView(), bootOverlayShown());
    // The latch was first told the gate without an announcement, since nothing outside can be
    // connected during construction. From here on, a change of flags that releases the body is
    // announced.
    connect(this, &ShellModel::flagsChanged, this, [this] {
        if (built_.gate(gateView(), bootOverlayShown())) announceBuilt();
    });

    // Must precede the first updateSlots, because columnSlots takes the number and order of the
    // columns from shownIds_.
    shownIds_ = idsOf(c_.read(columnsProvider).state());
    connect(this, &ShellModel::columnsChanged, this, &ShellModel::updateSlots);
    connect(this, &ShellModel::layoutChanged, this, &ShellModel::updateSlots);
    updateSlots();
    applyDesign();
    applyLocale();
    runBootEffect();
}

ShellModel::~ShellModel() {
    *alive_ = false;
    // The font was set for the whole application, so the saved one is put back, unless the
    // application object is already gone. Setting *alive_ to false beforehand stops posted
    // callbacks that would still use this model.
    if (fontBefore_ && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::setFont(*fontBefore_);
}

void ShellModel::applyInterfaceFamilies() {
    // Saved on the first call only; a later call would otherwise save the interface font itself,
    // and the destructor would restore the wrong one.
    if (!fontBefore_) fontBefore_ = QGuiApplication::font();
    applyInterfaceFont(shellWindow(), appTextStyles(c_));
}

EventLog ShellModel::events(const QString& prefix) const { return EventLog::named(appLog(c_), prefix); }

// The design's motion and its id are in force before anything of the shell animates.
void ShellModel::applyDesign() {
    const DesignThemeSpec& design = c_.read(designSpecProvider).state();
    c_.read(motionTimingProvider).apply(design.motion);
    appTextStyles(c_).setActiveDesignThemeId(settings(c_).state().designTheme);
    emit paletteChanged();
}

void ShellModel::applyLocale() {
    const QString tag = c_.read(uiLocaleProvider).state();
    appTextStyles(c_).setActiveLocaleTag(tag);
    // Every text that names no family follows the interface language, in this window too.
    applyInterfaceFamilies();
    const AppLocale locale = parseUiLocaleTag(tag);
    // Applying a tag whose locale is already current sets nothing, so the locale settings are not
    // written again.
    if (localeSettings(c_).currentLocale() != locale) localeSettings(c_).setLocaleSync(locale);
}

// Runs an effect once for each change of status: ready marks the environment as set up, initial
// starts provisioning, and other statuses are only remembered. The constructor calls it for the
// status at the start and the status listener for later ones.
void ShellModel::runBootEffect() {
    const ProvisioningStatus status = c_.read(provisioningStatusProvider).state();
    // A repeated notification of the same status must not start provisioning a second time.
    if (bootEffectStatus_ == status) return;
    bootEffectStatus_ = status;
    std::weak_ptr<bool> alive = alive_;
    if (status == ProvisioningStatus::ready) {
        c_.scheduler().post([this, alive] {
            if (alive.lock() && *alive.lock()) c_.read(shellFlagsProvider).setEnvSetup();
        });
    } else if (status == ProvisioningStatus::initial) {
        Container* c = &c_;
        // Captures the container instead of this: alive is checked before the start, but
        // provisioning under way goes on without the model and never touches it.
        c_.scheduler().post([c, alive] {
            if (!alive.lock() || !*alive.lock()) return;
            // The container is a parameter because a coroutine keeps copies of its parameters,
            // whereas a lambda's captures would be gone with the temporary closure at the first
            // suspension.
            QCoro::Task<> task = [](Container* c) -> QCoro::Task<> {
                co_await c->read(shellPortProvider).initializeProvisioning();
                // Checked again after the wait, as provisioning may end in another status. This
                // also sets the flag when the model, whose listener would do it, no longer exists.
                if (c->read(provisioningStatusProvider).state() == ProvisioningStatus::ready)
                    c->scheduler().post([c] { c->read(shellFlagsProvider).setEnvSetup(); });
            }(c);
            spawn(c->scheduler(), std::move(task));
        });
    }
}

void ShellModel::setWindowSize(double width, double height, double topPadding, double bottomPadding) {
    // Unchanged values emit nothing. Otherwise both signals are needed, since the layout class as
    // well as the column geometry is worked out from these numbers.
    if (width == w_ && height == h_ && topPadding == topPadding_ && bottomPadding == bottomPadding_) return;
    w_ = width;
    h_ = height;
    topPadding_ = topPadding;
    bottomPadding_ = bottomPadding;
    emit layoutChanged();
    emit columnsChanged();
}

// Worked out anew on each call from the last setWindowSize and the override, so there is no stored
// class that could go stale.
LayoutClass ShellModel::layout() const { return classifyLayout(w_, h_, c_.read(layoutOverrideProvider).state()); }
bool ShellModel::focus() const { return c_.read(displayModeProvider).state() == DisplayMode::FocusMode; }
double ShellModel::scale() const { return settings(c_).state().desktopSidebarScale; }
// What the two rails leave of the window, at least 0. The inner max keeps the upper bound from
// falling below the lower one.
double ShellModel::pagedChatWidth() const { return std::clamp(w_ - 2 * railWidth(), 0.0, std::max(w_, 0.0)); }
void ShellModel::setPagedFocusProgress(double p) {
    if (p == focusProgress_) return;
    focusProgress_ = p;
    emit layoutChanged();
}
void ShellModel::setStripsInset(double inset) {
    // Clamped before the comparison, so a negative inset after 0 counts as no change.
    inset = std::max(0.0, inset);
    if (inset == stripsInset_) return;
    stripsInset_ = inset;
    emit layoutChanged();
}
// A width of 1000 gives 420 and is raised to 460, 1200 gives 504, and 1400 gives 588 and is cut to
// 560.
double ShellModel::settingsPanelWidth() const { return std::clamp(0.42 * w_, 460.0, 560.0); }

bool ShellModel::immersive() const { return settings(c_).state().immersiveMode; }
bool ShellModel::vexaMode() const { return settings(c_).state().vexaMode; }
bool ShellModel::vexaModeShown() const { return !settings(c_).state().vexaModeDisabled; }
bool ShellModel::cameraOn() const { return !settings(c_).state().cameraDeviceId.isEmpty(); }
bool ShellModel::levelMeterShown() const { return settings(c_).isUniMic() && !paged(); }
bool ShellModel::teachMode() const { return c_.read(shellFlagsProvider).state().teachMode; }
bool ShellModel::canAddColumn() const {
    // Without an audio device the column limit is worked out for 0 channels.
    const auto device = c_.read(settingAudioPortProvider).getAudioDevice();
    return lintra::canAddColumn(int(c_.read(columnsProvider).state().size()), device ? device->channels : 0);
}

QColor ShellModel::background() const { return c_.read(colourThemeProvider).state().background(); }
QColor ShellModel::surface() const { return c_.read(colourThemeProvider).state().surface(); }
QColor ShellModel::panel() const { return c_.read(colourThemeProvider).state().panel(); }
QColor ShellModel::foreground() const { return c_.read(colourThemeProvider).state().foreground(); }
QColor ShellModel::mutedForeground() const { return c_.read(colourThemeProvider).state().mutedForeground(); }
QColor ShellModel::railIconColour() const {
    const ColourTheme& theme = c_.read(colourThemeProvider).state();
    const QString& design = c_.read(designSpecProvider).state().id;
    // The empty check is needed because first() must not be called on an empty list; such a theme
    // falls back to its foreground.
    if ((design == QLatin1String("kids") || design == QLatin1String("warm")) && !theme.columnHues.isEmpty())
        return theme.columnHues.first();
    return theme.foreground();
}
QColor ShellModel::iconShadowColour() const {
    const ColourTheme& theme = c_.read(colourThemeProvider).state();
    QColor colour = theme.isDark() ? theme.surface() : theme.mutedForeground();
    colour.setAlphaF(0.32f);
    return colour;
}
void ShellModel::setBackdropVideoShown(bool shown) {
    if (shown == backdropVideoShown_) return;
    backdropVideoShown_ = shown;
    emit paletteChanged();
}
int ShellModel::animationDuration() const { return lintra::animationDuration(c_); }

bool ShellModel::bootOverlayShown() const { return bootLoadingOverlayShown(c_.read(provisioningStatusProvider).state()); }
// Reading has an effect: build remembers the pair (onboarding, welcome) and may clear the
// dismissed flag when it has changed. Read the view through here so that the flag and the view
// stay in step.
BootGateView ShellModel::gateView() const {
    return gate_.build(c_.read(provisioningStatusProvider).state(), c_.read(shellFlagsProvider).state().envSetup,
                       c_.read(welcomeAckProvider).state());
}

// Prefers the window that holds the root item and falls back to the engine's view. The result can
// be null before either exists.
QQuickWindow* ShellModel::shellWindow() const {
    if (root_ && root_->window()) return root_->window();
    const ToolkitEngine* engine = c_.read(engineRefProvider).engine;
    return engine ? engine->view() : nullptr;
}

void ShellModel::watchFirstFrame(QQuickItem* root) {
    if (!root) return;
    // The texts built before the shell knew its window take the interface families now.
    root_ = root;
    applyInterfaceFamilies();
    // Any frame synchronised from now on holds the shell; a swap of an earlier one may still be
    // on its way to this thread.
    std::weak_ptr<bool> alive = alive_;
    // Used for the present window and again whenever the root moves to another, hence the null
    // check. Several windows may report a first frame; the latch answers only the first report.
    auto watch = [this, alive](QQuickWindow* w) {
        if (w) afterFrameDrawing(*w, [] { return true; }, [this, alive] {
            if (!alive.expired()) firstFrameShown();
        });
    };
    watch(root->window());
    connect(root, &QQuickItem::windowChanged, this, watch);
}

void ShellModel::announceBuilt() {
    // Sent first, so that whatever starts building on builtChanged can already know whether to
    // build in the background.
    emit buildModeChanged();
    emit builtChanged();
}

void ShellModel::firstFrameShown() {
    // After every other listener of this frame has heard of it.
    std::weak_ptr<bool> alive = alive_;
    c_.scheduler().post([this, alive] {
        // The latch returns true only if this frame released something, so a body already built
        // before the frame causes no announcement.
        if (!alive.expired() && built_.firstFrameShown()) announceBuilt();
    });
}

// Gives QML a name for the view; operationalGuides splits further into the tour or the feature
// guide by the first-launch flag.
QString ShellModel::bootGateViewName() const {
    switch (gateView()) {
        case BootGateView::nothing: return QStringLiteral("nothing");
        case BootGateView::welcomePage: return QStringLiteral("welcome");
        case BootGateView::welcomeWithSignIn: return QStringLiteral("signIn");
        case BootGateView::operationalGuides:
            return operationalGuideFor(c_.read(shellFlagsProvider).state().firstLaunchPending) == OperationalGuide::firstLaunchTour
                       ? QStringLiteral("firstLaunchTour")
                       : QStringLiteral("featureGuide");
    }
    return {};
}

// Controls.

void ShellModel::toggleMenu() {
    c_.read(shellPortProvider).tap(RailSide::left);
    menuOpen_ = !menuOpen_;
    events(QStringLiteral("AppMenu")).info(menuOpen_ ? QStringLiteral("MenuOpened") : QStringLiteral("MenuClosed"));
    // The menu's open state is announced through settingsChanged, here and in closeMenuByFling.
    emit settingsChanged();
}

void ShellModel::closeMenuByFling(double velocityX) {
    // The direction −1 accepts leftward flings: −700 px/s becomes 700, above the limit of 600, and
    // closes the menu, while +700 becomes −700 and leaves it open.
    if (!menuOpen_ || !FlickToDismiss(-1, false).horizontalDragEnd(velocityX)) return;
    menuOpen_ = false;
    events(QStringLiteral("AppMenu")).info(QStringLiteral("MenuClosed"));
    emit settingsChanged();
}

void ShellModel::summary() {
    c_.read(shellPortProvider).tap(RailSide::left);
    events(QStringLiteral("AppMenu")).info(QStringLiteral("Summary"));
    c_.read(shellPortProvider).summarize();
}

void ShellModel::toggleVexaMode() {
    if (!vexaModeShown()) return;
    c_.read(shellPortProvider).tap(RailSide::left);
    // Taken before the setting is written, because vexaMode() reads the setting and would give the
    // new value afterwards.
    const bool on = !vexaMode();
    events(QStringLiteral("AppMenu")).info(on ? QStringLiteral("VModeActivated") : QStringLiteral("VModeDeactivated"));
    settings(c_).setVexaMode(on);
    if (on) c_.read(shellPortProvider).askVexaLocationUnprompted(QStringLiteral("switch_on"));
}

void ShellModel::about() {
    c_.read(shellPortProvider).tap(RailSide::left);
    events(QStringLiteral("AppMenu")).info(QStringLiteral("AboutOpened"));
    c_.read(shellPortProvider).pushAbout();
    // The port is told of each request, but the open state is set and announced only when the page
    // was closed.
    if (aboutOpen_) return;
    aboutOpen_ = true;
    emit aboutOpenChanged();
}

void ShellModel::closeAbout() {
    if (!aboutOpen_) return;
    aboutOpen_ = false;
    emit aboutOpenChanged();
}

void ShellModel::enterFocus() {
    c_.read(shellPortProvider).tap(RailSide::right);
    events(QStringLiteral("AppMenu")).info(QStringLiteral("FocusEnter"));
    c_.read(displayModeProvider).enterFocus();
}

void ShellModel::exitFocus() {
    c_.read(shellPortProvider).tap(std::nullopt);
    events(QStringLiteral("AppMenu")).info(QStringLiteral("FocusExit"));
    c_.read(displayModeProvider).exitFocus();
}

// Returns whether the key was used. The about page goes first, so with it open in focus mode the
// first press closes the page and a second leaves focus mode.
bool ShellModel::escapePressed() {
    if (aboutOpen_) {
        closeAbout();
        return true;
    }
    if (!focus()) return false;
    events(QStringLiteral("AppMenu")).info(QStringLiteral("FocusExit"));
    c_.read(displayModeProvider).exitFocus();
    return true;
}

void ShellModel::addColumn() {
    if (!canAddColumn()) return;
    c_.read(shellPortProvider).tap(RailSide::right);
    // Logs the number of columns before the addition.
    events(QStringLiteral("AppMenu"))
        .info(QStringLiteral("AddColumn"), {{QStringLiteral("from"), logValue(int(c_.read(columnsProvider).state().size()))}});
    settings(c_).addColumn();
}

void ShellModel::teachExit() {
    c_.read(shellPortProvider).tap(std::nullopt);
    events(QStringLiteral("AppMenu")).info(QStringLiteral("TeachExitTapped"));
    c_.read(shellPortProvider).exitTeachMode();
}

void ShellModel::historyOpened() {
    c_.read(shellPortProvider).tap(RailSide::left);
    events(QStringLiteral("History")).info(QStringLiteral("Opened"));
}
void ShellModel::historyClosed() { events(QStringLiteral("History")).debug(QStringLiteral("Closed")); }
void ShellModel::settingsOpened() {
    c_.read(shellPortProvider).tap(RailSide::left);
    events(QStringLiteral("Settings")).info(QStringLiteral("Opened"));
    c_.read(settingAudioPortProvider).refreshAudioDevices();
}
void ShellModel::settingsClosed() { events(QStringLiteral("Settings")).debug(QStringLiteral("Closed")); }

void ShellModel::signInDismissed() {
    gate_.dismissSignIn();
    // The gate has no signal of its own; this makes the latch and the readers of the view ask it
    // again.
    emit flagsChanged();
}

// The welcome page's action: the microphone and devices first, then the sign-in modal.
void ShellModel::getStarted() {
    // Clears the dismissal before the audio work starts. If the welcome was already acknowledged
    // and the device is still not ready, the modal shows again at once instead of after the wait.
    gate_.getStarted();
    emit flagsChanged();
    std::weak_ptr<bool> alive = alive_;
    QCoro::Task<> task = [](Container* c, std::weak_ptr<bool> alive) -> QCoro::Task<> {
        QCoro::Task<> audio = settings(*c).beginOnboardingAudio();
        co_await std::move(audio);
        // The model may have gone during the wait; the welcome is then left unacknowledged.
        if (auto a = alive.lock(); !a || !*a) co_return;
        c->read(welcomeAckProvider).acknowledge();
    }(&c_, alive);
    spawn(c_.scheduler(), std::move(task));
}

void ShellModel::confirmNewSession() {
    // Confirms that come faster than the window draws (a burst of taps or key presses while its
    // thread is busy) begin one room, not one each; the refused ones are logged.
    if (newRoomUnshown_) {
        events(QStringLiteral("AppMenu")).info(QStringLiteral("NewChatRefused"));
        return;
    }
    c_.read(shellPortProvider).tap(RailSide::left);
    events(QStringLiteral("AppMenu")).info(QStringLiteral("NewChat"));
    // In talk/mute mode a new room starts with the microphones unmuted, in other modes with them
    // muted.
    if (settings(c_).state().micActivationMode == QLatin1String("talk/mute"))
        settings(c_).unmuteAll();
    else
        settings(c_).muteAll();
    c_.read(shellPortProvider).newChat();
    QQuickWindow* window = tapButton_ ? tapButton_->window() : nullptr;
    // Without an exposed window no frame can be counted on, and setting newRoomUnshown_ would then
    // refuse later confirms with nothing to clear it.
    if (!window || !window->isExposed()) return;
    newRoomUnshown_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Any frame synchronised from now on will do, so the condition is simply true. The flag falls
    // once that frame is swapped, and the next confirm is accepted.
    afterFrameDrawing(*window, [] { return true; }, [this, alive] {
        if (!alive.expired()) newRoomUnshown_ = false;
    });
    // A room that looks as the last one did changes nothing on screen: a frame is asked for anyway.
    window->requestUpdate();
}

QRectF ShellModel::panelRect(double cellX, double cellY, double cellWidth, double panelWidth, double maxHeight) const {
    return placeDropdownPanel(w_, h_, QPointF(cellX, cellY), cellWidth, panelWidth, maxHeight);
}

// A panel closes on a leftward or a downward fling faster than 600 px/s; either alone is enough.
bool ShellModel::panelFlingDismisses(double velocityX, double velocityY) const {
    const FlickToDismiss flick(-1, true);
    return flick.horizontalDragEnd(velocityX) || flick.verticalDragEnd(velocityY);
}

// Pager.

void ShellModel::pagerUserMoved(double offset) {
    // Movement while the gesture lock holds is not noted, so it does not count as the user's in
    // the snap decision.
    if (!gestureLock_.locked()) tracker_.noteUserMovement(offset);
}

// Returns the offset to snap to, or −1 when there is none. The tracker's page size is refreshed
// first, since the layout may have changed since the last release.
double ShellModel::pagerReleased(double offset, double maxExtent, double viewportWidth, double velocity) {
    tracker_.columnsPerPage = columnsPerPage(layout()).value_or(1);
    const auto target = columnSnapRelease(offset, maxExtent, viewportWidth, gestureLock_.releaseVelocity(velocity), tracker_);
    return target ? *target : -1.0;
}

void ShellModel::pagerOffsetChanged(double offset, double maxExtent, double viewportWidth, bool moving) {
    // Stored before the paged check, and read by settleNow when it runs rather than when it is
    // made, so a delayed settle works with the latest offset and extent.
    pager_ = PagerState{offset, maxExtent, viewportWidth, moving};
    if (!paged()) return;
    auto settleNow = [this] {
        // A pager still moving is left alone; a later offset change starts the delay again.
        if (pager_.moving) return;
        const int perPage = columnsPerPage(layout()).value_or(1);
        if (auto t = columnSettleTarget(pager_.offset, pager_.maxExtent, pager_.viewportWidth, perPage)) emit settleRequested(*t);
    };
    if (viewportWidth != lastViewportWidth_) {
        // A new viewport width settles after this frame, without waiting for the pause.
        lastViewportWidth_ = viewportWidth;
        // The lambda holds this and runs later, so it must first see that the model is still
        // alive.
        c_.scheduler().post([settleNow, alive = std::weak_ptr<bool>(alive_)] {
            if (auto a = alive.lock(); a && *a) settleNow();
        });
    }
    settle_.start(kPagedSettleDelayMs, settleNow);
}

// Passing no button clears the old one, after which eventFilter ignores presses. Calling this
// again adds no second filter, since Qt keeps one entry for each filter object.
void ShellModel::watchNewSessionTapGroup(QQuickItem* button, QQuickItem* pill) {
    tapButton_ = button;
    tapPill_ = pill;
    if (!button) return;
    // Presses reach the window through the application's filters before any item takes them.
    QCoreApplication::instance()->installEventFilter(this);
}

// Watches for presses outside the button and the pill while the control is armed. It only looks:
// the event goes on to its target, so the press that disarms still acts on what it hit.
bool ShellModel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) {
        // An application filter sees events for many objects, so only those addressed to the
        // button's own window are judged.
        if (newSession_->armed() && tapButton_ && watched == tapButton_->window()) {
            auto* pe = static_cast<QPointerEvent*>(event);
            auto inside = [&](QQuickItem* item) {
                // A hidden pill counts as not hit, so a press where it would be disarms the
                // control.
                if (!item || !item->isVisible() || pe->points().isEmpty()) return false;
                return item->contains(item->mapFromScene(pe->points().first().scenePosition()));
            };
            if (!inside(tapButton_) && !inside(tapPill_)) newSession_->tappedOutside();
        }
    }
    return QObject::eventFilter(watched, event);
}

// Columns.

ColumnLayoutMetrics ShellModel::metrics() const {
    const double width = paged() ? pagedChatWidth() : std::max(w_ - 2 * railWidth(), 0.0);
    return ColumnLayoutMetrics::resolve(int(shownIds_.size()), columnsPerPage(layout()), underlayFactorForWindow(w_), width);
}

// Starts a reflow from the old columns to the new. The last widths must be copied before
// columnsChanged goes out, because that signal runs columnSlots, which overwrites them.
// reflowStarted comes last, when the slots already stand at progress 0.
void ShellModel::onColumnsChanged(const QList<int>& previous, const QList<int>& next) {
    previousIds_ = previous;
    shownIds_ = next;
    previousCellWidth_ = lastCellWidth_;
    previousUnderlayWidth_ = lastUnderlayWidth_;
    reflowT_ = 0;
    emit columnsChanged();
    emit settingsChanged();
    emit reflowStarted();
}

void ShellModel::setReflowProgress(double t) {
    // Each new value recomputes the slots through columnsChanged, so an unchanged one is dropped
    // early.
    if (t == reflowT_) return;
    reflowT_ = t;
    emit columnsChanged();
}

void ShellModel::updateSlots() {
    QVariantList next = columnSlots();
    slotModel_->update(next);
    // The model compares row by row itself; this check keeps the list's own signal quiet when
    // nothing has moved.
    if (next == slotList_) return;
    slotList_ = std::move(next);
    emit columnSlotListChanged();
}

// Builds one map per column in three steps: the metrics for the present ids, the reflow between
// previous and present ids at reflowT_, and in the side-by-side layout the focus geometry on top.
// It is const but not free of effects, as it records the last widths and advances each column's
// spin.
QVariantList ShellModel::columnSlots() const {
    const ColumnLayoutMetrics m = metrics();
    const int n = int(shownIds_.size());
    ColumnReflowInput in;
    in.ids = shownIds_;
    in.previousIds = previousIds_;
    in.reorderOnly = ColumnReflow::isReorderOnly(previousIds_, shownIds_);
    // Once progress reaches 1 no column counts as added and the previous widths equal the present
    // ones, so the reflow has nothing left to blend.
    in.added = reflowT_ < 1 ? ColumnReflow::addedIds(previousIds_, shownIds_) : QSet<int>{};
    in.previousCellWidth = reflowT_ < 1 ? previousCellWidth_ : std::optional<double>(m.cellWidth);
    in.previousUnderlayWidth = reflowT_ < 1 ? previousUnderlayWidth_ : std::optional<double>(m.underlayWidth);
    in.t = reflowT_;
    // The curve is given only 0 to 1, even if the progress overshoots.
    in.slideT = columnReorderSlideCurve(c_).valueAt(std::clamp(reflowT_, 0.0, 1.0));
    // The guard avoids a division by zero when there are no columns.
    in.slotWidth = n > 0 ? m.contentWidth / n : 0;
    in.cellWidth = m.cellWidth;
    in.underlayWidth = m.underlayWidth;
    const auto slivers = ColumnReflow::resolve(in);
    // Side by side, focus mode keeps the columns laid out in the width they had and grows their
    // cells into the width the folding rails free, each centred in its share of the chat.
    const bool sideBySide = !m.paged();
    // The rails give up their width with the focus progress: for a window of 1400 and rails of 60
    // the chat is 1280 at 0, 1340 at 0.5 and 1400 at 1. Paged layouts keep the content width.
    const double chatWidth = sideBySide ? std::max(w_ - 2 * railWidth() * (1 - focusProgress_), 0.0) : m.contentWidth;
    const double cardScale =
        sideBySide ? resolveFocusGeometry({n, std::nullopt, chatWidth, h_, w_, desktopFocusFreedWidthForScale(scale()), focusProgress_}).cardScale
                   : 1.0;
    // These widths are the starting point of the next reflow; onColumnsChanged copies them.
    auto* self = const_cast<ShellModel*>(this);
    self->lastCellWidth_ = m.cellWidth;
    self->lastUnderlayWidth_ = m.underlayWidth;

    const ColumnSettingsList& columns = c_.read(columnsProvider).state();
    const ColumnTurnNotifier& turns = c_.read(columnTurnProvider);
    QVariantList out;
    for (int i = 0; i < n; ++i) {
        const ColumnSetting column = byColN(columns, shownIds_[i]);
        const ColumnSliver& s = slivers[size_t(i)];
        const ReflowSlotGeometry g = ReflowSlotGeometry::of(s.width, s.presence, s.shift);
        // Keeps one spin state per column id across calls. A column seen for the first time starts
        // from its present rotation and angle, and made tells the animation choice below about it.
        auto [it, made] = spins_.try_emplace(column.id, column.rotate, turns.angleOf(column.id));
        const OrientedColumnPart::Step step = it->second.update(column.rotate, turns.angleOf(column.id));
        QVariantMap slot;
        slot[QStringLiteral("colN")] = column.id;
        const FocusedSlot place = sideBySide ? focusedSlot(columnCellLeft(m, n, i) + g.translateX, g.visibleWidth,
                                                           m.contentWidth, chatWidth, cardScale)
                                             : FocusedSlot{columnCellLeft(m, n, i) + g.translateX, g.visibleWidth};
        slot[QStringLiteral("slotX")] = place.x;
        slot[QStringLiteral("slotWidth")] = place.width;
        slot[QStringLiteral("cardScale")] = cardScale;
        slot[QStringLiteral("clipped")] = g.clipped;
        slot[QStringLiteral("underlayWidth")] = s.underlayWidth;
        slot[QStringLiteral("flip")] = column.flip;
        // The spin is in radians: a quarter turn, π/2, becomes 90.
        slot[QStringLiteral("spinDegrees")] = step.spin * 180.0 / std::numbers::pi;
        // Without an entry in the turn state a known column animates, but a column seen for the
        // first time does so only if its step asks for it.
        slot[QStringLiteral("spinAnimated")] = step.animate || (made ? false : !turns.state().count(column.id));
        out << slot;
    }
    return out;
}

// Glyphs of the icon font by name.

// Code points in the outlined symbol font; its "info" is the outlined info mark.
QVariantMap ShellModel::icons() const {
    static const std::pair<const char*, char16_t> table[] = {
        {"menu", 0xe5d2},         {"close", 0xe5cd},         {"history", 0xe889},         {"summarize", 0xf071},
        {"settings", 0xe8b8},     {"info_outline", 0xe88e},  {"slideshow", 0xe41b},       {"open_in_new", 0xe89e},
        {"auto_awesome", 0xe65f}, {"arrow_forward", 0xe5c8}, {"screen_rotation", 0xe1c1}, {"add_column", 0xf424},
    };
    QVariantMap m;
    // Each glyph is a single QChar, so a code point above 0xFFFF would not fit this table.
    for (const auto& [name, code] : table) m[QString::fromLatin1(name)] = QString(QChar(code));
    return m;
}

// Looks up the texts anew on each call under the short names the shell uses; a change of locale
// settings emits textsChanged, which calls for another read.
QVariantMap ShellModel::texts() const {
    const Translations& tr = t(c_);
    auto text = [&](const char* key) {
        const FlatValue v = tr[QString::fromLatin1(key)];
        const QString* s = std::get_if<QString>(&v);
        // A translation entry that is not a plain string yields an empty text instead of an error.
        return s ? *s : QString();
    };
    QVariantMap m;
    m[QStringLiteral("focusEnter")] = text("ui.focus.enterTooltip");
    m[QStringLiteral("focusExit")] = text("ui.focus.exit");
    m[QStringLiteral("about")] = text("sidemenu.button.about");
    m[QStringLiteral("menu")] = text("sidemenu.button.menu");
    m[QStringLiteral("closeMenu")] = text("sidemenu.button.closeMenu");
    m[QStringLiteral("history")] = text("sidemenu.button.history");
    m[QStringLiteral("summary")] = text("sidemenu.button.summary");
    m[QStringLiteral("vexaMode")] = text("sidemenu.button.vexaMode");
    m[QStringLiteral("settings")] = text("settings.dialog.title");
    m[QStringLiteral("teachBanner")] = text("ui.teach.banner");
    m[QStringLiteral("teachEnd")] = text("ui.teach.end");
    m[QStringLiteral("newSession")] = text("sidemenu.tooltip.newSession");
    m[QStringLiteral("newSessionArmed")] = text("sidemenu.tooltip.newSessionArmed");
    m[QStringLiteral("newSessionPill")] = text("sidemenu.tooltip.newSessionPill");
    m[QStringLiteral("dismiss")] = text("common.dropdown.dismissBarrier");
    m[QStringLiteral("addColumn")] = text("ui.column.addTooltip");
    m[QStringLiteral("addColumnMax")] = text("ui.column.addMaxTooltip");
    m[QStringLiteral("getStarted")] = text("ui.onboarding.getStartedWithQr");
    m[QStringLiteral("returnToLintra")] = text("ui.onboarding.returnToLintra");
    m[QStringLiteral("jumpToLatest")] = text("ui.column.jumpToLatest");
    return m;
}

}  // namespace lintra
