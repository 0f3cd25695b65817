/*
 * Lays out short texts in several scripts and checks the glyphs, families and direction that come
 * out. The function shape does the layout and gathers these from the glyph runs; the tests compare
 * them with what each sample expects. One test takes the fonts for spoken messages, the other the
 * interface label's font, which follows the active locale tag.
 */
#include "app/design/text/app_text_styles.h"
#include "tests/app/design/text/test_locales.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace lintra {
namespace {

// The rtl flag is the direction of the whole text, so a sample must not mix directions: the tests
// accept runs of one direction only.
struct Sample {
    const char* language;
    QString text;
    bool rtl;
};

// Every glyph of the laid-out text, and whether any run goes right to left.
struct Shaped {
    QList<quint32> glyphs;
    // One entry for each run, so a family can appear several times.
    QStringList families;
    bool anyRtl = false;
    bool anyLtr = false;
};

Shaped shape(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    QTextOption option;
    // Takes the base direction from the text itself, so the Arabic and Urdu samples need no hint
    // from the caller.
    option.setTextDirection(Qt::LayoutDirectionAuto);
    layout.setTextOption(option);
    layout.beginLayout();
    // Each call places the next line, and an invalid one tells that the text is used up. Without
    // lines there would be no glyph runs to read.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    Shaped s;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        s.glyphs << run.glyphIndexes();
        s.families << run.rawFont().familyName();
        (run.isRightToLeft() ? s.anyRtl : s.anyLtr) = true;
    }
    return s;
}

TEST(FontGlyphs, SpokenFontsDrawEveryScriptWithRealGlyphs) {
    test::guiApp();
    test::TestEngine e;
    configureFontLoading(e.container, QString());
    for (const Sample& s : {Sample{"ar", u"مرحبا بكم في الغرفة"_qs, true}, Sample{"hi", u"नमस्ते, कमरे में स्वागत है"_qs, false},
                            Sample{"th", u"ยินดีต้อนรับสู่ห้อง"_qs, false}, Sample{"zh-cn", u"欢迎来到房间"_qs, false},
                            Sample{"ur", u"کمرے میں خوش آمدید"_qs, true}, Sample{"ja", u"会議室へようこそ"_qs, false}}) {
        for (MessageFaceKind face : {MessageFaceKind::sans, MessageFaceKind::serif}) {
            const TextStyle style = AppTextStyles::spokenFontForLanguage(s.language, face);
            const Shaped shaped = shape(style.font, s.text);
            // With no glyphs at all, the search for glyph 0 below would pass without having tested
            // anything.
            ASSERT_FALSE(shaped.glyphs.isEmpty()) << s.language;
            // Glyph 0 is the "missing glyph" box.
            EXPECT_FALSE(shaped.glyphs.contains(0u)) << s.language << " drawn with " << shaped.families.join(',').toStdString();
            // Together the two checks demand a single direction: for Arabic anyRtl must be true
            // and anyLtr false, for Thai the reverse. A mixed layout sets both flags and fails.
            EXPECT_EQ(shaped.anyRtl, s.rtl) << s.language;
            EXPECT_NE(shaped.anyLtr, s.rtl) << s.language;
            // Drawn by the installed stand-in of the language, not by a last-resort fallback.
            for (const QString& family : shaped.families) EXPECT_TRUE(family.startsWith("Noto")) << family.toStdString();
        }
    }
}

TEST(FontGlyphs, InterfaceTextOfEachLocaleHasItsGlyphs) {
    test::guiApp();
    AppTextStyles styles;
    for (const Sample& s : {Sample{"ar", u"إعدادات"_qs, true}, Sample{"hi", u"सेटिंग्स"_qs, false},
                            Sample{"th", u"การตั้งค่า"_qs, false}, Sample{"zh-CN", u"设置"_qs, false}}) {
        // The tag has to be set before the label style is asked for, as the style's family is
        // chosen for the active locale.
        styles.setActiveLocaleTag(s.language);
        const TextStyle label = styles.uiToken(UiFontToken::label, Qt::black);
        const Shaped shaped = shape(label.font, s.text);
        EXPECT_FALSE(shaped.glyphs.contains(0u)) << s.language;
        EXPECT_EQ(shaped.anyRtl, s.rtl) << s.language;
        for (const QString& family : shaped.families) EXPECT_TRUE(family.startsWith("Noto")) << family.toStdString();
    }
}

}  // namespace
}  // namespace lintra
