#pragma once

#include "app/features/conversation_scroll/scroll_runtime.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace lintra::scroll {

struct AutoScrollState {
    ScrollMode mode = ScrollMode::autoScroll;
    bool buttonVisible = false;
    bool isAnimating = false;
    std::optional<std::int64_t> lastUpdateTime;
};

// Where an incoming anchor's point would put the list: exact when its message is laid out, an
// estimate that brings its row into view otherwise, none when it matches nothing.
struct AnchorPlacement {
    std::optional<double> exact;
    std::optional<double> estimate;
};

// What the scroller needs of the window around it. Every hook may be left empty.
struct ScrollerHooks {
    // The setting is on, and this is the audience window or the audience display is linked.
    std::function<bool()> syncActive;
    // Computes the own anchor with this guide fraction as the list stands now and sends it.
    std::function<void(double guideFraction, bool autoBottom)> publishOwnAnchor;
    std::function<void()> sendToBottom;
    std::function<void(double)> sendDelta;
    std::function<void(const AutoScrollState&)> autoScrollChanged;
    std::function<int()> animationDurationMs;
};

// Everything the conversation view does with its one vertical scroller, in either window.
class ColumnScroller {
public:
    ColumnScroller(Scheduler& scheduler, ScrollSurface& surface, FrameHooks& frames, ScrollerHooks hooks);
    ~ColumnScroller();

    ColumnScrollRuntime& runtime() { return runtime_; }
    const ColumnScrollRuntime& runtime() const { return runtime_; }
    PinchScrollAnchor& pinchAnchor() { return anchor_; }
    const AutoScrollState& autoScroll() const { return auto_; }
    double elasticOffset() const { return elasticOffset_; }
    bool elasticActive() const { return elasticActive_; }
    double guideFraction() const { return guide_; }
    bool syncActive() const { return hooks_.syncActive && hooks_.syncActive(); }
    void setFocusTransitionRunning(bool running) { focusTransition_ = running; }
    double minimumGrowth() const { return focusTransition_ ? 0.0 : 0.5; }

    // The list's position inside layout; the list calls it whenever its content or viewport
    // size changed and sets the returned offset before the frame is painted.
    std::optional<double> correctForNewDimensions(const ScrollMetrics& oldM, const ScrollMetrics& newM) const;

    void requestBottomFollow(bool animated = false);
    void scheduleBottomAlignment(bool animated);
    void alignToBottom(bool animated);
    void handleScrollButtonPressed();

    // Scroll notifications of the list.
    void userScrollDirection(bool scrolling);  // true: a user scroll begins or turns; false: it ended
    void scrollUpdate(bool byDrag);
    void metricsChanged(const ScrollMetrics& m);
    void settleUserScroll();
    void flushPendingBottomMetricsCorrection();
    void scheduleUserViewportAnchorSend();

    void applyIncomingScrollDelta(double delta);
    // locate gives where the anchor's point puts the list in the current layout.
    void applyIncomingScrollAnchor(bool autoBottom, std::function<AnchorPlacement()> locate);
    void scrollSyncSwitchedOff(bool audienceWindow);

    // The elastic pull of the main list.
    void elasticPointerDown();
    void elasticPointerMove(double dy);
    void resetElasticPointerState();

    void dispose();

private:
    void setAuto(std::optional<ScrollMode> mode, std::optional<bool> button, std::optional<bool> animating,
                 bool touchTime);
    bool defer(ColumnScrollIntent intent) const;
    void applyCorrection(const BottomMetricsCorrection& c);
    bool alignAnchor(const std::function<AnchorPlacement()>& locate, bool allowEstimate,
                     std::function<void()> afterRetry);
    void settleAfterAnchor();
    bool ownUserScrolling() const;

    Scheduler& scheduler_;
    ScrollSurface& surface_;
    FrameHooks& frames_;
    ScrollerHooks hooks_;
    PinchScrollAnchor anchor_;
    ColumnScrollRuntime runtime_;
    ColumnScrollDriver driver_;
    ElasticExternalScrollDriver elastic_;
    ColumnScrollSyncPublisher publisher_;
    AutoScrollState auto_;
    double elasticOffset_ = 0;
    bool elasticActive_ = false;
    double guide_ = 0.74;
    bool focusTransition_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra::scroll
