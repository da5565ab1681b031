// Process checks on Windows. There is no shell here, so the script stand-ins
// of the FFmpeg tools are POSIX-only, like the tests that use them.
#include "support/lib/ffmpeg_stand_ins.hpp"

#include <windows.h>

#include <thread>

#include "support/lib/temp_folder.hpp"

namespace kestrin::testing_support {

bool process_alive(long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

bool wait_until_dead(long pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kestrin::testing_support
