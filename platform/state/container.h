#pragma once

#include "platform/toolkit/scheduler.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace lintra {

class Container;

// Names one holder (or service) of an engine and how to make it. Providers are immutable
// constants; the container owns what they create.
template <typename T>
struct Provider {
    const char* name;
    std::function<std::unique_ptr<T>(Container&)> create;
};

class ProviderCycleError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Everything one toolkit engine holds: created on first read, overridable in tests before that,
// and destroyed with the engine in two steps. First every disposer runs, newest first, while all
// holders are still there: the work a holder calls off (a socket's waiters, an aborted request)
// ends into live state, its logs included. Then the holders are destroyed in reverse order of
// creation, so a holder can rely on the holders it read while it was made.
class Container {
public:
    explicit Container(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    Scheduler& scheduler() const { return scheduler_; }

    template <typename T>
    T& read(const Provider<T>& p) {
        if (auto it = index_.find(&p); it != index_.end()) return *static_cast<T*>(entries_[it->second].object.get());
        if (creating_.count(&p)) throw ProviderCycleError(std::string("provider depends on itself: ") + p.name);
        creating_.emplace(&p, true);
        std::unique_ptr<T> made;
        try {
            auto ov = overrides_.find(&p);
            made = ov != overrides_.end() ? std::static_pointer_cast<Factory<T>>(ov->second)->make(*this)
                                          : p.create(*this);
        } catch (...) {
            creating_.erase(&p);
            throw;
        }
        creating_.erase(&p);
        T* raw = made.get();
        entries_.push_back(Entry{&p, std::shared_ptr<void>(made.release(), [](void* o) { delete static_cast<T*>(o); })});
        index_.emplace(&p, entries_.size() - 1);
        return *raw;
    }

    // Like read(), as a share of the object: it stays alive while any share is held, so work
    // that may outlive the engine (a coroutine still waiting at quit) can keep what it uses.
    template <typename T>
    std::shared_ptr<T> share(const Provider<T>& p) {
        T& object = read(p);
        return std::shared_ptr<T>(entries_[index_.at(&p)].object, &object);
    }

    // The holder if it has been made, else null; never creates.
    template <typename T>
    T* peek(const Provider<T>& p) const {
        auto it = index_.find(&p);
        return it == index_.end() ? nullptr : static_cast<T*>(entries_[it->second].object.get());
    }

    // Replaces how a provider makes its holder; only before its first read.
    template <typename T>
    void overrideWith(const Provider<T>& p, std::type_identity_t<std::function<std::unique_ptr<T>(Container&)>> make) {
        if (index_.count(&p)) throw std::logic_error(std::string("provider already read: ") + p.name);
        overrides_[&p] = std::make_shared<Factory<T>>(Factory<T>{std::move(make)});
    }

    // Runs when the container is disposed, before any holder is destroyed. A holder that owns
    // work others wait on (coroutines, requests, sockets) ends it here, not in its destructor:
    // by then the holders its waiters resume into may be gone.
    void onDispose(std::function<void()> fn) { disposers_.push_back(std::move(fn)); }

    // The container is being disposed or destroyed: no new work should start.
    bool going() const { return going_; }

private:
    struct Entry {
        const void* key;
        std::shared_ptr<void> object;
    };
    template <typename T>
    struct Factory {
        std::function<std::unique_ptr<T>(Container&)> make;
    };

    Scheduler& scheduler_;
    std::vector<Entry> entries_;
    std::unordered_map<const void*, std::size_t> index_;
    std::unordered_map<const void*, std::shared_ptr<void>> overrides_;
    std::unordered_map<const void*, bool> creating_;
    std::vector<std::function<void()>> disposers_;
    bool going_ = false;
};

}  // namespace lintra
