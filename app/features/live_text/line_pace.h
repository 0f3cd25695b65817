#pragma once
// New text arrives at reading speed: one line per `msPerLine`. Movers queue under a key (one key
// per message row) and only the head key's movers move; a key that still has work after a whole
// line yields to the next, so rows growing together take turns line by line. Gliders move
// outside the queue. Time is handed out in steps of `kStepPx` of a line: every mover then moves on
// the same frames, and a room sliding at reading pace draws one frame a step rather than one for
// each mover's every pixel.

#include "app/features/live_text/frame_ticker.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace lintra {

class LineMover {
public:
    virtual ~LineMover() = default;
    // Moves by `lines` (a fraction of a line, never negative); true once arrived.
    virtual bool advance(double lines) = 0;
};

// A row key (the row's timestamp) or an object that queues under itself.
using PaceKey = std::variant<std::int64_t, const void*>;

class LinePace {
public:
    explicit LinePace(FrameSource& frames);
    ~LinePace();
    LinePace(const LinePace&) = delete;
    LinePace& operator=(const LinePace&) = delete;

    void request(const PaceKey& key, LineMover* mover);
    void glide(LineMover* mover);
    void withdraw(LineMover* mover);
    bool queued(const std::optional<PaceKey>& key) const;
    void dispose();

    int msPerLine = 730;
    double lineHeight = 0;
    // The movers are handed the time of a frame once it amounts to this many pixels of a line.
    static constexpr double kStepPx = 2;

    // For tests: the keys in turn order, and whether the clock runs.
    const std::vector<PaceKey>& queue() const { return queue_; }
    bool ticking() const { return ticker_ && ticker_->running(); }

private:
    void leave(const PaceKey& key);
    void rest();
    void run();
    void tick();

    FrameSource& frames_;
    std::vector<LineMover*> gliders_;
    std::vector<PaceKey> queue_;
    std::map<PaceKey, std::vector<LineMover*>> waiting_;
    std::map<LineMover*, PaceKey> keyOf_;
    std::unique_ptr<FrameTicker> ticker_;
    std::int64_t lastFrame_ = 0;
    double headProgress_ = 0;
    // Lines of time not yet handed to the movers.
    double owed_ = 0;
};

}  // namespace lintra
