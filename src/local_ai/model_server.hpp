#pragma once
// Where the private model server listens and which models it serves.
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::local_ai {

inline constexpr std::string_view VISION_MODEL = "gemma3:4b";
inline constexpr std::string_view EMBED_MODEL = "embeddinggemma";

inline constexpr std::string_view MODEL_SERVER_HOST = "127.0.0.1";
inline constexpr int DEFAULT_MODEL_PORT = 11435;
// Moves the client and the launched server together, so that several model
// servers (stand-ins in tests, for instance) can run side by side.
inline constexpr const char* MODEL_PORT_VARIABLE = "KESTRIN_MODEL_PORT";

// "127.0.0.1:<port>" with the port of KESTRIN_MODEL_PORT, or 11435 when the
// variable is not set. Fails with InvalidInput when the variable holds
// anything but a whole number from 1 to 65535.
std::string model_server_address();
// The same rule for a given setting (absent = variable not set).
std::string model_server_address_for(const std::optional<std::string>& port_setting);

// Plain-HTTP base address without a path: "http://" + address.
std::string model_server_url(std::string_view address);

}  // namespace kestrin::local_ai
