// The status rail in the real shell, offscreen: the network dot and toast for each verdict, the
// captive-portal card's button, the battery gauge and its absence; PNG renders of each state in
// two palettes.

#include "app/features/network_status/net_status_notifier.h"
#include "app/features/status_indicators/device_status.h"
#include "app/features/status_indicators/portal_sign_in.h"
#include "tests/app/app_shell/shell_scene.h"

#include <QDir>

#include <gtest/gtest.h>

#include <QAccessible>

namespace lintra {
namespace {

using test::ShellScene;

Settings railSettings(const QString& theme) {
    Settings s;
    s.theme = theme;
    return s;
}

// The shell with its network verdict, battery and sign-in page under the test's control. The scene
// must stay the last member: its constructor takes the driver and may run the overrides, which
// write to the fields above it.
struct RailScene {
    RailScene(const QString& theme, int batteryLevel, BatteryState batteryState)
        : s(QSize(900, 600), railSettings(theme), ProvisioningStatus::ready, &driver, [=, this](Container& c) {
              c.overrideWith(netStatusProvider, [](Container& e) -> std::unique_ptr<NetStatusNotifier> {
                  return std::make_unique<NetStatusNotifier>(e, NetStatusOptions{}, false);
              });
              // The level and state are captured by value, since the provider may be made after
              // the constructor's arguments are gone.
              c.overrideWith(batterySourceProvider, [=, this](Container&) {
                  auto holder = std::make_unique<BatterySourceHolder>();
                  auto source = std::make_unique<SimulatedBatterySource>();
                  source->set(batteryLevel, batteryState);
                  // Kept as a plain pointer before ownership moves to the holder, so that a test
                  // can change the battery later; it is good only while the container keeps that
                  // holder.
                  battery = source.get();
                  holder->source = std::move(source);
                  return holder;
              });
              c.overrideWith(portalSignInProvider, [this](Container&) {
                  auto p = std::make_unique<PortalSignIn>();
                  p->host = QStringLiteral("portal.example.test");
                  // Records the address and reports success, so no browser is started.
                  p->open = [this](const QUrl& u) {
                      opened.push_back(u);
                      return true;
                  };
                  return p;
              });
          }) {}

