/*
 * Gives QML the design system's colours, shapes, text styles, sizes, toasts and touch feedback.
 * The host attaches a container to the QML engine first, because the singleton's factory finds it
 * only through that attachment. The getters read the container's providers at each call and cache
 * nothing here. Four subscriptions turn changes of theme, motion, locale and design into the
 * notify signals, on which QML bindings call the getters again. The invokable methods mostly
 * convert between QML's types and those of the layout, toast and touch helpers.
 */
#include "app/design/qml/design_bridge.h"

#include "app/design/dialogs/settings_type_scale.h"
#include "app/design/scene_scroll/scene_scroll.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/text/language_labels.h"
#include "app/design/theme/motion.h"
#include "app/design/theme/theme_selection.h"
#include "app/i18n/locale_settings.h"

#include "app/design/controls/anchored_toast.h"
#include "app/design/controls/bubble_layout.h"
#include "app/design/controls/layout_rules.h"
#include "app/design/controls/touch_feedback.h"

#include <QJSEngine>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>


namespace lintra {
namespace {

// The attaching and the looking-up function must use the same key, as this property is the only
// link between a QML engine and its container.
constexpr const char* kEngineProperty = "_lintraEngineContainer";

}  // namespace

void attachDesignEngine(QQmlEngine& qml, Container& engine) {
    // The pointer is stored untyped and not owned. The lookup casts it back to Container*, so
    // nothing else may be stored under this key.
    qml.setProperty(kEngineProperty, QVariant::fromValue(static_cast<void*>(&engine)));
}

Container* designEngineOf(QQmlEngine* qml) {
    // An engine that was never attached has no such property; the invalid QVariant then yields a
    // null pointer, the same answer as for a null engine.
    return qml ? static_cast<Container*>(qml->property(kEngineProperty).value<void*>()) : nullptr;
}

DesignBridge::DesignBridge(Container& engine, QObject* parent) : QObject(parent), engine_(engine) {
    themeSub_ = engine_.read(colourThemeProvider).listen([this](const ColourTheme&, const ColourTheme&) {
        emit paletteChanged();
        // Text styles carry colours of the theme, so a theme change has to refresh them too; with
        // the palette signal alone, bound texts would keep their old colours.
        emit stylesChanged();
    });
    motionSub_ = engine_.read(motionTimingProvider).listen([this](auto&, auto&) { emit motionChanged(); });
    // The right-to-left flag and the translated texts share the styles' notify signal, so this one
    // emit refreshes them along with the text styles.
    localeSub_ = localeSettings(engine_).listen([this](auto&, auto&) { emit stylesChanged(); });
    designSub_ = engine_.read(designSpecProvider).listen([this](auto&, auto&) { emit designChanged(); });
}

DesignBridge* DesignBridge::create(QQmlEngine* qml, QJSEngine*) {
    Container* engine = designEngineOf(qml);
    if (!engine) {
        // A wiring fault of the host: the components then fail to bind, visibly, instead of crashing.
        qCritical("Lintra.Design used in a QML engine without an attached container");
        return nullptr;
    }
    // Made without a parent: the QML engine takes ownership of the object a singleton factory
    // returns.
    return new DesignBridge(*engine);
}

const ColourTheme& DesignBridge::theme() const { return engine_.read(colourThemeProvider).state(); }
// The flag picks the variant: true for menus and settings dialogs, false for alerts. The palette
// is built again at each call, so it follows the theme without being stored.
VexaDialogPalette DesignBridge::dialog() const { return vexaDialogPalette(theme(), true); }
VexaDialogPalette DesignBridge::alert() const { return vexaDialogPalette(theme(), false); }

// The palette's contrast colour is the one drawn over any other, so the ring shows on every surface.
QColor DesignBridge::focusRing() const { return theme().contrast(); }

QString DesignBridge::designId() const { return engine_.read(designSpecProvider).state().id; }
double DesignBridge::cornerSize() const { return engine_.read(designSpecProvider).state().shape.cornerSize; }
double DesignBridge::buttonRadius() const { return engine_.read(designSpecProvider).state().shape.buttonRadius; }
double DesignBridge::menuPanelRadius() const { return engine_.read(designSpecProvider).state().shape.menuPanelRadius; }
double DesignBridge::pixelSize() const { return engine_.read(designSpecProvider).state().shape.pixelSize; }
QString DesignBridge::transcriptInk() const { return transcriptInkName(engine_.read(designSpecProvider).state().ink); }
QString DesignBridge::scene() const { return designSceneName(engine_.read(designSpecProvider).state().scene); }

bool DesignBridge::rtlUi() const { return rtlUiLanguage(engine_); }
QString DesignBridge::uiLanguageTag() const { return localeSettings(engine_).currentLocale().languageTag(); }

// A table entry is a variant that need not hold a string. An entry of another kind gives an empty
// string, just as a missing text does.
QString DesignBridge::uiText(const char* key) const {
    const FlatValue v = t(engine_)[QString::fromLatin1(key)];
    const QString* s = std::get_if<QString>(&v);
    return s ? *s : QString();
}

TextStyle DesignBridge::controlStyle() const { return appTextStyles(engine_).uiToken(UiFontToken::label, theme().foreground(), 14); }
// The base style at its nominal 14 is the menu panels' style.
TextStyle DesignBridge::menuStyle() const { return appTextStyles(engine_).uiToken(UiFontToken::value, dialog().text, 14); }
// The tooltip's ink is the colour that fills an alert's background, not the alert's text colour.
TextStyle DesignBridge::tooltipStyle() const {
    return appTextStyles(engine_).uiToken(UiFontToken::infotext, alert().background, 13);
}
TextStyle DesignBridge::headerStyle() const { return appTextStyles(engine_).uiToken(UiFontToken::header, dialog().text, 14); }

// The values are ARGB, so the first byte is the opacity of the black: 0xB3 is 179 of 255, about
// 70%, on a dark theme, and 0x8A is 138 of 255, about 54%, on a light one.
QColor DesignBridge::scrim() const { return theme().isDark() ? QColor::fromRgba(0xB3000000) : QColor::fromRgba(0x8A000000); }

TextStyle DesignBridge::titleStyle() const {
    return appTextStyles(engine_).uiToken(UiFontToken::header, dialog().text, 20);
}
TextStyle DesignBridge::captionStyle() const { return caption(dialog().mutedText); }
TextStyle DesignBridge::valueStyle() const { return value(dialog().text); }
TextStyle DesignBridge::labelStyle() const { return SettingsTypeScale(appTextStyles(engine_)).label(dialog().text); }
TextStyle DesignBridge::actionStyle() const {
    return appTextStyles(engine_).uiToken(UiFontToken::label, dialog().icon, 15, 0.2, 0, 600);
}
TextStyle DesignBridge::fieldStyle() const {
    return SettingsTypeScale(appTextStyles(engine_)).valueDescription(dialog().text);
}
TextStyle DesignBridge::fieldLabelStyle() const {
    return appTextStyles(engine_).uiToken(UiFontToken::label, dialog().mutedText, 12);
}

// The qualifier is needed: inside the class the plain name finds this member, which takes no
// argument, and not the free function.
int DesignBridge::animationDuration() const { return lintra::animationDuration(engine_); }


// Either check naming the software renderer is enough to answer false. The property is declared
// CONSTANT, so bindings are not told of a later change.
bool DesignBridge::effectsAvailable() const {
    return QQuickWindow::graphicsApi() != QSGRendererInterface::Software &&
           QQuickWindow::sceneGraphBackend() != QLatin1String("software");
}

// The valueStyle and captionStyle properties go through this method and the next with dialog
// colours, so a change here reaches them as well.
TextStyle DesignBridge::value(const QColor& colour) const { return SettingsTypeScale(appTextStyles(engine_)).value(colour); }
TextStyle DesignBridge::caption(const QColor& colour) const {
    return SettingsTypeScale(appTextStyles(engine_)).captionStyle(colour);
}

InputDecoration DesignBridge::inputDecoration(const QString& hint, const QString& labelText, const QString& suffixText) const {
    return themedDialogInputDecoration(theme(), hint, labelText, suffixText);
}

// Only the font of the style is handed out. As a method it has no notify signal, so a change of
// design does not by itself make a binding call it again.
QFont DesignBridge::spokenFont(const QString& language) const {
    const auto face = engine_.read(designSpecProvider).state().messageFace;
    return AppTextStyles::spokenFontForLanguage(language, face).font;
}

double DesignBridge::dialogWidthIn(double windowWidth, double maxWidth) const {
    return SettingsDialogLook::widthIn(windowWidth, maxWidth);
}

double DesignBridge::alertWidthIn(double windowWidth, double contentWidth, double minWidth, double maxWidth,
                                  double inset) const {
    return AlertDialogLook::widthIn(windowWidth, contentWidth, minWidth, maxWidth, inset);
}

// Qt::LeftToRight is 0 and Qt::RightToLeft is 1, so -1 cannot be mistaken for a direction.
int DesignBridge::paragraphDirectionOf(const QString& text) const {
    const auto d = paragraphDirection(engine_, text);
    return d ? int(*d) : -1;
}

QString DesignBridge::directed(const QString& text, bool rtlUi) const {
    const auto d = paragraphDirectionIn(rtlUi, text);
    if (!d) return text;
    // Both marks are invisible but count as strongly directional, so the mark becomes the first
    // strong character. "abc" given right-to-left becomes U+200F followed by "abc"; spoken() takes
    // the mark off again.
    return (*d == Qt::RightToLeft ? QChar(0x200F) : QChar(0x200E)) + text;
}

QString DesignBridge::spoken(const QString& text) const {
    // The marks and isolates that order a shown line (U+061C, U+200E, U+200F, U+202A-U+202E,
    // U+2066-U+2069) are read out as letters by some screen readers; the name keeps none.
    QString out = text;
    // Testing single UTF-16 units is enough, since the listed characters each fit in one unit and
    // no surrogate falls into these ranges.
    out.removeIf([](QChar ch) {
        const char16_t u = ch.unicode();
        return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    });
    return out;
}

BubblePlacementValue DesignBridge::placeBubble(const QRectF& anchor, const QSizeF& bubble, const QRectF& safeArea,
                                               bool preferAbove, bool centred) const {
    AnchoredBubbleLayout layout;
    layout.preferAbove = preferAbove;
    layout.centred = centred;
    const auto p = layout.place(anchor, bubble, safeArea);
    return {p.rect, p.above};
}

double DesignBridge::bubbleMaxWidth(double safeWidth) const { return AnchoredBubbleLayout{}.maxWidth(safeWidth); }

QString DesignBridge::responsiveSize(double width) const {
    switch (Responsive::getResponsiveSize(width)) {
    case ResponsiveSize::small: return QStringLiteral("small");
    case ResponsiveSize::medium: return QStringLiteral("medium");
    case ResponsiveSize::large: return QStringLiteral("large");
    }
    // Reached only by a value outside the three enumerators. With no default case in the switch,
    // compilers can warn when an enumerator is added.
    return QStringLiteral("large");
}

QRectF DesignBridge::fitToFill(const QSizeF& area, const QSizeF& child) const {
    const auto p = lintra::fitToFill(area, child);
    // No result becomes a default QRectF of zero width and height, which QML can test without a
    // null check.
    return p ? QRectF(p->offset, p->size) : QRectF();
}

QString DesignBridge::pixelCornerCutPath(double width, double height, double cornerSize, double pixelSize) const {
    QPainterPath box;
    box.addRect(QRectF(0, 0, std::max(0.0, width), std::max(0.0, height)));
    QPainterPath kept;
    kept.addPolygon(pixelCornerOutline(width, height, cornerSize, pixelSize));
    kept.closeSubpath();
    QString path;
    // Subtracting the kept outline from the full box leaves just the cut-off corner pieces, each
    // written as a closed subpath. A piece with the points (0,0), (4,0), (0,4) gives "M0 0 L4 0 L0
    // 4 Z ". When nothing is left over, the path stays empty.
    for (const QPolygonF& piece : box.subtracted(kept).toFillPolygons()) {
        // QString::arg with a plain %1 writes numbers with a decimal point whatever the locale, as
        // SVG path syntax requires.
        for (qsizetype i = 0; i < piece.size(); ++i)
            path += QStringLiteral("%1%2 %3 ").arg(QChar(i == 0 ? u'M' : u'L')).arg(piece[i].x()).arg(piece[i].y());
        if (!piece.isEmpty()) path += QStringLiteral("Z ");
    }
    return path;
}

bool DesignBridge::showToast(const QString& text, QQuickItem* anchor, const QString& tone, int durationMs,
                             const QString& actionLabel, const QJSValue& action) {
    ToastRequest r;
    r.text = text;
    // Any tone other than exactly "info" counts as a warning, including an empty or misspelt one.
    r.tone = tone == u"info" ? ToastTone::info : ToastTone::warn;
    r.durationMs = durationMs;
    r.actionLabel = actionLabel;
    // The rectangle is taken in scene coordinates at this moment. The request holds no pointer to
    // the item, so it does not follow the item if that moves later.
    if (anchor) r.anchor = anchor->mapRectToScene(QRectF(0, 0, anchor->width(), anchor->height()));
    // The default argument is undefined and not callable, which leaves the action unset. The
    // lambda's copy of the QJSValue keeps the script function from being garbage collected while
    // the request holds it.
    if (action.isCallable()) r.action = [action]() mutable { action.call(); };
    return engine_.read(anchoredToastProvider).show(std::move(r));
}

void DesignBridge::dismissActiveToast() { engine_.read(anchoredToastProvider).dismissActiveNow(); }

void DesignBridge::tap(const QString& region, double x, double y) {
    auto& touch = engine_.read(touchFeedbackProvider);
    touch.notePointer(QPointF(x, y));
    // An empty region means none and is passed on as an empty optional, not as an empty name.
    touch.tap(region.isEmpty() ? std::nullopt : std::optional<QString>(region), QPointF(x, y));
}

void DesignBridge::notePointer(double x, double y) { engine_.read(touchFeedbackProvider).notePointer(QPointF(x, y)); }

void DesignBridge::pttPress(int colN, double x, double y) { engine_.read(touchFeedbackProvider).pttPress(colN, QPointF(x, y)); }
void DesignBridge::pttRelease(int colN, double x, double y) {
    engine_.read(touchFeedbackProvider).pttRelease(colN, QPointF(x, y));
}

}  // namespace lintra
