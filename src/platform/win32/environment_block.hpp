#pragma once
// The environment of a child process, as CreateProcessW takes it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::platform::win32 {

// Each sets a variable to a value, or removes it when there is none.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// This program's variables with the changes applied in order, sorted by name
// without regard to case as Windows expects; names are matched without regard
// to case too. Fails with InvalidInput for a name that is empty or holds '='.
std::wstring environment_block(const EnvironmentChanges& changes);

}  // namespace kestrin::platform::win32
