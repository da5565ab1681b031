#pragma once
// The conventions that differ from one operating system to the next and that
// the rest of the program asks about rather than deciding for itself.
#include <ctime>
#include <string>

namespace kestrin::platform {

// Whether path texts are Windows paths (drive letters, shares, "\") or POSIX
// paths ("/").
bool uses_windows_paths();

// What program files end in: ".exe" on Windows, nothing elsewhere.
const char* program_suffix();

// The scan root offered to the user before they choose one: a network share
// (a UNC path on Windows, its usual mount point elsewhere).
std::string default_scan_root();

// The setup command shipped beside the program, which installs the local AI
// runtime and its models: "Setup.cmd" on Windows, "kestrin-setup" elsewhere.
// Messages that send the user to it name it.
const char* setup_command();

// Whether a listening socket may take over an address that connections of an
// earlier run still hold (POSIX TIME_WAIT); on Windows the same option would
// let two listeners share a port, so it stays off there.
bool reuse_listening_address();

// The UTC calendar time of a moment, safe to call from any thread.
std::tm utc_calendar_time(std::time_t moment);
// The local calendar time of a moment, safe to call from any thread.
std::tm local_calendar_time(std::time_t moment);

}  // namespace kestrin::platform
