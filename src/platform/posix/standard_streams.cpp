/*
 * Reopens stdout and stderr in append mode, and sets line buffering only on a stream whose
 * reopening succeeded.
 */
#include "platform/standard_streams.hpp"

#include <cstdio>

namespace kestrin::platform {

void append_standard_streams_to(const std::string& output_file, const std::string& error_file) {
  if (std::freopen(output_file.c_str(), "a", stdout)) std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (std::freopen(error_file.c_str(), "a", stderr)) std::setvbuf(stderr, nullptr, _IOLBF, 0);
}

}  // namespace kestrin::platform
