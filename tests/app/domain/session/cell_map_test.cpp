/*
 * Checks that a copied CellMap stays as it was while the original changes, and that changedSince
 * names the ids whose cells differ between two maps. Both tests fill a map with 500 cells, m0 to
 * m499, copy it, change a few cells of the original and compare the two. The copy has to be taken
 * before those edits, as it is the state they are measured against.
 */
#include "app/domain/session/cell_map.h"

#include "tests/app/domain/cell/cell_printers.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

using namespace cell;

TEST(CellMap, CopiesKeepTheirCellsWhileTheOriginalChanges) {
    CellMap a;
    EXPECT_TRUE(a.isEmpty());
    EXPECT_FALSE(a.find("x"));
    EXPECT_FALSE(a.remove("x"));
    for (int i = 0; i < 500; ++i) a.insert(QString("m%1").arg(i), Captured{QString("t%1").arg(i), 0, SourceMode::speak});
    const CellMap copy = a;
    EXPECT_EQ(copy, a);

    a.insert("m7", Idle{});
    EXPECT_TRUE(a.remove("m8"));
    a.insert("new", Failed{});
    a.retainIf([](const QString& id) { return id != "m9"; });

    // 500 cells, less m8 and m9, plus new, make 499; writing m7 again replaces its cell and adds
    // none.
    EXPECT_EQ(a.size(), 499);
    EXPECT_EQ(a.value("m7"), CellState(Idle{}));
    EXPECT_FALSE(a.contains("m8"));
    EXPECT_FALSE(a.contains("m9"));
    EXPECT_TRUE(a.contains("new"));

    EXPECT_EQ(copy.size(), 500);
    EXPECT_EQ(copy.value("m7"), CellState(Captured{"t7", 0, SourceMode::speak}));
    EXPECT_TRUE(copy.contains("m8") && copy.contains("m9"));
    EXPECT_FALSE(copy.contains("new"));
    EXPECT_FALSE(copy == a);

    int seen = 0;
    a.forEach([&](const QString&, const CellState&) { ++seen; });
    EXPECT_EQ(seen, 499);
    a.clear();
    EXPECT_TRUE(a.isEmpty());
}

TEST(CellMap, NamesTheCellsChangedSinceAnEarlierCopy) {
    CellMap a;
    EXPECT_TRUE(a.changedSince(CellMap{}).isEmpty());
    for (int i = 0; i < 500; ++i) a.insert(QString("m%1").arg(i), Captured{QString("t%1").arg(i), 0, SourceMode::speak});
    // From nothing, every cell is new; and back to nothing, every cell went.
    EXPECT_EQ(a.changedSince(CellMap{}).size(), 500);
    EXPECT_EQ(CellMap{}.changedSince(a).size(), 500);

    const CellMap before = a;
    EXPECT_TRUE(a.changedSince(before).isEmpty());
    a.insert("m7", Idle{});
    a.insert("m8", Captured{"t8", 0, SourceMode::speak});  // written again with the same state
    EXPECT_TRUE(a.remove("m9"));
    a.insert("new", Failed{});
    QStringList changed = a.changedSince(before);
    changed.sort();
    EXPECT_EQ(changed, QStringList({"m7", "m9", "new"}));
    // Asked the other way round the ids are the same: new, missing from before, is named just as
    // m9, missing from a, is.
    changed = before.changedSince(a);
    changed.sort();
    EXPECT_EQ(changed, QStringList({"m7", "m9", "new"}));
}

}  // namespace
}  // namespace lintra
