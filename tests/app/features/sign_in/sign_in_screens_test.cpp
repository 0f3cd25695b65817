// The sign-in screens in an offscreen window on a real engine: the modal against the in-process
// fake gateway with a simulated camera and picked image files, the strips over the shell, the
// microphone primer and the location sheet; PNG renders of each under build/artefacts/sign_in.

#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/text/interface_font.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/sign_in/sign_in_views.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "tests/app/features/sign_in_flow/sign_in_rig.h"
#include "tests/app/features/sign_in/qr_fixtures.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/self_signed_tls_server.h"
#include "tests/support/window_test_support.h"

#include <QAccessible>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

const QString kCard = QStringLiteral(R"({"p":"pass-1","k":"secret-1","n":"Front desk pass"})");

// Builds on the sign-in engine of the base class with a simulated camera, an image picker that
// answers from `pickAnswer`, and one window. Tests set `openFailure`, `cameras` or `pickAnswer`
// and load a scene; the lambdas read these fields when they are called, so a change made later
// reaches the next camera or pick. settle and until drive the virtual time of `sched`.
struct Screens : SignInEngine {
    explicit Screens(QString theme = QStringLiteral("light"), QString locale = QStringLiteral("en")) {
        guiApp();
        // The theme reaches the app through the settings file and so is written before started();
        // the locale is set on the running container afterwards.
        Settings s;
        s.theme = theme;
        writeFile(s);
        c.overrideWith(cameraSourceProvider, [this](Container&) -> std::unique_ptr<CameraSource> {
            auto src = std::make_unique<SimulatedCameraSource>();
            src->list = [this] { return cameras; };
            src->make = [this](const CameraInfo&) {
                auto cam = std::make_unique<SimulatedCameraController>();
                if (openFailure) cam->failOnOpen = openFailure;
                // Replaced at each open, so it points at the newest camera.
                camera = cam.get();
                return cam;
            };
            return src;
        });
        c.overrideWith(imageFilePickerProvider, [this](Container&) {
            auto p = std::make_unique<ImageFilePicker>();
            // A coroutine lambda reaches its captures through the closure object; this closure is
            // stored in the picker and lives as long as it. A `pickAnswer` without a value stands
            // for a cancelled dialog.
            p->pick = [this]() -> QCoro::Task<std::optional<QString>> {
                ++picks;
                co_return pickAnswer;
            };
            return p;
        });
        // The shipped fonts, the icon font among them, as the boot loads them.
        configureFontLoading(c, QString());
        started();
        localeSettings(c).setLocaleSync(parseUiLocaleTag(locale));
        provisioning(c).set(ProvisioningStatus::notReady);
    }
    ~Screens() {
        // The window goes first, while the container it is attached to still exists; the pumping
        // after it runs what its teardown has queued.
        view.reset();
        settle(10);
    }

    void load(const QByteArray& qml, QSize size = {900, 820}) {
        view = std::make_unique<QQuickView>();
        attachDesignEngine(*view->engine(), c);
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setColor(Qt::darkGray);
        QQmlComponent component(view->engine());
        // Gives the inline scene a base address, used for relative names and in error messages.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Scene.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        view->setContent(QUrl(), &component, component.create());
        ASSERT_NE(view->rootObject(), nullptr) << component.errorString().toStdString();
        test::showActive(*view);
        settle(20);
    }
    void loadModal(bool deviceManage = false) {
        load(QByteArray("import QtQuick\nimport Lintra.SignIn\nAuthModal { startInDeviceManage: ") +
             (deviceManage ? "true" : "false") + " }");
    }
    SignInModal* modal() const { return view->rootObject()->findChild<SignInModal*>(); }
    QQuickItem* find(const char* name) const { return findItem(view->rootObject(), QString::fromLatin1(name)); }
    // isVisible() already takes the parents into account, while opacity() is the item's own. An
    // item that is not in the scene counts as not shown.
    bool shown(const char* name) const {
        QQuickItem* item = find(name);
        return item && item->isVisible() && item->opacity() > 0;
    }
    // Alternates Qt's event loop with 10 ms steps of virtual time, so that work passed back and
    // forth between the two moves on. The loop includes its end: settle(20) makes three rounds and
    // advances 30 ms, and settle(0) still makes one. The last processEvents handles what the final
    // step has queued.
    void settle(int ms) {
        for (int done = 0; done <= ms; done += 10) {
            QCoreApplication::processEvents();
            sched.advance(10);
        }
        QCoreApplication::processEvents();
    }
    // For conditions that depend on the decoder's thread, which a fixed stretch of virtual time
    // cannot wait for.
    bool until(const std::function<bool()>& done) { return pumpUntil(done, &sched, 60000); }
    void click(const char* name) {
        // Positioners lay out when the window polishes, before it draws: draw once first.
        view->grabWindow();
        QQuickItem* item = find(name);
        ASSERT_TRUE(item) << name;
        // Scene coordinates are the window's own, so the item's centre can be clicked as it
        // stands.
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, at);
        settle(20);
    }
    QString status() const { return modal()->statusText(); }
    QString writeImage(const QString& name, const QImage& image) {
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Settles before the grab so the picture shows the state after pending changes; the artefact
    // directory is created on demand.
    void render(const QString& name) {
        settle(30);
        const QImage image = view->grabWindow();
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(QStringLiteral(LINTRA_ARTEFACTS_DIR));
        EXPECT_TRUE(image.save(QStringLiteral(LINTRA_ARTEFACTS_DIR "/%1.png").arg(name)));
    }

    QList<CameraInfo> cameras{{QStringLiteral("Desk camera"), CameraLens::external, 0}};
    std::optional<CameraError> openFailure;
    SimulatedCameraController* camera = nullptr;
    std::optional<QString> pickAnswer;
    int picks = 0;
    QTemporaryDir files;
    std::unique_ptr<QQuickView> view;
};

TEST(SignInModal, APassCardHeldToTheCameraEnrolsTheDevice) {
    Screens s;
    s.loadModal();
    ASSERT_TRUE(s.until([&] { return s.camera && s.modal()->scanner()->streaming(); }));
    EXPECT_EQ(s.modal()->viewport(), QStringLiteral("camera"));
    const QImage frame = onCanvas(qrModules(kCard), {1280, 720}, 420);
    // The condition also feeds the camera: each pass shows the card again until the environment is
    // set up. While the modal is busy no frame is shown, so a redeem already under way is left
    // alone.
    ASSERT_TRUE(s.until([&] {
        if (s.camera && !s.modal()->busy() && !s.c.read(envSetupProvider).state()) s.camera->show(frame);
        return s.c.read(envSetupProvider).state();
    }));
    EXPECT_EQ(s.status(), QStringLiteral("Authentication complete."));
    EXPECT_TRUE(s.modal()->statusComplete());
    EXPECT_TRUE(s.shown("auth-status-check"));
    EXPECT_EQ(provisioning(s.c).status(), ProvisioningStatus::ready);
    ASSERT_TRUE(s.storedEnv());
    // The stored record carries the id from the card's "p" field.
    EXPECT_EQ((*s.storedEnv())["vexa_backend"]["pass_id"], "pass-1");
}

