/*
 * Builds two fixed tables, one of page themes and one of menu skins, and answers lookups by menu
 * index, text key or style. The order array ties these together: an index becomes a style through
 * it, and keys are found by the position a style has in it. Both tables are filled on first use
 * and stay constant afterwards, so callers get references that last and may be read from several
 * threads. A style that has no table entry falls back to the studio one.
 */
#include "app/features/onboarding/core/onboarding_style.h"

#include "app/design/text/app_text_styles.h"

#include <map>

namespace lintra {
namespace {

// Reads the number as 0xAARRGGBB and keeps its alpha: 0x292B2519 becomes colour 2B2519 at alpha
// 0x29, or 41 of 255. A literal written without its leading FF would come out fully transparent.
QColor c(quint32 argb) { return QColor::fromRgba(argb); }
std::vector<QColor> cs(std::initializer_list<quint32> v) {
    std::vector<QColor> out;
    for (auto x : v) out.push_back(c(x));
    return out;
}

// The order must agree with the key array and the label list further down, which are read by the
// same index. A new style needs an entry in all three, in the enum and in both tables, and the
// literal 9s in this file have to grow with it.
constexpr std::array<OnboardingStyle, 9> kOrder = {
    OnboardingStyle::studio, OnboardingStyle::warm,  OnboardingStyle::elegant,  OnboardingStyle::swiss, OnboardingStyle::synth,
    OnboardingStyle::manga,  OnboardingStyle::kids,  OnboardingStyle::eightBit, OnboardingStyle::a500};

// Fills all of a theme except its wave and wordmark, which makeThemes assigns afterwards. An
// optional argument passed as {} leaves its field empty instead of setting a colour.
OnboardingThemeData theme(quint32 bg, quint32 ink, quint32 muted, quint32 line, OnboardingFace head, OnboardingFace body,
                          OnboardingScene scene, std::optional<quint32> caret, quint32 ctaFill, quint32 ctaInk,
                          std::optional<quint32> ctaBorder, std::optional<quint32> ctaShadow, bool square) {
    OnboardingThemeData t;
    t.background = c(bg);
    t.ink = c(ink);
    t.muted = c(muted);
    t.line = c(line);
    t.headingFace = head;
    t.bodyFace = body;
    t.scene = scene;
    // Left empty, the caret takes the ink colour through caretColor().
    if (caret) t.caret = c(*caret);
    t.ctaFill = c(ctaFill);
    t.ctaInk = c(ctaInk);
    if (ctaBorder) t.ctaBorder = c(*ctaBorder);
    if (ctaShadow) t.ctaShadow = c(*ctaShadow);
    t.ctaSquare = square;
    return t;
}

// Each reference is bound to the element inside the map, so the wave and wordmark assignments that
// follow change the stored theme. Later insertions leave these references valid, because std::map
// does not move its nodes. The braces fill the specs by position, so a field added in the middle
// of either struct shifts every value after it.
std::map<OnboardingStyle, OnboardingThemeData> makeThemes() {
    using F = OnboardingFace;
    using S = OnboardingScene;
    std::map<OnboardingStyle, OnboardingThemeData> m;
    auto& studio = m[OnboardingStyle::studio] = theme(0xFFF5F6F8, 0xFF0F1218, 0xFF7A8290, 0xFFE0E3E8, F::outfit, F::outfit,
                                                     S::solid, {}, 0xFF0F1218, 0xFFF5F6F8, {}, {}, false);
    // Two colours and no solid one give a gradient from left to right; roundness 1 makes the bar
    // ends half circles. Width 8 and gap 8 give a pitch of 16 pixels, the same 16 by which scrubBy
    // and fling divide.
    studio.wave = {WaveKind::bars, cs({0xFF3CE7FF, 0xFF2D6BFF}), {}, false, 1, 8, 8, {}, false, 88, 1.0};
    studio.wordmark = {WordmarkMode::packedGlyphs, 900, {}, 0, 0, 1.0, {}, {}};

    auto& warm = m[OnboardingStyle::warm] = theme(0xFFF1E8D6, 0xFF2B2519, 0xFF6E6149, 0x292B2519, F::lora, F::lora, S::paper,
                                                 {}, 0xFF2B2519, 0xFFF1E8D6, {}, {}, false);
    // The first true turns the gradient vertical. The second is frozen: the bars keep their places
    // and only their heights change as samples arrive, without the slide in between.
    warm.wave = {WaveKind::bars, cs({0xFFCF6535, 0xFFA9802F}), {}, true, 1, 8, 8, {}, true, 88, 0.92};
    warm.wordmark = {WordmarkMode::plainText, 700, {}, -0.03, 0, 1.0, {}, {}};

    // The call to action has a fully transparent fill, so its border at alpha 0x4D is what
    // outlines it.
    auto& elegant = m[OnboardingStyle::elegant] = theme(0xFF0A0A0B, 0xFFF1EDE4, 0xFF8F8B82, 0x21F1EDE4, F::cormorant,
                                                       F::cormorant, S::solid, {}, 0x00000000, 0xFFF1EDE4, 0x4DF1EDE4, {}, false);
    elegant.wave = {WaveKind::bars, cs({0xFFECE7DD, 0xFF6A675F}), {}, true, 1, 8, 8, {}, false, 84, 0.7};
    elegant.wordmark = {WordmarkMode::plainText, 300, {}, -0.03, 0, 1.0, {}, {}};

    auto& swiss = m[OnboardingStyle::swiss] = theme(0xFFF6F6F4, 0xFF0B0B0B, 0xFF8C8C8C, 0x240B0B0B, F::inter, F::inter,
                                                   S::solid, 0xFFE0120B, 0xFFE0120B, 0xFFF6F6F4, {}, {}, true);
    swiss.wave = {WaveKind::bars, cs({0xFF0B0B0B, 0xFFB6B6B6}), {}, true, 1, 8, 8, {}, false, 84, 1.0};
    swiss.wordmark = {WordmarkMode::plainText, 700, {}, -0.05, 0, 1.0, {}, {}};

    auto& synth = m[OnboardingStyle::synth] = theme(0xFF15161A, 0xFFECE8DE, 0xFF767B85, 0x0FECE8DE, F::jost, F::jetBrainsMono,
                                                   S::synthChassis, {}, 0xFF1C1E24, 0xFFF4A02C, 0x52F4A02C, {}, false);
    // The dot drawing reads lit, dim and the panel fill without testing them, so a wave of this
    // kind has to set all of these along with the panel border.
    synth.wave = {WaveKind::dot, {}, {}, false, 1, 8, 8, {}, false, 168, 1.0, c(0xFF8BF270), c(0x0F78F064), c(0x387DFB6A), c(0xFF07140B)};
    synth.wordmark = {WordmarkMode::plainText, 600, {}, -0.045, 0, 1.0, {}, {}};

    auto& manga = m[OnboardingStyle::manga] = theme(0xFFFFFFFF, 0xFF0D0D0D, 0xFF0D0D0D, 0xFF0D0D0D, F::comicNeue, F::comicNeue,
                                                   S::mangaPanel, {}, 0xFF0D0D0D, 0xFFFFFFFF, {}, 0xFFE8231A, true);
    // The solid colour is what allows the empty gradient list. Roundness 0.12 on a bar 9 wide
    // gives a corner radius of 0.54 pixels, so the bars look square.
    manga.wave = {WaveKind::bars, {}, c(0xFF0D0D0D), false, 0.12, 9, 7, {}, false, 84, 1.0, {}, {}, c(0xFF0D0D0D), c(0xFFFFFFFF)};
    manga.wordmark = {WordmarkMode::plainText, 700, c(0xFFE8231A), 0, -2, 1.0, {}, {{c(0xFF0D0D0D), 5, 5}}};

    // One list serves both the wave's gradient and the letters of the wordmark, which keeps their
    // colours in step.
    const auto rainbow = cs({0xFFFF5A5A, 0xFFFF9A3D, 0xFFFFC400, 0xFF46C84B, 0xFF2E86DE, 0xFF9B5DE5, 0xFFFF5DA2});
    auto& kids = m[OnboardingStyle::kids] = theme(0xFF6FD0FF, 0xFF2B2356, 0xFF2B2356, 0x332B2356, F::fredoka, F::fredoka,
                                                 S::kidsSky, {}, 0xFFFF5DA2, 0xFFFFFFFF, {}, 0xFFD63B83, false);
    // 134 is the tempo in beats per minute, so the bars swell about every 0.45 seconds.
    kids.wave = {WaveKind::rainbow, rainbow, {}, false, 1, 8, 8, 134, false, 90, 1.0};
    kids.wordmark = {WordmarkMode::perLetter, 700, {}, 0, 0, 1.0, rainbow, {{c(0x1F000000), 3, 5}}};

    auto& eightBit = m[OnboardingStyle::eightBit] = theme(0xFF5C94FC, 0xFFFCFCFC, 0xFFFCFCFC, 0x33FCFCFC, F::pressStart2p,
                                                         F::pressStart2p, S::nesScene, {}, 0xFFE4002B, 0xFFFCFCFC, {}, 0xFF0B0B14, true);
    // Bar and gap count in blocks of 3 pixels here: 2 and 1 give columns 6 pixels wide at a pitch
    // of 9.
    eightBit.wave = {WaveKind::pixel, {}, {}, false, 1, 2, 1, {}, false, 96, 1.0, {}, {}, c(0xFF0B0B14), c(0xFF101020),
                     cs({0xFFFC5454, 0xFF5C94FC, 0xFFFCFC54, 0xFF54FC54, 0xFFFC54FC, 0xFF3CBCFC})};
    // A scale below 1 also makes compact() true; at the base size of 132 the wordmark comes to
    // 118.8.
    eightBit.wordmark = {WordmarkMode::plainText, 700, {}, 0, 0, 0.9, {}, {{c(0xFF0B0B14), 4, 4}}};

    auto& a500 = m[OnboardingStyle::a500] = theme(0xFF07060D, 0xFFFFF2C7, 0xFF72DFFF, 0x4536D9FF, F::topazA500, F::topazA500,
                                                 S::a500Tunnel, 0xFF36D9FF, 0xFFFF8A24, 0xFF07060D, {}, 0xFF36D9FF, true);
    // Roundness plays no part in this kind, which draws plain rectangles 7 wide at a pitch of 12.
    a500.wave = {WaveKind::copper, cs({0xFF36D9FF, 0xFFFFF2C7, 0xFFFF8A24, 0xFF8B5CF6}), {}, false, 0, 7, 5, {}, false, 112, 1.0,
                 {}, {}, c(0xFF36D9FF), c(0xFF0B0A18)};
    a500.wordmark = {WordmarkMode::plainText, 700, {}, 0, 0, 0.92, {}, {{c(0xFFB64218), 3, 3}}};
    return m;
}

// The arguments are in a different order from the struct's fields, and many neighbours share a
// type, so two swapped numbers still compile. Check a changed call against this list and not
// against the struct.
OnboardingMenuSkin skin(quint32 fill, quint32 border, double bw, double radius, quint32 shadow, double sx, double sy, double blur,
                        double padV, double padH, const char* header, bool upper, bool body, OnboardingMenuMarker marker,
                        quint32 accent, double rowSize, double headerSize, int selW, int rowW, double ls, quint32 selC,
                        quint32 rowC, double rowPadV, double rowPadH) {
    OnboardingMenuSkin s;
    s.fill = c(fill);
    s.border = c(border);
    s.borderWidth = bw;
    s.radius = radius;
    s.shadowColor = c(shadow);
    s.shadowDx = sx;
    s.shadowDy = sy;
    s.shadowBlur = blur;
    s.padV = padV;
    s.padH = padH;
    // The header must be UTF-8, since one of the skins has a dash outside ASCII in it.
    s.header = QString::fromUtf8(header);
    s.uppercaseHeader = upper;
    s.useBodyFace = body;
    s.marker = marker;
    s.accent = c(accent);
    s.rowSize = rowSize;
    s.headerSize = headerSize;
    s.selectedWeight = selW;
    s.rowWeight = rowW;
    s.letterSpacingEm = ls;
    s.selectedColor = c(selC);
    s.rowColor = c(rowC);
    s.rowPadV = rowPadV;
    s.rowPadH = rowPadH;
    return s;
}

std::map<OnboardingStyle, OnboardingMenuSkin> makeSkins() {
    using M = OnboardingMenuMarker;
    std::map<OnboardingStyle, OnboardingMenuSkin> m;
    m[OnboardingStyle::studio] = skin(0xFFFFFFFF, 0xFFE0E3E8, 1, 10, 0x1A0F1218, 0, 8, 28, 8, 8, "STYLE", true, false, M::accentBar,
                                      0xFF2D6BFF, 14, 10, 700, 500, -0.01, 0xFF0F1218, 0xFF7A8290, 7, 10);
    m[OnboardingStyle::warm] = skin(0xFFE9DCC2, 0xFF2B2519, 1, 10, 0x3A2B2519, 0, 4, 14, 8, 8, "Select a style", false, false,
                                    M::ghostRule, 0xFFC01A21, 15, 11, 700, 400, -0.01, 0xFF2B2519, 0xFF6E6149, 7, 10);
    m[OnboardingStyle::elegant] = skin(0xF20D0D0F, 0x21F1EDE4, 1, 18, 0x66000000, 0, 18, 48, 10, 8, "Style", true, false,
                                       M::ghostRule, 0xFFECE7DD, 17, 10, 500, 300, 0.16, 0xFFF1EDE4, 0xFF8F8B82, 7, 12);
    // The escape takes exactly four hex digits, so the text is 01, a long dash and 09. Blur 0 with
    // an offset of 6 by 6 describes a hard-edged shadow.
    m[OnboardingStyle::swiss] = skin(0xFFF6F6F4, 0xFF0B0B0B, 2, 0, 0xFF0B0B0B, 6, 6, 0, 10, 12, "01\u201409", true, false,
                                     M::swissNumber, 0xFFE0120B, 14, 10, 700, 400, -0.05, 0xFF0B0B0B, 0xFF8C8C8C, 6, 10);
    // The one skin that asks for the theme's body face, which in this style differs from the
    // heading face.
    m[OnboardingStyle::synth] = skin(0xFF0E0F13, 0x52F4A02C, 1, 5, 0x66000000, 0, 10, 28, 8, 8, "SELECT", true, true, M::synthLed,
                                     0xFF8BF270, 13, 9, 600, 400, -0.01, 0xFFF4A02C, 0xFF767B85, 7, 10);
    m[OnboardingStyle::manga] = skin(0xFFFFFFFF, 0xFF0D0D0D, 3.5, 0, 0xFFE8231A, 5, 5, 0, 8, 8, "STYLE", true, false, M::mangaTab,
                                     0xFFE8231A, 15, 10, 700, 700, 0.02, 0xFFE8231A, 0xFF0D0D0D, 6, 10);
    m[OnboardingStyle::kids] = skin(0xFF2B2356, 0xFFFF5DA2, 2.5, 22, 0xFFD63B83, 0, 5, 0, 10, 10, "Pick a world!", false, false,
                                    M::kidsDot, 0xFFFF5DA2, 16, 12, 700, 500, 0, 0xFFFFFFFF, 0x99FFFFFF, 9, 12);
    m[OnboardingStyle::eightBit] = skin(0xFF101020, 0xFF0B0B14, 3, 0, 0xFF0B0B14, 4, 4, 0, 10, 10, "SELECT", true, false,
                                        M::pixelCaret, 0xFFE4002B, 8, 7, 400, 400, 0, 0xFFFCFC54, 0x99FCFCFC, 7, 8);
    m[OnboardingStyle::a500] = skin(0xFF0B0A18, 0x6636D9FF, 1.5, 2, 0x9936D9FF, 4, 4, 0, 10, 10, "WORKBENCH", true, false,
                                    M::copperBar, 0xFFFF8A24, 9, 7, 400, 400, 0, 0xFFFFF2C7, 0x9972DFFF, 7, 8);
    return m;
}

// There is no default case, so a compiler can warn when a new face is missing from the switch.
DisplayFace displayFaceOf(OnboardingFace f) {
    switch (f) {
        case OnboardingFace::outfit: return DisplayFace::outfit;
        case OnboardingFace::lora: return DisplayFace::lora;
        case OnboardingFace::cormorant: return DisplayFace::cormorantGaramond;
        case OnboardingFace::inter: return DisplayFace::inter;
        case OnboardingFace::jost: return DisplayFace::jost;
        case OnboardingFace::jetBrainsMono: return DisplayFace::jetBrainsMono;
        case OnboardingFace::comicNeue: return DisplayFace::comicNeue;
        case OnboardingFace::bangers: return DisplayFace::bangers;
        case OnboardingFace::delaGothicOne: return DisplayFace::delaGothicOne;
        case OnboardingFace::fredoka: return DisplayFace::fredoka;
        case OnboardingFace::pressStart2p: return DisplayFace::pressStart2p;
        case OnboardingFace::topazA500: return DisplayFace::topazA500;
    }
    // Reached only by a value that is none of the enumerators.
    return DisplayFace::outfit;
}

}  // namespace

// Adding 9 after the first remainder handles negative input, whose remainder is negative in C++:
// -1 gives 8, and 9 gives 0.
OnboardingStyle onboardingStyleAt(int i) { return kOrder[((i % 9) + 9) % 9]; }

// A style that is not in the order array counts as index 0, which is studio.
int onboardingMenuIndex(OnboardingStyle style) {
    for (int i = 0; i < 9; ++i)
        if (kOrder[i] == style) return i;
    return 0;
}

QString onboardingStyleKey(OnboardingStyle style) {
    static const char* keys[] = {"studio", "warm", "elegant", "swiss", "synth", "manga", "kids", "eightBit", "a500"};
    return QString::fromLatin1(keys[onboardingMenuIndex(style)]);
}

// Compares with the very strings onboardingStyleKey makes, so the two always agree. The match is
// exact and case matters: "eightBit" is found, "8-Bit" and "eightbit" give nullopt.
std::optional<OnboardingStyle> onboardingStyleFromKey(const QString& key) {
    for (auto s : kOrder)
        if (onboardingStyleKey(s) == key) return s;
    return std::nullopt;
}

const QStringList& onboardingMenuLabels() {
    static const QStringList labels = {"Studio", "Warm", "Elegant", "Swiss", "Synth", "Manga", "Kids", "8-Bit", "A500"};
    return labels;
}

QString onboardingFaceFamily(OnboardingFace face) { return AppTextStyles::displayFaceFamily(displayFaceOf(face)); }
// Unlike the overload above, the result depends on the styles object passed in, so it has to be
// asked again when that object's locale changes.
QString onboardingFaceFamily(OnboardingFace face, const AppTextStyles& styles) {
    return styles.displayFamilyFor(displayFaceOf(face));
}
bool onboardingFaceHasWeights(OnboardingFace face) { return !AppTextStyles::isSingleWeight(displayFaceOf(face)); }

// The wave's picture may be drawn on a worker while the page reads a theme too. A local static is
// initialised by one thread while others wait, and the const map is only read from then on.
const OnboardingThemeData& onboardingTheme(OnboardingStyle style) {
    static const auto themes = makeThemes();
    auto it = themes.find(style);
    return it != themes.end() ? it->second : themes.at(OnboardingStyle::studio);
}

const OnboardingMenuSkin& onboardingMenuSkin(OnboardingStyle style) {
    static const auto skins = makeSkins();
    auto it = skins.find(style);
    return it != skins.end() ? it->second : skins.at(OnboardingStyle::studio);
}

const PackedWordmark& onboardingPackedWordmark() {
    // The face's own advances put the letters at 0, 0.56, 0.82, 1.39, 1.79 and 2.24 ems; each
    // pair is drawn 0.03 to 0.06 ems tighter.
    static const PackedWordmark packed{{0.0, 0.50, 0.73, 1.26, 1.61, 2.00}, 0.06, 2.50};
    return packed;
}

}  // namespace lintra
