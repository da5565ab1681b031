/*
 * Sets a file's modification time through a handle opened for its attributes only, after
 * converting nanoseconds since 1970 to the Windows count.
 */
#include "support/lib/files/file_times.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/file_system.hpp"

namespace kestrin::testing_support {
namespace {

// 100-nanosecond steps from 1601-01-01 to 1970-01-01.
constexpr std::int64_t UNIX_EPOCH_IN_FILETIME = 116444736000000000;

}  // namespace

void set_modified_ns(const std::string& path_text, std::int64_t ns) {
  // The backup flag lets folders be opened as well.
  HANDLE file = CreateFileW(platform::to_native_path(path_text).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path_text;
  ULARGE_INTEGER ticks;
  // 1'000'000'000 ns are 10'000'000 steps, giving 116444736010000000; a remainder below 100 ns is
  // dropped.
  ticks.QuadPart = static_cast<ULONGLONG>(ns / 100 + UNIX_EPOCH_IN_FILETIME);
  FILETIME time{ticks.LowPart, ticks.HighPart};
  // EXPECT, not ASSERT, so that the handle is still closed after a failure. The nulls leave the
  // creation and access times alone.
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
}

}  // namespace kestrin::testing_support