TEST(SignInModal, PickedImagesSignInOrSayWhyNot) {
    Screens s;
    s.loadModal();
    s.settle(50);

    // Cancelled: its own line, nothing reported.
    s.pickAnswer = std::nullopt;
    // No further waiting is needed: the picker's coroutine answers without suspending, and click()
    // settles afterwards.
    s.click("auth-pick-file");
    EXPECT_TRUE(s.modal()->fileEnabled());
    EXPECT_EQ(s.picks, 1);
    EXPECT_EQ(s.status(), QStringLiteral("Cancelled selecting a QR code image."));
    EXPECT_TRUE(s.reports.empty());

    // A picture without a pass card, a broken file and a huge one: unreadable, reported, and
    // the camera scan goes on.
    const QString blank = s.writeImage("blank.png", onCanvas(QImage(), {800, 600}, 0));
    const QString broken = s.files.filePath("broken.png");
    {
        // The block closes the file, and so flushes it, before the modal reads it.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, '\x42'));
    }
    // A header that claims 30 000 × 30 000 pixels: refused from the header, with the same line.
    const QString huge = s.files.filePath("huge.png");
    {
        // A small valid picture is encoded first and its header changed in the buffer, so
        // everything but the claimed size stays as the encoder wrote it.
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");
        // The width and height of the IHDR chunk, then its CRC (a reader that checks it refuses
        // the file as unreadable, which gives the same line).
        const quint32 side = 30000;
        // After the 8-byte signature come 4 bytes of length and 4 of type, which puts the width at
        // offset 16 and the height at 20. Both are big-endian: 30000 becomes 00 00 75 30.
        for (int at : {16, 20})
            for (int i = 0; i < 4; ++i) png[at + i] = char((side >> (24 - 8 * i)) & 0xff);
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png);
    }
    for (const QString& file : {blank, broken, huge}) {
        s.pickAnswer = file;
        s.click("auth-pick-file");
        // Reading the file can outlast the click, so the test waits for `picking` to drop before
        // it looks at the status line.
        ASSERT_TRUE(s.until([&] { return !s.modal()->flow()->state().picking; }));
        EXPECT_EQ(s.status(), QStringLiteral("Could not read the QR code.")) << file.toStdString();
        EXPECT_FALSE(s.modal()->flow()->state().scanPaused);
    }
    ASSERT_FALSE(s.reports.empty());
    EXPECT_EQ(tagOf(s.reports.back(), QStringLiteral("signin_failure")), QStringLiteral("qr_image_unreadable"));

    // A QR code that is not a pass card: the scan pauses behind "Retry".
    s.pickAnswer = s.writeImage("hello.png", onCanvas(qrModules(QStringLiteral("hello")), {800, 600}, 400));
    s.click("auth-pick-file");
    // This picture decodes well, so the failure comes from its content; unlike the unreadable
    // files above, it pauses the scan.
    ASSERT_TRUE(s.until([&] { return s.modal()->flow()->state().scanPaused; }));
    EXPECT_EQ(s.modal()->viewport(), QStringLiteral("paused"));
    EXPECT_TRUE(s.shown("auth-retry"));
    s.render(QStringLiteral("modal_failure_retry_light"));

    // A card seen by the camera while paused starts nothing.
    const int redeemsBefore = s.gateway.redeemCount();
    if (s.camera) s.camera->show(onCanvas(qrModules(kCard), {1280, 720}, 420));
    s.settle(200);
    // The count taken before the frame is what shows that nothing was sent: the pause must hold
    // back the redeem, not just the status.
    EXPECT_EQ(s.gateway.redeemCount(), redeemsBefore);
    s.click("auth-retry");
    EXPECT_FALSE(s.modal()->flow()->state().scanPaused);

    // A 4000 × 3000 photo of the card enrols the device.
    s.pickAnswer = s.writeImage("card.png", onCanvas(qrModules(kCard), {4000, 3000}, 2000));
    s.click("auth-pick-file");
    ASSERT_TRUE(s.until([&] { return s.c.read(envSetupProvider).state(); }));
    EXPECT_EQ(s.status(), QStringLiteral("Authentication complete."));
}

TEST(SignInModal, ACardRefusedAtTheDeviceLimitShowsTheLimitAndKeepsThePreviousRecord) {
    Screens s;
    // The older record names pass-2 and the card pass-1, so the id found in the store at the end
    // tells which of them was kept.
    const QByteArray previous = R"({"vexa_backend":{"pass_id":"pass-2","redeem_secret":"secret-2"}})";
    runTask(s.keychain->write(QStringLiteral("env"), QString::fromUtf8(previous), KeychainOptions{}), &s.sched);
    s.loadModal();
    // Applies to the next redeem, so it is set before the card is picked.
    s.gateway.failNext(FakeGateway::kRedeem, 409, QStringLiteral("device_cap_exceeded"));
    s.pickAnswer = s.writeImage("card.png", onCanvas(qrModules(kCard), {1600, 1200}, 900));
    s.click("auth-pick-file");
    // Both are awaited, so the status and the actions are checked once the redeem has ended and
    // the modal is idle again.
    ASSERT_TRUE(s.until([&] { return s.modal()->flow()->state().deviceCapActive && !s.modal()->busy(); }));
    EXPECT_TRUE(s.status().startsWith(QStringLiteral("You've reached the device limit")));
    s.settle(20);
    EXPECT_TRUE(s.shown("auth-manage-devices"));
    EXPECT_FALSE(s.c.read(envSetupProvider).state());
    ASSERT_TRUE(s.storedEnv());
    EXPECT_EQ((*s.storedEnv())["vexa_backend"]["pass_id"], "pass-2");
    s.render(QStringLiteral("modal_device_limit_light"));
}

