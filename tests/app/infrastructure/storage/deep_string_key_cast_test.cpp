/*
 * Checks that deepStringKeyCast turns map keys into text at every depth and leaves the values
 * alone. JSON keeps its key order and number types, while Qt maps and hashes of other key types
 * become QVariantMap, also inside lists.
 */
#include "app/infrastructure/storage/deep_string_key_cast.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QMap>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

using lintra::deepStringKeyCast;
using nlohmann::ordered_json;

TEST(DeepStringKeyCast, JsonKeepsOrderAndValuesAllTheWayDown) {
    // The keys are deliberately out of alphabetical order, so a cast that sorted them would change
    // the dump.
    const ordered_json in = ordered_json::parse(R"({"z":1,"a":[{"k":2.5,"b":null},"t",[true]],"m":{"y":"x","c":{}}})");
    const ordered_json out = deepStringKeyCast(in);
    EXPECT_EQ(out.dump(), in.dump());  // same keys in the same order, ints stay ints
    EXPECT_TRUE(out["z"].is_number_integer());
    EXPECT_TRUE(out["a"][0]["k"].is_number_float());
    EXPECT_EQ(deepStringKeyCast(ordered_json("text")), ordered_json("text"));
    EXPECT_EQ(deepStringKeyCast(ordered_json(7)), ordered_json(7));
}

TEST(DeepStringKeyCast, VariantKeysBecomeTextAllTheWayDown) {
    // A hash inside a list inside a map: the cast must go through the list to reach the key 3.
    const QVariant inner = QVariant::fromValue(QHash<int, QString>{{3, "x"}});
    const QVariant in = QVariant::fromValue(QMap<int, QVariant>{{1, "one"}, {2, QVariantList{inner, 5}}});
    const QVariant out = deepStringKeyCast(in);

    // The exact type is checked, because toMap() alone could hide a missing conversion.
    ASSERT_EQ(out.metaType().id(), QMetaType::QVariantMap);
    const QVariantMap map = out.toMap();
    EXPECT_EQ(map.keys(), (QStringList{"1", "2"}));
    EXPECT_EQ(map["1"], QVariant("one"));
    const QVariantList list = map["2"].toList();
    ASSERT_EQ(list.size(), 2);
    ASSERT_EQ(list[0].metaType().id(), QMetaType::QVariantMap);
    EXPECT_EQ(list[0].toMap(), (QVariantMap{{"3", "x"}}));
    EXPECT_EQ(list[1], QVariant(5));
}

TEST(DeepStringKeyCast, VariantScalarsAndTextStayAsTheyAre) {
    for (const QVariant& v : {QVariant("abc"), QVariant(QByteArray("ab")), QVariant(4), QVariant(2.5), QVariant(true),
                             QVariant()}) {
        SCOPED_TRACE(v.toString().toStdString());
        const QVariant out = deepStringKeyCast(v);
        // Compared apart from the value, since QVariant may treat equal numbers of different types
        // as equal.
        EXPECT_EQ(out.metaType(), v.metaType());
        EXPECT_EQ(out, v);
    }
    // A string list is the exception: its texts stay, but it becomes a general list.
    EXPECT_EQ(deepStringKeyCast(QVariant(QStringList{"a", "b"})), QVariant(QVariantList{"a", "b"}));
}
