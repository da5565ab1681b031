/*
 * Makes a wait with a limit out of the single check process_alive.
 */
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

#include "support/lib/eventually.hpp"

namespace kestrin::testing_support {

bool wait_until_dead(long pid, std::chrono::milliseconds limit) {
  return eventually([&] { return !process_alive(pid); }, limit);
}

}  // namespace kestrin::testing_support
