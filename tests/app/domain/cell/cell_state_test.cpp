/*
 * Pins the rules that belong to cell states themselves, without any reducer. A table holds one
 * sample or more per state class with the text, column and flags that the query functions must
 * derive from it. Further tests cover the text overlay, the factories that refuse blank text, the
 * idle state without a reason, and the names used on the wire.
 */
#include "app/domain/cell/cell_state.h"

#include "tests/app/domain/cell/cell_printers.h"

#include <gtest/gtest.h>

namespace lintra::cell {
namespace {

// The rows fill this struct by position. Swapping two of the bool fields would still compile and
// would change what each row claims.
struct Props {
    const char* name;
    CellState state;
    QString text;
    int originColN;
    bool source, spin, term, fail, over;
};

// The derived-property table, one row per state class (and both overwriting cases).
const Props kProps[] = {
    {"Idle", Idle{}, "", -1, false, false, false, false, false},
    {"Listening", Listening{2, SourceMode::vexa}, "", 2, true, true, false, false, false},
    {"Captured", Captured{"cap", 2, SourceMode::speak}, "cap", 2, true, true, false, false, false},
    {"Polishing", Polishing{"ab", "source", 1, 2, SourceMode::speak}, "aburce", 2, true, true, false, false, true},
    {"Polished", Polished{"fin", 2, SourceMode::speak}, "fin", 2, true, false, true, false, false},
    {"Rendering", Rendering{"ab", 1, CellKind::translate, 2, 0, SourceMode::speak, ""}, "ab", 2, false, true, false,
     false, false},
    {"Rendering", Rendering{"ab", 1, CellKind::translate, 2, 0, SourceMode::speak, "123456"}, "ab3456", 2, false, true,
     false, false, true},
    {"Rendered", Rendered{"r", 1, CellKind::summary, 2, SourceMode::speak}, "r", 2, false, false, true, false, false},
    {"Retrying", Retrying{"t", 1, CellKind::translate, 2, SourceMode::speak}, "t", 2, false, true, false, false, false},
    {"Salvaged", Salvaged{"s", 1, CellKind::translate, 2, SourceMode::speak, true}, "s", 2, false, false, true, false,
     false},
    {"Failed", Failed{2, SourceMode::vexa}, "", 2, false, false, true, true, false},
};

TEST(CellState, DerivedProperties) {
    for (const Props& p : kProps) {
        // Names the full state on failure, since className alone cannot tell the two Rendering
        // rows apart.
        SCOPED_TRACE(describe(p.state).toStdString());
        EXPECT_EQ(className(p.state), QString::fromLatin1(p.name));
        // For Polishing and for Rendering with a prior text this is the overlay, not the raw
        // stream: "ab" over "123456" reads as "ab3456".
        EXPECT_EQ(textOf(p.state), p.text);
        EXPECT_EQ(originColNOf(p.state), p.originColN);
        EXPECT_EQ(isSource(p.state), p.source);
        EXPECT_EQ(spinning(p.state), p.spin);
        // No row has spinning and terminal both set, and Idle has neither, so "not spinning" does
        // not mean finished.
        EXPECT_EQ(terminal(p.state), p.term);
        EXPECT_EQ(failed(p.state), p.fail);
        // Rendering counts as overwriting only with a prior text; the same stream with an empty
        // prior does not.
        EXPECT_EQ(overwriting(p.state), p.over);
    }
    // The table has no column for the origin mode, so it is checked here. Idle stores none and
    // answers speak.
    EXPECT_EQ(originOf(Idle{}), SourceMode::speak);
    EXPECT_EQ(originOf(Failed{2, SourceMode::vexa}), SourceMode::vexa);
}

TEST(CellState, OverlayCountsUtf16Units) {
    // The new text covers the old from the front, unit by unit, and the uncovered tail stays
    // visible. Once the new text is as long as the old, nothing of the old remains.
    EXPECT_EQ(overlayText("ab", "123456"), "ab3456");
    EXPECT_EQ(overlayText("abcdef", "123456"), "abcdef");
    EXPECT_EQ(overlayText("abcdefg", "1"), "abcdefg");
    EXPECT_EQ(overlayText("", "old"), "old");
    // One emoji is two UTF-16 units and covers two units of the older text.
    EXPECT_EQ(overlayText(QString::fromUtf8("😀"), "1234"), QString::fromUtf8("😀") + "34");
}

TEST(CellState, FactoriesRefuseBlankText) {
    EXPECT_FALSE(Captured::of("  \n\t", 0, SourceMode::speak));
    EXPECT_FALSE(Polished::of("", 0, SourceMode::speak));
    // U+3000 is the ideographic space, so blank is wider than ASCII whitespace.
    EXPECT_FALSE(Rendered::of(QString::fromUtf8("\u3000"), 1, CellKind::translate, 0, SourceMode::speak));
    // ASSERT stops the test here, because the next line dereferences the result.
    ASSERT_TRUE(Captured::of(" a ", 0, SourceMode::speak));
    EXPECT_EQ(Captured::of(" a ", 0, SourceMode::speak)->text, " a ");  // kept as given
}

TEST(CellState, SharedIdleIsTheOneWithoutReason) {
    EXPECT_TRUE(isSharedIdle(idle()));
    // A reason that is present but empty still makes this a different idle from the one without a
    // reason.
    EXPECT_FALSE(isSharedIdle(Idle{QString()}));
    EXPECT_FALSE(isSharedIdle(Failed{}));
}

TEST(CellEnums, WireNames) {
    EXPECT_EQ(cellRoleFromApiString("user"), CellRole::source);
    EXPECT_EQ(cellRoleFromApiString("assistant"), CellRole::translation);
    // Names match by exact case, and an unknown one throws instead of falling back to a default.
    EXPECT_THROW(cellRoleFromApiString("User"), std::invalid_argument);
    EXPECT_THROW(sourceModeFromWire("Speak"), std::invalid_argument);
    EXPECT_EQ(sourceModeFromWire("vexa"), SourceMode::vexa);
    EXPECT_EQ(actionOf(TranslationMode::selfcheck), "selfcheck@v1");
    EXPECT_EQ(cellKindOf(TranslationMode::summary), CellKind::summary);
}

}  // namespace
}  // namespace lintra::cell
