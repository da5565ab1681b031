/*
 * Builds shell text that logs a script's arguments, and reads such logs back. Each call takes one
 * line with a separator byte between arguments, so the writing line and recorded_calls have to
 * agree on that byte.
 */
#include "support/lib/stand_ins/shell_script.hpp"

#include <sstream>

#include "support/lib/files/temp_folder.hpp"

namespace kestrin::testing_support {
namespace {

// Separates the arguments of one recorded call: a byte no test argument holds.
constexpr char FIELD_SEPARATOR = '\037';

}  // namespace

std::string single_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quote is closed, added and reopened:
    // it's becomes 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string record_arguments_line(const std::string& log) {
  // "$*" joins with the first character of IFS; the subshell keeps that change from the rest of
  // the script.
  return "( IFS=$(printf '\\037'); printf '%s\\n' \"$*\" ) >> " + single_quoted(log) + "\n";
}

std::vector<std::vector<std::string>> recorded_calls(const std::filesystem::path& log) {
  std::vector<std::vector<std::string>> calls;
  if (!std::filesystem::exists(log)) return calls;
  std::stringstream lines(read_file(log));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> arguments;
    size_t start = 0;
    // Empty arguments survive: two separators in a row give an empty string between them.
    while (true) {
      size_t end = line.find(FIELD_SEPARATOR, start);
      arguments.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    calls.push_back(std::move(arguments));
  }
  return calls;
}

}  // namespace kestrin::testing_support