// What the modal says when the redeem's answer cannot be used, or the gateway's certificate does not
// verify: the cause, never a storage fault, in the card's status line as it is laid out.
TEST(SignInModal, AnAnswerItCannotUseAndACertificateThatDoesNotVerifyAreNamed) {
    const struct {
        const char* name;
        // Prepares the fault on a freshly loaded modal. The TLS server is passed to each case,
        // though one alone starts it.
        std::function<void(Screens&, SelfSignedTlsServer&)> knob;
        const char* textStart;
    } cases[] = {
        {"modal_web_page_answer",
         [](Screens& s, SelfSignedTlsServer&) {
             // A 200 with a web page in place of JSON, as a captive portal sends: the status alone
             // would pass for success.
             s.gateway.answerNext(FakeGateway::kRedeem,
                                  FakeReply::text(200, "<html><body>Guest Wi-Fi: accept the terms</body></html>", "text/html"));
         },
         "This Wi-Fi needs sign-in before it can connect."},
        {"modal_broken_answer",
         [](Screens& s, SelfSignedTlsServer&) {
             // JSON that breaks off inside a string: the content type is right, the body cannot be
             // parsed.
             s.gateway.answerNext(FakeGateway::kRedeem, FakeReply::text(200, R"({"device_id": "d)", "application/json"));
         },
         "Lintra ran into a problem on our side."},
        {"modal_certificate_unverified",
         [](Screens& s, SelfSignedTlsServer& tls) {
             ASSERT_TRUE(tls.start());
             // Sends the redeem to a server whose certificate no authority has signed, so the
             // connection fails before a usable answer arrives.
             s.c.read(gatewayEnvironmentProvider).setState(tls.baseUrl());
         },
         "The server's certificate could not be verified"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Screens s;
        SelfSignedTlsServer tls;
        s.loadModal();
        k.knob(s, tls);
        s.pickAnswer = s.writeImage("card.png", onCanvas(qrModules(kCard), {1600, 1200}, 900));
        s.click("auth-pick-file");
        // A failed redeem ends with the scan paused and the modal idle; waiting for both keeps the
        // status check off a passing message.
        ASSERT_TRUE(s.until([&] { return s.modal()->flow()->state().scanPaused && !s.modal()->busy(); }));
        EXPECT_TRUE(s.status().startsWith(QString::fromUtf8(k.textStart))) << s.status().toStdString();
        // None of these answers may leave a sign-in record behind.
        EXPECT_FALSE(s.storedEnv());
        s.render(QString::fromLatin1(k.name));
    }
}

TEST(SignInModal, CameraErrorsShowTheirHintAndRetryCameraOpensItAgain) {
    Screens s;
    // Set before the modal is loaded, because loading it opens the camera.
    s.openFailure = CameraError(QStringLiteral("CameraAccessDenied"), QStringLiteral("access refused"));
    s.loadModal();
    ASSERT_TRUE(s.until([&] { return s.modal()->viewport() == QStringLiteral("error"); }));
    EXPECT_TRUE(s.shown("auth-camera-error"));
    EXPECT_TRUE(s.modal()->errorHint().startsWith(QStringLiteral("Camera access is off.")));
    EXPECT_TRUE(s.status().startsWith(QStringLiteral("Camera access is off.")));
    EXPECT_TRUE(s.modal()->fileEnabled());
    s.render(QStringLiteral("modal_camera_permission_light"));

    // The failure is looked up at each open, so clearing it lets the retry succeed without a new
    // rig.
    s.openFailure.reset();
    s.click("auth-retry-camera");
    ASSERT_TRUE(s.until([&] { return s.modal()->viewport() == QStringLiteral("camera") && s.modal()->scanner()->streaming(); }));

    Screens none;
    // An empty list is a different path from a refused open: there is no camera to ask, and the
    // hint names the scanner as unavailable.
    none.cameras.clear();
    none.loadModal();
    ASSERT_TRUE(none.until([&] { return none.modal()->viewport() == QStringLiteral("error"); }));
    EXPECT_TRUE(none.modal()->errorHint().startsWith(QStringLiteral("The camera scanner is unavailable.")));
}

TEST(SignInModal, OpeningOnTheDeviceLimitShowsItsMessageAndActionsAtOnce) {
    Screens s;
    // The flag goes into the scene's text, so the modal starts in this state; the test makes no
    // pick and no redeem first.
    s.loadModal(true);
    EXPECT_TRUE(s.status().startsWith(QStringLiteral("You've reached the device limit")));
    EXPECT_TRUE(s.shown("auth-manage-devices"));
    EXPECT_TRUE(s.shown("auth-sign-out-others"));
    EXPECT_FALSE(s.shown("auth-reset-devices"));
    EXPECT_FALSE(s.modal()->statusComplete());
    EXPECT_FALSE(s.shown("auth-status-check"));
}

// The file dialog of the image button opens in the user's Pictures folder, wherever the desktop
// keeps it, and at home where there is none.
TEST(SignInModal, TheImagePickerOpensInThePicturesFolder) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // The environment belongs to the whole process, so the old value is kept and put back at the
    // end.
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // A name other than "Pictures" shows that the folder comes from the desktop's own setting.
    const QString pictures = config.filePath(QStringLiteral("Bilder"));
    {
        QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
    }
    // The order matters: the first pass runs before the folder exists and expects the home folder,
    // the second creates it and expects its path. Screens is built anew in each, so the modal
    // looks the folder up again.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "a Pictures folder" : "none");
        if (exists) { ASSERT_TRUE(QDir().mkpath(pictures)); }
        Screens s;
        s.loadModal();
        auto* picker = s.view->rootObject()->findChild<QObject*>(QStringLiteral("auth-image-picker"));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->property("currentFolder").toUrl(), QUrl::fromLocalFile(exists ? pictures : QDir::homePath()));
    }
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing; the two are restored differently.
    if (before.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", before);
}

// WCAG's contrast ratio of two colours: 4.5 and more reads as body text.
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each sRGB channel is made linear, then weighted. Black gives 0 and white
    // 1, so their contrast is 1.05 / 0.05 = 21, and a colour against itself gives 1.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments makes no difference and the
    // result is at least 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of the box is painted in: what a text in it stands on.
QColor groundOf(const QImage& image, const QRect& box) {
    // The alpha byte is forced to opaque so that pixels of one colour count together. A box
    // outside the image leaves the map empty and gives an invalid colour.
    std::map<QRgb, int> counts;
    const QRect inside = box.intersected(image.rect());
    // QRect::bottom() and right() are the last pixels inside, hence <=.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    const auto most = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
}

// A hidden or fully transparent item ends the walk for its children too. Labels are found as well,
// since they derive from QQuickText.
void textsIn(QQuickItem* item, QList<QQuickItem*>& out) {
    if (!item->isVisible() || item->opacity() <= 0) return;
    if (item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty()) out << item;
    for (QQuickItem* child : item->childItems()) textsIn(child, out);
}

// The modal's image picker opened on `folder`: its list once it shows `rows` rows, or null. The
// modal is made before it is put in the window, so the dialog is told its window.
QQuickItem* openImagePicker(Screens& s, const QDir& folder, int rows, QObject*& picker) {
    s.loadModal();
    picker = s.view->rootObject()->findChild<QObject*>(QStringLiteral("auth-image-picker"));
    if (!picker) return nullptr;
    picker->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    picker->setProperty("parentWindow", QVariant::fromValue<QWindow*>(s.view.get()));
    QMetaObject::invokeMethod(picker, "open");
    QQuickItem* list = nullptr;
    const bool listed = s.until([&] {
        // Popups are placed in the window's overlay, outside the scene's root, so the search
        // starts at the content item. It is repeated on each pass because the list may appear some
        // time after the dialog is asked to open.
        list = findItem(s.view->contentItem(), QStringLiteral("fileDialogListView"));
        // An exact count: the folder must hold just the test's own entries, and a list still
        // filling is not taken as ready.
        return list && list->property("count").toInt() == rows;
    });
    return listed ? list : nullptr;
}

// Where the session offers no file chooser of its own, the image picker is Qt Quick's dialog: in
// either palette of the design each of its texts, the chosen row's included, stands out from what
// it is drawn on, and none is cut.
TEST(SignInModal, TheToolkitsImagePickerIsReadableInBothPalettes) {
    for (const char* palette : {"dark", "light"}) {
        SCOPED_TRACE(palette);
        Screens s(QString::fromLatin1(palette));
        // The folder is the one writeImage() saves into, so the directory and the two pictures
        // make the three rows asked for.
        QDir folder(s.files.path());
        ASSERT_TRUE(folder.mkdir(QStringLiteral("Holidays")));
        s.writeImage(QStringLiteral("card.png"), onCanvas(qrModules(kCard), {400, 300}, 200));
        s.writeImage(QStringLiteral("front desk.png"), onCanvas(qrModules(kCard), {400, 300}, 200));
        QObject* picker = nullptr;
        QQuickItem* list = openImagePicker(s, folder, 3, picker);
        ASSERT_NE(list, nullptr) << "the dialog lists the folder and the two pictures";
        // The second row chosen: the chosen row's texts are read against the highlight.
        list->setProperty("currentIndex", 1);
        s.render(QStringLiteral("image_picker_%1").arg(QLatin1String(palette)));
        // Climbs from the list to the popup that holds it. At the top of the tree the loop ends
        // too, and the assertion below then catches a list outside any popup.
        QQuickItem* dialog = list;
        while (dialog->parentItem() && !dialog->inherits("QQuickPopupItem")) dialog = dialog->parentItem();
        ASSERT_TRUE(dialog->inherits("QQuickPopupItem"));

        // The whole dialog lies in the window, and every text in the dialog.
        const QRectF frame = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
        EXPECT_TRUE(QRectF(0, 0, s.view->width(), s.view->height()).contains(frame)) << "the dialog runs out of the window";
        EXPECT_GE(frame.width(), 560) << "too narrow for a row's name, size and date";

        const QImage image = s.view->grabWindow();
        // The grab is in device pixels and the items in logical ones: at a ratio of 2 a text at x
        // = 100 is read at 200 in the image.
        const qreal dpr = image.devicePixelRatio();
        QList<QQuickItem*> texts;
        textsIn(dialog, texts);
        EXPECT_GE(texts.size(), 6) << "the title, the path, the rows, the buttons";
        for (QQuickItem* text : texts) {
            const QString what = text->property("text").toString();
            const QRectF at = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
            EXPECT_TRUE(frame.contains(at)) << what.toStdString() << " lies outside the dialog";
            const QRect box((at.topLeft() * dpr).toPoint(), (at.size() * dpr).toSize());
            // The ink is taken from the text's property, as antialiased pixels would blur it; the
            // ground is measured from the picture, since what lies behind a text depends on its
            // row and state.
            const QColor ink = text->property("color").value<QColor>();
            const QColor ground = groundOf(image, box);
            // 4.5 is WCAG's minimum for body text; texts of disabled controls, which WCAG leaves
            // out, are held to 2.
            EXPECT_GE(contrast(ink, ground), text->isEnabled() ? 4.5 : 2.0)
                << what.toStdString() << ": " << ink.name().toStdString() << " on " << ground.name().toStdString();
            EXPECT_FALSE(text->property("truncated").toBool()) << what.toStdString() << " is cut";
        }
        QMetaObject::invokeMethod(picker, "close");
        s.settle(20);
    }
}

