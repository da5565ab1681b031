#pragma once
// A file's time set by the test, for what the status queries read back.
#include <cstdint>
#include <string>

namespace kestrin::testing_support {

// Sets the modification time of the file at `path_text` (a path text of
// platform/file_system.hpp) to `ns` nanoseconds since 1970-01-01 00:00 UTC,
// as finely as the file system keeps it. A failure fails the test.
void set_modified_ns(const std::string& path_text, std::int64_t ns);

}  // namespace kestrin::testing_support
