#pragma once
// The sign-in screens as Qt Quick sees them: the modal (its flow, its scanner and the image-file
// path), the camera viewport and its scan frame, the pass and upgrade strips, and the two
// registrars that let other layers open the microphone primer and the location sheet. Every rule
// is here; the QML only lays out and binds.

#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/sign_in_flow/sign_in_flow.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/design/camera/camera_backdrop_access.h"
#include "app/features/sign_in/qr_camera_controller.h"
#include "app/features/vexa_location/vexa_location_flow.h"
#include "platform/state/container.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace lintra {

// Where the modal's image picker comes from: the window's file dialog unless a test (or the
// end-to-end harness) answers instead.
struct ImageFilePicker {
    // A local file path, or none when the user cancelled.
    std::function<QCoro::Task<std::optional<QString>>()> pick;
    // The end-to-end harness: the modal picks as soon as it shows.
    bool pickAtOnce = false;
};
extern const Provider<ImageFilePicker> imageFilePickerProvider;

// The image-file path of the modal: pick, decode off the UI thread, then sign in with the text.
struct QrFilePickSteps {
    AppLogger log;
    std::function<QCoro::Task<std::optional<QString>>()> pick;
    std::function<QCoro::Task<>(QString)> signIn;
    std::function<void(const QString&)> setStatus;
    std::function<void(bool)> setPicking;
    std::function<bool()> picking;
    std::function<void(const SignInFailure&)> report;
};
QCoro::Task<> handleQrFilePick(QrFilePickSteps steps);

// One resumable wait for an answer from the QML side (a dialog, a sheet).
template <typename T>
struct PendingAnswer {
    struct State {
        bool done = false;
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    void answer(std::optional<T> v) {
        if (state->done) return;
        state->value = std::move(v);
        state->done = true;
        if (auto h = std::exchange(state->waiter, {})) h.resume();
    }
    struct Wait {
        std::shared_ptr<State> s;
        bool await_ready() const noexcept { return s->done; }
        void await_suspend(std::coroutine_handle<> h) { s->waiter = h; }
        std::optional<T> await_resume() const { return s->value; }
    };
    Wait wait() const { return Wait{state}; }
};

class SignInModal : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool startInDeviceManage READ startInDeviceManage WRITE setStartInDeviceManage NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool statusComplete READ statusComplete NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool fileEnabled READ fileEnabled NOTIFY changed)
    Q_PROPERTY(bool showManage READ showManage NOTIFY changed)
    Q_PROPERTY(bool showResetOnly READ showResetOnly NOTIFY changed)
    Q_PROPERTY(QString viewport READ viewport NOTIFY changed)
    Q_PROPERTY(QString errorHint READ errorHint NOTIFY changed)
    Q_PROPERTY(bool cameraLive READ cameraLive NOTIFY changed)
    Q_PROPERTY(bool rtl READ rtl NOTIFY changed)
    Q_PROPERTY(bool frosted READ frosted NOTIFY changed)
    Q_PROPERTY(bool confirmingReset READ confirmingReset NOTIFY changed)
    // Every text the card shows, by key, in the interface language.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
    // Where the image picker opens, and the kinds of file it lists, named in the interface language.
    Q_PROPERTY(QUrl pickFolder READ pickFolder CONSTANT)
    Q_PROPERTY(QStringList pickFilters READ pickFilters NOTIFY changed)

public:
    explicit SignInModal(QObject* parent = nullptr);
    ~SignInModal() override;
    void classBegin() override {}
    void componentComplete() override;

    bool startInDeviceManage() const { return startInDeviceManage_; }
    void setStartInDeviceManage(bool on);
    QString statusText() const;
    bool statusComplete() const;
    bool busy() const { return flow_ && flow_->state().busy; }
    bool fileEnabled() const { return flow_ && !flow_->state().busy && !flow_->state().picking; }
    bool showManage() const;
    bool showResetOnly() const;
    QString viewport() const;
    QString errorHint() const;
    bool cameraLive() const;
    bool rtl() const;
    bool frosted() const;
    bool confirmingReset() const { return confirmingReset_; }

    Q_INVOKABLE QString text(const QString& key) const;
    QVariantMap texts() const;
    QUrl pickFolder() const;
    QStringList pickFilters() const;
    // After the modal's first frame: the scanner starts (the system may ask for camera access).
    Q_INVOKABLE void shown();
    Q_INVOKABLE void pickFile();
    // The window's file dialog answered: a file address, or empty for a cancel.
    Q_INVOKABLE void filePicked(const QUrl& file);
    Q_INVOKABLE void resumeScanning();
    Q_INVOKABLE void retryScanner();
    Q_INVOKABLE void manageDevices();
    Q_INVOKABLE void resetDevices();
    Q_INVOKABLE void answerReset(bool yes);
    Q_INVOKABLE void openHelpLink();

    QrCameraController* scanner() const { return scanner_.get(); }
    SignInFlow* flow() const { return flow_.get(); }
    // For tests: the modal in an engine without QML.
    void attach(Container& c);

signals:
    void changed();
    void previewChanged();
    // The QML opens its file dialog and answers with filePicked().
    void pickRequested();

