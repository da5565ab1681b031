/*
 * Wall time comes from the system clock, which may jump when adjusted; the steady clock never goes
 * back, but its zero is arbitrary.
 */
#include "core/clock.hpp"

#include <chrono>

namespace kestrin {

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::int64_t wall_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace kestrin
