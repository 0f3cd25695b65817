#pragma once
// The first-launch tour's four steps, built from the interface texts each time the tour is drawn.
// Alignments run from -1 to 1 on each axis; x counts from the start edge of the interface
// language, so the tour mirrors for right-to-left languages.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lintra {

class Translations;

struct GuideStep {
    QString title;
    QString body;
    QPointF cardAlignment;
    QPointF targetAlignment;
    QStringList labels;
    std::optional<QString> toast;
    bool columnTarget = false;
};

// A text of the table by its dotted key; the key itself when the table has none.
QString guideText(const Translations& t, const QString& key);
std::vector<GuideStep> guideSteps(const Translations& t);
// "i + 1 / n".
QString guideStepCounter(int index, int count);
// An alignment's x on screen, left to right.
inline double guideScreenX(double startX, bool rtl) { return rtl ? -startX : startX; }
// Where a step's marker goes: its own place, unless that lies under the step's card; then just
// above the card, or just below it where there is no room above, kept inside `area`.
QRectF guideMarkerClearOfCard(const QRectF& marker, const QRectF& card, const QRectF& area, double gap = 12);

}  // namespace lintra
