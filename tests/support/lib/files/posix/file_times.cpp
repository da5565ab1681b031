/*
 * Sets a file's modification time through utimensat, and its access time along with it.
 */
#include "support/lib/files/file_times.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/file_system.hpp"

namespace kestrin::testing_support {

void set_modified_ns(const std::string& path_text, std::int64_t ns) {
  timespec times[2];  // access and modification
  // Whole seconds and the rest go in separate fields: 1'500'000'000 gives 1 s and 500'000'000 ns.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  ASSERT_EQ(utimensat(AT_FDCWD, platform::to_native_path(path_text).c_str(), times, 0), 0) << path_text;
}

}  // namespace kestrin::testing_support