TEST(SignInModal, AnArabicInterfaceMirrorsTheCard) {
    Screens s(QStringLiteral("dark"), QStringLiteral("ar"));
    s.loadModal();
    EXPECT_TRUE(s.modal()->rtl());
    QQuickItem* help = s.find("auth-help");
    ASSERT_TRUE(help);
    // effectiveHorizontalAlignment is the alignment after mirroring, so it tells what is drawn and
    // not what the scene asked for.
    EXPECT_EQ(help->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft));
    ASSERT_TRUE(s.until([&] { return s.camera && s.modal()->scanner()->streaming(); }));
    s.camera->show(onCanvas(qrModules(kCard), {1280, 720}, 420));
    s.modal()->scanner()->stop();
    s.render(QStringLiteral("modal_camera_rtl_dark"));
}

// The help line's link is reached with Tab like the buttons above it, and shows its ring there.
TEST(SignInModal, TheHelpLinkIsATabStop) {
    for (const char* locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        Screens s(QStringLiteral("light"), QString::fromLatin1(locale));
        s.loadModal();
        // Draws once so that the layout is done before Tab looks for the next item.
        s.view->grabWindow();
        QQuickItem* help = s.find("auth-help");
        ASSERT_TRUE(help);
        bool reached = false;
        // Twelve presses are the limit; the loop ends on the first that lands on the link, so the
        // focus is still there for the checks below.
        for (int i = 0; i < 12 && !reached; ++i) {
            QTest::keyClick(s.view.get(), Qt::Key_Tab);
            s.settle(20);
            reached = s.view->activeFocusItem() == help;
        }
        EXPECT_TRUE(reached) << "Tab never lands on the help link";
        EXPECT_TRUE(s.shown("auth-help-focus"));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(help);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), QAccessible::Link);
        EXPECT_TRUE(a->state().focusable);
        s.render(QStringLiteral("modal_help_focus_%1").arg(QLatin1String(locale)));
    }
}

// In a right-to-left interface Qt Quick's own file dialog lays out right to left, gives its rows'
// sizes and dates as the language writes them, and names its rows for a screen reader; it speaks
// the language too, its buttons, labels and file type from our tables (Qt's own catalogues have
// no Urdu), and names its file type box and its up button.
class ImagePickerRightToLeft : public ::testing::TestWithParam<const char*> {};

