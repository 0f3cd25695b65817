/*
 * Checks that a RowList and a copy of it stay independent: writing to a row, adding rows or
 * removing some must leave the copy as it was. In each test, live is the list that goes on
 * changing and published is the copy taken before. Lengths and positions are chosen around
 * kBlockRows, since a mistake in dividing rows among blocks would show at their edges.
 */
#include "app/domain/session/row_list.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lintra {
namespace {

// Id, timestamp and text all derive from n, so a row that ends up in the wrong place gives itself
// away.
Message row(int n) {
    Message m;
    m.id = QStringLiteral("m%1").arg(n);
    m.timestamp = n;
    m.content = QStringLiteral("text %1").arg(n);
    return m;
}

RowList rows(int count) {
    RowList out;
    for (int i = 0; i < count; ++i) out.push_back(row(i));
    return out;
}

QList<std::int64_t> stamps(const RowList& list) {
    QList<std::int64_t> out;
    for (const Message& m : list) out << m.timestamp;
    return out;
}

// Rows on either side of a block's edge, in lists of one block, of several and of a part.
TEST(RowList, AWriteAfterACopyChangesOnlyTheListWrittenTo) {
    const qsizetype b = RowList::kBlockRows;
    // The rows b - 1 and b lie on the two sides of the first block edge, and 3 * b + 5 ends in a
    // block that is only partly filled.
    for (const qsizetype count : {qsizetype(1), b - 1, b, b + 1, 3 * b + 5})
        for (const qsizetype at : {qsizetype(0), b - 1, b, count - 1}) {
            // The shorter lists do not have all of these positions.
            if (at >= count) continue;
            RowList live = rows(int(count));
            const RowList published = live;
            live[at].content = QStringLiteral("changed");
            EXPECT_EQ(published[at].content, QStringLiteral("text %1").arg(at)) << count << " rows, row " << at;
            EXPECT_EQ(live[at].content, QStringLiteral("changed"));
            EXPECT_FALSE(live == published);
            // The untouched rows are compared too: if a write gives the list its own copy of a
            // block, the other rows of that block must come along.
            for (qsizetype i = 0; i < count; ++i)
                if (i != at) { EXPECT_EQ(live[i], published[i]) << count << " rows, row " << i; }
        }
}

TEST(RowList, RowsAddedAfterACopyStayOutOfIt) {
    const int b = int(RowList::kBlockRows);
    // The added row is the first of an empty list, the last that fits the first block, the first
    // of a second block, or one in the middle of a block.
    for (const int count : {0, b - 1, b, b + 3}) {
        RowList live = rows(count);
        const RowList published = live;
        live.push_back(row(1000));
        live.back().content = QStringLiteral("written");
        ASSERT_EQ(published.size(), count);
        ASSERT_EQ(live.size(), count + 1);
        EXPECT_EQ(live.back().timestamp, 1000);
        // An empty copy has no last row to ask for.
        if (count > 0) { EXPECT_EQ(published.back(), row(count - 1)); }
        EXPECT_TRUE(RowList(published.toList()) == published);
    }
}

TEST(RowList, RemovingKeepsTheOrderOfTheRestAndLeavesCopiesWhole) {
    RowList live = rows(int(RowList::kBlockRows) * 2 + 7);
    const RowList published = live;
    // Removes the rows 1, 4, 7 and so on, so gaps arise all through the list and the rows behind
    // them have to move up.
    const qsizetype removed = live.removeIf([](const Message& m) { return m.timestamp % 3 == 1; });
    EXPECT_EQ(removed, published.size() - live.size());
    QList<std::int64_t> expected;
    for (const Message& m : published)
        if (m.timestamp % 3 != 1) expected << m.timestamp;
    EXPECT_EQ(stamps(live), expected);
    EXPECT_EQ(published.size(), RowList::kBlockRows * 2 + 7);
    EXPECT_EQ(live.removeIf([](const Message&) { return false; }), 0);

    // Iterated from the newest back, and searched as any list.
    QList<std::int64_t> backwards;
    for (auto it = live.crbegin(); it != live.crend(); ++it) backwards << it->timestamp;
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, expected);
    // 101 leaves a remainder of 2 and so survives the removal. It must also exist: 2 * kBlockRows
    // + 7 exceeds 101 only if kBlockRows is at least 48.
    const auto found = std::find_if(live.begin(), live.end(), [](const Message& m) { return m.timestamp == 101; });
    ASSERT_NE(found, live.end());
    // The difference of two iterators has to count rows, also when blocks lie between them.
    EXPECT_EQ(found - live.begin(), expected.indexOf(101));
    live.clear();
    EXPECT_TRUE(live.isEmpty());
    EXPECT_TRUE(live == RowList());
}

}  // namespace
}  // namespace lintra
