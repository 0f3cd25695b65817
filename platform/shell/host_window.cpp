/*
 * Runs a window's close sequence and keeps its frame in the user defaults, with QtHostWindow
 * applying this to a QWindow. Moves and resizes reach frameChanged(), which holds the frame as
 * text in pendingFrame_; writePendingFrame() stores it, either at once or from a timer. Closing,
 * restoring, changing the autosave name and destruction write the pending text first, so the last
 * position is not lost with the timer.
 */
#include "platform/shell/host_window.h"

#include "platform/shell/user_defaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <utility>

namespace lintra {

// The pending frame is already text, so this needs nothing from the derived part, which is gone by
// now.
HostWindow::~HostWindow() { writePendingFrame(); }

HostWindowNotices& HostWindow::notices() {
    static HostWindowNotices n;  // process-wide, as the notification centre is
    return n;
}

// The delegate can refuse here; with no living delegate the window just closes. close() itself
// does not ask.
void HostWindow::performClose() {
    if (auto d = delegate_.lock()) {
        if (!d->windowShouldClose(*this)) return;
    }
    close();
}

void HostWindow::close() {
    // A window that is closed already sends no notices again.
    if (!isVisible()) return;
    // Its owner may read the kept frame as it hears of the close.
    writePendingFrame();
    if (auto d = delegate_.lock()) d->windowWillClose(*this);
    // A listener may delete the window during the notice; the guarded pointer is then null and
    // hideForClose() is skipped.
    QPointer<HostWindow> self(this);
    emit notices().windowWillClose(this);
    if (self) hideForClose();
}

void HostWindow::setFrameAutosaveName(const QString& name, UserDefaults* defaults, Scheduler* queue) {
    // A frame still pending belongs to the old name, so it is stored before the key changes.
    writePendingFrame();
    autosaveName_ = name;
    defaults_ = defaults;
    // Without a queue there is no timer and frameChanged() writes at once; an empty name turns
    // keeping off.
    frameWrite_ = queue && !name.isEmpty() ? std::make_unique<Timer>(*queue) : nullptr;
}

bool HostWindow::restoreAutosavedFrame(const std::vector<ScreenInfo>& screens) {
    if (autosaveName_.isEmpty() || !defaults_) return false;
    // A frame still settling is the one to come back to.
    writePendingFrame();
    const auto text = defaults_->string(frameAutosaveKey(autosaveName_));
    // With nothing kept, or text that does not parse, the window stays where it is and the caller
    // is told so.
    if (!text) return false;
    const auto f = parseFrameText(*text);
    if (!f) return false;
    setFrame(fitFrameToScreens(*f, screens));
    return true;
}

void HostWindow::frameChanged() {
    // A full-screen frame is not taken, as it would replace the windowed one to come back to.
    if (autosaveName_.isEmpty() || !defaults_ || isFullScreen()) return;
    const QRectF f = frame();
    if (f.width() <= 0 || f.height() <= 0) return;
    // Every move and resize reports here, a window shown where it was kept too. The settings file
    // is written on the UI thread: with a queue, a drag writes it once, where it ends.
    pendingFrame_ = frameText(f);
    if (frameWrite_) {
        frameWrite_->start(kFrameSettleMs, [this] { writePendingFrame(); });
    } else {
        writePendingFrame();
    }
}

void HostWindow::writePendingFrame() {
    // May be called with nothing pending. The text is moved out of pendingFrame_ before it is
    // stored, so a second call does not write it again.
    if (frameWrite_) frameWrite_->cancel();
    if (pendingFrame_.isEmpty() || autosaveName_.isEmpty() || !defaults_) return;
    // Only a frame other than the kept one is written.
    const QString key = frameAutosaveKey(autosaveName_), text = std::exchange(pendingFrame_, QString());
    if (defaults_->string(key) != text) defaults_->setString(key, text);
}

QString frameText(const QRectF& f) {
    return QStringLiteral("%1 %2 %3 %4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
}

std::optional<QRectF> parseFrameText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toDouble(&ok);
        if (!ok) return std::nullopt;
    }
    // Negative positions pass, as on a screen left of the main one, but "10 20 0 600" is refused
    // for its width.
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRectF(v[0], v[1], v[2], v[3]);
}

QtHostWindow::QtHostWindow(QWindow* window) : window_(window) {
    if (!window) return;
    fullScreen_ = window->windowStates().testFlag(Qt::WindowFullScreen);
    connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState) {
        // The signal carries a single state, while the flags can hold full screen along with
        // minimized. Comparing with fullScreen_ keeps other state changes from sending a notice.
        const bool now = window_ && window_->windowStates().testFlag(Qt::WindowFullScreen);
        if (now == fullScreen_) return;
        fullScreen_ = now;
        if (now) {
            emit didEnterFullScreen();
        } else {
            emit didExitFullScreen();
        }
    });
    for (auto sig : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, sig, this, [this](int) { frameChanged(); });
}

QtHostWindow::~QtHostWindow() = default;

void QtHostWindow::placeOnScreen(int index) {
    const auto list = QGuiApplication::screens();
    if (!window_ || index < 0 || index >= list.size()) return;
    window_->setScreen(list[index]);
}

bool QtHostWindow::isVisible() const { return window_ && window_->isVisible(); }
bool QtHostWindow::isFullScreen() const { return window_ && window_->windowStates().testFlag(Qt::WindowFullScreen); }

std::optional<QRectF> QtHostWindow::screenFrame() const {
    if (!window_ || !window_->screen()) return std::nullopt;
    return QRectF(window_->screen()->geometry());
}

bool QtHostWindow::applicationHidden() const {
    return QGuiApplication::applicationState() == Qt::ApplicationHidden;
}

void QtHostWindow::toggleFullScreen() {
    if (!window_) return;
    if (isFullScreen()) {
        window_->showNormal();
    } else {
        window_->showFullScreen();
    }
}

QString QtHostWindow::title() const { return window_ ? window_->title() : QString(); }
void QtHostWindow::setTitle(const QString& title) {
    if (window_) window_->setTitle(title);
}
QRectF QtHostWindow::frame() const { return window_ ? QRectF(window_->geometry()) : QRectF(); }
void QtHostWindow::setFrame(const QRectF& frame) {
    if (!window_) return;
    // toRect() rounds to whole pixels, an x of 10.6 to 11, and frameChanged() keeps what frame()
    // answers, not the argument.
    window_->setGeometry(frame.toRect());
    // Kept now: a frame set equal to the current one reports no change.
    frameChanged();
}

std::optional<QSizeF> QtHostWindow::contentSize() const {
    if (!window_) return std::nullopt;
    return QSizeF(window_->size());
}

void QtHostWindow::orderFrontWithoutKey() {
    if (!window_) return;
    if (!window_->isVisible()) window_->show();
    window_->raise();
}

void QtHostWindow::makeKeyAndOrderFront() {
    if (!window_) return;
    if (!window_->isVisible()) window_->show();
    window_->raise();
    // This is a request to the window system, which may not grant the focus.
    window_->requestActivate();
}

void QtHostWindow::orderOut() {
    if (window_) window_->hide();
}

void QtHostWindow::hideForClose() {
    // The QWindow is hidden, not destroyed, so it can be shown again; isVisible() is then false
    // and a repeated close() returns early.
    if (window_) window_->hide();
}

}  // namespace lintra
