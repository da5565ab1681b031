#pragma once
// Waiting in tests for a condition with a deadline, never for a fixed time.
#include <chrono>
#include <thread>

namespace kestrin::testing_support {

// Checks `condition` until it holds or `limit` has passed, and tells whether
// it held. Between checks the thread pauses briefly so that polling another
// process costs little.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kestrin::testing_support
