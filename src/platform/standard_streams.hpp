#pragma once
#include <string>

namespace kestrin::platform {

// From now on standard output is appended to one file and error output to
// another (path texts), each written through at every line end. A file that
// cannot be opened leaves its stream as it was.
void append_standard_streams_to(const std::string& output_file, const std::string& error_file);

}  // namespace kestrin::platform
