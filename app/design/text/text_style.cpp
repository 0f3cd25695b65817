#include "app/design/text/text_style.h"

#include <cmath>

namespace lintra {

TextStyle makeTextStyle(const QStringList& families, double size, int weight, QColor colour, double letterSpacing,
                        double lineHeight) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.color = colour;
    s.letterSpacing = letterSpacing;
    s.lineHeight = lineHeight;
    s.font.setFamilies(families);
    // Qt Quick sizes text in whole pixels; the exact size stays in `size` for layout maths.
    s.font.setPixelSize(std::max(1, int(std::lround(size))));
    s.font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    s.font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return s;
}

}  // namespace lintra
