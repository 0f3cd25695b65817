#pragma once

#include "app/design/text/app_text_styles.h"
#include "app/design/text/text_style.h"

#include <QColor>

namespace lintra {

// The settings panel's text sizes over the interface tokens. The four base sizes are those of the
// window's text theme: body 14, small 11, title 22, caption 12.
class SettingsTypeScale {
public:
    explicit SettingsTypeScale(const AppTextStyles& styles) : styles_(styles) {}

    double body = 14;
    double small = 11;
    double title = 22;
    double caption = 12;

    TextStyle label(QColor c) const;             // label token, body x 1.25 x 0.85 (14.875)
    TextStyle value(QColor c) const;             // value token, body x 1.25 (17.5)
    TextStyle valueDescription(QColor c) const;  // value token, body, regular
    TextStyle header(QColor c) const;            // accent token, small x 1.25, spacing 1.2
    TextStyle subHeader(QColor c) const;         // accent token, small x 1.25 x 0.8, spacing 0.3
    // Fold titles: body + 2 nested, else body + 3 compact, else body + 5 (19); bold, no spacing.
    TextStyle disclosure(QColor c, bool compact, bool nested) const;
    TextStyle captionStyle(QColor c) const;      // info-text token, caption size
    TextStyle pageTitle(QColor c) const;         // header token, title size

private:
    const AppTextStyles& styles_;
};

}  // namespace lintra
