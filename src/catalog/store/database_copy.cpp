/*
 * Provides the backups folder, unique numbers for file names, and the copying itself.
 */
#include "catalog/store/database_copy.hpp"

#include <atomic>
#include <system_error>

#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "core/clock.hpp"
#include "core/errors.hpp"

namespace kestrin::catalog {

std::filesystem::path backups_folder(const std::filesystem::path& data) {
  auto folder = data / "backups";
  platform::create_folder(platform::path_text_of(folder));
  return folder;
}

std::int64_t unique_nanoseconds() {
  static std::atomic<std::int64_t> last{0};
  std::int64_t now = wall_nanoseconds();
  std::int64_t previous = last.load();
  std::int64_t next = 0;
  do {
    // When the clock stalls or steps back, the last value plus one is used: previous 100 and now
    // 90 give 101. A failed exchange reloads previous, so next is worked out again.
    next = now > previous ? now : previous + 1;
  } while (!last.compare_exchange_weak(previous, next));
  return next;
}

void copy_database(sqlite::Connection& source, const std::filesystem::path& destination) {
  try {
    sqlite::Connection copy(platform::path_text_of(destination));
    source.backup_to(copy);
  } catch (...) {
    // A half-written copy must not pass for a good one.
    std::error_code ignored;
    // Unwinding has already destroyed the copy's connection; the error_code overload keeps a
    // failed removal from replacing the original exception.
    std::filesystem::remove(destination, ignored);
    throw;
  }
}

}  // namespace kestrin::catalog
