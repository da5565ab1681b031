#pragma once
#include <functional>
#include <string>

namespace kestrin::testing_support {

// The message of the failure of the expected kind that `action` raises, or a
// text saying there was none; another kind passes through and fails the test.
template <typename Kind>
std::string failure_text(const std::function<void()>& action) {
  try {
    action();
  } catch (const Kind& error) {
    return error.what();
  }
  return "(no failure of the expected kind)";
}

}  // namespace kestrin::testing_support
