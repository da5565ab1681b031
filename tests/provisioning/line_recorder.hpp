#pragma once
// Collects the progress lines that provisioning prints, for one test.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "provisioning/console_lines.hpp"
#include "support/lib/eventually.hpp"

namespace kestrin::provisioning::fixtures {

class LineRecorder {
 public:
  LineWriter writer() {
    return [this](std::string_view line) {
      std::lock_guard guard(mutex_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  // Waits until a line equal to `line` has been printed; false at the deadline.
  bool wait_for(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return testing_support::eventually([&] {
      std::lock_guard guard(mutex_);
      return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }, limit);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // guarded by mutex_
};

}  // namespace kestrin::provisioning::fixtures
