/*
 * Works out a card's appearance in two stages. cardLookFor reduces the cell state to plain flags,
 * then cardSurfaceFor and liveTextChoiceFor combine those flags with the design, palette and
 * settings without looking at the state again. The results depend on the arguments alone, so they
 * can be recomputed whenever an input changes.
 */
#include "app/features/conversation/card_look.h"

#include <variant>

namespace lintra {

namespace {

bool isCompleted(const cell::CellState& s) {
    return std::holds_alternative<cell::Polished>(s) || std::holds_alternative<cell::Rendered>(s) ||
           std::holds_alternative<cell::Salvaged>(s);
}

// Scales the alpha the colour already has instead of replacing it: 0.5 scaled by 0.7 gives 0.35.
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

// Keeps the alpha of `a`, so a translucent fill stays equally translucent at both ends of its
// gradient. Clamping `t` means a sum of amounts above 1 ends at `b`.
QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), a.alphaF());
}

}  // namespace

CardLook cardLookFor(const cell::CellState& state, bool speakerActive, const QString& finaliseMode) {
    CardLook l;
    l.hidden = std::holds_alternative<cell::Idle>(state) || cell::failed(state);
    // A hidden card keeps the default for every other flag, so nothing below has to allow for idle
    // or failed states.
    if (l.hidden) return l;
    l.sourceSide = cell::isSource(state);
    l.spinning = cell::spinning(state);
    l.completed = isCompleted(state);
    if (auto* s = std::get_if<cell::Salvaged>(&state)) l.warned = s->warned;
    l.overwriting = cell::overwriting(state);
    l.assistant = cell::originOf(state) == SourceMode::vexa;
    const double provisional = finaliseMode == QLatin1String("None") ? 1.0 : 0.7;
    const bool translating = !l.sourceSide && !l.assistant && l.spinning;
    if (!l.assistant) {
        // Unfinished source text is both italic and faded; a translation in progress is only
        // faded.
        if (l.sourceSide && !l.completed) {
            l.italic = true;
            l.textOpacity = provisional;
        } else if (translating) {
            l.textOpacity = provisional;
        }
    } else {
        l.weight = 400;
        l.sizeFactor = 0.8;
    }
    if (l.spinning) {
        // The sparkle needs a Captured cell whose speaker has stopped. While the speaker is still
        // talking, the cell falls through to the marks below.
        if (std::holds_alternative<cell::Captured>(state) && !speakerActive)
            l.mark = ProgressMark::sparkle;
        else if (l.sourceSide)
            l.mark = ProgressMark::dots;
        else
            l.mark = ProgressMark::beat;
    }
    l.leftBar = l.sourceSide;
    l.correctionNote = l.warned;
    l.speakable = !l.spinning && !cell::isBlank(cell::textOf(state));
    l.thinking = l.assistant && l.spinning && cell::textOf(state).isEmpty();
    return l;
}

CardSurface cardSurfaceFor(const CardLook& look, const CardSurfaceInput& in, const ColourTheme& theme,
                           const DesignThemeSpec& design) {
    CardSurface s;
    const bool behind = in.cameraOn || design.backdropVideo.has_value();
    s.paperInk = design.cellSurface == MessageCellSurface::paperInk && !behind;
    s.bareOrMonoInk = design.cellSurface == MessageCellSurface::bareInk ||
                      (design.cellSurface == MessageCellSurface::monochromeInk && !behind);
    const bool frostMode = theme.surfaceMode == ThemeSurfaceMode::frostedOverVideo;
    s.frosted = frostMode && behind && in.frostEnabled && in.graphicEffectsEnabled;
    // The order decides: an ink surface is transparent whatever the effects setting, and with
    // effects off the colour stays as given, before frost or design opacity can thin it.
    if (s.inkSurface())
        s.fill = QColor(Qt::transparent);
    else if (!in.graphicEffectsEnabled)
        s.fill = in.colour;
    else if (behind && frostMode)
        s.fill = withAlpha(in.colour, 0.7);
    else if (design.cellOpacity < 1)
        s.fill = withAlpha(in.colour, design.cellOpacity);
    else
        s.fill = in.colour;
    s.frostTint = withAlpha(in.colour, 0.5);
    if (!s.inkSurface() && !s.frosted && (design.cellLighten > 0 || design.cellDarken > 0)) {
        s.gradientTop = mix(s.fill, Qt::white, design.cellLighten);
        // The bottom darkens by both amounts together: lighten 0.1 and darken 0.2 put the top 10%
        // towards white and the bottom 30% towards black.
        s.gradientBottom = mix(s.fill, Qt::black, design.cellLighten + design.cellDarken);
    }
    s.ink = s.paperInk ? in.colour : s.bareOrMonoInk ? theme.foreground() : QColor(Qt::white);
    s.framed = look.assistant && !s.inkSurface();
    // The frame takes precedence over the bar. On bare or monochrome ink the bar takes the cell's
    // colour, elsewhere the fixed red.
    if (look.leftBar && !s.framed) s.leftBarColour = s.bareOrMonoInk ? in.colour : kLeftBarRed;
    s.pixelSize = design.shape.pixelSize;
    s.pixelCorners = s.pixelSize > 0;
    s.radius = s.pixelCorners ? 0 : design.shape.cornerSize;
    return s;
}

QString correctionNoteLabel() { return QString::fromUtf8("訂正前のテキスト"); }

LiveTextChoice liveTextChoiceFor(const CardLook& look, bool transcriptionAnimation, const QString& unit, bool marked,
                                 const QString& displayLanguage) {
    LiveTextChoice c;
    const bool translating = !look.sourceSide && !look.assistant && look.spinning;
    c.live = look.sourceSide ? !look.completed : look.spinning;
    c.animateAppend = !look.assistant && ((look.sourceSide && !look.completed) || translating);
    c.inked = transcriptionAnimation && !look.assistant;
    // The choices build on each other: Japanese splitting needs word units, and word units need
    // ink, so turning the transcription animation off clears all three and the edit animation too.
    c.words = c.inked && unit == QLatin1String("Word");
    c.japanese = c.words && (displayLanguage == QLatin1String("ja") || displayLanguage == QLatin1String("ja-kana"));
    c.animateEdits = c.inked && (look.overwriting || look.completed || marked);
    return c;
}

}  // namespace lintra
