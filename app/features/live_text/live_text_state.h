#pragma once
// The writing of one cell's changing text: every new text is compared with the one on screen,
// what did not change stays, and the new part is written unit by unit (word or grapheme
// cluster), each at its own moment on a 16 ms grid within 320 ms, fading in over the ink's
// duration. The state hands back the runs to draw and the strokes in flight for the ink layer.

#include "app/design/ink/ink_paint.h"
#include "app/design/ink/ink_program.h"
#include "app/design/ink_model/transcript_ink.h"
#include "app/features/live_text/frame_ticker.h"
#include "app/features/live_text/ink_words.h"
#include "app/features/live_text/live_text_diff.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lintra {

struct LiveTextInputs {
    QString text;
    bool live = false;
    bool animateAppend = false;
    std::optional<LiveInk> ink;
    bool animateEdits = false;
    std::optional<std::int64_t> arrivedAtMs;  // monotonic ms when the cell's text first appeared
    std::optional<InkWords> words;            // none: each grapheme cluster is a unit
    bool operator==(const LiveTextInputs&) const = default;
};

// One moment of writing, shared by every band written at it.
struct InkStroke {
    std::int64_t atUs = 0;  // on the text's own clock; may be negative
    int seed = 0;
    std::optional<InkShader> shader;
    bool shaderTaken = false;
};

struct InkBand {
    int start = 0;
    int end = 0;
    std::shared_ptr<InkStroke> stroke;
};

// A piece of the text to draw: settled (alpha 1, no paint) or being written.
struct LiveRun {
    double alpha = 1.0;
    std::optional<InkPaint> foreground;
    QString text;
    int start = 0;
    int end = 0;
};

// A stroke still being written: its seed, the ranges of its bands, its progress in (0, 1).
struct InkDecorEntry {
    int seed = 0;
    QList<std::pair<int, int>> spans;
    double t = 0;
    bool operator==(const InkDecorEntry&) const = default;
};

// ((at in whole ms / 16, truncated toward zero) * 31 + start) & 0x3FF
int inkStrokeSeed(std::int64_t atUs, int start);
// The ease-out timing curve: cubic Bezier through (0, 0) and (0.58, 1).
double inkEaseOut(double p);

class LiveTextState {
public:
    static constexpr std::int64_t kSlotUs = 16'000;
    static constexpr std::int64_t kSpreadCapUs = 320'000;
    static constexpr int kPlainDurationMs = 200;

    // `nowMs` reads the monotonic clock; `program` hands out ink shaders (may be null: none).
    LiveTextState(FrameSource& frames, std::function<std::int64_t()> nowMs, TranscriptInkProgram* program = nullptr);
    ~LiveTextState();
    LiveTextState(const LiveTextState&) = delete;
    LiveTextState& operator=(const LiveTextState&) = delete;

    // The first inputs (the first build): continues a writing that started at arrival.
    void begin(const LiveTextInputs& inputs, bool motion);
    // Every later set of inputs.
    void update(const LiveTextInputs& inputs, bool motion);

    std::vector<LiveRun> runs();
    std::vector<InkDecorEntry> decor(bool motion) const;

    const LiveTextInputs& inputs() const { return in_; }
    const std::vector<InkBand>& bands() const { return bands_; }
    std::int64_t elapsedUs() const { return elapsed_; }
    bool ticking() const { return ticker_.running(); }
    std::int64_t durationUs() const;
    // Changes whenever what runs() and decor() give may change (new inputs, a frame tick), and is
    // never the same for two states: a frame's runs and strokes are worked out once and shared.
    std::uint64_t revision() const { return revision_; }
    // After every frame tick that changed what is drawn.
    std::function<void()> onChanged;

private:
    std::optional<std::int64_t> arrivalAgeMs() const;
    std::vector<InkBand> placeBands(const std::vector<InkBand>& old, int a, int b, std::int64_t startUs) const;
    void replace(std::vector<InkBand> next);
    void syncTicker();
    void onTick(std::int64_t elapsedUs);

    FrameTicker ticker_;
    std::function<std::int64_t()> nowMs_;
    TranscriptInkProgram* program_;
    LiveTextInputs in_;
    std::vector<InkBand> bands_;
    std::int64_t elapsed_ = 0;
    bool begun_ = false;
    std::uint64_t revision_ = 0;
    void touch();
};

}  // namespace lintra
