/*
 * Pins down how values are written into texts: the decimal form of reals, the text of the argument
 * kinds TextArg accepts, and the order of an ordered text map. The expected strings are exact, so
 * a change of number formatting shows up here.
 */
#include "app/i18n/text_value.h"
#include "tests/app/i18n/qt_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <limits>

namespace {

using lintra::TextArg;

TEST(RealTextForm, IsTheShortestRoundTripDecimalWithAFraction) {
    // The forms keep a fraction even for whole numbers, keep the sign of -0.0, and write digits
    // instead of an exponent, for example "0.0000001" for 1e-7.
    const std::pair<double, const char*> cases[] = {
        {2.0, "2.0"},     {0.5, "0.5"},   {-0.3, "-0.3"}, {0.0, "0.0"},   {-0.0, "-0.0"}, {-60.0, "-60.0"},
        {0.1 + 0.2, "0.30000000000000004"}, {1e-7, "0.0000001"}, {1e21, "1000000000000000000000.0"},
        {123456.789, "123456.789"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(lintra::realTextForm(value), expected) << value;
    EXPECT_EQ(lintra::realTextForm(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(lintra::realTextForm(-std::numeric_limits<double>::infinity()), "-Infinity");
    const QString widest = lintra::realTextForm(std::numeric_limits<double>::max());
    EXPECT_TRUE(widest.endsWith(".0"));
    // The largest double has 309 digits before the point; with ".0" that makes 311 characters.
    EXPECT_EQ(widest.size(), 311);
    const std::string tiny = lintra::realTextForm(std::numeric_limits<double>::denorm_min()).toStdString();
    // The smallest positive double is checked by reading it back, since the long digit string
    // itself matters less than its value.
    EXPECT_EQ(std::strtod(tiny.c_str(), nullptr), std::numeric_limits<double>::denorm_min()) << "reads back the same";
}

TEST(TextArg, WritesEachKindInItsOrdinaryForm) {
    EXPECT_EQ(TextArg(1500).text(), "1500");
    EXPECT_EQ(TextArg(-5).text(), "-5");
    // The outermost 64-bit values show that neither sign nor range is lost on the way to text.
    EXPECT_EQ(TextArg(std::numeric_limits<std::int64_t>::min()).text(), "-9223372036854775808");
    EXPECT_EQ(TextArg(std::numeric_limits<std::uint64_t>::max()).text(), "18446744073709551615");
    EXPECT_EQ(TextArg(static_cast<short>(7)).text(), "7");
    EXPECT_EQ(TextArg(2.5f).text(), "2.5");
    EXPECT_EQ(TextArg(2.0).text(), "2.0");
    EXPECT_EQ(TextArg(true).text(), "true");
    EXPECT_EQ(TextArg("Gerät").text(), "Gerät");
    EXPECT_EQ(TextArg(u"日本語").text(), "日本語");
    EXPECT_EQ(TextArg(QStringLiteral("<b>x</b>")).text(), "<b>x</b>");
    EXPECT_EQ(TextArg(QStringView(u"abc")).text(), "abc");
    EXPECT_EQ(TextArg(QLatin1String("latin")).text(), "latin");
}

TEST(TextArg, RealParametersWriteWholeNumbersAsReals) {
    // text() gives "1500" for an integer 1500, while realText() writes an integer as a real: 2
    // becomes "2.0". Text arguments pass through unchanged.
    EXPECT_EQ(TextArg(2).realText(), "2.0");
    EXPECT_EQ(TextArg(-1).realText(), "-1.0");
    EXPECT_EQ(TextArg(0.25).realText(), "0.25");
    EXPECT_EQ(TextArg("n/a").realText(), "n/a");
}

TEST(OrderedTextMap, KeepsInsertionOrderAndReplacesInPlace) {
    lintra::OrderedTextMap map;
    map.insert("b", "1");
    map.insert("a", "2");
    // The second "b" replaces the value where the first one stood, so the order stays b, a and the
    // size stays 2.
    map.insert("b", "3");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.entries()[0], std::make_pair(QString("b"), QString("3")));
    EXPECT_EQ(map.entries()[1].first, "a");
    EXPECT_EQ(map.value(u"a"), "2");
    EXPECT_EQ(map.value(u"c"), std::nullopt);
}

}  // namespace
