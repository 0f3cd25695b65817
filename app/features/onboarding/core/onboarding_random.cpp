/*
 * Produces repeatable pseudo-random values from a seed, shapes them into stroke offsets, letter
 * phases and a speech-like level, and builds the invite address from a name. The generator is
 * stateful, so results depend on the order of the draws as well as on the seed.
 */
#include "app/features/onboarding/core/onboarding_random.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lintra {

std::uint32_t Mulberry32::nextBits() {
    // The sum wraps at 32 bits, and as the step is odd the state visits all 2^32 values before it
    // repeats.
    state_ += 0x6D2B79F5u;
    std::uint32_t t = state_;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return t ^ (t >> 14);
}

StrokeJitter strokeJitter(int seed, int n) {
    Mulberry32 rng(seed);
    StrokeJitter j;
    j.dx.reserve(n);
    j.dy.reserve(n);
    // All horizontal offsets are drawn before the vertical ones; merging the loops would change
    // the shape a seed gives.
    for (int i = 0; i < n; ++i) j.dx.push_back(rng.jitter(1.08));
    for (int i = 0; i < n; ++i) j.dy.push_back(rng.jitter(1.08));
    return j;
}

double kidsLetterPhaseHash(int i) {
    std::uint32_t t = 31u * std::uint32_t(i + 1) + 0x6D2B79F5u;
    t ^= t >> 15;
    t *= t | 1u;  // multiplies the mixed value, unlike the published step
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return (t ^ (t >> 14)) / 4294967296.0;
}

double SpeechSource::next() {
    pos_ += 0.055;
    // The initial quiet stretch of 0.3 seconds ends on the sixth call, at 0.33. Voiced stretches
    // last 0.7 to 2.5 seconds and gaps 0.12 to 0.62.
    if (pos_ >= len_) {
        pos_ = 0;
        voiced_ = !voiced_;
        const double r = rng_.next();
        const double r2 = rng_.next();
        len_ = voiced_ ? 0.7 + 1.8 * r : 0.12 + 0.5 * r;
        rate_ = 3.8 + 1.6 * r2;
    }
    const double r = rng_.next();
    if (!voiced_) return 0.05 + 0.03 * r;
    phase_ += rate_ * 0.055 * 2 * std::numbers::pi;
    const double e = std::pow(std::abs(std::sin(phase_)), 1.4);
    const double env = std::clamp(std::sin(std::numbers::pi * pos_ / len_), 0.25, 1.0);
    // Peaks can reach almost 1.15, so the level is not limited to 1.
    return (0.15 + 0.85 * e) * env * (0.85 + 0.3 * r);
}

std::optional<QString> channelSlug(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_-]{1,64}$"));
    const QString s = text->trimmed().toLower();
    // Trimming and lower-casing come first, so " My_Pass " passes as "my_pass", while a space
    // inside the name fails.
    if (!pattern.match(s).hasMatch()) return std::nullopt;
    return s;
}

QUrl inviteInstallUri(const std::optional<QString>& passName, const std::optional<QString>& userName, const QUrl& base) {
    auto slug = channelSlug(passName);
    if (!slug) slug = channelSlug(userName);
    QUrl uri = base;
    uri.setPath(QStringLiteral("/"));
    if (slug) {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("ch"), *slug);
        uri.setQuery(q);
    } else {
        // A null query removes the one in base altogether, so hasQuery is false and no bare
        // question mark is shown.
        uri.setQuery(QString());
    }
    return uri;
}

QString inviteShownAddress(const QUrl& uri) {
    QString s = uri.host() + uri.path();
    if (uri.hasQuery()) s += QLatin1Char('?') + uri.query();
    return s;
}

}  // namespace lintra
