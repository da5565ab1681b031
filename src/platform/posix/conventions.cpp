/*
 * Fixed answers for POSIX systems, plus calendar conversions through the re-entrant C calls.
 */
#include "platform/conventions.hpp"

namespace kestrin::platform {

bool uses_windows_paths() { return false; }

const char* program_suffix() { return ""; }

std::string default_scan_root() { return "/mnt/nas/footage"; }

const char* setup_command() { return "kestrin-setup"; }

bool reuse_listening_address() { return true; }

std::tm utc_calendar_time(std::time_t moment) {
  std::tm calendar{};
  // Fills the local struct, whereas plain gmtime would hand every thread the same static one.
  gmtime_r(&moment, &calendar);
  return calendar;
}

std::tm local_calendar_time(std::time_t moment) {
  std::tm calendar{};
  localtime_r(&moment, &calendar);
  return calendar;
}

}  // namespace kestrin::platform
