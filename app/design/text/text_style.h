#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

namespace lintra {

// A text style as screens use it: the font (families with their stand-ins, weight, size) and
// the colour, spacing and line height to draw it with. Sizes are logical pixels.
struct TextStyle {
    Q_GADGET
    Q_PROPERTY(QFont font MEMBER font)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(double size MEMBER size)
    Q_PROPERTY(int weight MEMBER weight)
    Q_PROPERTY(double letterSpacing MEMBER letterSpacing)
    Q_PROPERTY(double lineHeight MEMBER lineHeight)

public:
    QFont font;
    QColor color;
    double size = 14;
    int weight = 400;
    double letterSpacing = 0;
    double lineHeight = 0;  // 0: the font's own

    // The first family asked for; the rest of font.families() stand in until it is loaded.
    QString family() const { return font.families().value(0); }
    bool operator==(const TextStyle&) const = default;
};

// Builds a style from its parts, keeping font and fields in step.
TextStyle makeTextStyle(const QStringList& families, double size, int weight, QColor colour = {},
                        double letterSpacing = 0, double lineHeight = 0);

}  // namespace lintra
