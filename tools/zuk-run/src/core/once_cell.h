#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace zuk::run {

// A process-wide value filled exactly once and read without a lock after
// that. A reader that comes first while another thread fills it waits.
template <typename T>
class OnceCell {
 public:
  constexpr OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // Stores the value unless the cell is already filled; a refused value is
  // destroyed here. Tells whether it was stored.
  bool set(T value) {
    bool stored = false;
    std::call_once(once_, [&] {
      value_.emplace(std::move(value));
      ready_.store(true, std::memory_order_release);
      stored = true;
    });
    return stored;
  }

  // Null while the cell is empty.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  // The value, made by `make` at the first call.
  template <typename Make>
  const T& get_or_init(Make make) {
    // Settings are read on every OS call: a filled cell costs one load.
    if (const T* value = get()) return *value;
    std::call_once(once_, [&] {
      value_.emplace(make());
      ready_.store(true, std::memory_order_release);
    });
    return *value_;
  }

 private:
  std::once_flag once_;
  std::atomic<bool> ready_{false};
  std::optional<T> value_;
};

}  // namespace zuk::run
