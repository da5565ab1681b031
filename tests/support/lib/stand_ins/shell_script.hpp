#pragma once
// Pieces of the /bin/sh scripts that stand in for programs: quoting, and a
// record of the arguments of each call.
#include <filesystem>
#include <string>
#include <vector>

namespace kestrin::testing_support {

// `text` as one word of /bin/sh, taken literally whatever it holds.
std::string single_quoted(const std::string& text);

// A script line that appends the script's arguments, as one line, to `log`.
std::string record_arguments_line(const std::string& log);
// The argument lists those lines wrote to `log`, in order; none when there is
// no log yet.
std::vector<std::vector<std::string>> recorded_calls(const std::filesystem::path& log);

}  // namespace kestrin::testing_support