TEST_P(ImagePickerRightToLeft, TheToolkitsImagePickerSpeaksAndMirrorsTheInterfaceLanguage) {
    const QString language = QString::fromLatin1(GetParam());
    Screens s(QStringLiteral("light"), language);
    QDir folder(s.files.path());
    ASSERT_TRUE(folder.mkdir(QStringLiteral("Holidays")));
    s.writeImage(QStringLiteral("card.png"), onCanvas(qrModules(kCard), {400, 300}, 200));
    QObject* picker = nullptr;
    QQuickItem* list = openImagePicker(s, folder, 2, picker);
    ASSERT_NE(list, nullptr) << "the dialog lists the folder and the picture";
    s.settle(50);
    s.render(QStringLiteral("image_picker_") + language);
    QQuickItem* dialog = list;
    while (dialog->parentItem() && !dialog->inherits("QQuickPopupItem")) dialog = dialog->parentItem();
    ASSERT_TRUE(dialog->inherits("QQuickPopupItem"));
    const QRectF frame = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
    QList<QQuickItem*> texts;
    textsIn(dialog, texts);
    // The dialog's visible texts are gathered once and checked both ways: no English word may be
    // left, and each translated word must be there.
    QStringList shown;
    for (QQuickItem* t : texts) shown << t->property("text").toString();
    // Reads the expected words from the app's own tables for the locale in use, so the test holds
    // no translations.
    const auto table = [&](const char* key) { return textOrKey(s.c, QString::fromLatin1(key)); };
    for (const char* english : {"Open", "Cancel", "Filter", "Images"})
        for (const QString& text : shown)
            EXPECT_FALSE(text.contains(QString::fromLatin1(english))) << english << " left in English: " << shown.join(u'|').toStdString();
    for (const char* key : {"common.fileDialog.open", "common.button.cancel", "common.fileDialog.fileType"})
        EXPECT_TRUE(shown.contains(table(key))) << key << " not shown: " << shown.join(u'|').toStdString();
    // The buttons stand at the footer's left, the filter's label at its right.
    QQuickItem* filterLabel = nullptr;
    QQuickItem* combo = nullptr;
    // A std::function, so that the lambda can call itself by name. It finds the file type box by
    // its class.
    std::function<void(QQuickItem*)> look = [&](QQuickItem* i) {
        if (i->inherits("QQuickComboBox")) combo = i;
        for (QQuickItem* c : i->childItems()) look(c);
    };
    look(dialog);
    ASSERT_TRUE(combo);
    // The label is found as the box's visible sibling, next to it in the footer.
    for (QQuickItem* sibling : combo->parentItem()->childItems())
        if (sibling->inherits("QQuickLabel") && sibling->isVisible()) filterLabel = sibling;
    ASSERT_TRUE(filterLabel);
    // The file type box shows the tables' word for images, and reads out by its label, its field too.
    EXPECT_EQ(combo->property("displayText").toString(), table("common.fileDialog.images") + QStringLiteral(" \u2066(*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
    // The words shown are translated, the filter behind them is not: it must still match the same
    // six extensions.
    EXPECT_EQ(picker->property("selectedNameFilter").value<QObject*>()->property("extensions").toStringList(),
              (QStringList{"png", "jpg", "jpeg", "webp", "bmp", "gif"}));
    const auto nameOf = [](QObject* o) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
        return a ? a->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    EXPECT_EQ(nameOf(combo), table("common.fileDialog.fileType"));
    EXPECT_EQ(nameOf(combo->property("contentItem").value<QQuickItem*>()), table("common.fileDialog.fileType"));
    QQuickItem* bar = nullptr;
    std::function<void(QQuickItem*)> findBar = [&](QQuickItem* i) {
        if (i->inherits("QQuickFolderBreadcrumbBar")) bar = i;
        for (QQuickItem* c : i->childItems()) findBar(c);
    };
    findBar(dialog);
    ASSERT_TRUE(bar);
    EXPECT_EQ(nameOf(bar->property("upButton").value<QQuickItem*>()), table("common.fileDialog.parentFolder"));
    const QRectF labelAt = filterLabel->mapRectToScene(QRectF(0, 0, filterLabel->width(), filterLabel->height()));
    // Measured against the dialog's centre: mirrored, the label belongs in the right half.
    EXPECT_GT(labelAt.center().x(), frame.center().x()) << "the filter's label stands at the left";
    // The pixel: the label's letters are drawn where it stands, at the right.
    const QImage image = s.view->grabWindow();
    const qreal dpr = image.devicePixelRatio();
    const QRect labelBox((labelAt.topLeft() * dpr).toPoint(), (labelAt.size() * dpr).toSize());
    const QColor ground = groundOf(image, labelBox);
    // Counts pixels that differ clearly from the ground, by a contrast above 2. The position alone
    // would also pass for a label that is laid out but not painted.
    int ink = 0;
    for (int y = labelBox.top(); y <= labelBox.bottom(); ++y)
        for (int x = labelBox.left(); x <= labelBox.right(); ++x) ink += contrast(image.pixelColor(x, y), ground) > 2 ? 1 : 0;
    EXPECT_GT(ink, 10);
    // Each row is named by its file.
    QStringList rowNames;
    std::function<void(QQuickItem*)> rows = [&](QQuickItem* i) {
        // Rows are told by the start of their object name, and the accessible name is read from
        // each one.
        if (i->objectName().startsWith(QLatin1String("fileDialogDelegate")))
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(i)) rowNames << a->text(QAccessible::Name);
        for (QQuickItem* c : i->childItems()) rows(c);
    };
    s.settle(50);
    rows(list);
    // The walk need not meet the rows in list order, so the names are sorted; QString compares by
    // code, which puts the capital H before the c.
    rowNames.sort();
    EXPECT_EQ(rowNames, (QStringList{QStringLiteral("Holidays"), QStringLiteral("card.png")}));

    // The card's row: its size and date as the language writes them (its digits, its byte unit), and
    // set from the right: the name at the row's right, the date at its left, drawn there.
    QQuickItem* cardRow = nullptr;
    std::function<void(QQuickItem*)> findCard = [&](QQuickItem* i) {
        if (i->objectName().startsWith(QLatin1String("fileDialogDelegate")) && i->property("fileName").toString() == QLatin1String("card.png"))
            cardRow = i;
        for (QQuickItem* c : i->childItems()) findCard(c);
    };
    findCard(list);
    ASSERT_TRUE(cardRow);
    const QLocale written(language);
    const QFileInfo card(folder.filePath(QStringLiteral("card.png")));
    // Formatted here with the same locale and options the row should use: two decimals, and units
    // of 1024 bytes under the traditional names, such as kB in place of KiB. Size and time come
    // from the file itself, which is written anew on each run.
    const QString sizeText = written.formattedDataSize(card.size(), 2, QLocale::DataSizeTraditionalFormat);
    const QString dateText = written.toString(card.lastModified(), QLocale::ShortFormat);
    // Arabic has its own word for the kilobyte; Urdu writes "kB". Neither counts in "KiB".
    ASSERT_FALSE(sizeText.contains(QLatin1String("KiB"))) << sizeText.toStdString();
    QList<QQuickItem*> rowTexts;
    textsIn(cardRow, rowTexts);
    QQuickItem *nameText = nullptr, *sizeLabel = nullptr, *dateLabel = nullptr;
    // The three labels are known by their exact texts, so finding them also proves that the size
    // and date are written as the locale has them.
    for (QQuickItem* t : rowTexts) {
        const QString text = t->property("text").toString();
        if (text == QLatin1String("card.png")) nameText = t;
        if (text == sizeText) sizeLabel = t;
        if (text == dateText) dateLabel = t;
        EXPECT_FALSE(text.contains(QLatin1String("KiB"))) << text.toStdString();
    }
    // On failure the message lists what the row does show, gathered by a lambda called on the
    // spot.
    ASSERT_TRUE(nameText && sizeLabel && dateLabel) << "the row reads " << [&] {
        QStringList all;
        for (QQuickItem* t : rowTexts) all << t->property("text").toString();
        return all.join(u'|').toStdString();
    }();
    s.settle(50);
    const QImage rowImage = s.view->grabWindow();
    rowImage.save(QStringLiteral(LINTRA_ARTEFACTS_DIR "/image_picker_") + language + QStringLiteral("_rows.png"));
    const QRectF rowBox = cardRow->mapRectToScene(QRectF(0, 0, cardRow->width(), cardRow->height()));
    const auto sceneOf = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    // The left edge is tested, so the whole text must lie in the row's right half and not just its
    // end.
    EXPECT_GT(sceneOf(nameText).left(), rowBox.center().x()) << "the name stands at the row's left";
    EXPECT_GT(sceneOf(sizeLabel).left(), rowBox.center().x()) << "the size stands at the row's left";
    // Qt ends the date where the filter box ends, from the row's left: mirrored, it starts there
    // from the row's right, before the name and the size.
    EXPECT_LT(sceneOf(dateLabel).left(), rowBox.center().x()) << "the date stands at the row's right";
    // Reading from the left: the date, then the size. The two must not overlap.
    EXPECT_LT(sceneOf(dateLabel).right(), sceneOf(sizeLabel).left());
    // Ink at the row's right, where the name and the size are, and where the date stands.
    const qreal rdpr = rowImage.devicePixelRatio();
    // Drawn in by two pixels on each side so the row's edge and its neighbours are not counted as
    // ink.
    const QRect r = QRectF(rowBox.topLeft() * rdpr, rowBox.size() * rdpr).toAlignedRect().adjusted(2, 2, -2, -2);
    const QColor rowGround = groundOf(rowImage, r);
    // Counts the pixels in a box that stand out from the row's ground; the same measure serves
    // both places below.
    const auto inkIn = [&](const QRect& box) {
        int n = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) n += contrast(rowImage.pixelColor(x, y), rowGround) > 2 ? 1 : 0;
        return n;
    };
    const int quarter = r.width() / 4;
    EXPECT_GT(inkIn(QRect(r.right() - quarter, r.top(), quarter, r.height())), 10) << "nothing drawn at the row's right";
    const QRectF dateAt = sceneOf(dateLabel);
    // Clipped to the row so that ink from the rows above or below cannot count for the date.
    EXPECT_GT(inkIn(QRectF(dateAt.topLeft() * rdpr, dateAt.size() * rdpr).toAlignedRect().intersected(r)), 10) << "the date is not drawn where it stands";
    QMetaObject::invokeMethod(picker, "close");
    s.settle(20);
}

// Each language runs the whole test on its own; the parameter is used as the locale tag and in the
// names of the renders.
INSTANTIATE_TEST_SUITE_P(Languages, ImagePickerRightToLeft, ::testing::Values("ar", "ur"));

