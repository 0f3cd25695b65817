/*
 * Checks how device ids become engine ids and input keys, and which input channel a column gets by
 * default.
 */
#include "app/domain/settings/channel_maps.h"

#include <gtest/gtest.h>

using namespace lintra;

namespace {

TEST(ChannelMaps, EngineIdsAndInputKeys) {
    const std::pair<const char*, const char*> ids[] = {
        {"", ""}, {"abc", "coreaudio-uid:abc"}, {"coreaudio-uid:x", "coreaudio-uid:x"}, {"appcap:7", "appcap:7"},
        {"android:3", "android:3"}};
    for (const auto& [in, out] : ids) EXPECT_EQ(toEngineId(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    EXPECT_EQ(inputKey(toEngineId(QStringLiteral("ABC")), 2), "coreaudio-uid:ABC#2");
}

TEST(ChannelMaps, DefaultMapsAndTheNextChannel) {
    struct Case {
        int count, device;
        const char* mode;
        int active;
        QList<int> expected;
    };
    // -1 means no channel. Push-to-talk lets the columns share channel 1, while talk/mute gives a
    // channel to one column only: with a single channel it goes to the active index 2, not to the
    // first.
    const Case cases[] = {
        {3, 0, "talk/mute", 0, {-1, -1, -1}},
        {3, 1, "pushToTalk", 2, {1, 1, 1}},
        {3, 1, "talk/mute", 2, {-1, -1, 1}},
        {4, 2, "talk/mute", 0, {1, 2, -1, -1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaultChannelMap(c.count, c.device, QString::fromLatin1(c.mode), c.active), c.expected) << c.mode;
    }
    EXPECT_EQ(nextDefaultChannel(0, QStringLiteral("pushToTalk"), {}), -1);
    EXPECT_EQ(nextDefaultChannel(1, QStringLiteral("pttNoButton"), {1}), 1);
    EXPECT_EQ(nextDefaultChannel(1, QStringLiteral("talk/mute"), {1}), -1);
    // The lowest free channel wins: 1 and 3 are taken, so the answer is 2 rather than 4.
    EXPECT_EQ(nextDefaultChannel(4, QStringLiteral("talk/mute"), {1, 3}), 2);
}

}  // namespace
