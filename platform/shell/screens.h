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

// The text form of a screen's frame origin that the full-screen memory stores: "{x, y}". Only
// equality of two such texts matters.
QString screenOriginText(const QRectF& frame);

}  // namespace lintra
