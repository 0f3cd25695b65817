#pragma once

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace lintra {

// How a wait at the gate ended.
struct LinkUp {
    bool operator==(const LinkUp&) const = default;
};
struct LinkRefused {
    std::exception_ptr error;
    bool operator==(const LinkRefused&) const = default;
};
struct WaitExpired {
    bool operator==(const WaitExpired&) const = default;
};
struct WaitCancelled {
    bool operator==(const WaitCancelled&) const = default;
};
using LinkWait = std::variant<LinkUp, LinkRefused, WaitExpired, WaitCancelled>;

// Whether the waiter goes on: true when the link is up, false when its deadline passed; a
// cancelled wait throws `cancelError`, a refused link rethrows the refusal.
bool resumes(const LinkWait& wait, const std::exception_ptr& cancelError);

// A signal a waiter can be called off with.
class CancelSignal {
public:
    bool isCancelled() const { return cancelled_; }
    void cancel();
    int onCancel(std::function<void()> fn);
    void remove(int id) { listeners_.erase(id); }

private:
    bool cancelled_ = false;
    int next_ = 0;
    std::map<int, std::function<void()>> listeners_;
};

// Implemented by the session socket's own link failures, which a gate that parks only link
// failures holds back.
class GateHeldFailure {
public:
    virtual ~GateHeldFailure() = default;
};

// Parks retries of AI work while the link to the gateway is down, and releases them when it comes
// back, when it is refused, when a waiter's deadline passes or when a waiter gives up.
class RetryLinkGate {
public:
    RetryLinkGate(MonoClock& clock, bool up, bool anyFailure = false, std::function<void()> onPark = {});
    ~RetryLinkGate();
    RetryLinkGate(const RetryLinkGate&) = delete;
    RetryLinkGate& operator=(const RetryLinkGate&) = delete;

    // `deadlineMs` is on the active clock (time in the foreground).
    QCoro::Task<LinkWait> wait(bool untilFailure = false, std::optional<std::int64_t> deadlineMs = std::nullopt,
                               std::shared_ptr<CancelSignal> cancelled = nullptr);
    void onLink(bool up, std::exception_ptr failure = nullptr, std::exception_ptr refusal = nullptr);

    // Every caller of nextVerdict() until the next verdict shares one wait.
    void onVerdict();
    QCoro::Task<> nextVerdict();

    bool holds(const std::exception& error) const;
    bool holds(const std::exception_ptr& error) const;
    bool parked() const { return !parked_.empty(); }
    bool isUp() const { return up_; }
    // The gateway's refusal of the link while it stands (a retry would be refused too); none otherwise.
    std::exception_ptr refusal() const { return refusal_; }
    bool isDisposed() const { return disposed_; }
    void dispose();

private:
    struct Waiter {
        bool untilFailure = false;
        bool done = false;
        Completer<LinkWait> result;
        std::unique_ptr<ActiveDeadline> deadline;
        std::shared_ptr<CancelSignal> cancelled;
        int cancelId = -1;
    };
    void release(const std::shared_ptr<Waiter>& w, LinkWait value);

    MonoClock& clock_;
    bool up_;
    bool anyFailure_;
    std::function<void()> onPark_;
    std::exception_ptr refusal_;
    bool disposed_ = false;
    std::vector<std::shared_ptr<Waiter>> parked_;
    std::shared_ptr<Completer<bool>> verdict_;
};

// What the gate's holder needs of the network status, which drives it: online or not, and each
// verdict of the gateway's health check or of the link coming back. Online until told otherwise.
class NetLinkFeed : public QObject {
    Q_OBJECT
public:
    bool online() const { return online_; }
    void setOnline(bool online) {
        if (online == online_) return;
        online_ = online;
        emit onlineChanged(online);
    }
    void reportVerdict() { emit verdict(); }

signals:
    void onlineChanged(bool online);
    void verdict();

private:
    bool online_ = true;
};

extern const Provider<NetLinkFeed> netLinkFeedProvider;

}  // namespace lintra
