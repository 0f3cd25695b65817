/*
 * Checks the mapping between stored message rows and cell states in both directions.
 * cellFromMessage picks a state from a row's error and completed flags, its role and its text;
 * messageFromCell writes a state back over an existing row and leaves the fields the state does
 * not carry. The last test joins the two: a row turned into its cell and back must come out equal.
 */
#include "app/domain/session/cell_projection.h"

#include "tests/app/domain/session/session_fixtures.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

using namespace cell;

// The speaker 3 and the origin vexa come back in the expected cells that carry them, so a
// projection that loses either fails the table.
Message row(CellRole role, const QString& content, bool completed, bool error = false) {
    Message m;
    m.id = "r";
    m.timestamp = 10;
    m.role = role;
    m.content = content;
    m.completed = completed;
    m.error = error;
    m.userColN = 3;
    m.origin = SourceMode::vexa;
    m.language = "de";
    return m;
}

TEST(CellProjection, CellFromStoredRow) {
    const auto S = CellRole::source;
    const auto T = CellRole::translation;
    const auto V = SourceMode::vexa;
    struct Case {
        const char* name;
        Message row;
        CellState cell;
    };
    // Only an empty text makes an unfinished source listen; one of blanks alone is Idle. The
    // failed row is completed and has text, yet the error flag decides and the text is dropped.
    const Case cases[] = {
        {"failed row", row(T, "x", true, true), Failed{3, V}},
        {"completed source", row(S, "fin", true), Polished{"fin", 3, V}},
        {"completed blank source is idle", row(S, "  ", true), Idle{}},
        {"incomplete source", row(S, "cap", false), Captured{"cap", 3, V}},
        {"incomplete blank source is idle", row(S, " \n", false), Idle{}},
        {"incomplete translation streams from seq 0", row(T, "half", false),
         Rendering{"half", 0, CellKind::translate, 3, 77, V, ""}},
        {"completed translation", row(T, "done", true), Rendered{"done", 0, CellKind::translate, 3, V}},
        {"completed blank translation is idle", row(T, " ", true), Idle{}},
        {"empty incomplete source listens", row(S, "", false), Listening{3, V}},
        {"empty incomplete translation", row(T, "", false), Rendering{"", 0, CellKind::translate, 3, 77, V, ""}},
        {"empty completed row is idle", row(S, "", true), Idle{}},
    };
    // In this table 77 turns up only in the expected Rendering cells, which come from unfinished
    // translations.
    for (const Case& c : cases) EXPECT_EQ(cellFromMessage(c.row, 77), c.cell) << c.name;
}

TEST(CellProjection, RowFromCell) {
    // The base is unfinished and has text, so an emptied content or a set completed flag in the
    // results must come from the cell.
    const Message base = row(CellRole::translation, "old", false);

    const Message failedRow = messageFromCell(base, Failed{5, SourceMode::speak});
    EXPECT_EQ(failedRow.content, "");
    EXPECT_TRUE(failedRow.completed);
    EXPECT_TRUE(failedRow.error);
    EXPECT_EQ(failedRow.userColN, 5);
    EXPECT_EQ(failedRow.origin, SourceMode::speak);

    const Message salvagedRow = messageFromCell(base, Salvaged{"part", 2, CellKind::translate, 1, SourceMode::vexa, true});
    EXPECT_EQ(salvagedRow.content, "part");
    EXPECT_TRUE(salvagedRow.completed);
    EXPECT_FALSE(salvagedRow.error);

    // An idle cell empties its row and marks it completed; -1 keeps the row's own speaker.
    const Message idleRow = messageFromCell(base, Idle{});
    EXPECT_EQ(idleRow.content, "");
    EXPECT_TRUE(idleRow.completed);
    EXPECT_EQ(idleRow.userColN, 3);
    // speak replaces the row's vexa: unlike the speaker, the origin is not kept from the row.
    EXPECT_EQ(idleRow.origin, SourceMode::speak);

    // The translation of text still being spoken is no final translation, however it landed.
    for (const CellState& preview : {CellState(Rendered{"hal", 1, CellKind::shortPreview, 1, SourceMode::speak}),
                                     CellState(Salvaged{"ha", 1, CellKind::shortPreview, 1, SourceMode::speak, false})}) {
        const Message previewRow = messageFromCell(base, preview);
        EXPECT_FALSE(previewRow.completed) << cell::className(preview).toStdString();
        EXPECT_FALSE(previewRow.error);
    }
    EXPECT_TRUE(messageFromCell(base, Rendered{"hallo", 2, CellKind::translate, 1, SourceMode::speak}).completed);

    const Message streaming =
        messageFromCell(base, Rendering{"ab", 1, CellKind::translate, -1, 0, SourceMode::vexa, "123456"});
    // The two characters of ab cover the first two of 123456 and the tail 3456 stays; the row's
    // own text, old, is gone.
    EXPECT_EQ(streaming.content, "ab3456");
    EXPECT_FALSE(streaming.completed);
    // What the cell never touches stays.
    EXPECT_EQ(streaming.id, base.id);
    EXPECT_EQ(streaming.role, base.role);
    EXPECT_EQ(streaming.language, base.language);
    EXPECT_EQ(streaming.timestamp, base.timestamp);
    EXPECT_EQ(streaming.rawContent, base.rawContent);
}

TEST(CellProjection, ProjectingTheStoredCellKeepsTheRow) {
    // A stored row and its own cell agree, so a room read back shows what was written.
    const Message rows[] = {row(CellRole::source, "fin", true), row(CellRole::translation, "done", true),
                            row(CellRole::translation, "", true, true), row(CellRole::source, "cap", false)};
    // The failed row has no text because a failed cell carries none; with text it would come back
    // emptied and unequal.
    for (const Message& r : rows) EXPECT_EQ(messageFromCell(r, cellFromMessage(r, 0)), r) << r.content.toStdString();
}

}  // namespace
}  // namespace lintra
