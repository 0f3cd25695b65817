#pragma once
// The two boxes that turn the pace into visible motion. Both lay their child out at its full
// height and show only its top part while shorter, so new lines slide in from under the bottom
// edge. A row that arrives alone at the bottom opens a line at a time; a live cell grows a line
// at a time in its row's turn, glides down when its text got shorter, and never shrinks while
// it is live.

#include "app/features/live_text/bottom_slack.h"
#include "app/features/live_text/line_pace.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace lintra {

// The text metrics of a live text; any change resets its cell without animation.
struct MetricsKey {
    double fontSize = 0;
    QString family;
    double lineHeightFactor = 0;
    double letterSpacing = 0;
    double kanaSqueeze = 0;
    bool operator==(const MetricsKey&) const = default;
};

// A motion shown in whole pixels: a frame moves its exact share, but what shows changes only when
// that crosses a pixel (a step within one would draw the window again for the same pixels).
class PixelStep {
public:
    // From `shown` (the value shown now) by `distance` toward `target`: the value to show, never
    // back from `shown`; `target` once within reach.
    double move(double shown, double target, double distance);

private:
    std::optional<double> exact_;
    double from_ = 0;
};

class GrowBox : public LineMover {
public:
    using RowKey = std::optional<std::int64_t>;
    // `relayout` asks the host to lay the box out again (it then calls layout()).
    explicit GrowBox(std::function<void()> relayout);
    ~GrowBox() override;

    void setLive(bool live);
    void setMotion(bool motion);
    bool live() const { return live_; }
    MetricsKey metricsKey;
    double lineHeight = 0;
    void place(LinePace* pace, BottomSlack* slack, RowKey rowKey);
    // Another text in the same box (a reused card): it starts at that text's height, as a new
    // box would, and leaves nothing queued on the pace or noted in the slack.
    void restart();

    // The height shown for a child of `childHeight` under a maximum width of `maxWidth`.
    double layout(double childHeight, double maxWidth);
    bool advance(double lines) override;
    // Before painting: the scale between the cell and its row.
    void painted(double rowScale);

    std::optional<double> shown() const { return shown_; }
    std::optional<double> target() const { return target_; }
    double extraLines() const { return extraLines_; }

private:
    PaceKey ownKey() const { return PaceKey(static_cast<const void*>(this)); }

    std::function<void()> relayout_;
    bool live_ = false;
    bool motion_ = true;
    LinePace* pace_ = nullptr;
    BottomSlack* slack_ = nullptr;
    RowKey rowKey_;
    bool finished_ = false;
    std::optional<double> shown_, target_, lastShown_, lastWidth_;
    // Where the motion really is between whole pixels, and the shown height it counts from.
    PixelStep step_;
    std::optional<MetricsKey> lastMetrics_;
    double extraLines_ = 0;
};

class LineRowBox : public LineMover {
public:
    // `reaches` tells whether a row of the given height lies at least partly in the visible
    // part of its list (true when that cannot be told).
    LineRowBox(LinePace& pace, BottomSlack& slack, std::int64_t rowKey, std::function<void()> relayout,
               std::function<bool(double)> reaches = {});
    ~LineRowBox() override;

    bool isLast = false;
    void setMotion(bool motion);
    double layout(double childHeight);
    bool advance(double lines) override;
    // The row left its list (it is no longer laid out).
    void detach();

    std::optional<double> shown() const { return shown_; }
    bool revealing() const { return reveal_.has_value(); }

private:
    LinePace& pace_;
    BottomSlack& slack_;
    std::int64_t rowKey_;
    std::function<void()> relayout_;
    std::function<bool(double)> reaches_;
    bool motion_ = true;
    std::optional<double> shown_, reveal_;
    PixelStep revealStep_;
    double childHeight_ = 0;
    double step_ = 0;
};

}  // namespace lintra
