#pragma once
// File steps of the media tools on path texts (UTF-8 on every platform).
#include <cstddef>
#include <functional>
#include <string>

namespace kestrin::media {

// Whether a file (or a link to one) exists at the path.
bool file_exists(const std::string& path);

// A file counts as present only when it exists and is not empty.
bool file_present(const std::string& path);

// Removes the file when it exists. Fails with IoFailure.
void discard_file(const std::string& path);

// Up to `count` bytes from the start of the file; fewer when it is shorter,
// none when it cannot be read.
std::string file_start(const std::string& path, std::size_t count);

// Publishes a file that others read in one step: runs `write`, which produces
// `temporary` in the same folder, then moves it over `final_file`. A
// temporary left by an earlier, failed run is removed first, so that it can
// never pass for this run's output; when `write` leaves no temporary or an
// empty one, fails with ServiceFailure `nothing_written`. File steps fail
// with IoFailure.
void publish_by_rename(const std::string& temporary, const std::string& final_file,
                       const std::string& nothing_written, const std::function<void()>& write);

}  // namespace kestrin::media
