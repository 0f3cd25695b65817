#pragma once
// How a cell's state looks on its card: pure functions over the cell state and the surface the
// design gives, so every rule is tested in tables and the card's QML only binds to the result.

#include "app/design/theme/colour_theme.h"
#include "app/design/theme/design_theme_spec.h"
#include "app/domain/cell/cell_state.h"

#include <QColor>
#include <QString>

#include <optional>

namespace lintra {

enum class ProgressMark { none, dots, sparkle, beat };

// What the card shows for a state, before any colour is chosen.
struct CardLook {
    bool hidden = false;      // Idle or failed: the slot stays blank
    bool sourceSide = false;
    bool spinning = false;
    bool completed = false;
    bool warned = false;
    bool overwriting = false;
    bool assistant = false;
    bool italic = false;
    double textOpacity = 1.0;  // multiplies the ink colour's alpha
    ProgressMark mark = ProgressMark::none;
    bool leftBar = false;
    bool correctionNote = false;
    bool speakable = false;
    bool thinking = false;     // assistant, spinning and still empty
    int weight = -1;           // -1: the face's own
    double sizeFactor = 1.0;
    bool operator==(const CardLook&) const = default;
};

// speakerActive: for a Captured cell, whether its column's speaker is still talking.
// finaliseMode: the setting; "None" keeps provisional text at full opacity.
CardLook cardLookFor(const cell::CellState& state, bool speakerActive, const QString& finaliseMode);

// The card's surface from the design and the palette.
struct CardSurface {
    bool paperInk = false;
    bool bareOrMonoInk = false;
    bool inkSurface() const { return paperInk || bareOrMonoInk; }
    bool frosted = false;
    QColor fill;               // transparent on an ink surface
    QColor frostTint;
    std::optional<QColor> gradientTop, gradientBottom;
    QColor ink;                // the text colour
    std::optional<QColor> leftBarColour;  // present when the look has a left bar
    bool framed = false;       // an assistant answer in its animated frame
    double radius = 0;
    bool pixelCorners = false;
    double pixelSize = 0;
    bool operator==(const CardSurface&) const = default;
};

struct CardSurfaceInput {
    QColor colour;             // the cell colour the list chose
    bool cameraOn = false;
    bool frostEnabled = true;
    bool graphicEffectsEnabled = true;
};

CardSurface cardSurfaceFor(const CardLook& look, const CardSurfaceInput& in, const ColourTheme& theme,
                           const DesignThemeSpec& design);

// What a cell's live text is asked to do: grow while live, animate appends or edits, and write
// with the design's ink (`inked`) in word units (`words`, Japanese splitting with `japanese`).
struct LiveTextChoice {
    bool live = false;
    bool animateAppend = false;
    bool inked = false;
    bool words = false;
    bool japanese = false;
    bool animateEdits = false;
    bool operator==(const LiveTextChoice&) const = default;
};
// `marked`: the ink marks hold the cell; `displayLanguage`: the column's, normalised for display.
LiveTextChoice liveTextChoiceFor(const CardLook& look, bool transcriptionAnimation, const QString& unit, bool marked,
                                 const QString& displayLanguage);

// The red of the left bar on a filled surface.
inline const QColor kLeftBarRed{0xF4, 0x43, 0x36};

// The correction note's accessible label.
QString correctionNoteLabel();

}  // namespace lintra
