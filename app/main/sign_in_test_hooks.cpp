#include "app/main/sign_in_test_hooks.h"

#include "app/features/guides/guide_flags.h"
#include "app/features/guides/mic_primer_trigger.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/sign_in/sign_in_views.h"
#include "platform/camera/camera_source.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/toolkit/scheduler.h"

#include <QImage>

namespace lintra {

namespace {

// A camera that shows one picture five times a second while it streams.
class PictureCamera final : public CameraController {
public:
    PictureCamera(Scheduler& s, QImage picture) : timer_(s), picture_(std::move(picture)) {}
    QCoro::Task<> initialize() override {
        initialized_ = true;
        co_return;
    }
    bool initialized() const override { return initialized_; }
    // The first frame is delivered inside this call, before it returns; the later ones come from
    // the timer.
    void startImageStream(std::function<void(const CameraFramePlane&)> onFrame) override {
        onFrame_ = std::move(onFrame);
        tick();
    }
    void stopImageStream() override {
        // The callback doubles as the streaming flag: with it empty, streaming() is false and a
        // tick returns without arming another.
        onFrame_ = nullptr;
        timer_.cancel();
    }
    bool streaming() const override { return bool(onFrame_); }
    std::optional<QString> errorDescription() const override { return std::nullopt; }
    void setChangeListener(std::function<void()> listener) override { listener_ = std::move(listener); }
    QImage previewImage() const override { return picture_; }
    QSize previewSize() const override { return picture_.size(); }
    void dispose() override {
        stopImageStream();
        listener_ = nullptr;
        initialized_ = false;
    }

private:
    // Each tick arms the next one, so the frames form a chain that ends at the first tick that
    // finds no callback.
    void tick() {
        if (!onFrame_) return;
        onFrame_(framePlaneOfImage(picture_));
        if (listener_) listener_();
        // Armed after the callback and the listener have run, so a slow one delays the next frame
        // and ticks do not pile up.
        timer_.start(200, [this] { tick(); });
    }
    Timer timer_;
    QImage picture_;
    bool initialized_ = false;
    std::function<void(const CameraFramePlane&)> onFrame_;
    std::function<void()> listener_;
};

}  // namespace

void installSignInTestHooks(Container& c) {
    if (qEnvironmentVariable("LINTRA_TEST_RUN") != QLatin1String("1")) return;
    if (qEnvironmentVariable("LINTRA_TEST_GUIDES_SEEN") == QLatin1String("1")) {
        auto seen = std::make_shared<MemoryKeychain>();
        // Both keys go into one keychain because both providers below are given that same one.
        for (const char* key : {kFirstLaunchGuideHiddenKey, kFeatureGuideSeenKey})
            QCoro::waitFor(seen->write(QString::fromLatin1(key), QStringLiteral("true"), GuideSecretStore::options()));
        for (const auto* store : {&guideStorageProvider, &featureGuideStoreProvider})
            c.overrideWith(*store, [seen](Container&) -> std::unique_ptr<SecretStore> {
                return std::make_unique<GuideSecretStore>(seen);
            });
    }
    // The primer stays off the screens the tests drive unless a test asks to meet it.
    if (qEnvironmentVariable("LINTRA_TEST_MIC_PRIMER") != QLatin1String("1")) {
        // A keychain apart from the guides' one, so the primer can count as shown while the guides
        // are still unseen.
        auto primed = std::make_shared<MemoryKeychain>();
        QCoro::waitFor(primed->write(QString::fromLatin1(kMicPrimerShownKey), QStringLiteral("true"), GuideSecretStore::options()));
        c.overrideWith(micPrimerStoreProvider, [primed](Container&) -> std::unique_ptr<SecretStore> {
            return std::make_unique<GuideSecretStore>(primed);
        });
    }
    const QString cameraPicture = qEnvironmentVariable("LINTRA_TEST_CAMERA_IMAGE");
    const QString pickedFile = qEnvironmentVariable("LINTRA_TEST_PICK_IMAGE");
    if (!cameraPicture.isEmpty()) {
        // Decoded once here; the captured copies of a QImage share its pixels, so making a camera
        // loads nothing again.
        const QImage picture(cameraPicture);
        c.overrideWith(cameraSourceProvider, [picture](Container& e) -> std::unique_ptr<CameraSource> {
            auto source = std::make_unique<SimulatedCameraSource>();
            source->list = [] { return QList<CameraInfo>{{QStringLiteral("Test camera"), CameraLens::external, 0}}; };
            // Captured as a pointer because `make` runs after this factory has returned: the
            // container's scheduler has to outlive the source.
            Scheduler* s = &e.scheduler();
            source->make = [s, picture](const CameraInfo&) { return std::make_unique<PictureCamera>(*s, picture); };
            return source;
        });
    }
    if (!pickedFile.isEmpty()) {
        c.overrideWith(imageFilePickerProvider, [pickedFile](Container&) {
            auto picker = std::make_unique<ImageFilePicker>();
            picker->pick = [pickedFile]() -> QCoro::Task<std::optional<QString>> { co_return pickedFile; };
            picker->pickAtOnce = true;
            return picker;
        });
    }
    // The guide and primer variables alone do not get here, so they leave the welcome page
    // unacknowledged.
    if (!cameraPicture.isEmpty() || !pickedFile.isEmpty()) c.read(welcomeAckProvider).set();
}

}  // namespace lintra