// Under Urdu the interface font is Nastaliq, whose letters reach far above and below the line:
// the image picker's file type box, its field and its buttons are as tall as the font's line and
// their words lie inside them, drawn there, not clipped at top or bottom. The render is kept as
// image_picker_ur_nastaliq.png.
TEST(SignInModal, UnderUrduTheToolkitsImagePickerGivesItsControlsRoomForTheLetters) {
    Screens s(QStringLiteral("light"), QStringLiteral("ur"));
    // The application font is shared by the whole process; it is set back at the end so that later
    // tests measure with the old one.
    const QFont before = QGuiApplication::font();
    // As the shell does: the dialog's texts, made when it opens, take the interface font.
    appTextStyles(s.c).setActiveLocaleTag(QStringLiteral("ur"));
    applyInterfaceFont(nullptr, appTextStyles(s.c));
    // Stops here if the font was not taken up, as the heights measured below would then belong to
    // some other font.
    ASSERT_TRUE(QGuiApplication::font().families().contains(QStringLiteral("Noto Nastaliq Urdu")))
        << QGuiApplication::font().families().join(u',').toStdString();
    QDir folder(s.files.path());
    s.writeImage(QStringLiteral("card.png"), onCanvas(qrModules(kCard), {400, 300}, 200));
    QObject* picker = nullptr;
    QQuickItem* list = openImagePicker(s, folder, 1, picker);
    ASSERT_NE(list, nullptr);
    s.settle(50);
    s.render(QStringLiteral("image_picker_ur_nastaliq"));
    QQuickItem* dialog = list;
    while (dialog->parentItem() && !dialog->inherits("QQuickPopupItem")) dialog = dialog->parentItem();
    ASSERT_TRUE(dialog->inherits("QQuickPopupItem"));
    QQuickItem* combo = nullptr;
    QList<QQuickItem*> buttons;
    // Hidden items are left out with their children; buttons without a text are not collected, as
    // they have no letters to hold.
    std::function<void(QQuickItem*)> look = [&](QQuickItem* i) {
        if (!i->isVisible()) return;
        if (i->inherits("QQuickComboBox")) combo = i;
        if (i->inherits("QQuickButton") && !i->property("text").toString().isEmpty()) buttons << i;
        for (QQuickItem* c : i->childItems()) look(c);
    };
    look(dialog);
    ASSERT_TRUE(combo);
    QQuickItem* field = combo->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(field);
    const auto sceneOf = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    const auto verticalPadding = [](QQuickItem* i) { return i->property("topPadding").toReal() + i->property("bottomPadding").toReal(); };
    // The box and each button hold their font's line inside their paddings.
    const qreal line = QFontMetricsF(combo->property("font").value<QFont>()).height();
    // QFontMetricsF::height() is ascent plus descent, the room one line takes in this font; the
    // paddings are taken off the control's height before comparing.
    EXPECT_GE(field->height() - verticalPadding(field), line) << "the file type's field is lower than its font's line";
    EXPECT_TRUE(sceneOf(combo).contains(sceneOf(field)));
    EXPECT_GE(buttons.size(), 2) << "open and cancel, and the path's folders";
    for (QQuickItem* b : buttons) {
        const qreal buttonLine = QFontMetricsF(b->property("font").value<QFont>()).height();
        EXPECT_GE(b->height() - verticalPadding(b), buttonLine) << b->property("text").toString().toStdString();
    }
    // The pixel: the box's words are drawn as tall as the same words drawn free, above the
    // dialog, where nothing can cut them.
    QQmlComponent component(s.view->engine());
    component.setData("import QtQuick\nText {}", QUrl());
    // The pointer owns the text; setParentItem() below sets the visual parent and does not take it
    // over.
    std::unique_ptr<QQuickItem> free(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(free);
    free->setProperty("font", field->property("font"));
    free->setProperty("color", QColor(Qt::white));  // on the window's dark grey
    free->setProperty("text", field->property("text"));
    free->setParentItem(s.view->contentItem());
    free->setPosition(QPointF(20, 10));
    const QImage image = s.view->grabWindow();
    const qreal dpr = image.devicePixelRatio();
    // Height of the drawn words: from the first row with ink to the last, both counted. Ink in
    // rows 12 to 30 gives 19; no ink gives 0.
    const auto inkRows = [&](const QRectF& at) {
        const QRect box = QRectF(at.topLeft() * dpr, at.size() * dpr).toAlignedRect().intersected(image.rect());
        const QColor ground = groundOf(image, box);
        int top = -1, bottom = -1;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (contrast(image.pixelColor(x, y), ground) > 2) {
                    if (top < 0) top = y;
                    bottom = y;
                }
        return top < 0 ? 0 : bottom - top + 1;
    };
    // The strip reaches 10 pixels above and below the text's box, because these letters can go
    // past it. With the text at y = 10 it starts at the window's top edge.
    const int drawnFree = inkRows(QRectF(free->position() - QPointF(0, 10), QSizeF(free->implicitWidth(), free->implicitHeight() + 20)));
    ASSERT_GT(drawnFree, 10) << "the words drawn free show no ink";
    // Inside the frame, past the box's arrow: the field's width.
    const QRectF box = sceneOf(combo).adjusted(2, 2, -2, -2);
    // The two pixels taken off keep the box's own frame from counting as ink, which would make cut
    // words look tall.
    const int drawnInBox = inkRows(QRectF(QPointF(sceneOf(field).left(), box.top()), QPointF(box.right(), box.bottom())));
    // One row is allowed for the rounding of the two positions to pixels.
    EXPECT_GE(drawnInBox, drawnFree - 1) << "the file type's words are cut: " << drawnInBox << " rows of " << drawnFree;
    QMetaObject::invokeMethod(picker, "close");
    s.settle(20);
    QGuiApplication::setFont(before);
}

TEST(SignInModal, RendersInTwoPalettes) {
    for (const char* palette : {"light", "dark"}) {
        Screens s(QString::fromLatin1(palette));
        s.loadModal();
        // The camera must be open and running before it is stopped; the stop leaves it open, so
        // the picture shown next is still drawn and cameraLive() holds.
        ASSERT_TRUE(s.until([&] { return s.camera && s.modal()->scanner()->streaming(); }));
        // A card in view, held still: stopped before the decoder reads it, so the picture stays.
        runTask(s.modal()->scanner()->stop(), &s.sched);
        s.camera->show(onCanvas(qrModules(kCard), {1280, 720}, 420));
        EXPECT_TRUE(s.modal()->cameraLive());
        s.render(QStringLiteral("modal_camera_%1").arg(QLatin1String(palette)));

        // A second rig beside the first, so that each palette gives both states.
        Screens p(QString::fromLatin1(palette));
        p.openFailure = CameraError(QStringLiteral("CameraAccessDenied"), QStringLiteral("access refused"));
        p.loadModal();
        ASSERT_TRUE(p.until([&] { return p.modal()->viewport() == QStringLiteral("error"); }));
        p.render(QStringLiteral("modal_camera_permission_%1").arg(QLatin1String(palette)));
        // The file button's image icon and the close's cross are the icon font's glyphs, drawn.
        const QImage shot = p.view->grabWindow();
        for (const char* icon : {"auth-pick-file-icon"}) {
            QQuickItem* item = p.find(icon);
            ASSERT_TRUE(item) << icon;
            // The family is checked as well as the ink: without the icon font a fallback glyph
            // could still draw something.
            EXPECT_EQ(item->property("font").value<QFont>().family(), AppTextStyles::iconFontFamily()) << icon;
            const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            // toAlignedRect() rounds outwards, so no pixel at the icon's edge is lost at a
            // fractional ratio.
            const QRect box = QRectF(at.topLeft() * shot.devicePixelRatio(), at.size() * shot.devicePixelRatio()).toAlignedRect();
            const QColor ground = groundOf(shot, box);
            int ink = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) ink += contrast(shot.pixelColor(x, y), ground) > 3 ? 1 : 0;
            EXPECT_GT(ink, 15) << icon << " draws nothing";
        }
    }
}

// The strips.

const QByteArray kOverlays = "import QtQuick\nimport Lintra.SignIn\nItem { ShellOverlays { anchors.fill: parent } }";

TEST(PassStrips, EachHealthShowsItsStripWithItsAction) {
    // `raise` brings the health into its state after the scene is loaded. The first two cases
    // share one colour and the last two another. An empty action means that the strip has no
    // button.
    struct Case {
        const char* name;
        std::function<void(Container&)> raise;
        const char* textStart;
        const char* action;
        QRgb colour;
    } cases[] = {
        {"authFailed", [](Container& c) { c.read(passHealthProvider).reportAuthFailure(); }, "Can't reach AI features",
         "Re-authenticate", 0xFF8A6D00},
        {"deviceCapExceeded", [](Container& c) { c.read(passHealthProvider).reportDeviceCapExceeded(); },
         "Maximum devices activated.", "Manage devices", 0xFF8A6D00},
        {"passLapsed",
         [](Container& c) { c.read(passHealthProvider).reportPassLapsed(QStringLiteral("pass_expired"), nullptr); },
         "AI features are off", "", 0xFFB00020},
        {"storeReadFailed",
         [](Container& c) {
             provisioning(c).set(ProvisioningStatus::storeUnavailable);
             c.read(passHealthProvider).recompute();
         },
         "Couldn't read this device's secure storage.", "Retry", 0xFFB00020},
    };
    for (const Case& k : cases) {
        for (const char* palette : {"light", "dark"}) {
            Screens s(QString::fromLatin1(palette));
            // Starts from a ready device with no strip, so the strip seen later comes from `raise`
            // alone.
            provisioning(s.c).set(ProvisioningStatus::ready);
            s.c.read(passHealthProvider).recompute();
            s.load(kOverlays, {1000, 700});
            EXPECT_FALSE(s.shown("pass-strip")) << k.name;
            k.raise(s.c);
            s.settle(20);
            ASSERT_TRUE(s.shown("pass-strip")) << k.name;
            auto* banners = s.view->rootObject()->findChild<PassBanners*>();
            ASSERT_TRUE(banners);
            EXPECT_TRUE(banners->passText().startsWith(QString::fromUtf8(k.textStart))) << k.name;
            EXPECT_EQ(banners->passAction(), QString::fromLatin1(k.action)) << k.name;
            EXPECT_EQ(banners->passColour().rgba(), k.colour) << k.name;
            // Compared as a std::string, because == on two const char* compares addresses.
            if (std::string(k.name) == "passLapsed") {
                // The lapsed strip has no button; its text ends on the contact address instead.
                EXPECT_TRUE(banners->passText().endsWith(QStringLiteral(" support@lintra.invalid"))) << banners->passText().toStdString();
                EXPECT_FALSE(s.shown("strip-action"));
            }
            s.render(QStringLiteral("strip_%1_%2").arg(QLatin1String(k.name), QLatin1String(palette)));
        }
    }
}

