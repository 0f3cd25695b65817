#pragma once
// A value that control threads replace and real-time threads read without locks or reference counts:
// every version stays allocated until the owner goes, so a reader's pointer never dangles. Meant for
// small values replaced rarely (callback pairs, capture ids).

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace lintra {

template <typename T>
class RetainedValue {
 public:
  explicit RetainedValue(T initial = T{}) { set(std::move(initial)); }

  void set(T value) {
    auto fresh = std::make_unique<const T>(std::move(value));
    std::lock_guard<std::mutex> lock(lock_);
    current_.store(fresh.get(), std::memory_order_release);
    versions_.push_back(std::move(fresh));
  }

  const T& get() const { return *current_.load(std::memory_order_acquire); }

 private:
  std::atomic<const T*> current_{nullptr};
  std::mutex lock_;
  std::vector<std::unique_ptr<const T>> versions_;
};

}  // namespace lintra
