/*
 * Both sides wait on one condition variable, so each woken thread rechecks its own condition under
 * the mutex.
 */
#include "catalog/store/commit_gate.hpp"

namespace kestrin::catalog {

void CommitGate::lock() {
  std::unique_lock guard(mutex_);
  // Counted before waiting, so that readers arriving from now on block in lock_shared.
  ++waiting_writers_;
  changed_.wait(guard, [&] { return !writing_ && readers_ == 0; });
  --waiting_writers_;
  writing_ = true;
}

void CommitGate::unlock() {
  {
    std::lock_guard guard(mutex_);
    writing_ = false;
  }
  changed_.notify_all();
}

void CommitGate::lock_shared() {
  std::unique_lock guard(mutex_);
  changed_.wait(guard, [&] { return !writing_ && waiting_writers_ == 0; });
  ++readers_;
}

void CommitGate::unlock_shared() {
  bool last = false;
  {
    std::lock_guard guard(mutex_);
    last = --readers_ == 0;
  }
  // While other readers remain, no writer could proceed.
  if (last) changed_.notify_all();
}

}  // namespace kestrin::catalog
