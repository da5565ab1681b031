#pragma once
#include <string>
#include <string_view>

namespace kestrin::platform {

// The operating system's locale-independent lower-case mapping, one code
// point at a time (not case folding: a sharp s stays a sharp s). Used for the
// identities of Windows-style paths; the result is the same on every platform.
std::string lowercase_invariant(std::string_view utf8);

}  // namespace kestrin::platform
