/*
 * Checks the bounded store of recent input samples and the JSON text of a single sample. The store
 * must drop its oldest entries first and keep arrival order. The JSON is compared as whole text,
 * so a changed field order fails as well as a changed value.
 */
#include "app/features/audio/cut_input/gamepad_input_monitor.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

// The number i is in milliseconds while samples store microseconds, so padSample(2) has a
// timestampUs of 2000.
GamepadInputSample padSample(int i, const QString& type = QStringLiteral("input")) {
    return GamepadInputSample::controller(i, type, QStringLiteral("Pad"), QStringLiteral("7"),
                                          QStringLiteral("button:leftTrigger"), 0.5);
}

TEST(GamepadInputMonitor, KeepsTheNewestUpToTheLimitInArrivalOrder) {
    GamepadInputMonitor monitor;
    for (int i = 1; i <= 401; ++i) monitor.record(padSample(i));
    ASSERT_EQ(monitor.state().size(), 400);
    EXPECT_EQ(monitor.state().front().timestampUs, 2000);  // the first sample went
    EXPECT_EQ(monitor.state().back().timestampUs, 401000);
    monitor.clear();
    EXPECT_TRUE(monitor.state().isEmpty());

    GamepadInputMonitor small(2);
    // With room for two, samples 1 to 3 are dropped and 4 and 5 remain, so the front is at 4000.
    for (int i = 1; i <= 5; ++i) small.record(padSample(i));
    EXPECT_EQ(small.state().size(), 2);
    EXPECT_EQ(small.state().front().timestampUs, 4000);
}

TEST(GamepadInputSample, JsonFormsKeepTheirOrderAndOmitAbsentFields) {
    CutKeyEvent k;
    k.phase = CutKeyPhase::up;
    k.logicalKey = Qt::Key_K;
    k.logicalKeyLabel = QStringLiteral("K");
    k.physicalUsage = 0x7000E;
    // Milliseconds are cut off, not rounded: 12345678 microseconds become 12345.
    k.timestampUs = 12'345'678;
    const nlohmann::ordered_json key = GamepadInputSample::keyboard(k, true).toJson();
    EXPECT_EQ(key.dump(),
              R"({"timestampMillis":12345,"source":"keyboard","eventType":"UP","logicalKeyLabel":"K",)"
              R"("logicalKeyId":75,"physicalUsage":458766,"deviceType":"keyboard","isTriggerAccepted":true})");

    k.phase = CutKeyPhase::repeat;
    // An empty optional must leave its key out altogether instead of writing null.
    k.physicalUsage.reset();
    const nlohmann::ordered_json repeat = GamepadInputSample::keyboard(k, false).toJson();
    EXPECT_EQ(repeat["eventType"], "REPEAT");
    EXPECT_FALSE(repeat.contains("physicalUsage"));

    const nlohmann::ordered_json pad = padSample(3, QStringLiteral("DOWN")).toJson();
    EXPECT_EQ(pad.dump(), R"({"timestampMillis":3,"source":"gamepads","eventType":"DOWN","controllerName":"Pad",)"
                          R"("deviceId":"7","element":"button:leftTrigger","value":0.5})");
    GamepadInputSample unnamed = padSample(3);
    unnamed.controllerName.reset();
    EXPECT_FALSE(unnamed.toJson().contains("controllerName"));
}

}  // namespace
}  // namespace lintra
