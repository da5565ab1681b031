#pragma once
// Waiting in tests for a condition with a deadline, never for a fixed time.
#include <algorithm>
#include <chrono>
#include <thread>

namespace kestrin::testing_support {

// Checks `condition` until it holds or `limit` has passed, and tells whether
// it held; it is checked once more at the deadline. What the tests wait for
// lives mostly in other processes (files, HTTP answers, process ends), which
// can only be looked at again, so between checks the thread pauses for
// POLL_INTERVAL, never past the deadline.
inline constexpr std::chrono::milliseconds POLL_INTERVAL{10};

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_until(std::min(now + POLL_INTERVAL, deadline));
  }
  return true;
}

}  // namespace kestrin::testing_support
