#pragma once
#include <optional>
#include <string>

namespace kestrin::app {

inline constexpr int DEFAULT_PORT = 48765;

// The scan root offered to the user before they choose one: a network share.
#ifdef _WIN32
inline constexpr const char* DEFAULT_ROOT = "\\\\nas\\footage";
#else
inline constexpr const char* DEFAULT_ROOT = "/mnt/nas/footage";
#endif

// PORT from KESTRIN_PORT (absent: 48765). A value that is not a whole number
// fails with std::invalid_argument; the program then ends before starting.
int port_from_setting(const std::optional<std::string>& setting);

}  // namespace kestrin::app
