#include "platform/hid/report_descriptor.h"

#include <gtest/gtest.h>

using namespace lintra::hid;

namespace {

// A headset: hook switch and mute on the telephony page (report 2), the three lamps (report 3),
// volume keys on the consumer page (report 1).
const std::vector<std::uint8_t> kHeadset = {
    0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01,              // Telephony, Headset, Collection (Application)
    0x85, 0x02, 0x15, 0x00, 0x25, 0x01,              //   report 2, logical 0..1
    0x09, 0x20, 0x09, 0x2F, 0x75, 0x01, 0x95, 0x02,  //   Hook Switch, Phone Mute, 2 x 1 bit
    0x81, 0x06,                                      //   Input (Data, Var, Rel)
    0x95, 0x06, 0x81, 0x01,                          //   6 bits of padding
    0x05, 0x08, 0x85, 0x03,                          //   LEDs, report 3
    0x09, 0x09, 0x09, 0x17, 0x09, 0x2A,              //   Mute, Off-Hook, On-Line
    0x95, 0x03, 0x91, 0x02,                          //   Output (Data, Var)
    0x95, 0x05, 0x91, 0x01,                          //   padding
    0xC0,                                            // End Collection
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,              // Consumer, Consumer Control, Collection
    0x85, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x02,
    0x09, 0xE9, 0x09, 0xEA, 0x81, 0x02,              //   Volume Up, Volume Down
    0x95, 0x06, 0x81, 0x01,
    0xC0,
};

// A remote with one consumer key slot: an array of usages 0..0x29C in 16 bits, no report ids.
const std::vector<std::uint8_t> kArrayRemote = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,
    0x19, 0x00, 0x2A, 0x9C, 0x02, 0x15, 0x00, 0x26, 0x9C, 0x02, 0x75, 0x10, 0x95, 0x01,
    0x81, 0x00,  // Input (Data, Array)
    0xC0,
};

using Key = std::pair<std::uint32_t, std::uint32_t>;

TEST(ReportDescriptorTest, AHeadsetsUsagesLampsAndPagesAreFound) {
    const ReportLayout layout = parseReportDescriptor(kHeadset);
    EXPECT_TRUE(layout.usesReportIds);
    EXPECT_EQ(layout.topLevelPages, (std::vector<std::uint32_t>{0x0B, 0x0C}));
    const std::vector<Element> elements = layout.elements();
    const std::vector<Element> expected = {
        {0x0B, 0x20, ElementType::inputButton, 1}, {0x0B, 0x2F, ElementType::inputButton, 2},
        {0x08, 0x09, ElementType::output, 3},      {0x08, 0x17, ElementType::output, 4},
        {0x08, 0x2A, ElementType::output, 5},      {0x0C, 0xE9, ElementType::inputButton, 6},
        {0x0C, 0xEA, ElementType::inputButton, 7},
    };
    EXPECT_EQ(elements, expected);
}

TEST(ReportDescriptorTest, InputReportsGiveTheValuesOfTheirOwnReportOnly) {
    const ReportLayout layout = parseReportDescriptor(kHeadset);
    EXPECT_EQ(decodeInputReport(layout, {0x02, 0b01}), (std::map<Key, std::int64_t>{{{0x0B, 0x20}, 1}, {{0x0B, 0x2F}, 0}}));
    EXPECT_EQ(decodeInputReport(layout, {0x02, 0b10}), (std::map<Key, std::int64_t>{{{0x0B, 0x20}, 0}, {{0x0B, 0x2F}, 1}}));
    EXPECT_EQ(decodeInputReport(layout, {0x01, 0b10}), (std::map<Key, std::int64_t>{{{0x0C, 0xE9}, 0}, {{0x0C, 0xEA}, 1}}));
    // Unknown ids, short reports and an empty read give nothing.
    EXPECT_TRUE(decodeInputReport(layout, {0x07, 0xFF}).empty());
    EXPECT_TRUE(decodeInputReport(layout, {0x02}).empty());
    EXPECT_TRUE(decodeInputReport(layout, {}).empty());
}

TEST(ReportDescriptorTest, AnArraySlotSelectsOneUsageAtATime) {
    const ReportLayout layout = parseReportDescriptor(kArrayRemote);
    EXPECT_FALSE(layout.usesReportIds);
    auto values = decodeInputReport(layout, {0xE9, 0x00});
    EXPECT_EQ(values.at({0x0C, 0xE9}), 1);
    EXPECT_EQ(values.at({0x0C, 0xEA}), 0);
    values = decodeInputReport(layout, {0x00, 0x00});
    EXPECT_EQ(values.at({0x0C, 0xE9}), 0);
    // A value past the logical maximum selects nothing.
    values = decodeInputReport(layout, {0xFF, 0xFF});
    for (const auto& [key, v] : values) EXPECT_EQ(v, 0) << key.second;
}

TEST(ReportDescriptorTest, LampWritesKeepTheOtherLampsOfTheirReport) {
    const ReportLayout layout = parseReportDescriptor(kHeadset);
    std::map<std::uint8_t, std::vector<std::uint8_t>> reports;
    std::uint8_t id = 0;
    ASSERT_TRUE(encodeOutputValue(layout, 0x08, 0x17, 1, reports, &id));
    EXPECT_EQ(id, 3);
    EXPECT_EQ(reports[3], (std::vector<std::uint8_t>{0x03, 0b010}));
    ASSERT_TRUE(encodeOutputValue(layout, 0x08, 0x2A, 1, reports, &id));
    EXPECT_EQ(reports[3], (std::vector<std::uint8_t>{0x03, 0b110}));
    ASSERT_TRUE(encodeOutputValue(layout, 0x08, 0x17, 0, reports, &id));
    EXPECT_EQ(reports[3], (std::vector<std::uint8_t>{0x03, 0b100}));
    EXPECT_FALSE(encodeOutputValue(layout, 0x08, 0x4B, 1, reports, &id)) << "a lamp the headset lacks";
    EXPECT_FALSE(encodeOutputValue(layout, 0x0B, 0x20, 1, reports, &id)) << "an input is not written";
}

TEST(ReportDescriptorTest, MalformedDescriptorsGiveWhatWasReadBeforeTheFault) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t fields;
    };
    std::vector<std::uint8_t> truncated(kHeadset.begin(), kHeadset.begin() + 24);  // cut inside the padding
    truncated.push_back(0x26);  // an item whose data is missing
    const Case cases[] = {
        {"empty", {}, 0},
        {"truncated", truncated, 2},
        {"absurd count", {0x05, 0x0B, 0x09, 0x20, 0x75, 0x01, 0x96, 0xFF, 0xFF, 0x81, 0x02}, 0},
        {"absurd size", {0x05, 0x0B, 0x09, 0x20, 0x75, 0x40, 0x95, 0x01, 0x81, 0x02}, 0},
        {"long item skipped", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x05, 0x0B, 0x09, 0x20, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02}, 1},
        {"unbalanced end and pop", {0xC0, 0xB4, 0x05, 0x0B, 0x09, 0x20, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02}, 1},
    };
    for (const Case& c : cases) {
        const ReportLayout layout = parseReportDescriptor(c.bytes);
        EXPECT_EQ(layout.fields.size(), c.fields) << c.name;
    }
}

}  // namespace
