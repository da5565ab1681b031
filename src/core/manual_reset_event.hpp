#pragma once
// A flag that stays set until cleared; tested by workers between units of
// work, and watched by waits that must end as soon as it is set.
#include <atomic>
#include <functional>
#include <list>
#include <mutex>

namespace kestrin {

class ManualResetEvent {
 public:
  // Sets the flag, then runs every callback watching it, on this thread.
  void set();
  void clear() { flag_.store(false); }
  bool is_set() const { return flag_.load(); }

  // Runs a callback when the event is set while the watch lives (at once, on
  // the watching thread, when it is set already; one setting may run it
  // twice). The callback must be quick and must not use the event. Once the
  // watch has ended, its callback is not running and never runs again.
  class Watch {
   public:
    Watch() = default;
    ~Watch() { end(); }
    Watch(Watch&& other) noexcept;
    Watch& operator=(Watch&& other) noexcept;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    void end();

   private:
    friend class ManualResetEvent;
    using Place = std::list<std::function<void()>>::iterator;
    Watch(const ManualResetEvent* event, Place place) : event_(event), place_(place) {}
    const ManualResetEvent* event_ = nullptr;
    Place place_{};
  };
  [[nodiscard]] Watch watch(std::function<void()> on_set) const;

 private:
  std::atomic<bool> flag_{false};
  // Held while callbacks run, so that ending a watch waits for its callback.
  mutable std::mutex watchers_mutex_;
  mutable std::list<std::function<void()>> watchers_;  // guarded by watchers_mutex_
};

}  // namespace kestrin
