#pragma once
// The seeded generators of the onboarding page, so a fresh page always plays the same sequence.

#include <QPointF>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace lintra {

// The published 32-bit generator; the two layers that use it read its output differently.
class Mulberry32 {
public:
    explicit Mulberry32(std::int64_t seed) : state_(static_cast<std::uint32_t>(seed)) {}
    std::uint32_t nextBits();
    // Wax pencil: [0, 1] inclusive.
    double nextClosed() { return (nextBits() >> 1) / 2147483647.0; }
    double jitter(double a) { return (2 * nextClosed() - 1) * a; }
    // Manga words: [0, 1).
    double next() { return nextBits() / 4294967296.0; }
    int range(int n) { return n <= 0 ? 0 : int(std::uint32_t(next() * n) % std::uint32_t(n)); }

private:
    std::uint32_t state_;
};

// A wax-pencil stroke's jitter: n horizontal offsets then n vertical ones from the stroke's seed.
struct StrokeJitter {
    std::vector<double> dx, dy;
};
StrokeJitter strokeJitter(int seed, int pointCount);

// The kids letters' dance phase of letter i, in [0, 1) (times 2π for radians).
double kidsLetterPhaseHash(int i);

// A speech-like level signal: syllables in bursts with quiet gaps, one level per 55 ms.
class SpeechSource {
public:
    explicit SpeechSource(std::int64_t seed = 7) : rng_(seed) {}
    double next();

private:
    Mulberry32 rng_;
    double pos_ = 0, len_ = 0.3, phase_ = 0, rate_ = 4.5;
    bool voiced_ = false;
};

// A pass or user name as the install address's channel: trimmed, lower-cased, and only when it
// is 1 to 64 of a-z, 0-9, '_' and '-'.
std::optional<QString> channelSlug(const std::optional<QString>& text);
// The install page with "?ch=<slug>" from the pass name, else the user name, else no query.
QUrl inviteInstallUri(const std::optional<QString>& passName, const std::optional<QString>& userName,
                      const QUrl& base = QUrl(QStringLiteral("https://lintra.dornwick.com")));
// The address as the invite shows it: host, path and query, without the scheme.
QString inviteShownAddress(const QUrl& uri);

}  // namespace lintra
