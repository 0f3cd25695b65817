/*
 * Turns raw taps into single and double taps and keeps the armed state that a confirm needs. The
 * first tap waits in pendingSingle_; a second one cancels it and confirms at once, otherwise the
 * timer delivers a single tap, which arms or, when already armed, confirms.
 */
#include "app/app_shell/new_session_control.h"

namespace lintra {

NewSessionControl::NewSessionControl(Scheduler& scheduler, int doubleTapIntervalMs, std::function<void()> onArmed,
                                     std::function<void()> onConfirm, QObject* parent)
    : QObject(parent),
      doubleTapIntervalMs_(doubleTapIntervalMs),
      onArmed_(std::move(onArmed)),
      onConfirm_(std::move(onConfirm)),
      pendingSingle_(scheduler),
      disarm_(scheduler) {}

void NewSessionControl::buttonTapped() {
    if (pendingSingle_.isActive()) {
        pendingSingle_.cancel();
        doubleTap();
        return;
    }
    pendingSingle_.start(doubleTapIntervalMs_, [this] { singleTap(); });
}

void NewSessionControl::singleTap() {
    if (armed_) {
        confirm();
        return;
    }
    setArmed(true);
    if (onArmed_) onArmed_();
}

void NewSessionControl::doubleTap() { confirm(); }

void NewSessionControl::pillTapped() {
    if (armed_) confirm();
}

void NewSessionControl::tappedOutside() { setArmed(false); }

void NewSessionControl::confirm() {
    // Disarming comes first, so onConfirm_ runs with armed_ false and the disarm timer cancelled.
    setArmed(false);
    if (onConfirm_) onConfirm_();
}

void NewSessionControl::setArmed(bool on) {
    // Setting the same state again neither restarts the armed period nor emits.
    if (on == armed_) return;
    armed_ = on;
    if (on)
        disarm_.start(kNewSessionArmedMs, [this] { setArmed(false); });
    else
        disarm_.cancel();
    emit armedChanged();
}

}  // namespace lintra