private:
    void startScannerIfCameraGranted();
    void stopScanner();
    void onDetected(const QString& text);
    void onLifecycle(bool wasForeground, bool foreground);

    Container* c_ = nullptr;
    bool startInDeviceManage_ = false;
    std::shared_ptr<SignInFlow> flow_;
    std::shared_ptr<QrCameraController> scanner_;
    std::vector<Subscription> subs_;
    std::optional<PendingAnswer<QString>> dialogPick_;
    std::optional<PendingAnswer<bool>> resetAnswer_;
    bool confirmingReset_ = false;
    bool shown_ = false;
    bool lastLive_ = false;
    std::optional<AppLogger> log_;
    std::shared_ptr<bool> engineLife_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The camera preview of a modal's scanner, scaled to cover the square.
class QrViewport : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lintra::SignInModal* modal READ modal WRITE setModal NOTIFY modalChanged)
public:
    explicit QrViewport(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {}
    SignInModal* modal() const { return modal_; }
    void setModal(SignInModal* m);
    void paint(QPainter* painter) override;
signals:
    void modalChanged();

private:
    QPointer<SignInModal> modal_;
};

// The scan frame over the viewport: the outline and the four gradient brackets around the square
// the decoder reads.
class ScanFrame : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ScanFrame(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) { setAcceptedMouseButtons(Qt::NoButton); }
    void paint(QPainter* painter) override;
};

// The pass strip and the upgrade strip over the shell, and the modal the pass strip opens.
class PassBanners : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool passShown READ passShown NOTIFY changed)
    Q_PROPERTY(QString passText READ passText NOTIFY changed)
    Q_PROPERTY(QColor passColour READ passColour NOTIFY changed)
    Q_PROPERTY(QString passAction READ passAction NOTIFY changed)
    Q_PROPERTY(bool upgradeShown READ upgradeShown NOTIFY changed)
    Q_PROPERTY(QString upgradeText READ upgradeText NOTIFY changed)
    Q_PROPERTY(QString upgradeAction READ upgradeAction NOTIFY changed)
    Q_PROPERTY(QString dismissLabel READ dismissLabel NOTIFY changed)
    Q_PROPERTY(bool showModal READ showModal NOTIFY changed)
    Q_PROPERTY(bool modalInDeviceManage READ modalInDeviceManage NOTIFY changed)
    Q_PROPERTY(bool retrying READ retrying NOTIFY changed)

public:
    explicit PassBanners(QObject* parent = nullptr) : QObject(parent) {}
    ~PassBanners() override;
    void classBegin() override {}
    void componentComplete() override;
    void attach(Container& c);

    bool passShown() const;
    QString passText() const;
    QColor passColour() const;
    QString passAction() const;
    bool upgradeShown() const;
    QString upgradeText() const;
    QString upgradeAction() const;
    QString dismissLabel() const;
    bool showModal() const;
    bool modalInDeviceManage() const;
    bool retrying() const { return retrying_; }

    Q_INVOKABLE void passPressed();
    Q_INVOKABLE void closeModal();
    Q_INVOKABLE void upgradePressed();
    Q_INVOKABLE void dismissUpgrade();

signals:
    void changed();

private:
    QString textOf(const char* key) const;
    Container* c_ = nullptr;
    std::unique_ptr<PassBannerModel> model_;
    std::vector<Subscription> subs_;
    bool retrying_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Puts the primer's show operation into the engine's holder while it is on screen.
class MicPrimerRegistrar : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ open NOTIFY openChanged)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
public:
    explicit MicPrimerRegistrar(QQuickItem* parent = nullptr) : QQuickItem(parent) {}
    ~MicPrimerRegistrar() override;
    void componentComplete() override;
    void attach(Container& c);
    bool open() const { return pending_.has_value(); }
    QVariantMap texts() const;
    // The sheet's "Continue".
    Q_INVOKABLE void proceed();
signals:
    void openChanged();
    void textsChanged();

private:
    void registerNow();
    Container* c_ = nullptr;
    MicPrimerShow show_;
    std::shared_ptr<bool> engineLife_;
    std::optional<PendingAnswer<bool>> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registers the shell's location-sheet presenter while it is on screen.
class LocationSheetRegistrar : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ open NOTIFY openChanged)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
public:
    explicit LocationSheetRegistrar(QQuickItem* parent = nullptr) : QQuickItem(parent) {}
    ~LocationSheetRegistrar() override;
    void componentComplete() override;
    void attach(Container& c);
    bool open() const { return pending_.has_value(); }
    QVariantMap texts() const;
    Q_INVOKABLE void agree() { answer(VexaLocationSheetAnswer::agree); }
    Q_INVOKABLE void notNow() { answer(VexaLocationSheetAnswer::notNow); }
    Q_INVOKABLE void openPrivacyPolicy();
    // Something lies over the main screen (the QML sets it while a dialog or panel is open).
    Q_PROPERTY(bool covered MEMBER covered_ NOTIFY coveredChanged)
signals:
    void openChanged();
    void coveredChanged();
    void textsChanged();

private:
    void answer(std::optional<VexaLocationSheetAnswer> a);
    Container* c_ = nullptr;
    std::unique_ptr<VexaLocationSheetRegistrar> registrar_;
    std::shared_ptr<bool> engineLife_;
    std::optional<PendingAnswer<VexaLocationSheetAnswer>> pending_;
    std::vector<Subscription> subs_;
    bool covered_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
