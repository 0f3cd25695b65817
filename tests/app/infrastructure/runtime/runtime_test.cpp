/*
 * Checks the runtime settings: trace sampling, the chosen gateway, the engine's role, how the
 * phone is held and whether app audio can be captured. The pure functions are tested with plain
 * values. The stateful ones are read from a fresh Container, so no choice carries over from one
 * test to the next.
 */
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <limits>

using namespace lintra;

TEST(Runtime, TraceSampleRateFromBuildText) {
    // Text that is no number falls back to 0.2, while a number out of range is clamped to 0
    // through 1: 1.5 gives 1.0 and -0.1 gives 0.0.
    const std::pair<const char*, double> cases[] = {{"", 0.2}, {"abc", 0.2}, {"1.5", 1.0}, {"-0.1", 0.0}, {"0.35", 0.35}};
    for (auto [text, expected] : cases) EXPECT_DOUBLE_EQ(parseTracesSampleRate(text), expected) << text;
}

TEST(Runtime, GatewaySelectIgnoresTrailingSlashAndResetRestoresBuildDefault) {
    test::FakeScheduler s;
    Container c(s);
    auto& env = c.read(gatewayEnvironmentProvider);
    EXPECT_EQ(env.state(), BuildConfig::gatewayBaseUrl());
    int changes = 0;
    auto sub = env.listen([&](const QString&, const QString&) { ++changes; });
    // Differs from the current address by the slash alone, so it counts as the same gateway and
    // listeners hear nothing.
    env.select({"dev", BuildConfig::gatewayBaseUrl() + "/"});
    EXPECT_EQ(changes, 0);
    env.select({"staging", "https://other.example.test"});
    EXPECT_EQ(env.state(), "https://other.example.test");
    EXPECT_EQ(env.reset(), BuildConfig::gatewayBaseUrl());
    // One change for staging and one for the reset.
    EXPECT_EQ(changes, 2);
    Container restarted(s);
    EXPECT_EQ(restarted.read(gatewayEnvironmentProvider).state(), BuildConfig::gatewayBaseUrl());
}

TEST(Runtime, RoleDefaultsToPrimaryPerEngine) {
    test::FakeScheduler s;
    Container a(s), b(s);
    // The override belongs to b alone; a, on the same scheduler, keeps the default.
    b.overrideWith(appRuntimeRoleProvider, [](Container&) {
        return std::make_unique<StateHolder<AppRuntimeRole>>(AppRuntimeRole::externalDisplay);
    });
    EXPECT_EQ(a.read(appRuntimeRoleProvider).state(), AppRuntimeRole::primary);
    EXPECT_EQ(b.read(appRuntimeRoleProvider).state(), AppRuntimeRole::externalDisplay);
}

TEST(Runtime, ClassifyHold) {
    EXPECT_EQ(classifyHold(0.5, 0.5), PhoneHold::flatOrUnknown);
    // The larger reading picks the axis and, for the first one, its sign picks the side: -9.8 is
    // the good landscape, 9.8 the wrong one. Two small readings decide nothing.
    EXPECT_EQ(classifyHold(-9.8, 0.3), PhoneHold::landscapeGood);
    EXPECT_EQ(classifyHold(9.8, 0.3), PhoneHold::landscapeWrongWay);
    EXPECT_EQ(classifyHold(0.3, 9.8), PhoneHold::portrait);
    // A NaN in the first reading must not spoil a clear second one.
    EXPECT_EQ(classifyHold(std::numeric_limits<double>::quiet_NaN(), 9.8), PhoneHold::portrait);
}

TEST(Runtime, AppAudioCaptureFromSystemVersion) {
    // 15.2 is the lowest version that passes. A missing minor part is no obstacle: 16 is above it,
    // 14 below.
    EXPECT_TRUE(appAudioCaptureEnabled("15.2"));
    EXPECT_TRUE(appAudioCaptureEnabled("16"));
    EXPECT_FALSE(appAudioCaptureEnabled("15.1.3"));
    EXPECT_FALSE(appAudioCaptureEnabled("14"));
    EXPECT_TRUE(appAudioCaptureEnabled(""));
    // The first version found anywhere in the text decides, as the platform check reads it.
    EXPECT_FALSE(appAudioCaptureEnabled("Version 15.1 (Build 24B83)"));
    EXPECT_TRUE(appAudioCaptureEnabled("Version 15.2 (Build 24C101)"));
    // This platform reads no version floor: capture is offered, and the console's default asks the same.
    EXPECT_FALSE(appAudioCaptureSystemVersion().has_value());
    EXPECT_TRUE(appAudioCaptureEnabled());
}

TEST(Runtime, GatewaySwitchRowsAndChoices) {
    const auto rows = gatewayEnvironmentChoices();
    ASSERT_GE(rows.size(), 2u);
    // Counted from the end, because other rows may come before dev and prod, which are the last
    // two.
    EXPECT_EQ(rows[rows.size() - 2].label, QString::fromUtf8("dev \u2014 ") + QUrl(BuildConfig::gatewayBaseUrl()).host());
    EXPECT_TRUE(rows.back().label.startsWith("prod \u2014 "));

    test::FakeScheduler s;
    Container c(s);
    auto& env = c.read(gatewayEnvironmentProvider);
    // The last argument says that work is in flight; the same choice goes through below once it is
    // false.
    chooseGateway(env, {"x", "https://elsewhere.test", false}, true);
    EXPECT_EQ(env.state(), BuildConfig::gatewayBaseUrl());  // blocked while work is in flight
    chooseGateway(env, {"x", "https://elsewhere.test", false}, false);
    EXPECT_EQ(env.state(), "https://elsewhere.test");
    chooseGateway(env, {"base", BuildConfig::gatewayBaseUrl(), true}, false);
    EXPECT_EQ(env.state(), BuildConfig::gatewayBaseUrl());
}
