#pragma once
// The two failures of the model server that the user sees. Both begin with
// "Local AI": analysis pauses a scan on that phrase and search falls back to
// keywords on it.
#include <string>
#include <string_view>

namespace kestrin::local_ai {

// "Local AI is unavailable. Run Setup.cmd or restart Kestrin.", naming this
// system's setup command.
std::string unavailable_message();

inline constexpr size_t ERROR_BODY_LIMIT = 400;

// "Local AI returned <status>: <the body's first 400 code points>", the body
// decoded as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string error_status_message(long status, std::string_view body);

}  // namespace kestrin::local_ai
