/*
 * Pins down the text form of numbers, JSON values, lists and optionals, and the folding of
 * hiragana to katakana.
 */
#include "app/domain/text/fold_kana.h"
#include "app/domain/text/text_form.h"

#include <gtest/gtest.h>

#include <limits>

using lintra::textForm;

// A whole double keeps its ".0" and minus zero its sign, while 0.1 + 0.2 shows the digits needed
// to read back the same value.
TEST(TextForm, DoublesAlwaysShowTheirKind) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {24.0, "24.0"}, {0.9, "0.9"}, {-0.0, "-0.0"}, {700.0, "700.0"}, {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1e+21"}, {1e-7, "1e-7"}, {0.0001, "0.0001"}, {123456789012.5, "123456789012.5"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(textForm(c.v), QString::fromLatin1(c.text)) << c.text;
}

TEST(TextForm, JsonValuesPrintAsPlainMaps) {
    // Keys and text lose their quotes, but 1 and 2.0 still show which one is the integer.
    auto j = nlohmann::ordered_json::parse(R"({"b":1,"a":[true,null,"x",2.0],"c":{}})");
    EXPECT_EQ(textForm(j), QStringLiteral("{b: 1, a: [true, null, x, 2.0], c: {}}"));
}

TEST(TextForm, DeepNestingIsCutInsteadOfRecursingWithoutBound) {
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    auto j = nlohmann::ordered_json::parse(deep);
    const QString s = textForm(j);
    EXPECT_TRUE(s.contains(QStringLiteral("[...]")));
    // Uncut, the text would have at least 200000 characters, so the bound proves that the depth is
    // limited.
    EXPECT_LT(s.size(), 1000);
}

TEST(TextForm, ListsAndOptionals) {
    EXPECT_EQ(textForm(QStringList{"a", "b"}), QStringLiteral("[a, b]"));
    EXPECT_EQ(textForm(std::optional<double>{}), QStringLiteral("null"));
    EXPECT_EQ(textForm(std::optional<double>{0.5}), QStringLiteral("0.5"));
}

TEST(FoldKana, HiraganaBecomesKatakanaAndNothingElseMoves) {
    EXPECT_EQ(lintra::foldKana(QStringLiteral("にほんご")), QStringLiteral("ニホンゴ"));
    // ぁ (U+3041) to ゖ (U+3096) move up by 0x60. The code point after them and the iteration mark ゝ
    // stay as they are.
    EXPECT_EQ(lintra::foldKana(QStringLiteral("ぁゖ゗ゝ")), QStringLiteral("ァヶ゗ゝ"));
    EXPECT_EQ(lintra::foldKana(QStringLiteral("abc日本カナ")), QStringLiteral("abc日本カナ"));
    EXPECT_EQ(lintra::foldKana(QString()), QString());
}
