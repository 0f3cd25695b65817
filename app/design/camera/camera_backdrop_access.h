#pragma once
// One camera, several users: camera backdrops show it behind the columns until a QR scanner needs
// it. The scanner asks every backdrop to let go and waits until they all have; when the last
// scanner is done the backdrops open the camera again.

#include "platform/state/container.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace lintra {

class CameraBackdrop {
public:
    virtual ~CameraBackdrop() = default;
    // Stops using the camera; completes once the device is free.
    virtual QCoro::Task<> suspend() = 0;
    virtual void reopen() = 0;
};

class CameraBackdropAccess {
public:
    static constexpr std::int64_t kReleaseTimeoutMs = 20'000;

    explicit CameraBackdropAccess(Container& c) : c_(c) {}

    void add(CameraBackdrop* backdrop);
    void remove(CameraBackdrop* backdrop);

    // Counts one more scanner user, then waits as backdropsReleased() does.
    QCoro::Task<> acquireScanner();
    // Suspends every backdrop; throws TimeoutError when they have not all let go within 20 s.
    QCoro::Task<> backdropsReleased();
    // Counts one scanner user less; at 0 every backdrop opens the camera again.
    void releaseScanner();

    int scanners() const { return scanners_; }
    // A backdrop that appears while a scanner holds the camera waits for releaseScanner().
    bool heldByScanner() const { return scanners_ > 0; }

private:
    Container& c_;
    std::vector<CameraBackdrop*> backdrops_;
    int scanners_ = 0;
};
extern const Provider<CameraBackdropAccess> cameraBackdropAccessProvider;

// A flag that falls when the engine's container is disposed. The window's items outlive the
// container at shutdown, so an item checks it before it touches the engine again; `onDispose`
// runs first, while the holders still exist.
std::shared_ptr<bool> engineLife(Container& c, std::function<void()> onDispose = {});

}  // namespace lintra
