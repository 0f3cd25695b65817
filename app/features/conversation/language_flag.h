#pragma once
// What a language's flag and badge draw: a country flag from its code, a diagonally split flag
// for a language under two flags, or the globe; and the badge's label padding.

#include <QString>

namespace lintra {

enum class FlagKind { country, split, globe };

struct FlagDrawing {
    FlagKind kind = FlagKind::globe;
    QString first;   // alpha-2, upper case; the whole flag (country) or the upper-left half (split)
    QString second;  // alpha-2; the lower-right half of a split flag
    bool operator==(const FlagDrawing&) const = default;
};

inline constexpr double kFlagWidth = 30;
inline constexpr double kFlagHeight = 22;
inline constexpr double kFlagRadius = 4;
inline constexpr double kGlobeFontSize = 0.9 * 22;

// The flag of a language code (normalised for display; a code not in the language table gets
// the globe). A country code the flag font cannot name also falls back to the globe.
FlagDrawing flagDrawingFor(const QString& languageCode);
// An ISO 3166 alpha-2 or alpha-3 code (any case) as alpha-2 upper case; empty when unknown.
QString alpha2Of(const QString& countryCode);
// The regional-indicator pair the colour emoji font draws as the flag; empty for a bad code.
QString flagEmoji(const QString& alpha2);
inline QString globeEmoji() { return QString::fromUtf8("🌐"); }

// The badge's label padding on each side: half the corner radius, the radius no more than half
// the height.
double badgeLabelPadding(double cornerSize, double height);
inline double badgeIconGap(double height) { return 0.16 * height; }

}  // namespace lintra
