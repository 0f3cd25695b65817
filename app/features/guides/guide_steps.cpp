/*
 * Builds the tour's steps and their counter text from a translation table, and keeps a step's
 * marker off its card. Nothing is cached, so a step list carries the texts of the table it was
 * built from.
 */
#include "app/features/guides/guide_steps.h"

#include "app/i18n/strings.h"

#include <algorithm>

namespace lintra {

QString guideText(const Translations& t, const QString& key) {
    const FlatValue v = t[key];
    if (const QString* s = std::get_if<QString>(&v)) return *s;
    return key;
}

std::vector<GuideStep> guideSteps(const Translations& t) {
    auto g = [&t](const char* key) { return guideText(t, QStringLiteral("ui.onboardingGuide.") + QLatin1String(key)); };
    return {
        GuideStep{g("languageTitle"), g("languageBody"), {-1, -1}, {-0.82, -0.34}, {g("languageMenuItem")}, std::nullopt, false},
        GuideStep{g("audioTitle"), g("audioBody"), {1, -1}, {-0.58, -0.88}, {g("audioMenuItem"), g("pttMenuItem")}, std::nullopt, false},
        GuideStep{g("vuTitle"), g("vuBody"), {1, 1}, {0.82, 0.78}, {}, g("vuToast"), false},
        GuideStep{g("pttTitle"), g("pttBody"), {-1, 1}, {0, 0.16}, {}, std::nullopt, true},
    };
}

QRectF guideMarkerClearOfCard(const QRectF& marker, const QRectF& card, const QRectF& area, double gap) {
    if (!marker.intersects(card)) return marker;
    QRectF placed = marker;
    // With card top 200, gap 12 and marker height 50, the marker's top would be 138, so it goes
    // above when the area starts at 138 or higher up. Below the card, the area's bottom edge wins
    // over the gap.
    if (card.top() - gap - marker.height() >= area.top()) placed.moveBottom(card.top() - gap);
    else placed.moveTop(std::min(card.bottom() + gap, area.bottom() - marker.height()));
    return placed;
}

QString guideStepCounter(int index, int count) { return QStringLiteral("%1 / %2").arg(index + 1).arg(count); }

}  // namespace lintra
