/*
 * Merges one folder tree into another with a chosen file held back to the end. merge_tree lists
 * the source, recreates its folders, passes the files to place_file, runs the callback and then
 * places the held-back file. A failure at an earlier step throws, so that last file is not put in
 * place.
 */
#include "provisioning/tree_transfer.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/errors.hpp"
#include "platform/file_system.hpp"

namespace kestrin::provisioning {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::error_code& error) {
  throw IoFailure("Could not " + what + " " + platform::path_text_of(path) + ": " + error.message());
}

void place_file(const fs::path& source, const fs::path& target, Transfer how) {
  std::error_code error;
  if (how == Transfer::move) {
    // A rename works only within one file system; a source on another volume needs Transfer::copy.
    fs::rename(source, target, error);
    if (error) fail("move a file to", target, error);
    return;
  }
  fs::path temporary = target;
  temporary += ".copying";
  // Overwriting lets a new attempt reuse a ".copying" file left by an interrupted one.
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
  if (error) fail("copy a file to", temporary, error);
  fs::rename(temporary, target, error);
  if (error) fail("move a file to", target, error);
}

}  // namespace

void merge_tree(std::string_view from_text, std::string_view into_text, Transfer how, std::string_view last,
                const std::function<void()>& before_last) {
  const fs::path from = platform::filesystem_path(from_text);
  const fs::path into = platform::filesystem_path(into_text);
  // Brought to the form of the relative paths compared below: "./bin/ffmpeg" becomes "bin/ffmpeg",
  // with the system's own separator.
  const fs::path last_relative = platform::filesystem_path(last).make_preferred().lexically_normal();
  std::error_code error;
  fs::create_directories(into, error);
  if (error) fail("create the folder", into, error);

  // Listed whole first: moving files out while iterating would disturb it.
  std::vector<fs::directory_entry> entries;
  // A folder is listed before its contents, so its target exists by the time its files are placed.
  for (fs::recursive_directory_iterator it(from, error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  if (error) fail("list", from, error);

  std::optional<fs::path> held_back;
  for (const auto& entry : entries) {
    const fs::path relative = entry.path().lexically_relative(from);
    const fs::path target = into / relative;
    // is_directory follows links; the second test keeps a link to a folder from being recreated as
    // a real folder.
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      fs::create_directories(target, error);
      if (error) fail("create the folder", target, error);
    } else if (relative == last_relative) {
      held_back = entry.path();
    } else {
      place_file(entry.path(), target, how);
    }
  }
  // Runs even when `last` was not found in the source; if it throws, the held-back file stays
  // where it was.
  if (before_last) before_last();
  if (held_back) place_file(*held_back, into / last_relative, how);
}

}  // namespace kestrin::provisioning
