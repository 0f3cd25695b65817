#pragma once

#include "app/design/theme/colour_theme.h"

#include <QColor>
#include <QObject>
#include <QString>

namespace lintra {

// The text-field decoration of themed dialogs: hint, label and suffix in the muted colour and an
// outlined border in the divider colour, in the icon colour while focused, with corners of 4.
struct InputDecoration {
    Q_GADGET
    Q_PROPERTY(QString hint MEMBER hint)
    Q_PROPERTY(QString labelText MEMBER labelText)
    Q_PROPERTY(QString suffixText MEMBER suffixText)
    Q_PROPERTY(QColor textColor MEMBER mutedColour)
    Q_PROPERTY(QColor borderColor MEMBER borderColour)
    Q_PROPERTY(QColor focusedBorderColor MEMBER focusedBorderColour)
    Q_PROPERTY(double cornerRadius MEMBER cornerRadius)
    Q_PROPERTY(double borderWidth MEMBER borderWidth)
    Q_PROPERTY(double focusedBorderWidth MEMBER focusedBorderWidth)

public:
    QString hint;
    QString labelText;
    QString suffixText;
    QColor mutedColour;
    QColor borderColour;
    QColor focusedBorderColour;
    double cornerRadius = 4;
    double borderWidth = 1;
    double focusedBorderWidth = 2;
    bool operator==(const InputDecoration&) const = default;
};

InputDecoration themedDialogInputDecoration(const ColourTheme& theme, const QString& hint,
                                            const QString& labelText = {}, const QString& suffixText = {});

// The settings dialog: exactly `maxWidth` wide (420 unless the caller says otherwise), corners of
// 16, kept 20 from the window's edges, drawn with the menu variant of the dialog palette.
struct SettingsDialogLook {
    static constexpr double kDefaultWidth = 420;
    static constexpr double kCornerRadius = 16;
    static constexpr double kOuterInset = 20;
    // The width it takes in a window: `maxWidth`, or less when the window is narrower than it plus the insets.
    static double widthIn(double windowWidth, double maxWidth = kDefaultWidth);
};

// A themed alert dialog: as wide as its content asks, within [minWidth, maxWidth], and never
// closer than `inset` to the window's sides.
struct AlertDialogLook {
    static constexpr double kMinWidth = 280;
    static constexpr double kMaxWidth = 560;
    static constexpr double kInset = 40;
    static constexpr double kCornerRadius = 20;
    static double widthIn(double windowWidth, double contentWidth, double minWidth = kMinWidth,
                          double maxWidth = kMaxWidth, double inset = kInset);
};

}  // namespace lintra
