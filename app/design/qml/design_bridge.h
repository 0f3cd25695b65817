#pragma once

#include "app/design/dialogs/dialog_look.h"
#include "app/design/text/text_style.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

namespace lintra {

// Makes the engine's container known to the design components loaded in that QML engine; the
// container must outlive the QML engine.
void attachDesignEngine(QQmlEngine& qml, Container& engine);
Container* designEngineOf(QQmlEngine* qml);

// Registers the value types the components read (text styles, input decorations).
struct TextStyleForeign {
    Q_GADGET
    QML_FOREIGN(lintra::TextStyle)
    QML_VALUE_TYPE(textStyle)
};
struct InputDecorationForeign {
    Q_GADGET
    QML_FOREIGN(lintra::InputDecoration)
    QML_VALUE_TYPE(inputDecoration)
};

// The design system as QML sees it in one engine: the dialog palette of the colour theme in
// force, the settings text styles and the dialog look. Every value is computed here; the
// components only bind to them.
class DesignBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Design)
    QML_SINGLETON

    Q_PROPERTY(QString paletteKey READ paletteKey NOTIFY paletteChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY paletteChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor background READ background NOTIFY paletteChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY paletteChanged)
    Q_PROPERTY(QColor text READ text NOTIFY paletteChanged)
    Q_PROPERTY(QColor mutedText READ mutedText NOTIFY paletteChanged)
    Q_PROPERTY(QColor fill READ fill NOTIFY paletteChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY paletteChanged)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY paletteChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY paletteChanged)
    Q_PROPERTY(QColor icon READ icon NOTIFY paletteChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY paletteChanged)

    Q_PROPERTY(lintra::TextStyle titleStyle READ titleStyle NOTIFY stylesChanged)
    Q_PROPERTY(lintra::TextStyle captionStyle READ captionStyle NOTIFY stylesChanged)
    Q_PROPERTY(lintra::TextStyle valueStyle READ valueStyle NOTIFY stylesChanged)
    Q_PROPERTY(lintra::TextStyle labelStyle READ labelStyle NOTIFY stylesChanged)
    Q_PROPERTY(lintra::TextStyle actionStyle READ actionStyle NOTIFY stylesChanged)
    Q_PROPERTY(lintra::TextStyle fieldStyle READ fieldStyle NOTIFY stylesChanged)
    Q_PROPERTY(lintra::TextStyle fieldLabelStyle READ fieldLabelStyle NOTIFY stylesChanged)

    Q_PROPERTY(double settingsDialogWidth READ settingsDialogWidth CONSTANT)
    Q_PROPERTY(double settingsDialogRadius READ settingsDialogRadius CONSTANT)
    Q_PROPERTY(double settingsDialogInset READ settingsDialogInset CONSTANT)
    Q_PROPERTY(int animationDuration READ animationDuration NOTIFY motionChanged)

public:
    explicit DesignBridge(Container& engine, QObject* parent = nullptr);
    static DesignBridge* create(QQmlEngine* qml, QJSEngine* js);

    QString paletteKey() const { return theme().key; }
    bool dark() const { return theme().isDark(); }
    QColor windowBackground() const { return theme().background(); }
    QColor background() const { return dialog().background; }
    QColor surface() const { return dialog().surface; }
    QColor text() const { return dialog().text; }
    QColor mutedText() const { return dialog().mutedText; }
    QColor fill() const { return dialog().fill; }
    QColor divider() const { return dialog().divider; }
    QColor shadow() const { return dialog().shadow; }
    QColor danger() const { return dialog().danger; }
    QColor icon() const { return dialog().icon; }
    QColor scrim() const;

    TextStyle titleStyle() const;
    TextStyle captionStyle() const;
    TextStyle valueStyle() const;
    TextStyle labelStyle() const;
    TextStyle actionStyle() const;
    TextStyle fieldStyle() const;
    TextStyle fieldLabelStyle() const;

    double settingsDialogWidth() const { return SettingsDialogLook::kDefaultWidth; }
    double settingsDialogRadius() const { return SettingsDialogLook::kCornerRadius; }
    double settingsDialogInset() const { return SettingsDialogLook::kOuterInset; }
    int animationDuration() const;

    // The settings text sizes in a colour (SettingsTypeScale).
    Q_INVOKABLE lintra::TextStyle value(const QColor& colour) const;
    Q_INVOKABLE lintra::TextStyle caption(const QColor& colour) const;
    Q_INVOKABLE lintra::InputDecoration inputDecoration(const QString& hint, const QString& labelText = {},
                                                        const QString& suffixText = {}) const;
    // The font of spoken text in a language, in the design's message face.
    Q_INVOKABLE QFont spokenFont(const QString& language) const;
    // The width a settings dialog of `maxWidth` takes in a window of `windowWidth`.
    Q_INVOKABLE double dialogWidthIn(double windowWidth, double maxWidth) const;
    // Qt.RightToLeft or Qt.LeftToRight for a text under the interface locale in force, or -1 when
    // the surrounding direction applies.
    Q_INVOKABLE int paragraphDirectionOf(const QString& text) const;

signals:
    void paletteChanged();
    void stylesChanged();
    void motionChanged();

private:
    const ColourTheme& theme() const;
    VexaDialogPalette dialog() const;

    Container& engine_;
    Subscription themeSub_;
    Subscription motionSub_;
    Subscription localeSub_;
};

}  // namespace lintra
