#pragma once
// The screens as the shell sees them: in the system's order, each with its name, its whole frame
// and its visible frame (less panels and docks), in Qt's top-left coordinates.

#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

class QScreen;

namespace lintra {

struct ScreenInfo {
    QString name;
    QRectF frame;
    QRectF visibleFrame;
    bool operator==(const ScreenInfo&) const = default;
};

class ScreenList {
public:
    virtual ~ScreenList() = default;
    virtual std::vector<ScreenInfo> screens() const = 0;
};

ScreenInfo screenInfoOf(const QScreen& screen);

// The application's screens.
class QtScreenList final : public ScreenList {
public:
    std::vector<ScreenInfo> screens() const override;
};

class FixedScreenList final : public ScreenList {
public:
    explicit FixedScreenList(std::vector<ScreenInfo> s) : screens_(std::move(s)) {}
    std::vector<ScreenInfo> screens() const override { return screens_; }
    void set(std::vector<ScreenInfo> s) { screens_ = std::move(s); }

private:
    std::vector<ScreenInfo> screens_;
};

// The index of the screen whose visible frame overlaps `frame` most; the first when none does.
int screenIndexFor(const QRectF& frame, const std::vector<ScreenInfo>& screens);
// A remembered frame made fit for the screens present: on the screen it overlaps most (the first
// when it overlaps none, as after its monitor went), no larger than that screen's visible frame
// and inside it. Unchanged when no screen is known.
QRectF fitFrameToScreens(const QRectF& frame, const std::vector<ScreenInfo>& screens);

// The text form of a screen's frame origin that the full-screen memory stores: "{x, y}". Only
// equality of two such texts matters.
QString screenOriginText(const QRectF& frame);

}  // namespace lintra
