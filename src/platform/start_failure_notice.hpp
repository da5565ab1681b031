#pragma once
#include <string>

namespace kestrin::platform {

// Tells a user who started the installed program that the start failed: a
// message box on Windows; on Linux a desktop dialog when one is at hand.
// The error output has already been written; this only adds the visible notice.
void show_start_failure_notice(const std::string& text);

}  // namespace kestrin::platform
