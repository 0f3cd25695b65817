/*
 * Feeds Qt Quick from the container's providers. Completing an item calls attach, which subscribes
 * to providers and turns their changes into notify signals; the getters then work out their answer
 * afresh from provider state. Before attach and after the engine's teardown engineAlive() is
 * false, and getters that need the container give plain fallbacks instead. User actions go to the
 * controllers, and the coroutines among them check the item and the engine again after waiting.
 * The demo frames need no container: page, value and panel width alone decide them.
 */
#include "app/features/guides/guide_views.h"

#include "app/binding/shell_seams.h"
#include "app/design/camera/camera_backdrop_access.h"
#include "app/design/qml/design_bridge.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/features/guides/guide_steps.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/i18n/strings.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/motion/reduced_motion.h"
#include "platform/toolkit/async.h"

#include <QHash>
#include <QQmlEngine>

#include <numbers>

namespace lintra {

namespace {

// Runs a button's work; a failure is logged and leaves the screen as it was.
void runLogged(Container& c, QCoro::Task<> task, const QString& what) {
    // The logger is fetched now and captured by value, so the failure handler does not need the
    // container when it runs later.
    AppLogger log = c.read(appLogProvider).get(QStringLiteral("ui.guides"));
    spawn(std::move(task), [log, what](std::exception_ptr e) {
        log.warn(QStringLiteral("%1 failed").arg(what), LogError::of(e));
    });
}

}  // namespace

QString guideGlyph(const QString& name) {
    static const QHash<QString, char16_t> points{
        {"close", 0xE5CD},         {"play_arrow", 0xE037},  {"chevron_right", 0xE5CC}, {"mic", 0xE029},
        {"volume_up", 0xE050},     {"content_copy", 0xE14D}, {"pointer", 0xF1E2},      {"touch", 0xE913},
        {"rotate_right", 0xE41A}};
    const char16_t c = points.value(name, 0);
    return c ? QString(QChar(c)) : QString();
}

// ---- base ----

GuideItem::~GuideItem() {
    *alive_ = false;
    // An item that was never attached also returns here, as its c_ is still null.
    if (!engineAlive()) return;
    subs_.clear();
}

void GuideItem::componentComplete() {
    QQuickItem::componentComplete();
    // Without a container the item stays unattached and its getters keep giving their fallbacks.
    // The call is virtual, so it reaches the derived class's attach.
    if (Container* c = designEngineOf(qmlEngine(this))) attach(*c);
}

void GuideItem::attach(Container& c) {
    // Overrides call this base version first: c_ and life_ must be set before their own listeners
    // and signals lead back to getters that test engineAlive().
    c_ = &c;
    // The engine's own teardown frees the holders first: the subscriptions go with it.
    life_ = engineLife(c, [this] {
        subs_.clear();
    });
    ReducedMotion& motion = c.read(reducedMotionProvider);
    auto follow = [this](bool reduced) {
        if (reduced == reducedMotion_) return;
        reducedMotion_ = reduced;
        emit reducedMotionChanged();
    };
    // The current state goes through the same check as later changes, so the signal fires here
    // only if it differs from the initial false.
    follow(motion.state());
    subs_.push_back(motion.listen([follow](bool, bool now) { follow(now); }));
}

// Outside the engine's life the key itself comes back, just as for a text the table lacks.
QString GuideItem::text(const QString& key) const { return engineAlive() ? guideText(t(*c_), key) : key; }

// ---- layer ----

void GuideLayerModel::attach(Container& c) {
    GuideItem::attach(c);
    // The secure store is first asked once the device is set up.
    auto watchTour = [this] {
        // Called from attach and again on each change of the shell flags; watchingTour_ keeps it
        // to one subscription.
        if (watchingTour_ || !c_->read(shellFlagsProvider).state().envSetup) return;
        watchingTour_ = true;
        subs_.push_back(c_->read(firstLaunchGuideProvider).listen([this](auto&, auto&) { emit currentChanged(); }));
    };
    subs_.push_back(c.read(shellFlagsProvider).listen([this, watchTour](auto&, auto&) {
        watchTour();
        emit currentChanged();
    }));
    watchTour();
    subs_.push_back(c.read(micPrimerShowingProvider).listen([this](bool, bool) { emit heldChanged(); }));
    // Bindings evaluated before attach saw "none" and false; these two signals make them read
    // again.
    emit currentChanged();
    emit heldChanged();
}

bool GuideLayerModel::held() const { return engineAlive() && c_->read(micPrimerShowingProvider).state(); }

QString GuideLayerModel::current() const {
    // The setup check comes before the tour's provider is read, matching watchTour, so that a
    // binding cannot reach that provider early. It also lets the call below pass a plain true.
    if (!engineAlive() || !c_->read(shellFlagsProvider).state().envSetup) return QStringLiteral("none");
    switch (guideLayerFor(true, c_->read(firstLaunchGuideProvider).state())) {
        case GuideLayer::firstLaunchTour: return QStringLiteral("firstLaunchTour");
        case GuideLayer::featureGuide: return QStringLiteral("featureGuide");
        case GuideLayer::none: break;
    }
    return QStringLiteral("none");
}

// ---- first-launch tour ----

void FirstLaunchGuideView::attach(Container& c) {
    GuideItem::attach(c);
    subs_.push_back(c.read(firstLaunchGuideProvider).listen([this](auto&, auto&) { emit changed(); }));
    // Texts are looked up on each read, so a change of language only has to announce itself.
    // Wrapping the Qt connection in a Subscription lets it end together with the others in subs_.
    subs_.push_back(Subscription(connect(&localeSettings(c).notifier(), &HolderSignals::changed, this, [this] { emit changed(); })));
    emit changed();
}

bool FirstLaunchGuideView::shown() const { return engineAlive() && c_->read(firstLaunchGuideProvider).state().showing(); }

void FirstLaunchGuideView::setDoNotShowAgain(bool on) {
    if (on == doNotShowAgain_) return;
    // Only held in this item; it reaches the controller when skip() or showGuide() runs.
    doNotShowAgain_ = on;
    emit changed();
}

int FirstLaunchGuideView::stepCount() const { return engineAlive() ? int(guideSteps(t(*c_)).size()) : 0; }

QVariantMap FirstLaunchGuideView::step() const {
    // At -1 the prompt card is up and there is no step to describe, so the map is empty. With four
    // steps, index 3 gives the counter "4 / 4" and sets last.
    if (!engineAlive() || stepIndex_ < 0) return {};
    const std::vector<GuideStep> steps = guideSteps(t(*c_));
    if (stepIndex_ >= int(steps.size())) return {};
    const GuideStep& s = steps[std::size_t(stepIndex_)];
    const int n = int(steps.size());
    return {
        {QStringLiteral("title"), s.title},
        {QStringLiteral("body"), s.body},
        {QStringLiteral("cardX"), s.cardAlignment.x()},
        {QStringLiteral("cardY"), s.cardAlignment.y()},
        {QStringLiteral("targetX"), s.targetAlignment.x()},
        {QStringLiteral("targetY"), s.targetAlignment.y()},
        {QStringLiteral("labels"), s.labels},
        {QStringLiteral("toast"), s.toast.value_or(QString())},
        {QStringLiteral("columnTarget"), s.columnTarget},
        {QStringLiteral("counter"), guideStepCounter(stepIndex_, n)},
        {QStringLiteral("first"), stepIndex_ == 0},
        {QStringLiteral("last"), stepIndex_ == n - 1},
    };
}

QVariantMap FirstLaunchGuideView::texts() const {
    QVariantMap m;
    for (const char* k : {"promptTitle", "promptBody", "doNotShowFuture", "skip", "showGuide", "close", "back", "next", "done"})
        m.insert(QString::fromLatin1(k), text(QStringLiteral("ui.onboardingGuide.") + QLatin1String(k)));
    return m;
}

void FirstLaunchGuideView::run(QCoro::Task<> task, const QString& what) {
    if (engineAlive()) runLogged(*c_, std::move(task), what);
}

void FirstLaunchGuideView::skip() {
    if (!engineAlive()) return;
    run(c_->read(firstLaunchGuideProvider).close(doNotShowAgain_), QStringLiteral("first-launch guide skip"));
}

void FirstLaunchGuideView::showGuide() {
    if (!engineAlive()) return;
    // The lambda captures nothing and takes what it needs as parameters: a coroutine copies those
    // into its frame, while captures would die with the lambda object before the coroutine
    // resumes.
    auto go = [](FirstLaunchGuideView* self, std::weak_ptr<bool> alive, std::shared_ptr<bool> life,
                 FirstLaunchGuideController* controller, bool remember) -> QCoro::Task<> {
        if (remember) co_await controller->rememberHidden();
        auto a = alive.lock();
        // The item, the engine or the tour itself may have ended during the wait. The two life
        // flags are tested before controller and self are touched. If storing the choice throws,
        // this point is not reached and the prompt card stays.
        if (!a || !*a || !*life || !controller->state().showing()) co_return;
        self->stepIndex_ = 0;
        emit self->changed();
    };
    run(go(this, alive_, life_, &c_->read(firstLaunchGuideProvider), doNotShowAgain_), QStringLiteral("first-launch guide start"));
}

void FirstLaunchGuideView::next() {
    // The prompt card is left through showGuide(), not from here. With four steps, next at index 3
    // finds 3 + 1 >= 4 and closes the tour.
    if (stepIndex_ < 0) return;
    if (stepIndex_ + 1 >= stepCount()) {
        closeTour();
        return;
    }
    ++stepIndex_;
    emit changed();
}

void FirstLaunchGuideView::back() {
    // Stops at the first step; there is no way back to the prompt card.
    if (stepIndex_ <= 0) return;
    --stepIndex_;
    emit changed();
}

void FirstLaunchGuideView::closeTour() {
    if (!engineAlive()) return;
    // Passes false rather than the checkbox, whose choice showGuide() has already handed to the
    // controller.
    run(c_->read(firstLaunchGuideProvider).close(false), QStringLiteral("first-launch guide close"));
}

// ---- feature guide ----

void FeatureGuideView::attach(Container& c) {
    GuideItem::attach(c);
    subs_.push_back(c.read(featureGuideProvider).listen([this](auto&, auto&) { emit changed(); }));
    subs_.push_back(Subscription(connect(&localeSettings(c).notifier(), &HolderSignals::changed, this, [this] { emit changed(); })));
    emit changed();
}

bool FeatureGuideView::shown() const {
    if (!engineAlive()) return false;
    const GuideFlagState s = c_->read(featureGuideProvider).state();
    // A failed read keeps the overlay up as well, and next() does nothing while it lasts.
    return s.showing() || s.failed();
}

bool FeatureGuideView::readFailed() const { return engineAlive() && c_->read(featureGuideProvider).state().failed(); }

QString FeatureGuideView::title() const {
    // page_ indexes this table unchecked and relies on next() and back() keeping it in 0..2. A
    // further page needs changes here, in body(), in the limit in next() and in the total in
    // counter().
    static const char* keys[] = {"ui.featureGuide.readTitle", "ui.featureGuide.pinchTitle", "ui.featureGuide.turnTitle"};
    return text(QString::fromLatin1(keys[page_]));
}

QString FeatureGuideView::body() const {
    static const char* keys[] = {"ui.featureGuide.readDesktop", "ui.featureGuide.pinchBody", "ui.featureGuide.turnBody"};
    return text(QString::fromLatin1(keys[page_]));
}

QVariantMap FeatureGuideView::texts() const {
    QVariantMap m;
    for (const char* k : {"ui.featureGuide.eyebrow", "ui.featureGuide.silentDemo", "ui.featureGuide.storageFailed",
                          "ui.featureGuide.retry", "ui.featureGuide.continueForNow", "ui.featureGuide.sampleEnglish",
                          "ui.featureGuide.sampleJapanese", "ui.onboardingGuide.close", "ui.onboardingGuide.back",
                          "ui.onboardingGuide.next", "ui.onboardingGuide.done", "contents.speech.speak", "contents.speech.copy"}) {
        const QString key = QString::fromLatin1(k);
        // The map is keyed by the last part of the dotted key, so "contents.speech.speak" becomes
        // "speak". Two keys in the list with the same last part would overwrite each other.
        m.insert(key.section(QLatin1Char('.'), -1), text(key));
    }
    return m;
}

void FeatureGuideView::next() {
    if (busy_ || readFailed()) return;
    if (page_ >= 2) {
        closeGuide();
        return;
    }
    ++page_;
    emit changed();
}

void FeatureGuideView::back() {
    if (busy_ || page_ <= 0) return;
    --page_;
    emit changed();
}

void FeatureGuideView::closeGuide() {
    if (!engineAlive() || busy_) return;
    // Set before the work starts, so a second close, paging or continueForNow() is ignored until
    // the write has ended. An earlier storage failure is cleared for the new attempt.
    busy_ = true;
    storageFailed_ = false;
    emit changed();
    auto go = [](FeatureGuideView* self, std::weak_ptr<bool> alive, std::shared_ptr<bool> life,
                 FeatureGuideController* controller, AppLogger log) -> QCoro::Task<> {
        bool failed = false;
        // Caught inside the coroutine because a failure must still reach the lines below that
        // release busy_ and show the error. The log is a copy, usable even if the item has gone
        // meanwhile.
        try {
            co_await controller->acknowledge();
        } catch (const std::exception& e) {
            log.warn(QStringLiteral("feature guide could not be marked as seen"), LogError::of(e));
            failed = true;
        }
        auto a = alive.lock();
        // Past this check self is still there; without it a view destroyed during the write would
        // be written to.
        if (!a || !*a || !*life) co_return;
        if (failed) self->storageFailed_ = true;
        self->busy_ = false;
        emit self->changed();
    };
    spawn(c_->scheduler(), go(this, alive_, life_, &c_->read(featureGuideProvider),
                              c_->read(appLogProvider).get(QStringLiteral("ui.guides"))));
}

void FeatureGuideView::continueForNow() {
    if (!engineAlive() || busy_) return;
    c_->read(featureGuideProvider).dismissForLaunch();
}

void FeatureGuideView::retry() {
    if (engineAlive()) c_->read(featureGuideProvider).retry();
}

// ---- demo ----

void FeatureGuideDemoFrames::setPage(int p) {
    if (p == page_) return;
    page_ = p;
    recompute();
}

void FeatureGuideDemoFrames::setPanelWidth(double w) {
    if (w == width_) return;
    width_ = w;
    recompute();
}

void FeatureGuideDemoFrames::setValue(double v) {
    if (v == value_) return;
    value_ = v;
    recompute();
}

// The frame holds the turn in radians while QML rotations take degrees: pi / 2 becomes 90.
double FeatureGuideDemoFrames::englishTurnDegrees() const { return f_.englishTurn * 180 / std::numbers::pi; }

void FeatureGuideDemoFrames::recompute() {
    // The whole frame is replaced at once and one signal covers its properties, so bindings see
    // values that belong together.
    f_ = featureGuideDemoFrame(page_, value_, width_);
    emit changed();
}

// ---- push-to-talk area hint ----

void PttAreaHintModel::attach(Container& c) {
    GuideItem::attach(c);
    subs_.push_back(c.read(pttGuidanceProvider).listen([this](auto&, auto&) { emit changed(); }));
    // shown() also depends on the microphone mode, so a change of settings can show or hide the
    // hint.
    subs_.push_back(Subscription(connect(&c.read(settingProvider), &HolderSignals::changed, this, [this] { emit changed(); })));
    subs_.push_back(Subscription(connect(&localeSettings(c).notifier(), &HolderSignals::changed, this, [this] { emit changed(); })));
    emit changed();
}

void PttAreaHintModel::setColN(int colN) {
    if (colN == colN_) return;
    // The column number enters neither shown() nor hintText(), so it has its own signal and leaves
    // their bindings alone.
    colN_ = colN;
    emit colNChanged();
}

bool PttAreaHintModel::shown() const {
    if (!engineAlive()) return false;
    return c_->read(pttGuidanceProvider).state() == PttGuidance::hint &&
           c_->read(settingProvider).state().micActivationMode == MicActivationMode::pushToTalk;
}

QString PttAreaHintModel::hintText() const { return text(QStringLiteral("ui.featureGuide.pttHint")); }

}  // namespace lintra
