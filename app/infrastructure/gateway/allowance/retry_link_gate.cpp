/*
 * Holds back retries while the link is down: wait() parks a caller, and a link change, a deadline,
 * a cancel signal or disposal ends the wait through release(). A parked waiter is completed once,
 * with the first of these outcomes. Separately, nextVerdict() lets callers await the next health
 * verdict.
 */
#include "app/infrastructure/gateway/allowance/retry_link_gate.h"

#include "app/infrastructure/resiliency/failure_policy.h"

namespace lintra {

bool resumes(const LinkWait& wait, const std::exception_ptr& cancelError) {
    if (std::holds_alternative<LinkUp>(wait)) return true;
    if (std::holds_alternative<WaitExpired>(wait)) return false;
    if (const auto* refused = std::get_if<LinkRefused>(&wait)) std::rethrow_exception(refused->error);
    std::rethrow_exception(cancelError);
}

void CancelSignal::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    // The listeners are moved out first because a released waiter calls remove() on this signal,
    // which would otherwise erase from the map being walked.
    auto listeners = std::move(listeners_);
    listeners_.clear();
    for (auto& [id, fn] : listeners) fn();
}

// A listener added after cancel() is not called, so check isCancelled() first, as wait() does.
int CancelSignal::onCancel(std::function<void()> fn) {
    const int id = next_++;
    listeners_.emplace(id, std::move(fn));
    return id;
}

RetryLinkGate::RetryLinkGate(MonoClock& clock, bool up, bool anyFailure, std::function<void()> onPark)
    : clock_(clock), up_(up), anyFailure_(anyFailure), onPark_(std::move(onPark)) {}

RetryLinkGate::~RetryLinkGate() { dispose(); }

// `w` must not refer to an element of `parked_`, since the erase below would change it under the
// caller; callers pass their own copy.
void RetryLinkGate::release(const std::shared_ptr<Waiter>& w, LinkWait value) {
    if (w->done) return;
    w->done = true;
    std::erase(parked_, w);
    if (w->deadline) w->deadline->cancel();
    if (w->cancelled && w->cancelId >= 0) w->cancelled->remove(w->cancelId);
    w->result.complete(std::move(value));
}

QCoro::Task<LinkWait> RetryLinkGate::wait(bool untilFailure, std::optional<std::int64_t> deadlineMs,
                                          std::shared_ptr<CancelSignal> cancelled) {
    if (disposed_) co_return WaitCancelled{};
    if (up_) co_return LinkUp{};
    if (refusal_) co_return LinkRefused{refusal_};
    auto w = std::make_shared<Waiter>();
    w->untilFailure = untilFailure;
    parked_.push_back(w);
    // The callbacks hold the waiter weakly, because the waiter owns the deadline that stores one
    // of them.
    std::weak_ptr<Waiter> weak = w;
    if (deadlineMs) {
        w->deadline = std::make_unique<ActiveDeadline>(clock_, *deadlineMs, [this, weak] {
            if (auto s = weak.lock()) release(s, WaitExpired{});
        });
    }
    if (cancelled) {
        w->cancelled = cancelled;
        if (cancelled->isCancelled()) {
            release(w, WaitCancelled{});
        } else {
            w->cancelId = cancelled->onCancel([this, weak] {
                if (auto s = weak.lock()) release(s, WaitCancelled{});
            });
        }
    }
    // A waiter already released by a cancelled signal was never really parked, so it is not
    // announced.
    if (!w->done && onPark_) onPark_();
    auto awaiting = w->result.wait();
    LinkWait result = co_await awaiting;
    co_return result;
}

void RetryLinkGate::onLink(bool up, std::exception_ptr failure, std::exception_ptr refusal) {
    // The new state is stored before waiters are released, so one that resumes and asks again sees
    // it. A down report without a refusal clears an earlier refusal.
    up_ = up;
    refusal_ = refusal;
    std::optional<LinkWait> all;
    if (up) {
        all = LinkUp{};
    } else if (refusal) {
        all = LinkRefused{refusal};
    }
    const auto waiting = parked_;
    for (const auto& w : waiting) {
        if (all) {
            // Releasing removes from `parked_`, hence the loop over a copy.
            release(w, *all);
        } else if (failure && w->untilFailure) {
            release(w, LinkRefused{failure});
        }
    }
}

void RetryLinkGate::onVerdict() {
    auto v = std::move(verdict_);
    // The shared wait is dropped before it completes, so a caller that resumes and asks again gets
    // the next verdict, not this one.
    verdict_.reset();
    if (v) v->complete(true);
}

QCoro::Task<> RetryLinkGate::nextVerdict() {
    if (!verdict_) verdict_ = std::make_shared<Completer<bool>>();
    auto v = verdict_;
    auto awaiting = v->wait();
    co_await awaiting;
}

bool RetryLinkGate::holds(const std::exception& error) const {
    if (disposed_ || up_) return false;
    // With `anyFailure_` set, retryable errors are held; otherwise only those marked as link
    // failures are.
    if (anyFailure_) return isRetryable(error);
    return dynamic_cast<const GateHeldFailure*>(&error) != nullptr ||
           dynamic_cast<const NetworkConnectHint*>(&error) != nullptr;
}

bool RetryLinkGate::holds(const std::exception_ptr& error) const {
    return withFailure<bool>(error, false, [this](const std::exception& e) { return holds(e); });
}

void RetryLinkGate::dispose() {
    if (disposed_) return;
    disposed_ = true;
    const auto waiting = parked_;
    for (const auto& w : waiting) release(w, WaitCancelled{});
}

const Provider<NetLinkFeed> netLinkFeedProvider{"netLinkFeed", [](Container&) { return std::make_unique<NetLinkFeed>(); }};

}  // namespace lintra
