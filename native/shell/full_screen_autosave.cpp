/*
 * Keeps the screen on which a window was last in full screen under one defaults key, and brings
 * the window back into full screen from it. The window's enter and exit signals write and remove
 * the key, except that an exit during release or after the main window closed leaves it. restore
 * takes the key out and fills restoring_, which stays set until settle or abandon empties it and
 * runs the restores of other windows waiting on it. Timers on the main queue end a restore or a
 * release for which no signal comes.
 */
#include "native/shell/full_screen_autosave.h"

#include "platform/shell/screens.h"
#include "platform/shell/user_defaults.h"

#include <QtGlobal>

namespace lintra {

namespace {
bool closing = false;  // the main window has closed; one for the process

// How long enter() gives the window to reach full screen before the restore is given up.
constexpr std::int64_t kEnterCheckMs = 1000;
constexpr std::int64_t kStopAfterExitMs = 400;
// Counted from release itself, so the observers go even if the window never reports an exit.
constexpr std::int64_t kStopAfterReleaseMs = 1500;
}  // namespace

bool FullScreenAutosave::appIsClosing() { return closing; }
void FullScreenAutosave::setAppIsClosing(bool c) { closing = c; }

std::shared_ptr<FullScreenAutosave> FullScreenAutosave::create(HostWindow* window, const QString& name,
                                                               UserDefaults& defaults, Scheduler& mainQueue) {
    std::shared_ptr<FullScreenAutosave> self(
        new FullScreenAutosave(window, name + QStringLiteral(" Full Screen"), defaults, mainQueue));
    // Not done in the constructor: shared_from_this works only once a shared_ptr owns the object.
    self->install();
    return self;
}

FullScreenAutosave::FullScreenAutosave(HostWindow* window, QString key, UserDefaults& defaults, Scheduler& mainQueue)
    : window_(window), key_(std::move(key)), defaults_(defaults), mainQueue_(mainQueue) {}

FullScreenAutosave::~FullScreenAutosave() {
    for (const auto& c : observers_) QObject::disconnect(c);
}

void FullScreenAutosave::install() {
    if (!window_) return;
    // The observers hold the object weakly, so being connected does not keep it alive.
    std::weak_ptr<FullScreenAutosave> weak = shared_from_this();
    observers_.push_back(QObject::connect(window_, &HostWindow::didEnterFullScreen, [weak] {
        if (auto self = weak.lock()) self->didEnter();
    }));
    observers_.push_back(QObject::connect(window_, &HostWindow::didExitFullScreen, [weak] {
        if (auto self = weak.lock()) self->didExit();
    }));
}

void FullScreenAutosave::didEnter() {
    const auto screen = window_ ? window_->screenFrame() : std::nullopt;
    if (screen) {
        // Said as the window reports it, so that a start can be seen to come back in full screen.
        qInfo("%s: the window is in full screen on the screen at %s", qPrintable(key_),
              qPrintable(screenOriginText(*screen)));
        defaults_.setString(key_, screenOriginText(*screen));
    } else {
        // Without a known screen there is nothing to compare with later, so an older entry must
        // not stay either.
        defaults_.remove(key_);
    }
    settle(true);
}

void FullScreenAutosave::didExit() {
    if (releasing_) {
        // The memory stays: the window goes away in full screen and comes back so.
        auto self = shared_from_this();
        // Holds the object strongly, so it lives until stop has run even if its owner lets go of
        // it meanwhile.
        mainQueue_.schedule(kStopAfterExitMs, [self] { self->stop(); });
        return;
    }
    if (!closing) defaults_.remove(key_);
    settle(false);
}

void FullScreenAutosave::settle(bool entered) {
    if (!restoring_) return;
    // Taken out before the callbacks run: one of them may ask restoring() or start a new restore,
    // and must find this one finished. The waiting ones run whether or not the window entered,
    // `then` only if it did.
    Restoring r = std::move(*restoring_);
    restoring_.reset();
    if (entered && r.then) r.then();
    for (auto& w : r.waiting)
        if (w) w();
}

// May run twice in one release, from both timers; the second run finds no observers and nothing to
// settle.
void FullScreenAutosave::stop() {
    for (const auto& c : observers_) QObject::disconnect(c);
    observers_.clear();
    settle(false);
}

void FullScreenAutosave::release() {
    if (window_ && window_->isFullScreen()) {
        releasing_ = true;
        // An empty restore, made only so that another window's restore can wait until this one is
        // out of the way; stop settles it.
        if (!restoring_) restoring_ = Restoring{[] {}, {}};
        std::weak_ptr<FullScreenAutosave> weak = shared_from_this();
        mainQueue_.schedule(kStopAfterReleaseMs, [weak] {
            if (auto self = weak.lock()) self->stop();
        });
        return;
    }
    stop();
}

void FullScreenAutosave::restore(const std::shared_ptr<FullScreenAutosave>& after, Completion then) {
    const auto stored = defaults_.string(key_);
    if (!stored) return;
    // Removed before any check, so a failed restore is not repeated at the next start. didEnter
    // writes it again when the window gets there.
    defaults_.remove(key_);
    if (!window_) return;
    const auto screen = window_->screenFrame();
    // The window must already be on the remembered screen; it is not moved there.
    if (!screen || screenOriginText(*screen) != *stored) return;
    // Set before the wait below, so a third window can in turn wait for this one.
    restoring_ = Restoring{std::move(then), {}};
    if (after && after.get() != this && after->restoring_) {
        std::weak_ptr<FullScreenAutosave> weak = shared_from_this();
        after->restoring_->waiting.push_back([weak] {
            if (auto self = weak.lock()) self->enter();
        });
        return;
    }
    enter();
}

void FullScreenAutosave::enter() {
    // Checked here and not in restore, since a waiting restore may get here much later. The toggle
    // would take a window that is already in full screen out of it.
    if (!window_ || !(window_->isVisible() || window_->applicationHidden()) || window_->isFullScreen() || closing) {
        abandon();
        return;
    }
    window_->toggleFullScreen();
    std::weak_ptr<FullScreenAutosave> weak = shared_from_this();
    mainQueue_.schedule(kEnterCheckMs, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // If didEnter came in time, restoring_ is already empty and abandon does nothing, even
        // when the user has left full screen again since.
        if (!self->window_ || !self->window_->isFullScreen()) self->abandon();
    });
}

void FullScreenAutosave::abandon() {
    if (!restoring_) return;
    Restoring r = std::move(*restoring_);
    restoring_.reset();
    // The waiting windows still get their turn, so one failed restore does not hold up the others;
    // `then` is dropped unrun.
    for (auto& w : r.waiting)
        if (w) w();
}

}  // namespace lintra
