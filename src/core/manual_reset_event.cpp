/*
 * Runs registered callbacks when a flag is set, with one mutex ordering set(), watch() and end()
 * against one another.
 */
#include "core/manual_reset_event.hpp"

#include <utility>

namespace kestrin {

void ManualResetEvent::set() {
  // Stored before the lock is taken: a watch() running meanwhile either reads true itself or has
  // its callback in the list by the time the loop starts.
  flag_.store(true);
  std::lock_guard guard(watchers_mutex_);
  for (auto& on_set : watchers_) on_set();
}

ManualResetEvent::Watch ManualResetEvent::watch(std::function<void()> on_set) const {
  std::lock_guard guard(watchers_mutex_);
  auto place = watchers_.insert(watchers_.end(), std::move(on_set));
  // Set before the watch began: the callback learns it at once.
  if (flag_.load()) (*place)();
  return Watch(this, place);
}

ManualResetEvent::Watch::Watch(Watch&& other) noexcept
    : event_(std::exchange(other.event_, nullptr)), place_(other.place_) {}

ManualResetEvent::Watch& ManualResetEvent::Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    end();
    event_ = std::exchange(other.event_, nullptr);
    place_ = other.place_;
  }
  return *this;
}

void ManualResetEvent::Watch::end() {
  if (!event_) return;
  std::lock_guard guard(event_->watchers_mutex_);
  event_->watchers_.erase(place_);
  event_ = nullptr;
}

}  // namespace kestrin
