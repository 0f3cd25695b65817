#pragma once
// The style in which a column's transcript is drawn.

#include "app/design/text/app_text_styles.h"
#include "app/domain/settings/column_setting.h"

#include <QColor>

#include <optional>

namespace lintra {

class Container;

// The assistant's face, and whether its own font has been loaded.
struct VexaTextFace {
    VexaFace face;
    bool fontReady = false;
};

// The spoken-language (or assistant) style, sized by the window's interface scale and the factor,
// with the column's line spacing added to the line height.
TextStyle getLanguageTextStyle(Container& engine, const ColumnSetting& column, QColor colour,
                               std::optional<int> weight, double sizeFactor,
                               std::optional<MessageFaceKind> faceOverride = std::nullopt,
                               std::optional<VexaTextFace> vexa = std::nullopt);

}  // namespace lintra
