// The conversation's rules in tables: how each cell state looks, the text runs, the aligned rows,
// the tails' cap, the assistant frame's motion in virtual time, flags and badges, the cell menu.

#include "app/features/conversation/card_look.h"
#include "app/features/conversation/cell_indicators.h"
#include "app/features/conversation/cell_menu_rules.h"
#include "app/features/conversation/cell_text_spans.h"
#include "app/features/conversation/conversation_rows.h"
#include "app/features/conversation/language_flag.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace lintra {
namespace {

using namespace cell;

// Every state of the state-to-look table, with the flags that change its look.
TEST(CardLook, EveryStateLooksAsTheTableSays) {
    // `dimmed` stands for a text opacity of 0.7 against 1.0, and `note` for the correction note.
    struct Case {
        const char* name;
        CellState state;
        bool speakerActive;
        bool hidden, italic, dimmed;
        ProgressMark mark;
        bool leftBar, note, speakable;
    };
    const auto P = ProgressMark::none;
    // The two Captured rows show what speakerActive changes: dots while the speaker talks, a
    // sparkle afterwards. A Polished text of blanks alone is not speakable, though it keeps its
    // left bar.
    const Case cases[] = {
        {"Idle", Idle{}, false, true, false, false, P, false, false, false},
        {"Failed", Failed{}, false, true, false, false, P, false, false, false},
        {"Listening", Listening{0}, false, false, true, true, ProgressMark::dots, true, false, false},
        {"Captured talking", Captured{"hel", 0}, true, false, true, true, ProgressMark::dots, true, false, false},
        {"Captured stopped", Captured{"hello", 0}, false, false, true, true, ProgressMark::sparkle, true, false, false},
        {"Polishing", Polishing{"Hel", "hello", 1, 0}, false, false, true, true, ProgressMark::dots, true, false, false},
        {"Polished", Polished{"Hello.", 0}, false, false, false, false, P, true, false, true},
        {"Polished blank", Polished{"  ", 0}, false, false, false, false, P, true, false, false},
        {"Rendering", Rendering{"Hal", 1}, false, false, false, true, ProgressMark::beat, false, false, false},
        {"Rendered", Rendered{"Hallo.", 1}, false, false, false, false, P, false, false, true},
        {"Salvaged", Salvaged{"Hall", 1}, false, false, false, false, P, false, false, true},
        {"Salvaged warned", Salvaged{"Hall", 1, CellKind::translate, -1, SourceMode::speak, true}, false, false, false, false, P,
         false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CardLook l = cardLookFor(c.state, c.speakerActive, QStringLiteral("NoThinking"));
        EXPECT_EQ(l.hidden, c.hidden);
        // Nothing else in a hidden look is compared, so the remaining columns of those rows are
        // filler.
        if (c.hidden) continue;
        EXPECT_EQ(l.italic, c.italic);
        EXPECT_DOUBLE_EQ(l.textOpacity, c.dimmed ? 0.7 : 1.0);
        EXPECT_EQ(l.mark, c.mark);
        EXPECT_EQ(l.leftBar, c.leftBar);
        EXPECT_EQ(l.correctionNote, c.note);
        EXPECT_EQ(l.speakable, c.speakable);
    }
}

TEST(CardLook, RetryingFollowsItsSpinningFlagAndFinaliseNoneKeepsFullOpacity) {
    const CardLook retrying = cardLookFor(Retrying{"Hal", 2}, false, QStringLiteral("NoThinking"));
    // The expected value comes from spinning() itself, so the test ties the look to that function
    // and not to a fixed answer. The mark must then agree with it: a beat only while spinning.
    EXPECT_EQ(retrying.spinning, spinning(CellState(Retrying{"Hal", 2})));
    EXPECT_EQ(retrying.mark, retrying.spinning ? ProgressMark::beat : ProgressMark::none);
    // The same Captured state is dimmed to 0.7 under "NoThinking" in the table; under "None" it
    // stays italic but keeps full opacity.
    const CardLook none = cardLookFor(Captured{"hi", 0}, true, QStringLiteral("None"));
    EXPECT_TRUE(none.italic);
    EXPECT_DOUBLE_EQ(none.textOpacity, 1.0);
}

TEST(CardLook, AnAssistantAnswerIsNeverItalicOrDimmedAndThinksWhileEmpty) {
    // SourceMode::vexa makes the cell an assistant answer. A Rendering cell without it is dimmed
    // in the table above, while this one keeps full opacity.
    const CardLook streaming = cardLookFor(Rendering{"", 1, CellKind::translate, 0, 0, SourceMode::vexa}, false, "NoThinking");
    EXPECT_TRUE(streaming.assistant);
    EXPECT_FALSE(streaming.italic);
    EXPECT_DOUBLE_EQ(streaming.textOpacity, 1.0);
    EXPECT_EQ(streaming.weight, 400);
    EXPECT_DOUBLE_EQ(streaming.sizeFactor, 0.8);
    EXPECT_TRUE(streaming.thinking);
    // The first text ends the thinking look, even though the answer is still being rendered.
    EXPECT_FALSE(cardLookFor(Rendering{"Yes", 1, CellKind::translate, 0, 0, SourceMode::vexa}, false, "NoThinking").thinking);
}

TEST(CardSurface, SurfacesFillsAndBarsFollowTheDesign) {
    ColourTheme theme;
    theme.colours[size_t(ColourRole::foreground)] = QColor(Qt::white);
    const QColor blue(0x20, 0x40, 0xC0);
    const CardLook source = cardLookFor(Polished{"Hi", 0}, false, "NoThinking");
    const CardLook answer = cardLookFor(Rendered{"Hi", 1, CellKind::translate, 0, SourceMode::vexa}, false, "NoThinking");
    struct Case {
        const char* name;
        MessageCellSurface surface;
        CardLook look;
        double cellOpacity;
        bool framed;
        std::optional<QColor> bar;
        QColor fill, ink;
    };
    // QColor compares alpha as well, so the expected fill needs the cell opacity of 0.7 set on it.
    // The bar and the ink keep their full colour.
    QColor seventy = blue;
    seventy.setAlphaF(0.7f);
    // The column's colour, blue, moves with the surface: it is the fill when filled, the left bar
    // with bare ink and the text with paper ink. An answer has no bar on either surface tried
    // here, and is framed only when filled.
    const Case cases[] = {
        {"filled source", MessageCellSurface::filled, source, 1.0, false, kLeftBarRed, blue, Qt::white},
        {"filled translucent", MessageCellSurface::filled, source, 0.7, false, kLeftBarRed, seventy, Qt::white},
        {"bare ink source", MessageCellSurface::bareInk, source, 1.0, false, blue, Qt::transparent, Qt::white},
        {"paper ink source", MessageCellSurface::paperInk, source, 1.0, false, kLeftBarRed, Qt::transparent, blue},
        {"filled answer", MessageCellSurface::filled, answer, 1.0, true, std::nullopt, blue, Qt::white},
        {"bare ink answer", MessageCellSurface::bareInk, answer, 1.0, false, std::nullopt, Qt::transparent, Qt::white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesignThemeSpec design;
        design.cellSurface = c.surface;
        design.cellOpacity = c.cellOpacity;
        const CardSurface s = cardSurfaceFor(c.look, {blue}, theme, design);
        EXPECT_EQ(s.framed, c.framed);
        EXPECT_EQ(s.leftBarColour, c.bar);
        EXPECT_EQ(s.fill, c.fill);
        EXPECT_EQ(s.ink, c.ink);
    }
}

TEST(CardSurface, GradientPixelCornersAndFrostOverVideo) {
    ColourTheme theme;
    DesignThemeSpec design;
    // Lightening gives the top colour and darkening the bottom one. The grey (100, 100, 100) has a
    // lightness of 100, so the two ends must fall on either side of that number.
    design.cellLighten = 0.2;
    design.cellDarken = 0.1;
    design.shape.pixelSize = 3;
    design.shape.cornerSize = 9;
    const CardLook look = cardLookFor(Rendered{"Hi", 1}, false, "NoThinking");
    CardSurface s = cardSurfaceFor(look, {QColor(100, 100, 100)}, theme, design);
    ASSERT_TRUE(s.gradientTop && s.gradientBottom);
    EXPECT_GT(s.gradientTop->lightness(), 100);
    EXPECT_LT(s.gradientBottom->lightness(), 100);
    EXPECT_TRUE(s.pixelCorners);
    // Pixel corners replace rounding, so the radius is 0 although cornerSize is 9.
    EXPECT_EQ(s.radius, 0);
    // With the camera on, this surface mode swaps the gradient for frost and makes the fill
    // see-through, at an alpha of about 0.7.
    theme.surfaceMode = ThemeSurfaceMode::frostedOverVideo;
    s = cardSurfaceFor(look, {QColor(100, 100, 100), /*cameraOn*/ true}, theme, design);
    EXPECT_TRUE(s.frosted);
    EXPECT_FALSE(s.gradientTop.has_value());
    EXPECT_NEAR(s.fill.alphaF(), 0.7, 0.01);
    // With effects off the frost goes even though the mode and the camera still ask for it, and
    // the fill is opaque again.
    s = cardSurfaceFor(look, {QColor(100, 100, 100), true, true, /*effects*/ false}, theme, design);
    EXPECT_FALSE(s.frosted);
    EXPECT_EQ(s.fill, QColor(100, 100, 100));
}

TEST(CellTextSpans, BoldMarkersAndKanaTightening) {
    struct Case {
        const char* text;
        QList<TextSpan> spans;
    };
    // Each ** switches bold on or off. An unclosed one holds to the end of the text, and empty
    // spans are dropped, so "****" gives no span at all.
    const Case cases[] = {
        {"plain", {{"plain", false}}},
        {"a **b** c", {{"a ", false}, {"b", true}, {" c", false}}},
        {"**all**", {{"all", true}}},
        {"open **rest of it", {{"open ", false}, {"rest of it", true}}},
        {"****", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(markdownBoldSpans(QString::fromUtf8(c.text)), c.spans);
    }
    // The text splits where the script changes. Hiragana, katakana and the Japanese comma form one
    // tightened run, while the kanji before it and the Latin letters after it keep a spacing of 0.
    const QList<TextSpan> tuned = kanaTunedSpans(plainSpans(QString::fromUtf8("漢字とカナ、ok")), 0.1);
    ASSERT_EQ(tuned.size(), 3);
    EXPECT_EQ(tuned[0], (TextSpan{QString::fromUtf8("漢字"), false, 0}));
    EXPECT_EQ(tuned[1], (TextSpan{QString::fromUtf8("とカナ、"), false, -0.1}));
    EXPECT_EQ(tuned[2], (TextSpan{QStringLiteral("ok"), false, 0}));
    // With a tightening of 0 the spans come back as they were, not split.
    EXPECT_EQ(kanaTunedSpans(plainSpans("abc"), 0), plainSpans("abc"));
}

TEST(CellTextSpans, RichTextEscapesEverythingTheSpeakerSaid) {
    const QString html = spansToRichText(markdownBoldSpans(QStringLiteral("<b>x</b> & **y**\nz")), 20);
    // Tags the speaker typed are escaped and show as text; only the ** markers become real bold
    // tags. A line break becomes a br tag.
    EXPECT_EQ(html, QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; <b>y</b><br/>z"));
    // Spacing is a share of the font size: -0.1 of 20 px gives -2.00px.
    EXPECT_EQ(spansToRichText({{QString::fromUtf8("カ"), false, -0.1}}, 20),
              QString::fromUtf8("<span style=\"letter-spacing:-2.00px\">カ</span>"));
}

// A card's text goes in as plain text only where markup would show the same characters in the
// same paragraphs: formatted spans, and any white space markup folds or turns, keep the rich text.
TEST(CellTextSpans, TextGoesInPlainAsMarkupWouldShowIt) {
    struct Case {
        const char* text;
        bool plain;
    };
    // Ordinary spaces and line feeds go in plain wherever they stand, even doubled or at the ends.
    // A tab, a no-break space, an ideographic space or a carriage return sends the text through
    // markup.
    const Case cases[] = {
        {"hello world", true},
        {"", true},
        {"x < y & \"z\"", true},
        {"line one\nline two", true},
        {"two  spaces", true},
        {" leading", true},
        {"trailing ", true},
        {"  both ends  ", true},
        {" ", true},
        {"space \nbefore a break", true},
        {"spaces \n  around a break", true},
        {"\nfirst", true},
        {"last\n", true},
        {"two\n\nbreaks", true},
        {"tab\there", false},
        {"no\u00a0break", false},
        {"ideographic\u3000space", false},
        {"carriage\r\nreturn", false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        const CardBody body = cardBodyOf(plainSpans(text), 20);
        EXPECT_EQ(body.plain, c.plain);
        // A text that is not plain must be exactly the markup for the same spans, so there is
        // nothing to compare in a document.
        if (!body.plain) {
            EXPECT_EQ(body.text, spansToRichText(plainSpans(text), 20));
            continue;
        }
        // The same characters, spaces, breaks and paragraphs as the markup gives.
        QTextDocument rich, plain;
        rich.setHtml(spansToRichText(plainSpans(text), 20));
        plain.setPlainText(body.text);
        // toRawText keeps special spaces and separators as they are. toPlainText would turn a
        // no-break space into an ordinary one and hide the difference.
        EXPECT_EQ(plain.toRawText(), rich.toRawText());
        // A br tag breaks the line inside one paragraph, while setPlainText starts a new paragraph
        // at each line feed. Equal counts therefore need body.text to carry its breaks in another
        // form than the raw line feed.
        EXPECT_EQ(plain.blockCount(), rich.blockCount());
    }
    EXPECT_FALSE(cardBodyOf(markdownBoldSpans(QStringLiteral("a **b** c")), 20).plain);
    EXPECT_FALSE(cardBodyOf(kanaTunedSpans(plainSpans(QString::fromUtf8("カナ")), 0.1), 20).plain);
    // A tightening of 0 leaves the span unformatted, so the same kana can go in plain.
    EXPECT_TRUE(cardBodyOf(kanaTunedSpans(plainSpans(QString::fromUtf8("カナ")), 0), 20).plain);
}

// A small room of columns 0, 1 and 2; its timestamps count from its creation at 1000.
struct Room {
    // The clock stands still at 1000, so a cell added with ts 10 is stored at 1010 on every run.
    Session s{SessionEnv::standard([] { return std::int64_t(1000); })};
    Room() {
        for (int n = 0; n < 3; ++n) s.addColumn(std::nullopt, QStringLiteral("u%1").arg(n), n + 1, n, "en", "");
    }
    void source(int colN, std::int64_t ts, const char* text) { s.updateSource(colN, QString::fromLatin1(text), 1000 + ts); }
    // `userColN` names the column whose speaker is being translated; it decides the colour of the
    // row.
    void translation(int colN, std::int64_t ts, std::optional<int> userColN = std::nullopt) {
        s.updateTranslation(colN, 1000 + ts, QStringLiteral("de"), std::nullopt, userColN);
    }
};

TEST(AlignedRows, OneEntryPerShownColumnEvenWithTwoMessagesAtOneTimestamp) {
    Room room;
    room.source(0, 10, "first");
    room.translation(1, 10);
    room.source(0, 20, "second");
    room.source(2, 30, "third");
    const QList<AlignedRow> rows = alignedRows(room.s, {0, 1, 2});
    ASSERT_EQ(rows.size(), 3);
    // A column with nothing at a timestamp still gets an entry, with an empty message id. That
    // keeps the index of an entry equal to the index of its shown column.
    for (const AlignedRow& r : rows) EXPECT_EQ(r.entries.size(), 3);
    EXPECT_EQ(rows[0].timestamp, 1010);
    EXPECT_FALSE(rows[0].entries[0].msgId.isEmpty());
    EXPECT_FALSE(rows[0].entries[1].msgId.isEmpty());
    EXPECT_TRUE(rows[0].entries[2].msgId.isEmpty());
    EXPECT_TRUE(rows[2].entries[0].msgId.isEmpty());
    EXPECT_FALSE(rows[2].entries[2].msgId.isEmpty());
    // Shown columns in another order, one of them missing from the room, and a pending delete.
    const QList<AlignedRow> other = alignedRows(room.s, {2, 7, 0}, {1020});
    // The pending delete of 1020 removes that row and leaves 1010 and 1030. Entries follow the
    // order asked for, so column 0 now sits in slot 2, and the unknown column 7 has an empty slot
    // 1.
    ASSERT_EQ(other.size(), 2);
    EXPECT_EQ(other[0].entries[2], rows[0].entries[0]);
    EXPECT_TRUE(other[1].entries[1].msgId.isEmpty());
    // A longer row than the columns never indexes past them.
    AlignedRow longer{5, {{"a"}, {"b"}, {"c"}, {"d"}}};
    // The count is the smaller of entries and columns: 4 entries give 3 for three columns and 4
    // for five.
    EXPECT_EQ(shownEntryCount(longer, 3), 3);
    EXPECT_EQ(shownEntryCount(longer, 5), 4);
}

TEST(AlignedRows, TwoMessagesOfOneColumnAtOneTimestampInTheRoomFile) {
    // A room file may hold two rows of one column at one timestamp: the row keeps the first, and
    // every column keeps its own slot.
    Room room;
    room.source(0, 5, "one");
    room.translation(1, 5);
    nlohmann::ordered_json json = room.s.toJson();
    auto& list = json["chatColumns"][0]["chatList"];
    // The clash is built in the saved JSON: a copy of the first message keeps its timestamp but
    // gets its own id and text.
    nlohmann::ordered_json second = list[0];
    second["id"] = "second-at-the-same-time";
    second["content"] = "two";
    list.push_back(second);
    const Session s = Session::fromJson(json, SessionEnv::standard([] { return std::int64_t(1000); }));
    const QList<AlignedRow> rows = alignedRows(s, {0, 1});
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows[0].entries.size(), 2);
    // If the lookup finds no message, "?" makes the comparison fail cleanly; reading an empty
    // optional would be undefined.
    EXPECT_EQ(rows[0].entries[0].msgId, room.s.sourceMsgIdFor(0, 1005).value_or("?"));
    // Slot 1 belongs to the translation in column 1; the second message of column 0 must not slide
    // into it.
    EXPECT_NE(rows[0].entries[1].msgId, "second-at-the-same-time");
    EXPECT_FALSE(rows[0].entries[1].msgId.isEmpty());
    // What the room's own merge gives is longer than the columns; the slots stop at the columns.
    const QList<QList<Message>> merged = s.convertList({0, 1});
    ASSERT_EQ(merged.size(), 1);
    // Two messages of column 0 and one of column 1 make 3 entries for two columns.
    EXPECT_EQ(merged[0].size(), 3);
}

TEST(AlignedRows, TheSpeakersColumnColoursItsRow) {
    Room room;
    room.source(1, 10, "from column 1");
    room.translation(0, 10, 1);
    ColumnSettingsList all;
    // The order differs from the column numbers on purpose: column 1 stands at index 2.
    for (int n : {5, 0, 1}) all << ColumnSetting::withLanguage(n, "en");
    const auto map = userColumnIndexByTimestamp(room.s, all);
    // The map gives the speaker's place in the settings list, not the column number. The -1 is
    // returned only for a timestamp it does not hold.
    EXPECT_EQ(map.value(1010, -1), 2);
    ColourTheme theme;
    theme.columnHues = {Qt::red, Qt::green, Qt::blue};
    EXPECT_EQ(paletteColorAt(theme, 2), QColor(Qt::blue));
    // An index below zero wraps round: -1 over three hues is the last one, index 2. A theme
    // without hues falls back to grey.
    EXPECT_EQ(paletteColorAt(theme, -1), QColor(Qt::blue));
    EXPECT_EQ(paletteColorAt(ColourTheme{}, 4), QColor(0x9E, 0x9E, 0x9E));
    // The hue follows the place in the settings list. Column 1 is at index 2 and gets blue; its
    // number would have given green.
    EXPECT_EQ(resolveColumnColor(all[2], all, 0, theme), QColor(Qt::blue));
}

TEST(ColumnTails, KeepTheNewest200NonEmptyRows) {
    QList<AlignedRow> rows;
    // Timestamps run from 0 to 249, so with a cap of 200 the oldest row kept is 250 - 200 = 50.
    for (int i = 0; i < 250; ++i) rows.push_back({i, {{QStringLiteral("m%1").arg(i)}, {}}});
    // It lies inside the kept range: if it took up a place, the oldest row kept would be 51 and
    // not 50.
    rows.insert(100, AlignedRow{-5, {{}, {}}});  // an empty row is never a tail row
    const ColumnTailRows tails = tailRows(rows);
    ASSERT_EQ(tails.rows.size(), kTailRowCap);
    EXPECT_EQ(tails.rows.front().timestamp, 50);
    EXPECT_EQ(tails.rows.back().timestamp, 249);
    // positionOf leads from a timestamp to the index among the kept rows, so 50 is at 0 and 249 at
    // 199.
    EXPECT_EQ(tails.positionOf.value(50), 0);
    EXPECT_EQ(tails.positionOf.value(249), 199);
    EXPECT_FALSE(tails.positionOf.contains(-5));
    EXPECT_EQ(tailRows(rows.mid(0, 10)).rows.size(), 10);
}

TEST(CellScale, ScaleToFitOnlyInTheWideLayout) {
    // The scale is the second width over the first, 450 / 300 = 1.5. A first width of 0 cannot be
    // divided by and gives 1.0.
    EXPECT_DOUBLE_EQ(cellScale(300, 450, true), 1.5);
    EXPECT_DOUBLE_EQ(cellScale(300, 450, false), 1.0);
    EXPECT_DOUBLE_EQ(cellScale(0, 450, true), 1.0);
}

TEST(VexaFrame, PulseAndRimInVirtualTime) {
    const QColor whiteFloor = vexaFrameFloor(Qt::white);
    // White is brought down to half brightness, which leaves the pulse room to brighten it.
    EXPECT_NEAR(whiteFloor.valueF(), 0.5, 1e-3);
    struct Case {
        std::int64_t ms;
        double value;
        double phase;
    };
    // Brightness rises from 0.5 to 0.6 in 1000 ms and is back at 2000 ms. The phase makes a full
    // turn in 6000 ms: at 1000 ms it is 2π / 6, about 1.0472, and at 6000 ms it starts again from
    // 0.
    const Case cases[] = {{0, 0.5, 0}, {500, 0.55, 0.5236}, {1000, 0.6, 1.0472}, {2000, 0.5, 2.0944}, {3000, 0.6, 3.1416},
                          {6000, 0.5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_NEAR(vexaFrameFill(whiteFloor, c.ms).valueF(), c.value, 2e-3);
        EXPECT_NEAR(vexaRimPhase(c.ms), c.phase, 1e-3);
    }
    // 1000 ms is the peak of the pulse, and black still gains no brightness there.
    EXPECT_EQ(vexaFrameFill(vexaFrameFloor(Qt::black), 1000).value(), 0);
    // kSparklePeriodMs is the time one way, from rest to peak; a full swing back to rest takes
    // twice as long.
    const SparkleLook rest = sparkleAt(0), peak = sparkleAt(kSparklePeriodMs), back = sparkleAt(2 * kSparklePeriodMs);
    EXPECT_NEAR(rest.scale, 0.82, 1e-9);
    EXPECT_NEAR(rest.opacity, 0.55, 1e-9);
    EXPECT_NEAR(peak.scale, 1.0, 1e-9);
    EXPECT_NEAR(peak.opacity, 1.0, 1e-9);
    EXPECT_NEAR(back.scale, 0.82, 1e-9);
    // Both sizes fit a factor of 0.62: 20 gives 12.4, and 0 gives what 14 would, 8.68.
    EXPECT_NEAR(answerControlsLabelSize(0), 8.68, 1e-9);
    EXPECT_NEAR(answerControlsLabelSize(20), 12.4, 1e-9);
}

TEST(LanguageFlag, KindsOfFlags) {
    struct Case {
        const char* code;
        FlagDrawing flag;
    };
    // A split flag carries two countries, a country flag one and a globe none. The globe is used
    // for some known languages too, not just for unknown codes.
    const Case cases[] = {
        {"en", {FlagKind::split, "US", "GB"}}, {"de", {FlagKind::country, "DE", {}}}, {"ja", {FlagKind::country, "JP", {}}},
        {"ar", {FlagKind::globe, {}, {}}},     {"hi", {FlagKind::globe, {}, {}}},     {"id", {FlagKind::globe, {}, {}}},
        {"ms", {FlagKind::globe, {}, {}}},     {"ru", {FlagKind::globe, {}, {}}},     {"xx-unknown", {FlagKind::globe, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(flagDrawingFor(QString::fromLatin1(c.code)), c.flag);
    }
    // Three-letter codes are looked up and not cut short: "ZZZ" gives an empty string, not "ZZ".
    // Case does not matter.
    EXPECT_EQ(alpha2Of("deu"), "DE");
    EXPECT_EQ(alpha2Of("GBR"), "GB");
    EXPECT_EQ(alpha2Of("us"), "US");
    EXPECT_EQ(alpha2Of("ZZZ"), "");
    EXPECT_EQ(alpha2Of("D3"), "");
    // A flag emoji is a pair of regional indicator letters, so "JPN" must first be reduced to
    // "JP".
    EXPECT_EQ(flagEmoji("JP"), QString::fromUtf8("🇯🇵"));
    EXPECT_EQ(flagEmoji("JPN"), QString::fromUtf8("🇯🇵"));
    EXPECT_EQ(flagEmoji(""), "");
}

TEST(LanguageBadge, LabelPadding) {
    // Both results fit half of the first number up to a limit: 8 / 2 = 4, while 30 / 2 = 15 is
    // over the limit of 40 / 4 = 10.
    EXPECT_DOUBLE_EQ(badgeLabelPadding(8, 40), 4);
    EXPECT_DOUBLE_EQ(badgeLabelPadding(30, 40), 10);  // a quarter of the height
    EXPECT_DOUBLE_EQ(badgeIconGap(40), 6.4);
}

TEST(CellMenuRules, RowsOpeningLogAndHoldLatch) {
    // Reduces the rows to their actions, so one comparison covers both which rows there are and
    // their order.
    auto actions = [](const QList<CellMenuRow>& rows) {
        QList<CellMenuAction> out;
        for (const auto& r : rows) out << r.action;
        return out;
    };
    EXPECT_EQ(actions(cellMenuRows(true, false, true)),
              (QList<CellMenuAction>{CellMenuAction::speak, CellMenuAction::copy, CellMenuAction::deleteRow}));
    // While the cell is being spoken, stop takes the place of speak. The last argument decides
    // whether the delete row is there.
    EXPECT_EQ(actions(cellMenuRows(true, true, false)), (QList<CellMenuAction>{CellMenuAction::stop, CellMenuAction::copy}));
    const QList<CellMenuRow> silent = cellMenuRows(false, false, true);
    // A cell with nothing to speak keeps its speak row, disabled, so the rows below it do not
    // move.
    EXPECT_FALSE(silent[0].enabled);
    EXPECT_TRUE(silent[1].enabled);
    EXPECT_TRUE(silent[2].dividerBefore && silent[2].danger);

    CellMenuOpenLog log;
    EXPECT_TRUE(log.shouldLog(0, "c", CellMenuVia::rightClick));
    // A repeat is dropped only if the cell and the way of opening are both the same and less than
    // 1000 ms have passed. At 999 the way changes, at 1100 the cell does, and 2100 is exactly 1000
    // ms after the last one logged.
    EXPECT_FALSE(log.shouldLog(999, "c", CellMenuVia::rightClick));
    EXPECT_TRUE(log.shouldLog(999, "c", CellMenuVia::hoverButton));
    EXPECT_TRUE(log.shouldLog(1100, "d", CellMenuVia::hoverButton));
    EXPECT_TRUE(log.shouldLog(2100, "d", CellMenuVia::hoverButton));

    CellHoldLatch latch;
    latch.touchDown(1);
    // One touch may open the menu once, so after the hold the double tap is refused as well. A
    // right click is no touch and passes regardless.
    EXPECT_TRUE(latch.admit(CellMenuVia::hold));
    EXPECT_FALSE(latch.admit(CellMenuVia::hold));
    EXPECT_FALSE(latch.admit(CellMenuVia::doubleTap));
    EXPECT_TRUE(latch.admit(CellMenuVia::rightClick));
    latch.touchDown(2);
    // Touch 2 began while touch 1 was still down, so it does not reset the latch. Only a touch
    // that starts after every finger has lifted, like touch 3, may open the menu again.
    latch.touchUp(1);
    EXPECT_FALSE(latch.admit(CellMenuVia::hold));
    latch.touchUp(2);
    latch.touchDown(3);
    EXPECT_TRUE(latch.admit(CellMenuVia::hold));

    EXPECT_TRUE(isCtrlClick(Qt::LeftButton, Qt::ControlModifier));
    EXPECT_FALSE(isCtrlClick(Qt::RightButton, Qt::ControlModifier));
    // The left button must be the only one in the set; holding the right one as well makes it
    // something else.
    EXPECT_FALSE(isCtrlClick(Qt::LeftButton | Qt::RightButton, Qt::ControlModifier));
    EXPECT_FALSE(isCtrlClick(Qt::LeftButton, Qt::NoModifier));
    EXPECT_EQ(viaWord(CellMenuVia::ctrlClick), "ctrl_click");
    EXPECT_EQ(viaFromWord("long_press"), CellMenuVia::longPress);
}

}  // namespace
}  // namespace lintra
