/*
 * Feeds the sign-in modal, its camera viewport and the strips and sheets around it, turning
 * container state into values for QML and QML's calls into coroutines. Items that need the
 * container get it in componentComplete(), where attach() builds their helpers. A QR text reaches
 * SignInFlow::envProcess() from the scanner through onDetected(), or from a picture through
 * pickFile() and handleQrFilePick(). Two flags guard work that outlasts an item: alive_ falls in
 * the destructor, engineLife_ tells whether the engine is still there. Questions to the user wait
 * on a PendingAnswer, which the destructor answers if nobody else did.
 */
#include "app/features/sign_in/sign_in_views.h"

#include "app/design/camera/camera_view.h"
#include "app/design/qml/design_bridge.h"
#include "app/design/text/language_labels.h"
#include "app/design/theme/colour_theme.h"
#include "app/design/theme/theme_selection.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/sign_in/qr_decode.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/observability/error_type_name.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "platform/file_chooser/picture_folder.h"
#include "platform/toolkit/async.h"
#include "platform/toolkit/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QDesktopServices>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>

namespace lintra {

namespace {

// A text that takes arguments is held as a TextFunction, not a QString, so asking for it here
// gives back its key. upgradeText() calls such a function itself for that reason.
QString flatText(Container& c, const QString& key) {
    const FlatValue v = t(c)[key];
    if (const QString* s = std::get_if<QString>(&v)) return *s;
    return key;
}

bool isForeground(const AppLifecycle& l) { return l.is<Foreground>(); }

// Opens an address in the system browser; false when the desktop declined.
QCoro::Task<bool> openInBrowser(QUrl url) { co_return QDesktopServices::openUrl(url); }

}  // namespace

// The default picker. When its pick function is set, pickFile() uses that in place of the QML
// dialog; pickAtOnce makes shown() start a pick without a press.
const Provider<ImageFilePicker> imageFilePickerProvider{"imageFilePicker", [](Container&) {
    return std::make_unique<ImageFilePicker>();
}};

// Runs one pick from choice to sign-in. The steps are taken by value so that their closures live
// in the coroutine's frame across every wait; by reference they could be gone when the picker
// answers.
QCoro::Task<> handleQrFilePick(QrFilePickSteps s) {
    // One pick at a time: a second call while the first waits on the dialog, the decoder or the
    // sign-in leaves without touching the flag.
    if (s.picking()) co_return;
    s.setPicking(true);
    try {
        QCoro::Task<std::optional<QString>> picking = s.pick();
        std::optional<QString> file = co_await std::move(picking);
        // No file and an empty path both count as cancelled, which sets a status but reports no
        // failure.
        if (!file || file->isEmpty()) {
            s.setStatus(QStringLiteral("auth.status.pickCancelled"));
        } else {
            // The picture comes from outside: read and checked on a worker, never on the UI thread.
            QFuture<QrImageResult> reading = QtConcurrent::run(&workPool(), [path = *file] { return decodeQrImageFileNow(path); });
            const QrImageResult result = co_await reading;
            // A refused file and a picture without a usable QR code look the same here, as both
            // leave the text empty. The reason for a refusal is not passed on.
            if (!result.text) {
                s.setStatus(QStringLiteral("auth.status.qrUnreadable"));
                s.report({SignInFailureKind::qrImageUnreadable, QStringLiteral("auth.status.qrUnreadable")});
            } else {
                QCoro::Task<> signing = s.signIn(*result.text);
                co_await std::move(signing);
            }
        }
    } catch (const std::exception& e) {
        s.log.warn(QStringLiteral("qr file pick failed"), LogError::of(std::current_exception()));
        s.setStatus(QStringLiteral("auth.status.qrUnreadable"));
        SignInFailure f{SignInFailureKind::unexpected, QStringLiteral("auth.status.qrUnreadable")};
        f.errorType = errorTypeName(e);
        s.report(f);
    } catch (...) {
        s.log.warn(QStringLiteral("qr file pick failed"), LogError::of(std::current_exception()));
        s.setStatus(QStringLiteral("auth.status.qrUnreadable"));
        s.report({SignInFailureKind::unexpected, QStringLiteral("auth.status.qrUnreadable")});
    }
    // Reached after success, cancelling and a caught exception alike. If the flag stayed set, the
    // check at the top would turn away every later pick.
    s.setPicking(false);
}

// The modal.

SignInModal::SignInModal(QObject* parent) : QObject(parent) {}

// The alive flag falls first, so coroutines woken by the answers below see that the modal is gone
// and leave its members alone. The answers are needed because a pick or a reset question still
// open would otherwise wait for a reply that QML can no longer give.
SignInModal::~SignInModal() {
    *alive_ = false;
    subs_.clear();
    if (dialogPick_) dialogPick_->answer(std::nullopt);
    if (resetAnswer_) resetAnswer_->answer(false);
    // After the engine has gone its dispose already gave the camera back.
    if (!engineLife_ || !*engineLife_) return;
    if (log_ && shown_) log_->info(QStringLiteral("sign-in modal closed"));
    // The scanner outlives the modal until it has given the camera back.
    if (scanner_) spawn(scanner_->dispose(), [](std::exception_ptr) {});
}

void SignInModal::componentComplete() {
    // Without an engine attach() is not run, and the getters keep to their null checks: viewport()
    // says busy and text() is empty.
    if (Container* c = designEngineOf(qmlEngine(this))) attach(*c);
}

void SignInModal::setStartInDeviceManage(bool on) {
    if (on == startInDeviceManage_) return;
    // attach() hands this value to the flow as it builds it. A change after that emits changed()
    // but is not passed on to the flow here.
    startInDeviceManage_ = on;
    emit changed();
}

void SignInModal::attach(Container& c) {
    c_ = &c;
    log_ = appLog(c).get(QStringLiteral("ui.auth"));
    // When the engine ends before the modal, the listeners are dropped and the camera is given
    // back from here; the destructor then sees the flag down and does not dispose a second time.
    engineLife_ = engineLife(c, [this] {
        subs_.clear();
        if (scanner_) spawn(scanner_->dispose(), [](std::exception_ptr) {});
    });
    // The flow and the scanner are shared with running coroutines and can outlive the modal. Their
    // callbacks therefore hold a weak flag and check it before they use this.
    std::weak_ptr<bool> alive = alive_;
    SignInSurface surface;
    surface.stopScanner = [this, alive] {
        if (auto a = alive.lock(); a && *a) stopScanner();
    };
    surface.scannerShowsError = [this, alive] {
        auto a = alive.lock();
        return a && *a && scanner_ && scanner_->error().has_value();
    };
    surface.confirmDeviceReset = [this, alive]() -> QCoro::Task<bool> {
        auto a = alive.lock();
        if (!a || !*a) co_return false;
        resetAnswer_.emplace();
        // The coroutine waits on its own copy, which shares the answer with the member.
        // answerReset() and the destructor answer through the member.
        PendingAnswer<bool> pending = *resetAnswer_;
        confirmingReset_ = true;
        emit changed();
        auto answered = pending.wait();
        const std::optional<bool> yes = co_await answered;
        // Checked again after the wait, since the answer may have come from the destructor. Only a
        // living modal closes the question and tells QML.
        if (auto still = alive.lock(); still && *still) {
            confirmingReset_ = false;
            resetAnswer_.reset();
            emit changed();
        }
        // A question that ends without an answer counts as no, so devices are reset only after an
        // explicit yes.
        co_return yes.value_or(false);
    };
    surface.openUrl = [](QUrl url) { return openInBrowser(std::move(url)); };
    flow_ = std::make_shared<SignInFlow>(c, surface, startInDeviceManage_);
    scanner_ = QrCameraController::create(c, [this, alive](const QString& text) {
        if (auto a = alive.lock(); a && *a) onDetected(text);
    });
    scanner_->onPreview = [this, alive] {
        auto a = alive.lock();
        if (!a || !*a) return;
        emit previewChanged();
        // The first picture replaces the spinner.
        if (cameraLive() != lastLive_) {
            lastLive_ = cameraLive();
            emit changed();
        }
    };
    // These listeners use this without the alive flag because the subscriptions end with subs_,
    // which the destructor and the engine's end both clear.
    subs_.push_back(flow_->listen([this](const SignInFlowState&, const SignInFlowState&) { emit changed(); }));
    subs_.push_back(scanner_->listen([this](const QrScannerView&, const QrScannerView&) { emit changed(); }));
    subs_.push_back(c.read(appLifecycleProvider).listen([this](const AppLifecycle& before, const AppLifecycle& now) {
        onLifecycle(isForeground(before), isForeground(now));
    }));
    subs_.push_back(c.read(colourThemeProvider).listen([this](const ColourTheme&, const ColourTheme&) { emit changed(); }));
    emit changed();
}

QString SignInModal::text(const QString& key) const { return c_ ? flatText(*c_, key) : QString(); }

// Without a container the keys are still there with empty texts, so a QML binding reads an empty
// string and not undefined.
static QVariantMap textsOf(Container* c, std::initializer_list<const char*> keys) {
    QVariantMap m;
    for (const char* k : keys) m.insert(QString::fromLatin1(k), c ? flatText(*c, QString::fromLatin1(k)) : QString());
    return m;
}

QVariantMap SignInModal::texts() const {
    return textsOf(c_, {"auth.section.scanTitle", "auth.section.onboardingNoQrPrefix", "auth.section.onboardingNoQrLink",
                        "auth.section.onboardingNoQrSuffix", "auth.button.pickFile", "auth.button.retry", "auth.button.retryCamera",
                        "auth.deviceManage.manageButton", "auth.deviceManage.fallbackLink", "auth.deviceReset.actionLabel",
                        "auth.deviceReset.confirmTitle", "auth.deviceReset.confirmBody", "auth.deviceReset.confirmAction",
                        "auth.deviceReset.confirmCancel", "common.dropdown.dismissBarrier"});
}

QString SignInModal::statusText() const { return flow_ ? text(flow_->shownStatusKey()) : QString(); }
bool SignInModal::statusComplete() const {
    return flow_ && flow_->shownStatusKey() == QLatin1String(signin_text::authComplete);
}
// showManage() and showResetOnly() are never true together: both need an active device cap and no
// work in progress, and passPageFailed decides between them. Once the page has failed, only the
// reset is offered.
bool SignInModal::showManage() const {
    return flow_ && flow_->state().deviceCapActive && !flow_->state().busy && !flow_->state().passPageFailed;
}
bool SignInModal::showResetOnly() const {
    return flow_ && flow_->state().deviceCapActive && !flow_->state().busy && flow_->state().passPageFailed;
}
QString SignInModal::viewport() const {
    // The order is the priority. A paused scan with a camera error shows as paused, and while the
    // flow is busy neither shows; the error appears only when both are over.
    if (!flow_) return QStringLiteral("busy");
    if (flow_->state().busy) return QStringLiteral("busy");
    if (flow_->state().scanPaused) return QStringLiteral("paused");
    if (scanner_ && scanner_->error()) return QStringLiteral("error");
    return QStringLiteral("camera");
}
QString SignInModal::errorHint() const {
    if (!scanner_ || !scanner_->error()) return {};
    return text(scanner_->error()->kind == QrScanErrorKind::permissionDenied ? QStringLiteral("auth.hint.cameraPermissionDenied")
                                                                            : QStringLiteral("auth.hint.scannerUnavailable"));
}
bool SignInModal::cameraLive() const {
    // An initialised camera may not have a picture yet. Until the preview has a size this stays
    // false.
    CameraController* cam = scanner_ ? scanner_->camera() : nullptr;
    return cam && cam->initialized() && !cam->previewSize().isEmpty();
}
bool SignInModal::rtl() const { return c_ && rtlUiLanguage(*c_); }
bool SignInModal::frosted() const {
    return c_ && c_->read(colourThemeProvider).state().surfaceMode == ThemeSurfaceMode::frostedOverVideo &&
           settings(*c_).state().graphicEffectsEnabled;
}

void SignInModal::shown() {
    // Runs once for each modal: later calls stop at shown_. The destructor uses the same flag, so
    // a close is logged only for a modal that was logged as shown.
    if (shown_ || !c_ || !*engineLife_) return;
    shown_ = true;
    appLog(*c_).get(QStringLiteral("ui.auth")).info(QStringLiteral("sign-in modal shown"));
    startScannerIfCameraGranted();
    if (c_->read(imageFilePickerProvider).pickAtOnce) pickFile();
}

void SignInModal::startScannerIfCameraGranted() {
    if (!scanner_) return;
    std::weak_ptr<bool> alive = alive_;
    AppLogger log = appLog(*c_).get(QStringLiteral("ui.auth"));
    // The coroutine takes the scanner and the flow as parameters, not captures. The closure ends
    // with this function while the coroutine may still wait for the camera, and parameters are
    // kept in its own frame. The shared pointers also keep both objects alive if the modal closes
    // meanwhile.
    auto run = [](std::shared_ptr<QrCameraController> scanner, std::shared_ptr<SignInFlow> flow) -> QCoro::Task<> {
        QCoro::Task<> starting = scanner->start();
        co_await std::move(starting);
        // A refused camera also sets the flow's status text. Other scanner errors show only
        // through errorHint() and the viewport.
        if (scanner->error() && scanner->error()->kind == QrScanErrorKind::permissionDenied)
            flow->setStatusText(QStringLiteral("auth.hint.cameraPermissionDenied"));
    };
    spawn(run(scanner_, flow_), [log](std::exception_ptr e) { log.warn(QStringLiteral("auth scanner start failed"), LogError::of(e)); });
}

void SignInModal::stopScanner() {
    if (!scanner_ || !c_) return;
    AppLogger log = appLog(*c_).get(QStringLiteral("ui.auth"));
    // Not waited for: the call returns while the stop may still be running, and a failure only
    // reaches the log.
    spawn(scanner_->stop(), [log](std::exception_ptr e) { log.warn(QStringLiteral("auth scanner stop failed"), LogError::of(e)); });
}

void SignInModal::onDetected(const QString& text) {
    if (!flow_) return;
    // A code can still arrive while the scan is paused. It is dropped, and the scanner is asked to
    // stop so that no more follow.
    if (flow_->state().scanPaused) {
        stopScanner();
        return;
    }
    auto run = [](std::shared_ptr<SignInFlow> flow, QString text) -> QCoro::Task<> {
        QCoro::Task<> signing = flow->envProcess(std::move(text));
        co_await std::move(signing);
    };
    spawn(c_->scheduler(), run(flow_, text));
}

void SignInModal::onLifecycle(bool wasForeground, bool foreground) {
    // A move between two states that are both not the foreground changes nothing, and a paused
    // scan is left for resumeScanning() to start again.
    if (!flow_ || flow_->state().scanPaused || wasForeground == foreground) return;
    // With an error showing, leaving the foreground does not stop the scanner. Coming back tries a
    // start either way, so access granted in the meantime is picked up.
    const bool error = scanner_ && scanner_->error();
    if (foreground)
        startScannerIfCameraGranted();
    else if (!error)
        stopScanner();
}

void SignInModal::resumeScanning() {
    if (!flow_) return;
    // The flow goes first: onDetected() stops the scanner for a code that arrives while scanPaused
    // is still set.
    flow_->resumeScan();
    startScannerIfCameraGranted();
}

// Pressing this repeatedly does no harm, because the controller's start() does nothing while it is
// starting or streaming.
void SignInModal::retryScanner() { startScannerIfCameraGranted(); }

void SignInModal::manageDevices() {
    if (!flow_) return;
    auto run = [](std::shared_ptr<SignInFlow> flow) -> QCoro::Task<> {
        QCoro::Task<> opening = flow->openPassManagePage();
        co_await std::move(opening);
    };
    spawn(c_->scheduler(), run(flow_));
}

void SignInModal::resetDevices() {
    if (!flow_) return;
    auto run = [](std::shared_ptr<SignInFlow> flow) -> QCoro::Task<> {
        QCoro::Task<> resetting = flow->resetDevicesAndEnter();
        co_await std::move(resetting);
    };
    spawn(c_->scheduler(), run(flow_));
}

void SignInModal::answerReset(bool yes) {
    // Only answers. The coroutine waiting in confirmDeviceReset then clears the question and emits
    // changed(), so a press with no question open has no effect.
    if (resetAnswer_) resetAnswer_->answer(yes);
}

void SignInModal::openHelpLink() {
    if (!c_) return;
    AppLogger log = appLog(*c_).get(QStringLiteral("ui.auth"));
    const QUrl site(QStringLiteral(LINTRA_MAKER_SITE_URL));
    // The lambda captures nothing and gets the address and the logger as arguments: the closure is
    // a temporary that is gone after this statement, while the coroutine's frame keeps its
    // parameters.
    spawn(
        [](QUrl url, AppLogger log) -> QCoro::Task<> {
            QCoro::Task<bool> opening = openInBrowser(url);
            if (!co_await std::move(opening)) log.warn(QStringLiteral("auth: open Dornwick link failed"));
        }(site, log),
        [log](std::exception_ptr e) { log.warn(QStringLiteral("auth: open Dornwick link failed"), LogError::of(e)); });
}

QUrl SignInModal::pickFolder() const { return QUrl::fromLocalFile(file_chooser::pictureFolder()); }
QStringList SignInModal::pickFilters() const {
    // The patterns read left to right in a right-to-left language too: they open a left-to-right
    // isolate that runs to the text's end, where Qt's dialog still finds them in their brackets.
    return {text(QStringLiteral("common.fileDialog.images")) + QStringLiteral(" \u2066(*.png *.jpg *.jpeg *.webp *.bmp *.gif)")};
}

void SignInModal::pickFile() {
    if (!flow_ || !fileEnabled() || !*engineLife_) return;
    std::weak_ptr<bool> alive = alive_;
    QrFilePickSteps steps{.log = appLog(*c_).get(QStringLiteral("ui.auth"))};
    ImageFilePicker& picker = c_->read(imageFilePickerProvider);
    if (picker.pick) {
        steps.pick = picker.pick;
    } else {
        // The dialog itself is in QML: pickRequested() asks for it and filePicked() brings the
        // result. The answer is set up before the signal, so a handler that replies at once finds
        // it.
        steps.pick = [this, alive]() -> QCoro::Task<std::optional<QString>> {
            auto a = alive.lock();
            if (!a || !*a) co_return std::nullopt;
            dialogPick_.emplace();
            PendingAnswer<QString> pending = *dialogPick_;
            emit pickRequested();
            auto answered = pending.wait();
            std::optional<QString> file = co_await answered;
            // Clearing the member makes a late filePicked() do nothing. A modal destroyed during
            // the wait must not be touched, hence the second check.
            if (auto still = alive.lock(); still && *still) dialogPick_.reset();
            co_return file;
        };
    }
    // The remaining steps hold the flow and not the modal, so a sign-in already under way from a
    // picture goes on after the modal closes.
    std::shared_ptr<SignInFlow> flow = flow_;
    steps.signIn = [flow](QString text) -> QCoro::Task<> {
        QCoro::Task<> signing = flow->envProcess(std::move(text));
        co_await std::move(signing);
    };
    steps.setStatus = [flow](const QString& key) { flow->setStatusText(key); };
    steps.setPicking = [flow](bool on) { flow->setPicking(on); };
    steps.picking = [flow] { return flow->state().picking; };
    Container* c = c_;
    steps.report = [c](const SignInFailure& f) { c->read(signInFailureReporterProvider).report(f); };
    spawn(c_->scheduler(), handleQrFilePick(std::move(steps)));
}

void SignInModal::filePicked(const QUrl& file) {
    if (!dialogPick_) return;
    if (file.isEmpty())
        dialogPick_->answer(std::nullopt);
    else
        dialogPick_->answer(file.isLocalFile() ? file.toLocalFile() : file.toString());
}

// The viewport and its frame.

void QrViewport::setModal(SignInModal* m) {
    if (m == modal_) return;
    // The old modal is disconnected first, or its signals would go on repainting this item.
    if (modal_) disconnect(modal_, nullptr, this, nullptr);
    modal_ = m;
    if (modal_) {
        connect(modal_, &SignInModal::previewChanged, this, [this] { update(); });
        connect(modal_, &SignInModal::changed, this, [this] { update(); });
    }
    emit modalChanged();
    update();
}

void QrViewport::paint(QPainter* painter) {
    if (!modal_ || !modal_->scanner()) return;
    CameraController* cam = modal_->scanner()->camera();
    // Until the camera is initialised nothing is painted and the item stays transparent.
    if (!cam || !cam->initialized()) return;
    QPainterPath rounded;
    rounded.addRoundedRect(boundingRect(), 20, 20);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(rounded);
    paintCover(painter, cam->previewImage(), boundingRect());
}

void ScanFrame::paint(QPainter* p) {
    const double w = width(), h = height(), s = std::min(w, h);
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The inset of 0.75 is half the pen's width, so the whole stroke stays inside the item and is
    // not cut at its edges.
    outline.addRoundedRect(QRectF(0.75, 0.75, w - 1.5, h - 1.5), 19, 19);
    QColor ink(0x0F, 0x12, 0x18);
    ink.setAlphaF(0.12f);
    p->setPen(QPen(ink, 1.5));
    p->setBrush(Qt::NoBrush);
    p->drawPath(outline);

    QLinearGradient gradient(0, 0, w, 0);
    gradient.setColorAt(0, QColor(0x3C, 0xE7, 0xFF));
    gradient.setColorAt(1, QColor(0x2D, 0x6B, 0xFF));
    p->setPen(QPen(QBrush(gradient), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The brackets mark the 0.9 square that cameraFrameToLuminance() reads. On a 300 × 300 item m
    // is 15, so they run from 15 to 285, which is 270 or 0.9 of the side.
    const double m = s * (1 - 0.9) / 2, a = 26;
    const QPointF brackets[4][3] = {
        {{m, m + a}, {m, m}, {m + a, m}},
        {{w - m - a, m}, {w - m, m}, {w - m, m + a}},
        {{w - m, h - m - a}, {w - m, h - m}, {w - m - a, h - m}},
        {{m + a, h - m}, {m, h - m}, {m, h - m - a}},
    };
    // Each bracket is one line of three points, arm end, corner, arm end, so the corner gets the
    // pen's round join and not two loose caps.
    for (const auto& b : brackets) p->drawPolyline(b, 3);
}

// The pass and upgrade strips.

PassBanners::~PassBanners() { *alive_ = false; }

void PassBanners::componentComplete() {
    if (Container* c = designEngineOf(qmlEngine(this))) attach(*c);
}

void PassBanners::attach(Container& c) {
    c_ = &c;
    model_ = std::make_unique<PassBannerModel>(c.read(passHealthProvider));
    // Four sources end in the same changed(): the model, the pass health, the upgrade notice and
    // the system support. The getters read the state afresh each time, so nothing has to be stored
    // here.
    subs_.push_back(model_->listen([this](bool, bool) { emit changed(); }));
    subs_.push_back(c.read(passHealthProvider).listen([this](PassHealth, PassHealth) { emit changed(); }));
    subs_.push_back(c.read(upgradeNoticeProvider).listen([this](const auto&, const auto&) { emit changed(); }));
    subs_.push_back(c.read(macOSUpdateSupportProvider).listen([this](const auto&, const auto&) { emit changed(); }));
    emit changed();
}

QString PassBanners::textOf(const char* key) const { return c_ ? flatText(*c_, QString::fromLatin1(key)) : QString(); }

bool PassBanners::passShown() const { return c_ && passBannerStripFor(c_->read(passHealthProvider).state()).has_value(); }
QString PassBanners::passText() const {
    if (!c_) return {};
    const auto strip = passBannerStripFor(c_->read(passHealthProvider).state());
    if (!strip) return {};
    QString key = strip->textKey;
    // An unreadable store names its cause where the keychain told one.
    if (c_->read(passHealthProvider).state() == PassHealth::storeReadFailed) {
        // With no known cause the strip's own text stays.
        key = keychainCauseTextKey(provisioning(*c_).lastError(), false).value_or(key);
    }
    QString text = flatText(*c_, key);
    // Compares the strip's key, not the local one, which may have been replaced by a cause above.
    if (strip->textKey == QLatin1String("auth.banner.passLapsed")) text += QLatin1Char(' ') + textOf("errors.contactSupport");
    return text;
}
QColor PassBanners::passColour() const {
    if (!c_) return {};
    const auto strip = passBannerStripFor(c_->read(passHealthProvider).state());
    return strip ? QColor::fromRgba(strip->colour) : QColor();
}
QString PassBanners::passAction() const {
    if (!c_) return {};
    const auto strip = passBannerStripFor(c_->read(passHealthProvider).state());
    return strip && strip->actionKey ? flatText(*c_, *strip->actionKey) : QString();
}

bool PassBanners::upgradeShown() const {
    return c_ && upgradeBannerText(c_->read(upgradeNoticeProvider).state(), c_->read(macOSUpdateSupportProvider).state()).has_value();
}
QString PassBanners::upgradeText() const {
    if (!c_) return {};
    const auto u = upgradeBannerText(c_->read(upgradeNoticeProvider).state(), c_->read(macOSUpdateSupportProvider).state());
    if (!u) return {};
    QStringList parts;
    if (u->floor) {
        const FlatValue v = t(*c_)[u->key];
        // The text with a version is a function and is called with the floor as its argument. If
        // the entry is plain text instead, no part is added for it.
        if (const TextFunction* f = std::get_if<TextFunction>(&v))
            parts << (*f)({NamedTextArg{QStringLiteral("version"), TextArg(*u->floor)}});
    } else if (!u->key.isEmpty()) {
        parts << flatText(*c_, u->key);
    }
    // May stand alone or follow the first part. With both there, join() puts one space between
    // them; with neither, the result is empty.
    if (u->retiredFeatures) parts << textOf("auth.banner.retiredFeatures");
    return parts.join(QLatin1Char(' '));
}
QString PassBanners::upgradeAction() const {
    if (!c_) return {};
    const auto u = upgradeBannerText(c_->read(upgradeNoticeProvider).state(), c_->read(macOSUpdateSupportProvider).state());
    return u && u->updateAction ? textOf("auth.button.update") : QString();
}
QString PassBanners::dismissLabel() const { return textOf("auth.button.dismissUpdate"); }
bool PassBanners::showModal() const { return model_ && model_->showModal(); }
bool PassBanners::modalInDeviceManage() const { return model_ && model_->modalInDeviceManage(); }

void PassBanners::passPressed() {
    if (!c_) return;
    const PassHealth h = c_->read(passHealthProvider).state();
    // A store that could not be read is tried again on the spot; for other states the press opens
    // the modal. retrying_ holds off further presses until the attempt ends.
    if (h == PassHealth::storeReadFailed) {
        if (retrying_) return;
        retrying_ = true;
        emit changed();
        std::weak_ptr<bool> alive = alive_;
        Container* c = c_;
        spawn(
            [](Container* c, PassBanners* self, std::weak_ptr<bool> alive) -> QCoro::Task<> {
                QCoro::Task<bool> retrying = retryStorageAndEnter(*c);
                co_await std::move(retrying);
                // Success and failure must both lower retrying_, or the strip would ignore presses
                // from then on. The banner may be gone by now, so self is used only after the
                // check.
                if (auto a = alive.lock(); a && *a) {
                    self->retrying_ = false;
                    emit self->changed();
                }
            }(c, this, alive),
            [this, alive, c](std::exception_ptr e) {
                appLog(*c).get(QStringLiteral("env.pass_health")).warn(QStringLiteral("storage retry failed"), LogError::of(e));
                if (auto a = alive.lock(); a && *a) {
                    retrying_ = false;
                    emit changed();
                }
            });
        return;
    }
    if (model_) model_->openModal();
}

void PassBanners::closeModal() {
    if (model_) model_->closeModal();
}

void PassBanners::upgradePressed() {
    if (!c_) return;
    AppLogger log = appLog(*c_).get(QStringLiteral("gateway.upgrade"));
    try {
        // A desktop that declines and an exception both end in the log, so QML's call returns
        // normally in either case.
        if (!QDesktopServices::openUrl(QUrl(QStringLiteral(LINTRA_INSTALL_PAGE_URL))))
            log.warn(QStringLiteral("install page refused to open (launchUrl=false)"));
    } catch (const std::exception& e) {
        log.warn(QStringLiteral("install page failed to open: %1").arg(QString::fromUtf8(e.what())));
    }
}

void PassBanners::dismissUpgrade() {
    if (c_) dismissUpgradeBanner(*c_);
}

// The microphone primer's registrar.

MicPrimerRegistrar::~MicPrimerRegistrar() {
    *alive_ = false;
    if (pending_) {
        // The showing flag falls before the waiter is answered, and only while the engine lives,
        // since it is kept in the container.
        if (c_ && engineLife_ && *engineLife_) c_->read(micPrimerShowingProvider).set(false);
        pending_->answer(false);
    }
    if (!c_ || !show_ || !engineLife_ || !*engineLife_) return;
    Container* c = c_;
    // The posted step takes the handle and the flag with it and nothing of the item, which is gone
    // when the step runs. If the primer is called before then, the alive check inside it returns
    // at once.
    MicPrimerShow mine = std::move(show_);
    // The flag stays with the step, so it still falls if the engine goes first.
    c->scheduler().post([c, mine, life = engineLife_] {
        if (!*life) return;
        if (auto* holder = c->peek(micPrimerProvider)) holder->clear(mine);
    });
}

void MicPrimerRegistrar::componentComplete() {
    QQuickItem::componentComplete();
    if (Container* c = designEngineOf(qmlEngine(this))) attach(*c);
}

void MicPrimerRegistrar::attach(Container& c) {
    c_ = &c;
    // The engine's own teardown drops the holder; nothing is left to clear then.
    // The step the destructor posts keeps the engine flag alive past this item: the drop checks
    // that the item itself is still there.
    engineLife_ = engineLife(c, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto a = alive.lock(); a && *a) show_ = nullptr;
    });
    emit textsChanged();
    std::weak_ptr<bool> alive = alive_;
    // After the current step: a registrar that goes again at once never registers.
    c.scheduler().post([this, alive] {
        if (auto a = alive.lock(); a && *a && *engineLife_) registerNow();
    });
}

void MicPrimerRegistrar::registerNow() {
    std::weak_ptr<bool> alive = alive_;
    show_ = std::make_shared<std::function<QCoro::Task<>()>>([this, alive]() -> QCoro::Task<> {
        auto a = alive.lock();
        if (!a || !*a) co_return;
        // Only the first caller opens the primer. Others that call while it is open wait for the
        // same answer, and all go on when it closes. The answer's value is not used, only that it
        // came.
        if (!pending_) {
            pending_.emplace();
            c_->read(micPrimerShowingProvider).set(true);
            emit openChanged();
        }
        PendingAnswer<bool> wait = *pending_;
        auto closed = wait.wait();
        co_await closed;
    });
    c_->read(micPrimerProvider).set(show_);
}

QVariantMap MicPrimerRegistrar::texts() const { return textsOf(c_, {"welcome.mic.title", "welcome.mic.body", "welcome.mic.proceed"}); }

void MicPrimerRegistrar::proceed() {
    if (!pending_) return;
    PendingAnswer<bool> done = *pending_;
    // The member is cleared and the flag lowered before the answer goes out last. A waiter that
    // resumes at once then finds the primer closed, and a new call can open it again.
    pending_.reset();
    if (c_ && engineLife_ && *engineLife_) c_->read(micPrimerShowingProvider).set(false);
    emit openChanged();
    done.answer(true);
}

// The location sheet's registrar.

LocationSheetRegistrar::~LocationSheetRegistrar() {
    *alive_ = false;
    subs_.clear();
    if (pending_) pending_->answer(std::nullopt);
    // When the engine went first, its teardown dropped the registrar already.
    if (engineLife_ && *engineLife_) registrar_.reset();
}

void LocationSheetRegistrar::componentComplete() {
    QQuickItem::componentComplete();
    if (Container* c = designEngineOf(qmlEngine(this))) attach(*c);
}

void LocationSheetRegistrar::attach(Container& c) {
    c_ = &c;
    engineLife_ = engineLife(c, [this] {
        // An open sheet is answered with none before the registrar is dropped, so its coroutine
        // does not stay waiting after the engine has ended.
        if (pending_) answer(std::nullopt);
        registrar_.reset();
    });
    emit textsChanged();
    std::weak_ptr<bool> alive = alive_;
    registrar_ = std::make_unique<VexaLocationSheetRegistrar>(
        c,
        [this, alive]() -> QCoro::Task<std::optional<VexaLocationSheetAnswer>> {
            auto a = alive.lock();
            // Unlike the microphone primer, a second request does not join the open sheet: it gets
            // none at once, and the first keeps its own answer.
            if (!a || !*a || pending_) co_return std::nullopt;
            pending_.emplace();
            PendingAnswer<VexaLocationSheetAnswer> wait = *pending_;
            emit openChanged();
            auto answered = wait.wait();
            co_return co_await answered;
        },
        [this, alive] {
            auto a = alive.lock();
            // Tells the registrar whether this item can show the sheet now: it must be alive,
            // visible and not covered.
            return a && *a && isVisible() && !covered_;
        });
}

QVariantMap LocationSheetRegistrar::texts() const {
    return textsOf(c_, {"settings.vexaLocation.sheetTitle", "settings.vexaLocation.sheetBody", "settings.vexaLocation.privacyPolicy",
                        "settings.vexaLocation.mapAttribution", "settings.vexaLocation.sheetAgree", "settings.vexaLocation.sheetNotNow"});
}

void LocationSheetRegistrar::answer(std::optional<VexaLocationSheetAnswer> a) {
    if (!pending_) return;
    // The copy keeps the answer reachable after the member is cleared. As in proceed(), the waiter
    // hears last, when the sheet already counts as closed. A second answer finds nothing pending
    // and is ignored.
    PendingAnswer<VexaLocationSheetAnswer> done = *pending_;
    pending_.reset();
    emit openChanged();
    done.answer(a);
}

void LocationSheetRegistrar::openPrivacyPolicy() {
    if (!c_) return;
    // Opening the policy does not answer the sheet, which stays open for the user's choice.
    if (!QDesktopServices::openUrl(QUrl(QStringLiteral(LINTRA_PRIVACY_POLICY_URL))))
        appLog(*c_).get(QStringLiteral("vexa_location")).warn(QStringLiteral("privacy policy page did not open"));
}

}  // namespace lintra
