#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace lintra {

// The pen decorations an ink may draw while a word is written.
enum class InkDecor { nib, trace, flare };

// The transcript inks of the design themes. The order is the ink's index, which the ink shader
// reads as the phase after the outline phase; `fade` is the plain ink and draws no shader.
enum class TranscriptInk { fade, quill, gilt, neon, marker, phosphor };

struct TranscriptInkSpec {
    int durationMs = 450;
    double splitPoint = 0.5;  // in (0, 1): where the outline phase ends
    std::optional<InkDecor> decor;
    bool clipsUnwritten = false;  // hides the part of a word the pen has not reached yet
};

const TranscriptInkSpec& transcriptInkSpec(TranscriptInk ink);
int transcriptInkIndex(TranscriptInk ink);
// The ink of a name ("fade", "gilt", ...), or none.
std::optional<TranscriptInk> transcriptInkNamed(const QString& name);
QString transcriptInkName(TranscriptInk ink);
inline constexpr int kTranscriptInkCount = 6;

// What a live text is given to write with; `effects` is the setting graphicEffectsEnabled.
struct LiveInk {
    TranscriptInk ink = TranscriptInk::fade;
    QColor colour = Qt::black;
    double fontSize = 16;
    bool effects = true;

    // Whether the text is drawn through the ink shader and decorated: never for the plain ink
    // or with effects off.
    bool wantsShader() const { return effects && ink != TranscriptInk::fade; }
    bool operator==(const LiveInk&) const = default;
};

}  // namespace lintra
