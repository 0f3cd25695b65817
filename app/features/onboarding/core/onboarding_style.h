#pragma once
// The nine looks of the onboarding page and their records: colours, faces, call to action,
// waveform and wordmark. The page and every layer on it are built from the displayed record.

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace lintra {

// In menu order.
enum class OnboardingStyle { studio, warm, elegant, swiss, synth, manga, kids, eightBit, a500 };
constexpr int kOnboardingStyleCount = 9;

OnboardingStyle onboardingStyleAt(int menuIndex);  // wraps into 0..8
int onboardingMenuIndex(OnboardingStyle style);
QString onboardingStyleKey(OnboardingStyle style);  // "studio", ..., "eightBit", "a500"
std::optional<OnboardingStyle> onboardingStyleFromKey(const QString& key);
const QStringList& onboardingMenuLabels();          // "Studio" ... "8-Bit", "A500"

class AppTextStyles;

enum class OnboardingFace {
    outfit, lora, cormorant, inter, jost, jetBrainsMono, comicNeue, bangers, delaGothicOne, fredoka,
    pressStart2p, topazA500
};
// The family name the face is installed under.
QString onboardingFaceFamily(OnboardingFace face);
// The family the face's interface texts take in the styles' locale: the face's own where it draws
// the locale's letters, else the locale's family.
QString onboardingFaceFamily(OnboardingFace face, const AppTextStyles& styles);
// Faces that come in one weight take no weight.
bool onboardingFaceHasWeights(OnboardingFace face);

enum class OnboardingScene { solid, paper, synthChassis, mangaPanel, kidsSky, nesScene, a500Tunnel };
enum class WaveKind { bars, rainbow, dot, pixel, copper };
enum class WordmarkMode { plainText, packedGlyphs, perLetter };

struct TextShadowSpec {
    QColor color;
    double dx = 0, dy = 0;
    bool operator==(const TextShadowSpec&) const = default;
};

struct OnboardingWaveSpec {
    WaveKind kind = WaveKind::bars;
    std::vector<QColor> colors;
    std::optional<QColor> solid;
    bool verticalGradient = false;
    double roundness = 1;
    double barWidth = 8, gap = 8;
    std::optional<int> bpm;
    bool frozen = false;
    double height = 88;
    double opacity = 1;
    std::optional<QColor> lit, dim, panelBorder, panelFill;
    std::vector<QColor> palette;
};

struct OnboardingWordmarkSpec {
    WordmarkMode mode = WordmarkMode::plainText;
    int weight = 700;
    std::optional<QColor> color;
    double letterSpacing = 0;  // ems
    double rotationDeg = 0;
    double scale = 1;
    std::vector<QColor> letterColors;
    std::vector<TextShadowSpec> shadows;
};

struct OnboardingThemeData {
    QColor background, ink, muted, line;
    OnboardingFace headingFace = OnboardingFace::outfit, bodyFace = OnboardingFace::outfit;
    OnboardingWaveSpec wave;
    OnboardingWordmarkSpec wordmark;
    OnboardingScene scene = OnboardingScene::solid;
    QColor ctaFill, ctaInk;
    std::optional<QColor> ctaBorder, ctaShadow;
    bool ctaSquare = false;
    std::optional<QColor> caret;

    bool compact() const { return wordmark.scale < 1; }
    QColor caretColor() const { return caret.value_or(ink); }
};

enum class OnboardingMenuMarker { accentBar, ghostRule, swissNumber, synthLed, mangaTab, kidsDot, pixelCaret, copperBar };

struct OnboardingMenuSkin {
    QColor fill, border;
    double borderWidth = 1, radius = 0;
    QColor shadowColor;
    double shadowDx = 0, shadowDy = 0, shadowBlur = 0;
    QString header;
    bool uppercaseHeader = false;
    bool useBodyFace = false;
    double rowSize = 14, headerSize = 10;
    int selectedWeight = 700, rowWeight = 500;
    double letterSpacingEm = 0;
    QColor selectedColor, rowColor;
    double rowPadV = 7, rowPadH = 10, padV = 8, padH = 8;
    OnboardingMenuMarker marker = OnboardingMenuMarker::accentBar;
    QColor accent;

    QString shownHeader() const { return uppercaseHeader ? header.toUpper() : header; }
};

const OnboardingThemeData& onboardingTheme(OnboardingStyle style);
const OnboardingMenuSkin& onboardingMenuSkin(OnboardingStyle style);

// The wordmark's size for the page's base size 132.
inline double onboardingWordmarkSize(const OnboardingThemeData& t, double base = 132) { return t.wordmark.scale * base; }

// The packed wordmark: where each letter of "Lintra" starts, in ems of the wordmark's size, tuned
// to the studio face at its heaviest so the letters sit closer than the face's own advances; the
// lead removes the first letter's side bearing, so its left edge is the box's left edge.
struct PackedWordmark {
    std::array<double, 6> offsetsEm;
    double leadEm = 0;
    double boxWidthEm = 0;
    double x(int i, double size) const { return (offsetsEm.at(std::size_t(i)) - leadEm) * size; }
};
const PackedWordmark& onboardingPackedWordmark();

}  // namespace lintra
