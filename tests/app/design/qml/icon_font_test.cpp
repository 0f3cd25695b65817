// Every icon the screens draw comes from the icon font the application ships: each icon code
// point written in the application's QML and C++ is looked up in that font, and each QML element
// that draws one is followed to the family it names and drawn with it.
#include "app/design/qml/design_bridge.h"
#include "app/design/qml/pixel_glyph.h"
#include "app/design/text/app_text_styles.h"
#include "tests/app/design/text/font_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace lintra {
namespace {

using test::Drawn;

const QString kAppDir = QStringLiteral(LINTRA_APP_SOURCE_DIR);

bool isIconCodePoint(uint u) { return u >= 0xE000 && u <= 0xF8FF; }

// A symbol or dingbat written as an icon (arrows, technical and geometric signs, enclosed letters,
// check marks and crosses): no text face the screens name draws it, so it comes from whatever
// font the system has with it, unless the icon font's own glyph is drawn instead.
bool isIconLike(uint u) {
    if (isIconCodePoint(u)) return true;
    const QChar::Category c = QChar::category(char32_t(u));
    return u >= 0x2190 && u <= 0x2BFF && (c == QChar::Symbol_Other || c == QChar::Symbol_Math);
}

// Signs drawn as part of a text on purpose, in the face of the text around them.
const QList<std::pair<QString, char16_t>> kTextSigns = {
    // The credit's language logo, letters and its arrow in the heading face.
    {QStringLiteral("features/onboarding/ui/OnboardingPage.qml"), 0x21C4},
    // The onboarding pages' buttons draw their arrow and their "i" in the button's face, beside its label.
    {QStringLiteral("features/onboarding/ui/OnboardingCta.qml"), 0x2192},
    {QStringLiteral("features/onboarding/ui/OnboardingPage.qml"), 0x2190},
    {QStringLiteral("features/onboarding/ui/OnboardingPage.qml"), 0x2192},
    {QStringLiteral("features/onboarding/ui/OnboardingPage.qml"), 0x24D8},
    {QStringLiteral("app_shell/ShellLayers.qml"), 0x2190},
    {QStringLiteral("app_shell/ShellLayers.qml"), 0x2192},
};

bool isTextSign(const QString& where, char16_t code) {
    const QString file = where.section(u':', 0, 0);
    for (const auto& [f, c] : kTextSigns)
        if (f == file && c == code) return true;
    return false;
}

struct Use {
    QString where;  // file:line
    char16_t code;
};

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

int lineAt(const QString& text, qsizetype pos) { return int(text.left(pos).count(u'\n')) + 1; }

QStringList sourceFiles(const QStringList& suffixes) {
    QStringList out;
    QDirIterator it(kAppDir, suffixes, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    out.sort();
    return out;
}

Drawn drawnIn(const QString& family, const QString& text) {
    QFont font(family);
    font.setPixelSize(40);
    return test::drawnBy(font, text);
}

// Whether `family` draws the code point with the icon font's own glyph.
std::optional<QString> faultDrawing(const QString& family, char16_t code) {
    const Drawn d = drawnIn(family, QString(QChar(code)));
    if (d.missing) return QStringLiteral("missing from the fonts");
    if (d.families != QStringList{AppTextStyles::iconFontFamily()})
        return QStringLiteral("drawn from ") + d.families.join(u',');
    return std::nullopt;
}

// The icon code points a C++ source names as numbers (0xE5CD) or escapes (\ue5cd).
QList<Use> cppUses() {
    static const QRegularExpression code(QStringLiteral(R"((?:0x|\\u)([0-9a-fA-F]{4})\b)"));
    QList<Use> out;
    for (const QString& path : sourceFiles({"*.cpp", "*.h"})) {
        const QString text = readAll(path);
        for (auto m = code.globalMatch(text); m.hasNext();) {
            const auto hit = m.next();
            const uint u = hit.captured(1).toUInt(nullptr, 16);
            if (isIconCodePoint(u))
                out.push_back({QDir(kAppDir).relativeFilePath(path) + ":" + QString::number(lineAt(text, hit.capturedStart())),
                               char16_t(u)});
        }
    }
    return out;
}

// The innermost QML object (`Type {` or `font {`) around `pos`: the text from its opening brace
// to its closing one, and its type. Braces of script blocks are passed over.
struct Element {
    QString type;
    QString body;
};

std::optional<Element> enclosingElement(const QString& text, qsizetype pos) {
    static const QRegularExpression opener(QStringLiteral(R"(([A-Z][\w.]*|font)\s*$)"));
    int depth = 0;
    for (qsizetype i = pos; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u'}') ++depth;
        else if (c == u'{') {
            if (depth > 0) {
                --depth;
                continue;
            }
            const auto m = opener.match(text.left(i));
            if (!m.hasMatch()) continue;  // a script block
            int inner = 0;
            for (qsizetype j = i; j < text.size(); ++j) {
                if (text[j] == u'{') ++inner;
                else if (text[j] == u'}' && --inner == 0) {
                    QString type = m.captured(1);
                    if (type == u"font") {
                        // A font group belongs to the element around it.
                        auto outer = enclosingElement(text, i - m.capturedLength() - 1);
                        if (outer) return outer;
                    }
                    return Element{type.section(u'.', -1), text.mid(i, j - i + 1)};
                }
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The family an element binds (`font.family:`, `family:` in a font group or on a glyph item).
std::optional<QString> familyBinding(const QString& body) {
    static const QRegularExpression binding(QStringLiteral(R"((?:^|[\s;{])(?:font\.)?family:\s*([^;\n}]+))"));
    const auto m = binding.match(body);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).trimmed();
}

// The family a binding's expression yields, or why it cannot be told to be the icon font.
struct Resolved {
    QString family;
    QString fault;
};

Resolved resolveFamily(const QString& expression) {
    if (expression.startsWith(u'"') && expression.endsWith(u'"')) return {expression.mid(1, expression.size() - 2), {}};
    // The design module's name, and the models' own, which hand on the design module's.
    if (expression == u"Design.iconFamily" || expression.endsWith(u".iconFamily") || expression == u"iconFamily")
        return {AppTextStyles::iconFontFamily(), {}};
    return {{}, QStringLiteral("an icon drawn in the family \"%1\"").arg(expression)};
}

QString qmlFileOf(const QString& type) {
    for (const QString& path : sourceFiles({type + ".qml"})) return path;
    return {};
}

// How the component `type` draws the glyph it is handed: the family of its own glyph element.
Resolved componentFamily(const QString& type, int hops = 0) {
    if (type == u"PixelGlyph") return {PixelGlyph().family(), {}};
    const QString path = qmlFileOf(type);
    if (path.isEmpty() || hops > 4) return {{}, QStringLiteral("a glyph handed to %1, which draws no icon").arg(type)};
    const QString text = readAll(path);
    if (const auto family = familyBinding(text)) return resolveFamily(*family);
    // A component built on another one: its root type.
    static const QRegularExpression root(QStringLiteral(R"(^\s*([A-Z][\w.]*)\s*\{)"), QRegularExpression::MultilineOption);
    const auto m = root.match(text);
    if (!m.hasMatch()) return {{}, QStringLiteral("%1 names no family for its glyph").arg(type)};
    return componentFamily(m.captured(1).section(u'.', -1), hops + 1);
}

struct QmlUse {
    Use use;
    Resolved family;
};

// Each icon-like character of the QML, written as an escape (\u2715) or as itself (✕), with where
// it stands; comments are passed over.
QList<std::pair<qsizetype, char16_t>> iconCharacters(const QString& text) {
    static const QRegularExpression escape(QStringLiteral(R"(\\u([0-9a-fA-F]{4}))"));
    QList<std::pair<qsizetype, char16_t>> out;
    for (auto m = escape.globalMatch(text); m.hasNext();) {
        const auto hit = m.next();
        const uint u = hit.captured(1).toUInt(nullptr, 16);
        if (isIconLike(u)) out.push_back({hit.capturedStart(), char16_t(u)});
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'/' && i + 1 < text.size() && text[i + 1] == u'/') {
            while (i < text.size() && text[i] != u'\n') ++i;
            continue;
        }
        if (isIconLike(text[i].unicode())) out.push_back({i, text[i].unicode()});
    }
    std::sort(out.begin(), out.end());
    return out;
}

QList<QmlUse> qmlUses() {
    QList<QmlUse> out;
    for (const QString& path : sourceFiles({"*.qml"})) {
        const QString text = readAll(path);
        for (const auto& [at, u] : iconCharacters(text)) {
            const Use use{QDir(kAppDir).relativeFilePath(path) + ":" + QString::number(lineAt(text, at)), u};
            if (isTextSign(use.where, u)) continue;
            const auto element = enclosingElement(text, at);
            if (!element) {
                out.push_back({use, {{}, QStringLiteral("not inside an element")}});
                continue;
            }
            // A property default of a component's root (`property string glyph: "\ue8b8"`)
            // is drawn by the component itself.
            const auto family = familyBinding(element->body);
            out.push_back({use, family ? resolveFamily(*family) : componentFamily(element->type)});
        }
    }
    return out;
}

class IconFont : public test::WithShippedFonts {};

TEST_F(IconFont, EveryCodePointTheCodeNamesIsInTheShippedIconFont) {
    const QList<Use> cpp = cppUses();
    const QList<QmlUse> qml = qmlUses();
    ASSERT_GT(cpp.size(), 20);
    ASSERT_GT(qml.size(), 20);
    QList<char16_t> codes;
    for (const Use& u : cpp) {
        if (!codes.contains(u.code)) codes << u.code;
        if (auto fault = faultDrawing(AppTextStyles::iconFontFamily(), u.code))
            ADD_FAILURE() << u.where.toStdString() << " U+" << QString::number(u.code, 16).toStdString() << ": "
                          << fault->toStdString();
    }
    for (const QmlUse& u : qml) {
        if (!codes.contains(u.use.code)) codes << u.use.code;
        if (auto fault = faultDrawing(AppTextStyles::iconFontFamily(), u.use.code))
            ADD_FAILURE() << u.use.where.toStdString() << " U+" << QString::number(u.use.code, 16).toStdString() << ": "
                          << fault->toStdString();
    }

    // A sheet of them all, to look at.
    const int perRow = 16;
    QImage sheet(48 * perRow, 48 * int((codes.size() + perRow - 1) / perRow), QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont font(AppTextStyles::iconFontFamily());
    font.setPixelSize(32);
    p.setFont(font);
    p.setPen(Qt::black);
    for (int i = 0; i < codes.size(); ++i)
        p.drawText(QRect(48 * (i % perRow), 48 * (i / perRow), 48, 48), Qt::AlignCenter, QString(QChar(codes[i])));
    p.end();
    const QString dir = QStringLiteral(LINTRA_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/icon_code_points.png")));
}

// A QML icon drawn in a family the application does not ship takes its glyph from whatever font
// the system falls back on: a letter where the icon should be.
TEST_F(IconFont, EveryQmlIconIsDrawnInTheIconFamily) {
    for (const QmlUse& u : qmlUses()) {
        const std::string where = u.use.where.toStdString();
        if (!u.family.fault.isEmpty()) {
            ADD_FAILURE() << where << ": " << u.family.fault.toStdString();
            continue;
        }
        if (auto fault = faultDrawing(u.family.family, u.use.code))
            ADD_FAILURE() << where << " U+" << QString::number(u.use.code, 16).toStdString() << " in \""
                          << u.family.family.toStdString() << "\": " << fault->toStdString();
    }
}

// The signs kept in their text's face are still there, each where it is named: one that left
// would keep a hole in the check open for a new one.
TEST_F(IconFont, EverySignKeptInItsTextsFaceIsStillWritten) {
    for (const auto& [file, code] : kTextSigns) {
        bool found = false;
        for (const auto& [at, u] : iconCharacters(readAll(kAppDir + u'/' + file))) found = found || u == code;
        EXPECT_TRUE(found) << file.toStdString() << " U+" << QString::number(code, 16).toStdString();
    }
}

TEST_F(IconFont, TheGlyphItemAndTheDesignModuleNameTheShippedFamily) {
    EXPECT_EQ(PixelGlyph().family(), AppTextStyles::iconFontFamily());
    EXPECT_EQ(DesignBridge(engine->container).iconFamily(), AppTextStyles::iconFontFamily());
    EXPECT_FALSE(faultDrawing(PixelGlyph().family(), 0xe5cd));
}

}  // namespace
}  // namespace lintra
