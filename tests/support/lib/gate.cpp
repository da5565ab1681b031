/*
 * Holds threads back until a flag is set; the flag is never reset, so a wait() after open()
 * returns at once.
 */
#include "support/lib/gate.hpp"

namespace kestrin::testing_support {

void Gate::open() {
  std::lock_guard guard(mutex_);
  open_ = true;
  changed_.notify_all();
}

void Gate::wait() {
  std::unique_lock guard(mutex_);
  changed_.wait(guard, [&] { return open_; });
}

}  // namespace kestrin::testing_support
