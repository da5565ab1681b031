#pragma once
#include <atomic>

namespace kestrin {

// A flag that stays set until cleared; tested by workers between units of work.
class ManualResetEvent {
 public:
  void set() { flag_.store(true); }
  void clear() { flag_.store(false); }
  bool is_set() const { return flag_.load(); }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace kestrin
