#pragma once
// The command line of a child process, quoted so that the C runtime's parser
// (and CommandLineToArgvW) reads back exactly these arguments.
#include <string>
#include <vector>

namespace kestrin::platform::win32 {

std::wstring command_line(const std::vector<std::string>& arguments);

}  // namespace kestrin::platform::win32
