/*
 * Checks how the device name, the camera choice and the text style follow from the settings. Each
 * test runs on its own engine, which bundles a container, a log counter and a scheduler whose time
 * moves only when the test advances it. Stored settings and provider overrides must be in place
 * before the engine starts or the provider is first read, since start-up works from them.
 * Afterwards tests change values through the settings holder, advance the time where work is
 * pending, and compare state and log counts.
 */
#include "app/features/settings/state/camera_devices.h"
#include "app/features/settings/state/device_name.h"
#include "app/features/settings/state/language_text_style.h"
#include "app/infrastructure/gateway/config/device_platform_info.h"
#include "tests/support/settings_state_support.h"

using namespace lintra;
using namespace lintra::test;

namespace {

[[maybe_unused]] ::testing::Environment* const qtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

TEST(DeviceName, TheHolderAnnouncesEachNewNameOnce) {
    SettingsEngine e;
    Settings s;
    s.installedAtMillis = 1'768'206'615'000;  // 2026-01-12 08:30:15 UTC
    e.writeFile(s);
    SettingProvider& h = e.started();
    auto& name = e.c.read(deviceNameProvider);
    // 3000 ms is past the probes' limit, so the name must have resolved by now whether or not they
    // answered.
    e.sched.advance(3000);  // the platform probes are bounded by 2 s
    ASSERT_TRUE(name.state());
    EXPECT_FALSE(name.state()->isEmpty()) << "the name always resolves";
    const int announced = e.count(QStringLiteral("Settings-DeviceName"));
    EXPECT_EQ(announced, 1);

    h.setDeviceLabel(QStringLiteral("  Front   desk "));
    e.sched.advance(3000);
    // Outer blanks are trimmed and inner runs collapse to one, so "  Front   desk " becomes "Front
    // desk".
    EXPECT_EQ(name.state(), std::optional<QString>(QStringLiteral("Front desk")));
    EXPECT_EQ(e.count(QStringLiteral("Settings-DeviceName device_name=Front desk")), 1);
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved tag=device_label")), 1);

    h.setFrostEnabled(false);  // not the label: no new name
    e.sched.advance(3000);
    // One more than before, which is the rename above; changing the frost setting must not
    // announce the same name again.
    EXPECT_EQ(e.count(QStringLiteral("Settings-DeviceName")), announced + 1);
    // A label of nothing but whitespace is stored as empty, the value that stands for the
    // automatic name.
    h.setDeviceLabel(QStringLiteral("\t\n"));
    EXPECT_EQ(h.state().deviceLabel, "");
}

// A stored id that is no longer listed is replaced by the first camera that has an id. In the
// first case the front camera's id is empty, so "Desk Cam" is chosen; with no cameras the setting
// is cleared. An empty stored id means no selection and is neither changed nor reported.
TEST(Camera, TheStoredCameraIsRepairedWhenItIsGone) {
    struct Case {
        QList<CameraInfo> cameras;
        const char* stored;
        const char* expected;
        bool warns;
    };
    const Case cases[] = {
        {{{QString(), CameraLens::front}, {QStringLiteral("Desk Cam"), CameraLens::external}}, "Gone Cam", "Desk Cam", true},
        {{}, "Gone Cam", "", true},
        {{{QStringLiteral("Desk Cam"), CameraLens::external}}, "", "", false},
        {{{QStringLiteral("Desk Cam"), CameraLens::external}}, "Desk Cam", "Desk Cam", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        SettingsEngine e;
        auto cameras = c.cameras;
        e.c.overrideWith(cameraSourceProvider, [cameras](Container&) -> std::unique_ptr<CameraSource> {
            auto s = std::make_unique<SimulatedCameraSource>();
            // The callback holds its own copy of the list, so it does not refer back to locals of
            // this loop.
            s->list = [cameras] { return cameras; };
            return s;
        });
        Settings stored;
        stored.cameraDeviceId = QString::fromLatin1(c.stored);
        e.writeFile(stored);
        SettingProvider& h = e.started();
        h.checkCameraDevice();
        EXPECT_EQ(h.state().cameraDeviceId, QString::fromLatin1(c.expected));
        EXPECT_EQ(e.count(QStringLiteral("cameraDeviceId not found; set default")), c.warns ? 1 : 0);
    }
}

TEST(Camera, OptionsAndLabels) {
    SettingsEngine e;
    e.c.overrideWith(cameraSourceProvider, [](Container&) -> std::unique_ptr<CameraSource> {
        auto s = std::make_unique<SimulatedCameraSource>();
        s->list = [] {
            return QList<CameraInfo>{{QString(), CameraLens::back}, {QStringLiteral("USB Camera (0c45:6366)"), CameraLens::external}};
        };
        return s;
    });
    auto& cameras = e.c.read(cameraDevicesProvider);
    cameras.refresh();
    const auto options = cameras.options();
    // Two cameras give three options, because the list opens with an entry for no camera, whose id
    // is empty.
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0][QStringLiteral("localizedName")], "NO CAMERA Selected");
    EXPECT_EQ(options[0][QStringLiteral("deviceId")], "");
    // This camera has no id to take a name from, so its label comes from the lens direction.
    EXPECT_EQ(options[1][QStringLiteral("localizedName")], "Back Camera");
    EXPECT_EQ(options[1][QStringLiteral("menuLabel")], "Back Camera") << "an empty id adds nothing";
    // The short name drops the bracketed ending while the menu label keeps it, which lets a user
    // tell similar devices apart.
    EXPECT_EQ(options[2][QStringLiteral("localizedName")], "USB Camera");
    EXPECT_EQ(options[2][QStringLiteral("menuLabel")], "USB Camera (0c45:6366)");
    EXPECT_EQ(cameraDisplayLabels(QStringLiteral("Cam"), QStringLiteral("id7")), (std::pair<QString, QString>{"Cam", "Cam (id7)"}));
    // Dropping the brackets here would leave nothing, so the text is kept whole.
    EXPECT_EQ(cameraDisplayLabels(QStringLiteral("(x)"), QString()).first, "(x)");

