#pragma once

#include "app/design/dialogs/dialog_look.h"
#include "app/design/text/icon_family_gate.h"
#include "app/design/text/text_style.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QColor>
#include <QFont>
#include <QJSValue>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>
#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;
class QQuickItem;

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

// Where an anchored bubble goes (AnchoredBubbleLayout), for the components that draw one.
struct BubblePlacementValue {
    Q_GADGET
    QML_VALUE_TYPE(bubblePlacement)
    Q_PROPERTY(QRectF rect MEMBER rect)
    Q_PROPERTY(bool above MEMBER above)

public:
    QRectF rect;
    bool above = false;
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
    // The alert variant of the dialog palette (the properties above are the menu variant).
    Q_PROPERTY(QColor alertBackground READ alertBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor alertText READ alertText NOTIFY paletteChanged)
    Q_PROPERTY(QColor alertMutedText READ alertMutedText NOTIFY paletteChanged)
    Q_PROPERTY(QColor alertDivider READ alertDivider NOTIFY paletteChanged)
    // The palette's own roles, for controls outside dialogs.
    Q_PROPERTY(QColor themeSurface READ themeSurface NOTIFY paletteChanged)
    Q_PROPERTY(QColor panel READ panel NOTIFY paletteChanged)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY paletteChanged)
    Q_PROPERTY(QColor mutedForeground READ mutedForeground NOTIFY paletteChanged)
    Q_PROPERTY(QColor line READ line NOTIFY paletteChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY paletteChanged)
    Q_PROPERTY(QColor selection READ selection NOTIFY paletteChanged)
    Q_PROPERTY(QColor hover READ hover NOTIFY paletteChanged)
    Q_PROPERTY(QColor error READ error NOTIFY paletteChanged)
    Q_PROPERTY(QColor success READ success NOTIFY paletteChanged)
    Q_PROPERTY(QColor contrast READ contrast NOTIFY paletteChanged)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY paletteChanged)

    // The design's shapes.
    Q_PROPERTY(QString designId READ designId NOTIFY designChanged)
    Q_PROPERTY(double cornerSize READ cornerSize NOTIFY designChanged)
    Q_PROPERTY(double buttonRadius READ buttonRadius NOTIFY designChanged)
    Q_PROPERTY(double menuPanelRadius READ menuPanelRadius NOTIFY designChanged)
    Q_PROPERTY(double pixelSize READ pixelSize NOTIFY designChanged)
    // The design's transcript ink ("fade", "gilt", ...) and scene ("none", "nesScene", ...).
    Q_PROPERTY(QString transcriptInk READ transcriptInk NOTIFY designChanged)
    Q_PROPERTY(QString scene READ scene NOTIFY designChanged)

    // Whether the interface locale reads right to left; menu and tooltip texts pass it to directed().
    Q_PROPERTY(bool rtlUi READ rtlUi NOTIFY stylesChanged)
    Q_PROPERTY(QString noMatchesText READ noMatchesText NOTIFY stylesChanged)
    Q_PROPERTY(QString searchHintText READ searchHintText NOTIFY stylesChanged)
    Q_PROPERTY(QString dismissText READ dismissText NOTIFY stylesChanged)
    Q_PROPERTY(lintra::TextStyle controlStyle READ controlStyle NOTIFY stylesChanged)
    Q_PROPERTY(lintra::TextStyle menuStyle READ menuStyle NOTIFY stylesChanged)
    Q_PROPERTY(lintra::TextStyle tooltipStyle READ tooltipStyle NOTIFY stylesChanged)
    Q_PROPERTY(lintra::TextStyle headerStyle READ headerStyle NOTIFY stylesChanged)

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
    // Whether the scene graph runs shaders (blur, masks); the software renderer does not.
    Q_PROPERTY(bool effectsAvailable READ effectsAvailable CONSTANT)
    // The family every icon glyph is drawn in: the icon font the application ships, once it is in.
    Q_PROPERTY(QString iconFamily READ iconFamily NOTIFY iconFamilyChanged)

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
    QColor alertBackground() const { return alert().background; }
    QColor alertText() const { return alert().text; }
    QColor alertMutedText() const { return alert().mutedText; }
    QColor alertDivider() const { return alert().divider; }
    QColor themeSurface() const { return theme().surface(); }
    QColor panel() const { return theme().panel(); }
    QColor foreground() const { return theme().foreground(); }
    QColor mutedForeground() const { return theme().mutedForeground(); }
    QColor line() const { return theme().line(); }
    QColor accent() const { return theme().accent(); }
    QColor selection() const { return theme().selection(); }
    QColor hover() const { return theme().hover(); }
    QColor error() const { return theme().error(); }
    QColor success() const { return theme().success(); }
    QColor contrast() const { return theme().contrast(); }
    QColor focusRing() const;

    QString designId() const;
    double cornerSize() const;
    double buttonRadius() const;
    double menuPanelRadius() const;
    double pixelSize() const;
    QString transcriptInk() const;
    QString scene() const;

    bool rtlUi() const;
    // The interface language's tag ("ar", "pt-BR"), for what Qt draws in its own texts.
    QString uiLanguageTag() const;
    // A table's text by its key in the interface language, empty where the table has none.
    QString uiText(const char* key) const;
    QString noMatchesText() const { return uiText("common.dropdown.noMatches"); }
    QString searchHintText() const { return uiText("common.dropdown.searchHint"); }
    QString dismissText() const { return uiText("common.dropdown.dismissBarrier"); }
    TextStyle controlStyle() const;
    TextStyle menuStyle() const;
    TextStyle tooltipStyle() const;
    TextStyle headerStyle() const;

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
    bool effectsAvailable() const;
    QString iconFamily() const { return iconGate_.family(); }

    // The settings text sizes in a colour (SettingsTypeScale).
    Q_INVOKABLE lintra::TextStyle value(const QColor& colour) const;
    Q_INVOKABLE lintra::TextStyle caption(const QColor& colour) const;
    Q_INVOKABLE lintra::InputDecoration inputDecoration(const QString& hint, const QString& labelText = {},
                                                        const QString& suffixText = {}) const;
    // The font of spoken text in a language, in the design's message face.
    Q_INVOKABLE QFont spokenFont(const QString& language) const;
    // The width a settings dialog of `maxWidth` takes in a window of `windowWidth`.
    Q_INVOKABLE double dialogWidthIn(double windowWidth, double maxWidth) const;
    // The width of a themed alert dialog of content `contentWidth` in a window of `windowWidth`.
    Q_INVOKABLE double alertWidthIn(double windowWidth, double contentWidth, double minWidth, double maxWidth,
                                    double inset) const;
    // Qt.RightToLeft or Qt.LeftToRight for a text under the interface locale in force, or -1 when
    // the surrounding direction applies.
    Q_INVOKABLE int paragraphDirectionOf(const QString& text) const;
    // The text with its paragraph direction fixed by a leading mark when `rtlUi` gives it one
    // (Qt Quick's Text takes the direction from the first strong letter otherwise).
    Q_INVOKABLE QString directed(const QString& text, bool rtlUi) const;
    // The text a screen reader says for a shown text: without the direction marks and isolates
    // that directed() and the number forms of right-to-left tables put in it.
    Q_INVOKABLE QString spoken(const QString& text) const;

    Q_INVOKABLE lintra::BubblePlacementValue placeBubble(const QRectF& anchor, const QSizeF& bubble, const QRectF& safeArea,
                                                        bool preferAbove = false, bool centred = false) const;
    Q_INVOKABLE double bubbleMaxWidth(double safeWidth) const;
    // "small", "medium" or "large".
    Q_INVOKABLE QString responsiveSize(double width) const;
    // The child's rectangle covering the area, or an empty one when nothing is to be drawn.
    Q_INVOKABLE QRectF fitToFill(const QSizeF& area, const QSizeF& child) const;
    // An SVG path of what the stepped corners cut off the box (empty without steps).
    Q_INVOKABLE QString pixelCornerCutPath(double width, double height, double cornerSize, double pixelSize) const;

    // Shows a toast at `anchor` (or at the bottom of the window without one); `tone` "warn" or
    // "info"; `action` is called when its label is chosen. False when no window has a toast overlay.
    Q_INVOKABLE bool showToast(const QString& text, QQuickItem* anchor = nullptr, const QString& tone = QStringLiteral("warn"),
                               int durationMs = 3000, const QString& actionLabel = {}, const QJSValue& action = {});
    Q_INVOKABLE void dismissActiveToast();

    // Touch feedback at a window position; `region` names who draws the ring ("" for none).
    Q_INVOKABLE void tap(const QString& region, double x, double y);
    Q_INVOKABLE void notePointer(double x, double y);
    Q_INVOKABLE void pttPress(int colN, double x, double y);
    Q_INVOKABLE void pttRelease(int colN, double x, double y);

signals:
    void paletteChanged();
    void stylesChanged();
    void motionChanged();
    void designChanged();
    void iconFamilyChanged();

private:
    const ColourTheme& theme() const;
    VexaDialogPalette dialog() const;
    VexaDialogPalette alert() const;

    Container& engine_;
    IconFamilyGate iconGate_{[this] { emit iconFamilyChanged(); }};
    Subscription themeSub_;
    Subscription motionSub_;
    Subscription localeSub_;
    Subscription designSub_;
};

}  // namespace lintra
