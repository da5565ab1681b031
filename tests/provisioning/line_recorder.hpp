#pragma once
// Collects the progress lines that provisioning prints, for one test.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "provisioning/console_lines.hpp"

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
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard guard(mutex_);
        for (const auto& seen : lines_)
          if (seen == line) return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // guarded by mutex_
};

}  // namespace kestrin::provisioning::fixtures