// A store that cannot be read at the start names its cause on the red strip where the keychain
// told one; "Retry" once the keyring is back reads the record in the same run and the strip goes.
TEST(PassStrips, AnUnreadableStoreNamesItsCauseAndRetryReadsItOnceTheKeyringIsBack) {
    // "locked" and "other" expect the same text: a failure without a cause of its own falls back
    // to the general line.
    const struct {
        const char* name;
        MemoryKeychain::Failure failure;
        const char* text;
    } cases[] = {
        {"locked", MemoryKeychain::Failure::Locked,
         "Couldn't read this device's secure storage. Unlock the device and try again."},
        {"noService", MemoryKeychain::Failure::NoService,
         "No keyring is running on this desktop, so Lintra cannot keep its sign-in. Start the desktop's keyring, then "
         "try again."},
        {"noCollection", MemoryKeychain::Failure::NoCollection,
         "This desktop's keyring has no default collection to keep the sign-in in. Create one, for example a Login "
         "keyring, then try again."},
        {"other", MemoryKeychain::Failure::Generic,
         "Couldn't read this device's secure storage. Unlock the device and try again."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Screens s;
        const QByteArray record = R"({"vexa_backend":{"pass_id":"pass-1","redeem_secret":"secret-1"}})";
        // Written before the failure is switched on, so the record is there to be found once the
        // keychain works again.
        runTask(s.keychain->write(QStringLiteral("env"), QString::fromUtf8(record), KeychainOptions{}), &s.sched);
        s.keychain->setFailure(k.failure);
        // Ready at first, so the strip that appears is the work of the failed boot read.
        provisioning(s.c).set(ProvisioningStatus::ready);
        s.c.read(passHealthProvider).recompute();
        s.load(kOverlays, {1000, 700});
        // The start reads the store a few times, a little apart, before it gives up.
        auto boot = startTask(s.c.read(passHealthProvider).retryBoot());
        // Each settle(100) advances 110 ms, so the loop gives up after 11 s of virtual time.
        for (int i = 0; i < 100 && !boot.finished(); ++i) s.settle(100);
        ASSERT_TRUE(boot.finished());
        EXPECT_FALSE(boot.get());
        s.settle(20);
        ASSERT_EQ(s.c.read(passHealthProvider).state(), PassHealth::storeReadFailed);
        ASSERT_TRUE(s.shown("pass-strip"));
        auto* banners = s.view->rootObject()->findChild<PassBanners*>();
        ASSERT_TRUE(banners);
        EXPECT_EQ(banners->passText(), QString::fromUtf8(k.text));
        // Checks the text item as well as the object behind it, so a strip that is not bound to
        // that object would show.
        EXPECT_EQ(findItem(s.find("pass-strip"), QStringLiteral("strip-text"))->property("text").toString(),
                  QString::fromUtf8(k.text));
        EXPECT_EQ(banners->passColour().rgba(), 0xFFB00020);
        if (std::string(k.name) == "noService") s.render(QStringLiteral("strip_keyring_missing"));
        // The failure is lifted first, so one press of "Retry" must bring the same run back to
        // working.
        s.keychain->setFailure(MemoryKeychain::Failure::None);
        s.click("strip-action");
        for (int i = 0; i < 100 && s.c.read(passHealthProvider).state() != PassHealth::working; ++i) s.settle(100);
        ASSERT_EQ(s.c.read(passHealthProvider).state(), PassHealth::working);
        s.settle(20);
        EXPECT_FALSE(s.shown("pass-strip"));
        EXPECT_EQ(provisioning(s.c).status(), ProvisioningStatus::ready);
    }
}

TEST(PassStrips, ReauthenticateOpensTheModalAndItsCloseButtonShutsIt) {
    Screens s;
    provisioning(s.c).set(ProvisioningStatus::ready);
    s.c.read(passHealthProvider).recompute();
    s.load(kOverlays, {1000, 800});
    s.c.read(passHealthProvider).reportAuthFailure();
    s.settle(20);
    s.click("strip-action");
    ASSERT_TRUE(s.shown("auth-modal"));
    EXPECT_TRUE(s.shown("auth-close"));
    // The backdrop does nothing here.
    QTest::mouseClick(s.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 400));
    s.settle(20);
    EXPECT_TRUE(s.shown("auth-modal"));
    s.render(QStringLiteral("strip_reauth_modal_light"));
    s.click("auth-close");
    EXPECT_FALSE(s.shown("auth-modal"));

    // Device limit: the modal opens on its message.
    Screens d;
    provisioning(d.c).set(ProvisioningStatus::ready);
    d.c.read(passHealthProvider).recompute();
    d.load(kOverlays, {1000, 800});
    d.c.read(passHealthProvider).reportDeviceCapExceeded();
    d.settle(20);
    d.click("strip-action");
    ASSERT_TRUE(d.shown("auth-modal"));
    // This action shows when the modal opens on the device limit, as in the test of the modal
    // alone.
    EXPECT_TRUE(d.shown("auth-manage-devices"));
}

TEST(PassStrips, TheUpgradeStripReadsTheFloorAndHidesUntilTheNextStart) {
    // `shown` says whether the notice is raised, not whether the strip is visible: the strip is
    // expected in all three cases. `update` says whether it has a button, which holds for the
    // notice alone; with a system floor the text offers no update.
    struct Case {
        const char* name;
        std::optional<QString> floor;
        bool shown;
        const char* text;
        bool update;
    } cases[] = {
        {"floor", QStringLiteral("14.0"), false,
         "This macOS version is no longer supported by Lintra. New releases and bug fixes require macOS 14.0 or later. You can keep using the installed version.",
         false},
        {"floor_and_notice", QStringLiteral("14.0"), true,
         "This macOS version is no longer supported by Lintra. New releases and bug fixes require macOS 14.0 or later. You can keep using the installed version. In this version of Lintra, some features no longer work.",
         false},
        {"notice", std::nullopt, true,
         "This version of Lintra is out of date, and some features no longer work. Update the app to keep using them.", true},
    };
    for (const Case& k : cases) {
        Screens s;
        // Both sources are set before the scene is loaded, so the strip has its text from the
        // start.
        if (k.floor) s.c.read(macOSUpdateSupportProvider).applyFloor(k.floor);
        if (k.shown) s.c.read(upgradeNoticeProvider).noteGatewayCode(QStringLiteral("upgrade_required"));
        s.load(kOverlays, {1000, 600});
        ASSERT_TRUE(s.shown("upgrade-strip")) << k.name;
        auto* banners = s.view->rootObject()->findChild<PassBanners*>();
        EXPECT_EQ(banners->upgradeText(), QString::fromUtf8(k.text)) << k.name;
        // The action is empty exactly when no update is expected.
        EXPECT_EQ(banners->upgradeAction().isEmpty(), !k.update) << k.name;
        s.render(QStringLiteral("strip_upgrade_%1_light").arg(QLatin1String(k.name)));
        banners->dismissUpgrade();
        s.settle(20);
        EXPECT_FALSE(s.shown("upgrade-strip")) << k.name;
    }
}