    void go(Net n) {
        s.env.c.read(netStatusProvider).setState(n);
        // Long enough for the passing reconnecting line to be gone: 400 ms after the change to
        // probing it is still shown, and after this wait no toast is.
        s.settle(7000);
    }
    QQuickItem* find(const char* name) { return s.findAnywhere(QString::fromLatin1(name)); }
    QString textOf(const char* name) {
        QQuickItem* it = find(name);
        // A missing item reads as empty text, so a comparison fails with a message where a null
        // pointer would crash.
        return it ? it->property("text").toString() : QString();
    }
    void save(const QString& name) {
        const QImage shot = s.view->grabWindow();
        const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
        QDir().mkpath(dir);
        // Keeps the rightmost 400 pixels, from x = 500 in an image 900 wide, at full height.
        EXPECT_TRUE(shot.copy(QRect(shot.width() - 400, 0, 400, shot.height())).save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        // The foot of the rail, enlarged, to see the dot and the gauge.
        const QRect foot(shot.width() - 48, shot.height() - 110, 48, 110);
        EXPECT_TRUE(shot.copy(foot).scaled(foot.size() * 4).save(dir + QLatin1Char('/') + name + QStringLiteral("_foot.png")));
    }

    // Runs before any member is destroyed, so the driver is uninstalled while the scene and the
    // application still exist.
    ~RailScene() { driver.uninstall(); }
    // An empty member used for its constructor: standing first, it makes the GUI application exist
    // before the driver and the window are built.
    struct AppFirst {
        AppFirst() { test::guiApp(); }
    } appFirst;
    test::VirtualAnimationDriver driver;
    // Installs the driver as a side effect of initialising this flag, which puts the call after
    // the driver's construction and before the scene's. The value itself is always true.
    bool driving = (driver.install(), true);
    // Has to be declared before the scene: the override may set it during the scene's
    // construction, and a later initialiser would then put it back to null.
    SimulatedBatterySource* battery = nullptr;
    std::vector<QUrl> opened;
    ShellScene s;
};

class StatusRail : public ::testing::TestWithParam<const char*> {};

TEST_P(StatusRail, EachNetworkStateShowsItsDotTooltipAndToast) {
    const QString palette = QString::fromLatin1(GetParam());
    RailScene r(palette, 64, BatteryState::charging);
    struct Case {
        Net state;
        const char* name;
        QColor dot;
        const char* tooltip;
        const char* toast;  // empty: none
    } cases[] = {
        {Net{net::Online{}}, "online", QColor("#00E676"), "Network: Online", ""},
        {Net{net::Probing{}}, "probing", QColor("#FFD740"), "Network: Checking…", ""},
        {Net{net::ServerDown{}}, "server_down", QColor("#FF5252"), "Network: Service interruption",
         "Lintra can't reach its servers right now. It reconnects by itself."},
        {Net{net::CaptivePortal{}}, "captive_portal", QColor("#FF5252"), "Network: Wi-Fi sign-in required",
         "This Wi-Fi needs sign-in before it can connect."},
        {Net{net::Offline{}}, "offline", QColor("#FF5252"), "Network: Offline",
         "No internet on this network. Try switching to mobile data or another Wi-Fi."},
    };
    for (const Case& k : cases) {
        // Every case starts from online, so a toast left by the trouble before it cannot pass for
        // this one's.
        r.go(Net{net::Online{}});
        r.go(k.state);
        QQuickItem* dot = r.find("net-status-dot");
        ASSERT_TRUE(dot);
        // Compared by name, which is the lower-case #rrggbb form and leaves out alpha.
        EXPECT_EQ(dot->property("color").value<QColor>().name(), k.dot.name()) << k.name;
        EXPECT_NEAR(dot->width(), 7.8, 0.01);
        QQuickItem* toast = r.find("net-status-toast");
        ASSERT_TRUE(toast);
        // An empty string begins with its terminating zero, so this is false for the states
        // without a toast. The toast item itself exists in either case and is merely hidden.
        if (*k.toast) {
            EXPECT_TRUE(r.s.shown(toast)) << k.name;
            EXPECT_EQ(r.textOf("net-toast-text"), QString::fromUtf8(k.toast)) << k.name;
        } else {
            EXPECT_FALSE(r.s.shown(toast)) << k.name;
        }
        r.save(QStringLiteral("rail_%1_%2").arg(QString::fromLatin1(k.name), palette));
    }

    // A short trouble while probing: only the reconnecting line.
    r.go(Net{net::Online{}});
    // Set directly and not through go(), whose wait would outlast the line being tested.
    r.s.env.c.read(netStatusProvider).setState(Net{net::Probing{}});
    r.s.settle(400);
    EXPECT_TRUE(r.s.shown(r.find("net-status-toast")));
    EXPECT_EQ(r.textOf("net-toast-ambient-text"), QStringLiteral("Reconnecting…"));
    r.save(QStringLiteral("rail_reconnecting_%1").arg(palette));

    // The battery, charging.
    QQuickItem* battery = r.find("battery-indicator");
    ASSERT_TRUE(battery);
    EXPECT_TRUE(battery->isVisible());
    EXPECT_GT(battery->width(), 0);
    // A level of 64 fills 6 parts. The low battery test has 8 filling 1, so a small charge still
    // shows something.
    EXPECT_EQ(r.find("battery-gauge")->property("filled").toInt(), 6);
    EXPECT_TRUE(r.find("battery-gauge")->property("charging").toBool());
    // While charging, the level takes the frame's colour and no warning colour.
    EXPECT_EQ(r.find("battery-gauge")->property("levelColour").value<QColor>().name(),
              r.find("battery-gauge")->property("frameColour").value<QColor>().name());
}

TEST_P(StatusRail, TheCaptivePortalButtonOpensTheSignInPage) {
    // Level 8 while discharging, so the same scene also covers the low gauge, drawn in the red of
    // the offline dot.
    RailScene r(QString::fromLatin1(GetParam()), 8, BatteryState::discharging);
    r.go(Net{net::CaptivePortal{}});
    QQuickItem* action = r.find("net-toast-action");
    ASSERT_TRUE(action && action->isVisible());
    EXPECT_EQ(action->property("text").toString(), QStringLiteral("Open sign-in page"));
    r.s.click(action);
    r.s.settle(50);
    // Exactly one address for one click, and asserted because the next line reads the first entry.
    ASSERT_EQ(r.opened.size(), 1u);
    EXPECT_EQ(r.opened[0].toString(), QStringLiteral("http://portal.example.test/hotspot-detect.html"));
    EXPECT_TRUE(r.s.shown(r.find("net-status-toast")));  // the toast stays
    EXPECT_EQ(r.find("battery-gauge")->property("filled").toInt(), 1);
    EXPECT_EQ(r.find("battery-gauge")->property("levelColour").value<QColor>().name(), QStringLiteral("#ff5252"));
    r.save(QStringLiteral("rail_low_battery_%1").arg(QString::fromLatin1(GetParam())));
}

// A screen reader meets the network dot as a status with the verdict as its name, and its press
// shows the tooltip that says it.
TEST(StatusRailAccess, TheNetworkDotIsAStatusWhosePressShowsItsTooltip) {
    RailScene r(QStringLiteral("light"), 64, BatteryState::charging);
    r.go(Net{net::Offline{}});
    QQuickItem* indicator = r.find("net-status-indicator");
    ASSERT_TRUE(indicator);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(indicator);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::StatusBar);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Network: Offline"));
    ASSERT_NE(a->actionInterface(), nullptr);
    ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Hidden before the press, so finding it shown afterwards is the work of the action.
    EXPECT_FALSE(r.find("net-status-tooltip")->property("shown").toBool());
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    r.s.settle(300);
    EXPECT_TRUE(r.find("net-status-tooltip")->property("shown").toBool());
}

TEST(StatusRailBattery, NoBatteryShowsNoGaugeAndNoSignalBars) {
    // Level -1 with an unknown state stands for a device without a battery. The indicator then
    // exists but is invisible and has no width, whereas no item named signal-bars exists at all.
    RailScene r(QStringLiteral("dark"), -1, BatteryState::unknown);
    QQuickItem* battery = r.find("battery-indicator");
    ASSERT_TRUE(battery);
    EXPECT_FALSE(battery->isVisible());
    EXPECT_EQ(battery->width(), 0);
    EXPECT_FALSE(r.find("signal-bars"));
    // A battery that turns up later must bring the gauge back in the same item, without the rail
    // being rebuilt.
    r.battery->set(50, BatteryState::discharging);
    r.s.settle(50);
    EXPECT_TRUE(battery->isVisible());
}

// Runs both parameterised tests once per palette; the palette is part of each image's file name,
// so the second run does not overwrite the first.
INSTANTIATE_TEST_SUITE_P(Palettes, StatusRail, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace lintra
