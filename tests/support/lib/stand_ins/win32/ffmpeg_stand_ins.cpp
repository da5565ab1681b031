// Process checks on Windows. There is no shell here, so the script stand-ins
// of the FFmpeg tools are POSIX-only, like the tests that use them.
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

#include <windows.h>

#include "support/lib/files/temp_folder.hpp"

namespace kestrin::testing_support {

bool process_alive(long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

}  // namespace kestrin::testing_support
