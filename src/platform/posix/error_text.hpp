#pragma once
// The C library's text for an errno value, as failures carry it.
#include <string>

namespace kestrin::platform {

std::string error_text(int code);

}  // namespace kestrin::platform
