/*
 * Supplies the Windows answers to questions that differ by platform, as fixed values and as
 * calendar conversions through the C runtime.
 */
#include "platform/conventions.hpp"

namespace kestrin::platform {

bool uses_windows_paths() { return true; }

const char* program_suffix() { return ".exe"; }

std::string default_scan_root() { return "\\\\nas\\footage"; }

const char* setup_command() { return "Setup.cmd"; }

bool reuse_listening_address() { return false; }

std::tm utc_calendar_time(std::time_t moment) {
  std::tm calendar{};
  // The result goes into our own structure, not a shared static one.
  gmtime_s(&calendar, &moment);
  return calendar;
}

std::tm local_calendar_time(std::time_t moment) {
  std::tm calendar{};
  localtime_s(&calendar, &moment);
  return calendar;
}

}  // namespace kestrin::platform
