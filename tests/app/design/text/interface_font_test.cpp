/*
 * Checks which families draw the interface's texts, locale by locale. The texts come from the
 * translation tables through tableTexts, drawnWords cuts them into words with the families that
 * drew them, and splitWords counts the words that needed more than one. Screen holds live QML
 * texts, from which tests read the fonts they ended up with. The order matters: set the locale tag
 * on the styles, then call applyInterfaceFont, then read a font.
 */
#include "app/design/text/interface_font.h"

#include "app/design/text/app_text_styles.h"
#include "app/domain/language/language.h"
#include "app/i18n/app_locale.h"
#include "app/i18n/text_table.h"
#include "tests/app/design/text/font_test_support.h"

#include <QGlyphRun>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>

namespace lintra {
namespace {

// Every text of a locale's table as it is shown, its arguments left as blanks.
QStringList tableTexts(AppLocale locale) {
    namespace d = i18n_detail;
    QStringList out;
    const d::TextEntry* entries = d::kLocaleEntries[locale.index()];
    // A locale without a table yields an empty list, with which splitWords would count zero; the
    // plain text test therefore asserts that the list is not empty.
    if (!entries) return out;
    for (std::size_t k = 0; k < d::kKeyCount; ++k) {
        if (!entries[k].present()) continue;
        QString text;
        for (std::uint16_t p = 0; p < entries[k].pieceCount; ++p) {
            const d::TextPiece& piece = entries[k].pieces[p];
            // A negative param marks literal text. An argument becomes one space, so the pieces
            // "Hi", argument, "you" give "Hi you", and the letters on either side do not run
            // together into one word.
            text += piece.param < 0 ? QString::fromUtf16(piece.text, piece.length) : QStringLiteral(" ");
        }
        out << text;
    }
    return out;
}

// Decides by UTF-16 unit. Marks and the two zero-width joiners are not letters to Qt but belong
// inside words of Arabic or Indic scripts. Digits, spaces and punctuation end a word, and so do
// surrogate halves, so characters beyond the basic plane are not examined.
bool inWord(QChar c) {
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return c.isLetter() || c == QChar(0x200c) || c == QChar(0x200d);
    }
}

struct Word {
    QString text;
    // Each family once, so a size above one means that the word was drawn by several faces.
    QStringList families;
};

// The words of the text (its letters of one script in a row, with their marks and joiners), each
// with the families whose glyphs drew it.
std::vector<Word> drawnWords(const QFont& font, const QString& text) {
    // The whole text is laid out once and the words are looked up in it, so they are shaped among
    // their neighbours as on screen.
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    std::vector<Word> words;
    // The header does not advance i; each path through the body does, by at least one character,
    // so the loop ends and no word is empty.
    for (qsizetype i = 0; i < text.size();) {
        if (!inWord(text[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        const QChar::Script script = text[i].script();
        for (++i; i < text.size() && inWord(text[i]); ++i) {
            const QChar::Script s = text[i].script();
            // Inherited and common characters, such as marks and joiners, stay with the word.
            // Another script ends it and starts the next word at the same character: "Tunnel設定"
            // gives "Tunnel" and "設定".
            if (s != script && s != QChar::Script_Inherited && s != QChar::Script_Common) break;
        }
        Word w{text.mid(start, i - start), {}};
        for (const QGlyphRun& run : layout.glyphRuns(int(start), int(i - start)))
            if (!w.families.contains(run.rawFont().familyName())) w.families << run.rawFont().familyName();
        words.push_back(std::move(w));
    }
    return words;
}

// Counts the words of the locale's texts drawn by more than one face, reporting the first few.
int splitWords(const QFont& font, AppLocale locale, const QString& what) {
    int split = 0;
    for (const QString& text : tableTexts(locale)) {
        for (const Word& w : drawnWords(font, text)) {
            if (w.families.size() <= 1) continue;
            // Counts every split word but describes only the first three: with five, three
            // messages appear and 5 is returned. The messages fail the test by themselves.
            if (++split <= 3)
                ADD_FAILURE() << what.toStdString() << ": \"" << w.text.toStdString() << "\" in \"" << text.toStdString()
                              << "\" drawn by " << w.families.join(", ").toStdString();
        }
    }
    return split;
}

// A window of its own engine with texts in it, as a screen makes them.
struct Screen {
    // The order of these members matters: they are destroyed from last to first, so the items go
    // before the window that shows them and the engine that made them.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> root;

    Screen() {
        // Two texts name no family, one chooses its own, and one sits in a popup that is never
        // opened, where a walk over the window's visible items would not meet it.
        root.reset(make(R"(
import QtQuick
import QtQuick.Controls
Item {
    Text { objectName: "plain"; text: "x"; font.pixelSize: 17 }
    Label { objectName: "label"; text: "x"; font.pixelSize: 13; font.weight: Font.DemiBold }
    Text { objectName: "chosen"; text: "x"; font.family: "Noto Sans Mono" }
    Popup { Label { objectName: "inClosedPopup"; text: "x" } }
})"));
        // Gives the item its place in the window only; root goes on owning it.
        if (auto* item = qobject_cast<QQuickItem*>(root.get())) item->setParentItem(window.contentItem());
    }
    // The caller owns the object returned, which does not need the component after creation.
    // Faulty QML records a failure with the engine's message and returns null.
    QObject* make(const char* qml) {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        QObject* o = component.create();
        EXPECT_NE(o, nullptr) << component.errorString().toStdString();
        return o;
    }
    // Searches the QObject tree, which also holds the closed popup's label. An unknown name
    // records a failure and gives a default font instead of crashing.
    QFont fontOf(const char* name) const {
        QObject* o = root ? root->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(o, nullptr) << name;
        return o ? o->property("font").value<QFont>() : QFont();
    }
    // The font of a plain text made now.
    QFont newPlainText() {
        // It has no parent and never enters the window, so its font can only be the one that new
        // texts start out with.
        std::unique_ptr<QObject> t(make("import QtQuick\nText { text: \"x\" }"));
        return t ? t->property("font").value<QFont>() : QFont();
    }
};

class InterfaceFont : public test::WithShippedFonts {
protected:
    // The application's font is the process's: the next suite gets it back as it was.
    void SetUp() override { before_ = QGuiApplication::font(); }
    void TearDown() override { QGuiApplication::setFont(before_); }
    QFont before_;
};

TEST_F(InterfaceFont, TextsWithoutAFamilyFollowTheInterfaceLanguageAndChosenFamiliesStay) {
    Screen screen;
    AppTextStyles styles;
    // One screen passes through the languages in turn, so each call has to replace the family of
    // the one before. Ending on "en" shows that nothing of the Urdu, Chinese or Gujarati choice
    // stays behind.
    for (const char* tag : {"ur", "zh-CN", "zh-TW", "gu", "en"}) {
        SCOPED_TRACE(tag);
        styles.setActiveLocaleTag(QString::fromLatin1(tag));
        const QStringList families = styles.uiFontFamilies();
        applyInterfaceFont(&screen.window, styles);
        EXPECT_EQ(screen.fontOf("plain").families(), families);
        EXPECT_EQ(screen.fontOf("label").families(), families);
        EXPECT_EQ(screen.fontOf("inClosedPopup").families(), families);
        EXPECT_EQ(screen.newPlainText().families(), families);
        // Stays the same in each of the five rounds, as its family was set in the QML.
        EXPECT_EQ(screen.fontOf("chosen").families(), QStringList{QStringLiteral("Noto Sans Mono")});
        // Only the family changes: sizes and weights bound in the screen stay.
        EXPECT_EQ(screen.fontOf("plain").pixelSize(), 17);
        EXPECT_EQ(screen.fontOf("label").pixelSize(), 13);
        EXPECT_EQ(screen.fontOf("label").weight(), QFont::DemiBold);
    }
}

TEST_F(InterfaceFont, EveryTextOfEveryLocaleIsDrawnOneFacePerWordInThePlainTextsFont) {
    Screen screen;
    AppTextStyles styles;
    for (AppLocale locale : AppLocale::values()) {
        const QString tag = locale.languageTag();
        SCOPED_TRACE(tag.toStdString());
        styles.setActiveLocaleTag(tag);
        applyInterfaceFont(&screen.window, styles);
        // Made after the font was applied, since a text created earlier would not show what new
        // ones receive.
        const QFont font = screen.newPlainText();
        ASSERT_FALSE(tableTexts(locale).isEmpty());
        EXPECT_EQ(splitWords(font, locale, QStringLiteral("plain text")), 0) << "words drawn by more than one face";
    }
}

TEST_F(InterfaceFont, EveryDesignsFaceDrawsEachWordOfEveryLocaleInOneFace) {
    AppTextStyles styles;
    for (AppLocale locale : AppLocale::values()) {
        styles.setActiveLocaleTag(locale.languageTag());
        QStringList seen;  // faces that give their texts to the same family are read once
        for (DisplayFace face : kAllDisplayFaces) {
            // This may be the face's own family or another one that has the locale's letters, so
            // several faces can lead to the same family.
            const QString family = styles.displayFamilyFor(face);
            if (seen.contains(family)) continue;
            seen << family;
            const QString what = locale.languageTag() + u' ' + AppTextStyles::displayFaceFamily(face) + u'>' + family;
            EXPECT_EQ(splitWords(QFont(family), locale, what), 0) << what.toStdString();
        }
    }
}

TEST_F(InterfaceFont, ADisplayFaceIsAskedOnlyForTheLettersItHas) {
    // The expected family is the face's own where it covers the language, else a replacement. In
    // Vietnamese Lora keeps its texts, while Outfit and Jost give theirs to Be Vietnam Pro.
    struct Case {
        const char* tag;
        DisplayFace face;
        QString family;
    };
    AppTextStyles styles;
    // The faces' extended Latin files are merged into them, their Vietnamese ones where the family has them.
    for (const Case& c : {Case{"en", DisplayFace::outfit, "Outfit"}, Case{"de", DisplayFace::lora, "Lora"},
                          Case{"pl", DisplayFace::jost, "Jost"}, Case{"tr", DisplayFace::outfit, "Outfit"},
                          Case{"vi", DisplayFace::lora, "Lora"}, Case{"vi", DisplayFace::cormorantGaramond, "Cormorant Garamond"},
                          Case{"vi", DisplayFace::outfit, "Be Vietnam Pro"}, Case{"vi", DisplayFace::jost, "Be Vietnam Pro"},
                          Case{"ur", DisplayFace::fredoka, "Noto Nastaliq Urdu"}, Case{"zh-CN", DisplayFace::bangers, "Noto Sans SC"},
                          Case{"ja", DisplayFace::delaGothicOne, "Dela Gothic One"}}) {
        styles.setActiveLocaleTag(QString::fromLatin1(c.tag));
        EXPECT_EQ(styles.displayFamilyFor(c.face), c.family) << c.tag;
    }
}

// The message input's face and the pixel message faces draw the texts of every language written
// in Latin letters, a word in one face: their extended Latin (and Vietnamese) letters are shipped.
TEST_F(InterfaceFont, TheMessageFacesDrawEachWordOfEveryLatinLanguageInOneFace) {
    for (AppLocale locale : AppLocale::values()) {
        const QString tag = locale.languageTag();
        // Tags that begin with "ja" are left out whatever script their font rule names.
        if (Language::fontRuleFor(tag).script != u"Latn" || tag.startsWith(u"ja")) continue;
        // The pixel and A500 fonts are asked for by language tag, while the message input has one
        // font for all the languages.
        for (const auto& [what, font] :
             {std::pair{QStringLiteral("message input"), AppTextStyles::messageInput(Qt::black, 16).font},
              std::pair{QStringLiteral("pixel"), AppTextStyles::spokenFontForLanguage(tag, MessageFaceKind::pixel).font},
              std::pair{QStringLiteral("A500"), AppTextStyles::spokenFontForLanguage(tag, MessageFaceKind::a500).font}})
            EXPECT_EQ(splitWords(font, locale, tag + u' ' + what), 0) << tag.toStdString() << " " << what.toStdString();
    }
}

TEST_F(InterfaceFont, ChineseInterfaceTextsTakeTheirOwnHanForms) {
    Screen screen;
    AppTextStyles styles;
    // Simplified and traditional Chinese share many code points whose shapes differ by region, so
    // the text alone cannot show which form was drawn; the family name can.
    for (const auto& [locale, face] : {std::pair{AppLocale::zhCn, "Noto Sans CJK SC"}, std::pair{AppLocale::zhTw, "Noto Sans CJK TC"}}) {
        SCOPED_TRACE(face);
        styles.setActiveLocaleTag(locale.languageTag());
        applyInterfaceFont(&screen.window, styles);
        const QFont font = screen.newPlainText();
        int han = 0;
        for (const QString& text : tableTexts(locale)) {
            for (const Word& w : drawnWords(font, text)) {
                // A word holds one script, so its first character decides. Latin names and the
                // like inside the Chinese texts are passed over.
                if (w.text[0].script() != QChar::Script_Han) continue;
                ++han;
                EXPECT_EQ(w.families, QStringList{QString::fromLatin1(face)}) << w.text.toStdString();
            }
        }
        // Counts words, not characters. Without this floor, a table with no Han text would pass
        // with nothing compared.
        EXPECT_GT(han, 300);
    }
}

}  // namespace
}  // namespace lintra