    SettingsEngine failing;
    failing.c.overrideWith(cameraSourceProvider, [](Container&) -> std::unique_ptr<CameraSource> {
        auto s = std::make_unique<SimulatedCameraSource>();
        // A camera listing that throws must not reach the caller of refresh; it ends as an empty
        // list and one log line.
        s->list = []() -> QList<CameraInfo> { throw std::runtime_error("no camera service"); };
        return s;
    });
    failing.c.read(cameraDevicesProvider).refresh();
    EXPECT_TRUE(failing.c.read(cameraDevicesProvider).state().isEmpty());
    EXPECT_EQ(failing.count(QStringLiteral("availableCameras failed")), 1);
}

TEST(LanguageTextStyle, ScaledByTheWindowAndSpacedByTheColumn) {
    SettingsEngine e;
    SettingProvider& h = e.started();
    h.setUiSizeScaler(1.5);
    h.setExternalUiSizeScaler(3.0);
    ColumnSetting column = h.state().columnSettings().first();
    const TextStyle plain = getLanguageTextStyle(e.c, column, Qt::red, std::nullopt, 2.0);
    // The window scale 1.5 times the caller's factor 2.0 gives three times the base size. The
    // external scale of 3.0 is set as well but must not count in the main window.
    EXPECT_DOUBLE_EQ(plain.size, AppTextStyles::kSpokenBaseSize * 1.5 * 2.0);
    EXPECT_EQ(plain.color, QColor(Qt::red));
    h.setLineSpacingPerColumn(true);
    h.setColumnLineSpacingEm(column.id, 0.2);
    // The local column is a copy taken before the spacing changed, so it is fetched again. Its 0.2
    // em is added to a line height of 1, giving 1.2.
    column = h.state().getColumnSetting(column.id);
    const TextStyle spaced = getLanguageTextStyle(e.c, column, Qt::red, 700, 1.0);
    EXPECT_DOUBLE_EQ(spaced.lineHeight, 1.2);
    EXPECT_EQ(spaced.weight, 700);

    // An engine in the external display role uses the other scale: 3.0 times the base size.
    SettingsEngine audience(AppRuntimeRole::externalDisplay);
    Settings s;
    s.externalUiSizeScaler = 3.0;
    audience.startWith(s);
    audience.started();
    EXPECT_DOUBLE_EQ(getLanguageTextStyle(audience.c, s.columnSettings().first(), Qt::black, std::nullopt, 1.0).size,
                     AppTextStyles::kSpokenBaseSize * 3.0);
}

}  // namespace

namespace {

// "=auto" makes the prompt return the hint it was given. Saving the automatic name unchanged, or
// an empty text, stores "" so that the name keeps following the device; cancelling leaves "Desk"
// as it was.
TEST(DeviceName, TheDialogKeepsTheNameAutomaticUnlessSomethingElseIsSaved) {
    struct Case {
        const char* stored;
        std::optional<const char*> entered;  // none: cancelled; "=auto": the hint unchanged
        const char* expected;
    };
    const Case cases[] = {
        {"Desk", "=auto", ""}, {"Desk", "", ""}, {"", "Podium", "Podium"}, {"Desk", std::nullopt, "Desk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        SettingsEngine e;
        Settings s;
        s.deviceLabel = QString::fromLatin1(c.stored);
        e.writeFile(s);
        SettingProvider& h = e.started();
        QString shownInitial, shownHint;
        // Writes into locals of this loop through references, so the scheduler has to be advanced
        // before the iteration ends.
        auto prompt = [&](QString initial, QString hint) -> QCoro::Task<std::optional<QString>> {
            shownInitial = initial;
            shownHint = hint;
            if (!c.entered) co_return std::nullopt;
            co_return QString::fromLatin1(*c.entered) == u"=auto" ? hint : QString::fromLatin1(*c.entered);
        };
        spawn(e.sched, showDeviceNameDialog(e.c, [] { return true; }, prompt));
        e.sched.advance(3000);
        EXPECT_EQ(h.state().deviceLabel, QString::fromLatin1(c.expected));
        EXPECT_FALSE(shownHint.isEmpty());
        // The field opens with the stored label, or with the automatic name if none is stored.
        EXPECT_EQ(shownInitial, *c.stored ? QString::fromLatin1(c.stored) : shownHint);
    }

    SettingsEngine gone;
    SettingProvider& h = gone.started();
    bool asked = false;
    auto prompt = [&](QString, QString) -> QCoro::Task<std::optional<QString>> {
        asked = true;
        co_return QStringLiteral("x");
    };
    // The callback reports that the screen is gone, so the prompt must not run and the label stays
    // empty.
    spawn(gone.sched, showDeviceNameDialog(gone.c, [] { return false; }, prompt));
    gone.sched.advance(3000);
    EXPECT_FALSE(asked) << "a screen that has gone shows no dialog";
    EXPECT_EQ(h.state().deviceLabel, "");
}

}  // namespace
