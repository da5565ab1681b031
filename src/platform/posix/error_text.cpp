/*
 * Copies strerror's text into a string the caller owns.
 */
#include "platform/posix/error_text.hpp"

#include <cstring>

namespace kestrin::platform {

std::string error_text(int code) { return std::strerror(code); }

}  // namespace kestrin::platform
