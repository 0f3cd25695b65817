#pragma once

#include <QObject>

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
template <typename T>
class StateHolder : public HolderSignals {
public:
    explicit StateHolder(T initial = T{}) : state_(std::move(initial)) {}

    const T& state() const { return state_; }

    // An equal value changes nothing and announces nothing.
    void setState(T next) {
        if (next == state_) return;
        previous_ = std::make_unique<T>(std::exchange(state_, std::move(next)));
        emit changed();
        previous_.reset();
    }

    // Called with (previous, next) on each change; never for the value current at subscription.
    Subscription listen(std::function<void(const T&, const T&)> fn) {
        return Subscription(QObject::connect(this, &HolderSignals::changed, this,
                                             [this, fn = std::move(fn)]() { fn(*previous_, state_); }));
    }

private:
    T state_;
    std::unique_ptr<T> previous_;
};

}  // namespace lintra