// The upgrade strip's buttons: Tab goes from its action to its close, Return and Space press the
// close, a screen reader reads each as a named button it can press, and the close names itself
// while the pointer rests on it.
TEST(PassStrips, TheUpgradeStripsButtonsAnswerTheKeyboardAScreenReaderAndTheRestingPointer) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Space");
        // A new rig for each key, because the press at the end removes the strip.
        Screens s;
        s.c.read(upgradeNoticeProvider).noteGatewayCode(QStringLiteral("upgrade_required"));
        s.load(kOverlays, {1000, 600});
        ASSERT_TRUE(s.shown("upgrade-strip"));
        auto* banners = s.view->rootObject()->findChild<PassBanners*>();
        QQuickItem* strip = s.find("upgrade-strip");
        // Searched inside this strip, as the pass strip uses the same name for its button.
        QQuickItem* action = findItem(strip, QStringLiteral("strip-action"));
        QQuickItem* close = findItem(strip, QStringLiteral("strip-dismiss"));
        ASSERT_TRUE(action && close);
        for (const auto& [item, name] : {std::pair{action, banners->upgradeAction()}, std::pair{close, banners->dismissLabel()}}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
            // actionInterface() is what lets a screen reader press the item; without it the loop
            // could not read the action names.
            ASSERT_TRUE(a && a->actionInterface()) << item->objectName().toStdString();
            EXPECT_EQ(a->role(), QAccessible::Button) << item->objectName().toStdString();
            EXPECT_FALSE(name.isEmpty());
            EXPECT_EQ(a->text(QAccessible::Name), name) << item->objectName().toStdString();
            EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }

        // Nothing names the close until the pointer rests on it, and nothing once it has left.
        const auto tip = [&]() -> QObject* {
            // Looked up anew on each call, since the tip does not exist before the pointer first
            // rests on the close.
            for (QObject* o : s.view->rootObject()->findChildren<QObject*>())
                if (o->inherits("QQuickToolTip")) return o;
            return nullptr;
        };
        EXPECT_EQ(tip(), nullptr);
        QTest::mouseMove(s.view.get(), close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
        s.settle(20);
        ASSERT_NE(tip(), nullptr);
        EXPECT_TRUE(tip()->property("visible").toBool());
        EXPECT_EQ(tip()->property("text").toString(), banners->dismissLabel());
        QTest::mouseMove(s.view.get(), QPoint(500, 400));
        s.settle(20);
        // After the first hover the tip exists and is hidden, so this checks its visibility and
        // not its absence.
        EXPECT_FALSE(tip()->property("visible").toBool());

        // Places the focus on the action, so one Tab must reach the close.
        action->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(s.view.get(), Qt::Key_Tab);
        EXPECT_EQ(s.view->activeFocusItem(), close);
        QTest::keyClick(s.view.get(), key);
        s.settle(20);
        EXPECT_FALSE(s.shown("upgrade-strip"));
    }
}

// The registrars.

TEST(MicPrimer, TheRegisteredOperationWaitsForContinueAndEscapeDoesNotCloseIt) {
    Screens s;
    s.load(kOverlays, {900, 700});
    // A copy of the registered operation, kept so that it can be called again after the window is
    // gone.
    MicPrimerShow show = s.c.read(micPrimerProvider).state();
    ASSERT_TRUE(show);
    // startTask() does not wait for the end, so the test can act while the sheet is open;
    // `waiting` finishes with the button.
    auto waiting = startTask((*show)());
    s.settle(20);
    ASSERT_TRUE(s.shown("mic-primer-sheet"));
    EXPECT_FALSE(waiting.finished());
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(20);
    EXPECT_TRUE(s.shown("mic-primer-sheet"));
    QTest::mouseClick(s.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));  // the scrim
    s.settle(20);
    EXPECT_TRUE(s.shown("mic-primer-sheet"));
    s.render(QStringLiteral("mic_primer_light"));
    s.click("mic-primer-continue");
    EXPECT_FALSE(s.shown("mic-primer-sheet"));
    // Finished without more pumping: click() has settled already.
    EXPECT_TRUE(waiting.finished());

    // Gone from the screen: its operation is cleared a step later, and an old copy shows nothing.
    s.view.reset();
    s.settle(20);
    EXPECT_FALSE(s.c.read(micPrimerProvider).state());
    // Must end by itself: no sheet is left that could be pressed, and a caller would otherwise
    // wait for ever.
    auto late = startTask((*show)());
    s.settle(10);
    EXPECT_TRUE(late.finished());

    Screens dark(QStringLiteral("dark"), QStringLiteral("ar"));
    dark.load(kOverlays, {900, 700});
    auto shown = startTask((*dark.c.read(micPrimerProvider).state())());
    dark.settle(20);
    dark.render(QStringLiteral("mic_primer_rtl_dark"));
    dark.click("mic-primer-continue");
    EXPECT_TRUE(shown.finished());
}

// The sheet's one button is the next stop of Tab, and Return or Space press it.
TEST(MicPrimer, ContinueIsReachedByTabAndPressedByReturnOrSpace) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Space");
        Screens s;
        s.load(kOverlays, {900, 700});
        auto waiting = startTask((*s.c.read(micPrimerProvider).state())());
        s.settle(20);
        ASSERT_TRUE(s.shown("mic-primer-sheet"));
        // A single Tab, with nothing focused by the test first, must land on the button.
        QTest::keyClick(s.view.get(), Qt::Key_Tab);
        EXPECT_EQ(s.view->activeFocusItem(), s.find("mic-primer-continue"));
        QTest::keyClick(s.view.get(), key);
        s.settle(20);
        EXPECT_TRUE(waiting.finished());
        EXPECT_FALSE(s.shown("mic-primer-sheet"));
    }
}

TEST(LocationSheet, ThePresenterAnswersAgreeAndNotNowAndRefusesASecondSheet) {
    for (const char* palette : {"light", "dark"}) {
        Screens s(QString::fromLatin1(palette));
        s.load(kOverlays, {900, 760});
        s.settle(20);
        VexaLocationSheetPresenterPtr presenter = s.c.read(vexaLocationSheetPresenterProvider).state();
        ASSERT_TRUE(presenter);
        EXPECT_TRUE(presenter->canShow());

        auto first = startTask(presenter->show());
        s.settle(20);
        ASSERT_TRUE(s.shown("location-sheet"));
        // The sheet is still open, so this call must end at once with no answer and leave the
        // first one waiting.
        auto second = startTask(presenter->show());
        s.settle(20);
        ASSERT_TRUE(second.finished());
        EXPECT_EQ(second.get(), std::nullopt);
        QTest::keyClick(s.view.get(), Qt::Key_Escape);
        s.settle(20);
        EXPECT_TRUE(s.shown("location-sheet"));
        s.render(QStringLiteral("location_sheet_%1").arg(QLatin1String(palette)));
        s.click("location-agree");
        // The first call was not disturbed by the refused one: it still gets its own answer.
        ASSERT_TRUE(first.finished());
        EXPECT_EQ(first.get(), VexaLocationSheetAnswer::agree);

        // The sheet closed with the answer, so the presenter must be able to open it again.
        auto third = startTask(presenter->show());
        s.settle(20);
        s.click("location-not-now");
        ASSERT_TRUE(third.finished());
        EXPECT_EQ(third.get(), VexaLocationSheetAnswer::notNow);
        EXPECT_FALSE(s.shown("location-sheet"));
    }
}

}  // namespace
}  // namespace lintra::test
