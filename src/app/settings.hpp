#pragma once
// The program's own settings, fixed when it loads.
#include <optional>
#include <string>

namespace kestrin::app {

inline constexpr int DEFAULT_PORT = 48765;

// PORT from KESTRIN_PORT (absent: 48765). A value that is not a whole number
// fails with InvalidInput; the program then ends before starting.
int port_from_setting(const std::optional<std::string>& setting);

// The scan root offered to the user before they choose one: a folder on a
// network share.
std::string default_root();

}  // namespace kestrin::app
