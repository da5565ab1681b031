/*
 * Polls a process every 10 milliseconds until it is gone, looking before it checks the clock, so a
 * limit of zero still gets one look.
 */
#include "support/lib/ffmpeg_stand_ins.hpp"

#include <thread>

namespace kestrin::testing_support {

bool wait_until_dead(long pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kestrin::testing_support
