/*
 * Builds a new file name in the backups folder and has a read connection of the store copied into
 * it.
 */
#include "catalog/store/backup.hpp"

#include <cstdio>
#include <ctime>

#include "catalog/store/database_copy.hpp"
#include "platform/conventions.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

// YYYYMMDD-HHMMSS in local time.
std::string local_timestamp() {
  std::tm parts = platform::local_calendar_time(std::time(nullptr));
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace

std::string backup_database(Store& store) {
  auto folder = backups_folder(store.data());
  // Local time gives whole seconds and can repeat when clocks go back, so the increasing
  // nanosecond part is what keeps two names from one process apart.
  auto copy = folder / platform::filesystem_path("catalogue-" + local_timestamp() + "-" +
                                      std::to_string(unique_nanoseconds()) + ".sqlite3");
  store.connect(Access::read, [&](sqlite::Connection& db) { copy_database(db, copy); });
  return platform::path_text_of(copy);
}

}  // namespace kestrin::catalog
