#pragma once
// One top-level window of the shell, seen the same way whatever draws it: its screen, its
// full-screen state with enter and exit notices, its frame, and a close that hides it (the
// window object lives on) after telling its delegate and every observer.

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

#include <QWindow>

#include "platform/shell/screens.h"
#include "platform/toolkit/scheduler.h"

#include <vector>

namespace lintra {

class UserDefaults;
class HostWindow;

// What a window's owner hears: a user's request to close it (answer false to keep it) and the
// close itself.
class HostWindowDelegate {
public:
    virtual ~HostWindowDelegate() = default;
    virtual bool windowShouldClose(HostWindow&) { return true; }
    virtual void windowWillClose(HostWindow&) {}
};

// Process-wide notices about every window, as a notification centre gives them.
class HostWindowNotices : public QObject {
    Q_OBJECT
signals:
    void windowWillClose(lintra::HostWindow* window);
};

class HostWindow : public QObject {
    Q_OBJECT
public:
    ~HostWindow() override;

    static HostWindowNotices& notices();

    virtual bool isVisible() const = 0;
    virtual bool isFullScreen() const = 0;
    // The whole frame of the screen the window is on; none without a screen.
    virtual std::optional<QRectF> screenFrame() const = 0;
    // Whether the whole application is hidden.
    virtual bool applicationHidden() const { return false; }
    // Asks for the other full-screen state; didEnter/didExit tell when it took effect.
    virtual void toggleFullScreen() = 0;
    virtual QString title() const = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual QRectF frame() const = 0;
    virtual void setFrame(const QRectF& frame) = 0;
    // The size of the content; none when there is none to measure.
    virtual std::optional<QSizeF> contentSize() const = 0;
    // Shows it in front of the others without taking the keyboard focus.
    virtual void orderFrontWithoutKey() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    // Hides it without any close notice.
    virtual void orderOut() = 0;

    void setDelegate(std::weak_ptr<HostWindowDelegate> d) { delegate_ = std::move(d); }
    // The user's close (its close button): asks the delegate, then closes.
    void performClose();
    // The program's close: the delegate and the observers hear it, then the window hides. A
    // window that is not shown is closed already: nothing happens.
    void close();

    // While a name is set the frame is kept under "NSWindow Frame <name>" at every change. With a
    // queue, the frames of a drag or a resize are kept once the window has settled (or closes);
    // `defaults` outlive the window, which keeps a frame still to write as it goes.
    void setFrameAutosaveName(const QString& name, UserDefaults* defaults, Scheduler* queue = nullptr);
    QString frameAutosaveName() const { return autosaveName_; }
    static QString frameAutosaveKey(const QString& name) { return QStringLiteral("NSWindow Frame ") + name; }
    // Sets the frame kept under the autosave name, fitted to `screens` when they are given (a
    // frame kept on a monitor that has gone would open off every screen); false when none is kept.
    bool restoreAutosavedFrame(const std::vector<ScreenInfo>& screens = {});

signals:
    void didEnterFullScreen();
    void didExitFullScreen();

protected:
    virtual void hideForClose() = 0;
    // Subclasses call this whenever the frame changed.
    void frameChanged();

private:
    void writePendingFrame();

    std::weak_ptr<HostWindowDelegate> delegate_;
    QString autosaveName_;
    UserDefaults* defaults_ = nullptr;
    std::unique_ptr<Timer> frameWrite_;
    QString pendingFrame_;
};

// How long a window's frame stays unchanged before it is kept: a drag reports every move.
inline constexpr std::int64_t kFrameSettleMs = 500;

// A Qt window: a toolkit engine's view. Placement on a given screen works on X11; a Wayland
// compositor places windows itself, so there the screen and position are only a wish.
class QtHostWindow final : public HostWindow {
    Q_OBJECT
public:
    explicit QtHostWindow(QWindow* window);
    ~QtHostWindow() override;

    QWindow* window() const { return window_; }
    // Moves the window to the screen at that index of the application's screens.
    void placeOnScreen(int index);

    bool isVisible() const override;
    bool isFullScreen() const override;
    std::optional<QRectF> screenFrame() const override;
    bool applicationHidden() const override;
    void toggleFullScreen() override;
    QString title() const override;
    void setTitle(const QString& title) override;
    QRectF frame() const override;
    void setFrame(const QRectF& frame) override;
    std::optional<QSizeF> contentSize() const override;
    void orderFrontWithoutKey() override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;

protected:
    void hideForClose() override;

private:
    QPointer<QWindow> window_;
    bool fullScreen_ = false;
};

// Frames as kept text: "x y width height".
QString frameText(const QRectF& frame);
std::optional<QRectF> parseFrameText(const QString& text);

}  // namespace lintra
