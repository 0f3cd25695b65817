#pragma once
// The bookkeeping both HID backends keep under their one mutex: the match the monitor opened (the
// usage page it wants, where its news is posted, whom to tell) and the choice of interfaces from
// the backend's table by ref. The news itself is posted with that mutex free.

#include "platform/hid/hid_manager.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace lintra::hid {

struct HidMatch {
    std::uint32_t page = 0;
    Post post;
    std::function<void(DeviceRef)> matched;
    std::function<void(DeviceRef)> removed;

    void set(std::uint32_t usagePage, Post to, std::function<void(DeviceRef)> onMatched,
             std::function<void(DeviceRef)> onRemoved) {
        page = usagePage;
        post = std::move(to);
        matched = std::move(onMatched);
        removed = std::move(onRemoved);
    }
    // The page stays: nothing is told of it without a post.
    void clear() {
        post = nullptr;
        matched = nullptr;
        removed = nullptr;
    }
    bool declaredBy(const DeviceProperties& properties) const {
        const auto& pages = properties.usagePages;
        return std::find(pages.begin(), pages.end(), page) != pages.end();
    }
};

inline bool hasIds(const DeviceProperties& properties, std::int64_t vendorId, std::int64_t productId) {
    return properties.vendorId == vendorId && properties.productId == productId;
}

// Posts one call of `to` for each ref.
inline void postEach(const Post& post, const std::function<void(DeviceRef)>& to, const std::vector<DeviceRef>& refs) {
    for (DeviceRef ref : refs) post([to, ref] { to(ref); });
}

// The refs of `table` (ref to entry) whose entry passes `keep`, in ref order.
template <typename Table, typename Keep>
std::vector<DeviceRef> selectDevices(const Table& table, Keep keep) {
    std::vector<DeviceRef> out;
    for (const auto& [ref, entry] : table) {
        if (keep(entry)) out.push_back(ref);
    }
    return out;
}

// The same among `refs` only: those no longer in the table are left out.
template <typename Table, typename Keep>
std::vector<DeviceRef> selectDevices(const Table& table, const std::vector<DeviceRef>& refs, Keep keep) {
    std::vector<DeviceRef> out;
    for (DeviceRef ref : refs) {
        auto it = table.find(ref);
        if (it != table.end() && keep(it->second)) out.push_back(ref);
    }
    return out;
}

}  // namespace lintra::hid
