#pragma once
// A stream that hands every published value to all current listeners, in publishing order.

#include <cstdint>
#include <functional>
#include <map>

namespace lintra::media {

template <typename T>
class Broadcast {
public:
    using Listener = std::function<void(const T&)>;
    using ListenerId = std::uint64_t;

    // 0 when the stream is closed.
    ListenerId listen(Listener listener) {
        if (closed_ || !listener) return 0;
        listeners_.emplace(++nextId_, std::move(listener));
        return nextId_;
    }
    void unlisten(ListenerId id) { listeners_.erase(id); }

    void publish(const T& value) {
        if (closed_) return;
        // A listener may unlisten itself or others while being called.
        for (auto it = listeners_.begin(); it != listeners_.end();) {
            const ListenerId id = it->first;
            Listener copy = it->second;
            copy(value);
            it = listeners_.upper_bound(id);
        }
    }

    void close() {
        closed_ = true;
        listeners_.clear();
    }
    bool isClosed() const { return closed_; }
    bool hasListeners() const { return !listeners_.empty(); }

private:
    std::map<ListenerId, Listener> listeners_;
    ListenerId nextId_ = 0;
    bool closed_ = false;
};

// A signal without value.
struct Pulse {};

}  // namespace lintra::media
