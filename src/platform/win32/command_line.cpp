#include "platform/win32/command_line.hpp"

#include "platform/win32/wide.hpp"

namespace kestrin::platform::win32 {
namespace {

// One argument as the C runtime's command-line parser reads it back: quoted
// when it holds white space or quotes (or is empty), with backslashes doubled
// only where they precede a quote or the closing quote.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += argument[i];
  }
  line += L'"';
}

}  // namespace

std::wstring command_line(const std::vector<std::string>& arguments) {
  std::wstring line;
  // The program name is read up to the next quote without escapes; a Windows
  // path cannot hold a quote, so plain quoting is exact.
  line += L'"';
  line += win32::widen(arguments.front());
  line += L'"';
  for (size_t i = 1; i < arguments.size(); ++i) {
    line += L' ';
    append_quoted(line, win32::widen(arguments[i]));
  }
  return line;
}

}  // namespace kestrin::platform::win32
