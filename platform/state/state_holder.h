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
// A change made while one is being announced (a listener writing to the holder) takes effect at
// once, so state() is always the latest value and a read-modify-write from a listener builds on
// it; its announcement waits until the current one is over, so every listener sees every change
// once and in order.
template <typename T>
class StateHolder : public HolderSignals {
public:
    explicit StateHolder(T initial = T{}) : state_(std::move(initial)) {}

    // The latest value, also while an earlier change is being announced.
    const T& state() const { return state_; }

    // A value equal to the latest one changes nothing and announces nothing.
    void setState(T next) {
        if (next == state_) return;
        T before = std::exchange(state_, std::move(next));
        pending_.push_back(Change{std::move(before), state_});
        if (announcing_) return;
        announcing_ = true;
        try {
            while (!pending_.empty()) {
                announced_ = std::make_unique<Change>(std::move(pending_.front()));
                pending_.pop_front();
                emit changed();
            }
        } catch (...) {
            // A throwing listener ends the announcements, not the changes: the latest value stands.
            pending_.clear();
            announced_.reset();
            announcing_ = false;
            throw;
        }
        announced_.reset();
        announcing_ = false;
    }

    // Called with (previous, next) of each change; never for the value current at subscription.
    Subscription listen(std::function<void(const T&, const T&)> fn) {
        return Subscription(QObject::connect(this, &HolderSignals::changed, this, [this, fn = std::move(fn)]() {
            if (announced_) fn(announced_->before, announced_->after);
        }));
    }

private:
    struct Change {
        T before;
        T after;
    };
    T state_;
    std::unique_ptr<Change> announced_;
    std::deque<Change> pending_;
    bool announcing_ = false;
};

}  // namespace lintra
