#pragma once
// Fonts in tests: a suite whose engine has loaded the shipped fonts (no cache), and the families
// that drew a text.

#include "app/design/text/app_text_styles.h"
#include "tests/app/design/text/test_locales.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace lintra::test {

// The families that drew the text, and whether any glyph was the missing-glyph box (or nothing
// was drawn at all).
struct Drawn {
    QStringList families;
    bool missing = false;
};

inline Drawn drawnBy(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    Drawn d;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        if (!d.families.contains(run.rawFont().familyName())) d.families << run.rawFont().familyName();
        if (run.glyphIndexes().isEmpty() || run.glyphIndexes().contains(0u)) d.missing = true;
    }
    if (layout.glyphRuns().isEmpty() && !text.isEmpty()) d.missing = true;
    return d;
}

// A suite sharing one engine that has loaded the shipped fonts.
class WithShippedFonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        guiApp();
        engine = new TestEngine;
        configureFontLoading(engine->container, QString());
    }
    static inline TestEngine* engine = nullptr;
};

}  // namespace lintra::test
