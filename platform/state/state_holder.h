#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace lintra {

// The signal half of every holder; QObject cannot be a template.
class HolderSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// Ends a listen() when destroyed.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(QMetaObject::Connection c) : c_(std::move(c)) {}
    Subscription(Subscription&& o) noexcept : c_(std::exchange(o.c_, {})) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            cancel();
            c_ = std::exchange(o.c_, {});
        }
        return *this;
    }
    ~Subscription() { cancel(); }
    void cancel() {
        if (c_) QObject::disconnect(c_);
        c_ = {};
    }

private:
    QMetaObject::Connection c_;
};

// Owns one immutable state value; every change goes through setState and is announced once.
// A change made while one is being announced (a listener writing to the holder) waits until that
// announcement is over, so every listener sees every state once and in order.
template <typename T>
class StateHolder : public HolderSignals {
public:
    explicit StateHolder(T initial = T{}) : state_(std::move(initial)) {}

    // During an announcement, the state being announced.
    const T& state() const { return state_; }

    // A value equal to the latest one (the current state, or the last change still waiting) changes
    // nothing and announces nothing.
    void setState(T next) {
        if (next == (pending_.empty() ? state_ : pending_.back())) return;
        pending_.push_back(std::move(next));
        if (announcing_) return;
        announcing_ = true;
        try {
            while (!pending_.empty()) {
                previous_ = std::make_unique<T>(std::exchange(state_, std::move(pending_.front())));
                pending_.pop_front();
                emit changed();
            }
        } catch (...) {
            // A throwing listener ends the announcements, not the changes: the latest value stands.
            if (!pending_.empty()) state_ = std::move(pending_.back());
            pending_.clear();
            previous_.reset();
            announcing_ = false;
            throw;
        }
        previous_.reset();
        announcing_ = false;
    }

    // Called with (previous, next) on each change; never for the value current at subscription.
    Subscription listen(std::function<void(const T&, const T&)> fn) {
        return Subscription(QObject::connect(this, &HolderSignals::changed, this,
                                             [this, fn = std::move(fn)]() { fn(*previous_, state_); }));
    }

private:
    T state_;
    std::unique_ptr<T> previous_;
    std::deque<T> pending_;
    bool announcing_ = false;
};

}  // namespace lintra
