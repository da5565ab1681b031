/*
 * Hands out a writer that adds the line feed and writes to standard output under a lock.
 */
#include "provisioning/console_lines.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace kestrin::provisioning {

LineWriter standard_output_lines() {
  return [](std::string_view line) {
    // Static, so that writers obtained by separate calls share one lock.
    static std::mutex one_line_at_a_time;
    std::string text(line);
    text += '\n';
    std::lock_guard guard(one_line_at_a_time);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
}

}  // namespace kestrin::provisioning
