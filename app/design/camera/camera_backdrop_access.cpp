#include "app/design/camera/camera_backdrop_access.h"

#include "platform/toolkit/async.h"

#include <algorithm>

namespace lintra {

void CameraBackdropAccess::add(CameraBackdrop* backdrop) {
    if (std::find(backdrops_.begin(), backdrops_.end(), backdrop) == backdrops_.end()) backdrops_.push_back(backdrop);
}

void CameraBackdropAccess::remove(CameraBackdrop* backdrop) { std::erase(backdrops_, backdrop); }

QCoro::Task<> CameraBackdropAccess::acquireScanner() {
    ++scanners_;
    QCoro::Task<> released = backdropsReleased();
    co_await std::move(released);
}

QCoro::Task<> CameraBackdropAccess::backdropsReleased() {
    // Every backdrop starts letting go at once; the wait is for the slowest.
    std::vector<QCoro::Task<>> releasing;
    for (CameraBackdrop* b : std::vector<CameraBackdrop*>(backdrops_)) releasing.push_back(b->suspend());
    auto all = [](std::vector<QCoro::Task<>> tasks) -> QCoro::Task<> {
        for (auto& t : tasks) co_await std::move(t);
    }(std::move(releasing));
    QCoro::Task<> bounded = withTimeout(c_.scheduler(), std::move(all), kReleaseTimeoutMs);
    co_await std::move(bounded);
}

void CameraBackdropAccess::releaseScanner() {
    if (scanners_ == 0) return;
    if (--scanners_ > 0) return;
    for (CameraBackdrop* b : std::vector<CameraBackdrop*>(backdrops_)) b->reopen();
}

std::shared_ptr<bool> engineLife(Container& c, std::function<void()> onDispose) {
    auto life = std::make_shared<bool>(true);
    c.onDispose([weak = std::weak_ptr<bool>(life), fn = std::move(onDispose)] {
        auto l = weak.lock();
        if (!l || !*l) return;
        if (fn) fn();
        *l = false;
    });
    return life;
}

const Provider<CameraBackdropAccess> cameraBackdropAccessProvider{
    "cameraBackdropAccess", [](Container& c) { return std::make_unique<CameraBackdropAccess>(c); }};

}  // namespace lintra
