/*
 * Checks the list of stored rooms: reading it from JSON, sorting, replacing, removing and writing
 * it back. roomJson turns a one-row room into JSON and then overwrites its filename and
 * modifiedAt, and the tests build their rooms from that. sort, upsertHistory and removeHistory
 * return the resulting list, which the test assigns, while updateHistory changes the list it is
 * called on.
 */
#include "app/domain/session/histories.h"

#include "tests/app/domain/session/session_fixtures.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

using test::FakeSessionEnv;

Json roomJson(FakeSessionEnv& fake, const QString& filename, std::int64_t at) {
    Json j = test::roomOf(fake, {test::column(0, "en", "Ann", {test::sourceRow("a" + filename, 10, 0, "hi", "en")})})
                 .toJson();
    j["filename"] = filename.toStdString();
    j["modifiedAt"] = at;
    return j;
}

TEST(Histories, ReadingKeepsEveryReadableRoomAndDropsOnlyTheBadOnes) {
    FakeSessionEnv fake;
    Json list = Json::array();
    list.push_back(roomJson(fake, "one", 10));
    Json noTitle = roomJson(fake, "two", 20);
    noTitle.erase("title");
    list.push_back(noTitle);
    Json nullColumns = roomJson(fake, "three", 30);
    nullColumns["chatColumns"] = nullptr;
    list.push_back(nullColumns);
    Json badRow = roomJson(fake, "four", 40);
    badRow["chatColumns"][0]["chatList"][0]["role"] = "robot";
    list.push_back(badRow);
    list.push_back(42);
    list.push_back("text");
    list.push_back(roomJson(fake, "five", 50));

    const Histories h = Histories::fromJson(list, fake.env());
    // Seven entries go in and two come out. A missing title costs the room its place here,
    // although Session::fromJson by itself reads even an empty map.
    ASSERT_EQ(h.size(), 2);
    EXPECT_EQ(h[0].filename(), "one");
    EXPECT_EQ(h[1].filename(), "five");
    EXPECT_TRUE(Histories::fromJson(Json::object(), fake.env()).isEmpty());
}

TEST(Histories, SortUpsertUpdateRemove) {
    FakeSessionEnv fake;
    auto room = [&](const QString& name, std::int64_t at, const QString& title = "Room") {
        Json j = roomJson(fake, name, at);
        j["title"] = title.toStdString();
        return std::make_shared<Session>(Session::fromJson(j, fake.env()));
    };
    Histories h({room("a", 10), room("b", 30), room("c", 20)});
    h = h.sort();
    // The latest modifiedAt comes first: 30, 20, 10.
    EXPECT_EQ(h[0].filename(), "b");
    EXPECT_EQ(h[1].filename(), "c");
    EXPECT_EQ(h[2].filename(), "a");

    h = h.upsertHistory(room("c", 20, "New title"));
    EXPECT_EQ(h.size(), 3);
    EXPECT_EQ(h[1].title(), "New title");
    h = h.upsertHistory(room("d", 5));
    EXPECT_EQ(h.size(), 4);
    // No stored room is named zzz, so the update adds nothing, where upsertHistory added d.
    h.updateHistory(room("zzz", 5));
    EXPECT_EQ(h.size(), 4);
    h.updateHistory(room("a", 10, "A again"));
    EXPECT_EQ(h[2].title(), "A again");

    h = h.upsertHistory(room("d", 6, "second d"));
    // The room passed in differs from the stored a in modifiedAt, 0 against 10, so removal cannot
    // be comparing whole rooms. Four rooms less one leave 3, which also shows that the second d
    // replaced the first.
    h = h.removeHistory(*room("a", 0));
    EXPECT_EQ(h.size(), 3);
    const Json written = h.toJson();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0]["filename"], "b");
}

}  // namespace
}  // namespace lintra
