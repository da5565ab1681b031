/*
 * Answers file-system queries through POSIX calls and passes path bytes on unchanged. Most
 * failures become exceptions built from errno; the link test and the type lookup of a single entry
 * put them in their result instead. list_folder takes types from the listing itself and queries an
 * entry's status only where the type was left out.
 */
#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "core/errors.hpp"
#include "platform/posix/error_text.hpp"

namespace kestrin::platform {
namespace {

std::string error_text_naming(int code, std::string_view path_text) {
  return error_text(code) + ": '" + std::string(path_text) + "'";
}

EntryType type_from_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::folder;
  if (S_ISREG(mode)) return EntryType::regular_file;
  if (S_ISLNK(mode)) return EntryType::symbolic_link;
  return EntryType::other;
}

EntryType type_from_listing(int folder_descriptor, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR: return EntryType::folder;
    case DT_REG: return EntryType::regular_file;
    case DT_LNK: return EntryType::symbolic_link;
    case DT_UNKNOWN: break;
    default: return EntryType::other;
  }
  // Some file systems (older XFS, many network mounts) leave the type out.
  struct stat status;
  // The name is resolved against the open folder, so no full path is needed. Without
  // AT_SYMLINK_NOFOLLOW a link would be reported as the type of its target. An entry deleted since
  // it was listed becomes unknown and does not end the listing.
  if (fstatat(folder_descriptor, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::unknown;
  return type_from_mode(status.st_mode);
}

// Closes the directory stream whichever way the listing ends.
class OpenFolder {
 public:
  explicit OpenFolder(DIR* stream) : stream_(stream) {}
  ~OpenFolder() { closedir(stream_); }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  DIR* get() const { return stream_; }

 private:
  DIR* stream_;
};

}  // namespace

NativePath to_native_path(std::string_view path_text) { return std::string(path_text); }

std::string from_native_path(const NativePath& native) { return native; }

FileStatus file_status(std::string_view path_text) {
  struct stat status;
  if (stat(to_native_path(path_text).c_str(), &status) != 0) {
    // Saved at once, because later calls may overwrite errno. ENOTDIR means that a parent in the
    // path is not a folder, so it counts as missing too.
    int code = errno;
    if (code == ENOENT || code == ENOTDIR) throw FileMissing(error_text(code));
    throw IoFailure(error_text(code));
  }
  FileStatus result;
  result.size = static_cast<std::uint64_t>(status.st_size);
  // Widened to 64 bits before multiplying; 2 s and 5 ns give 2,000,000,005.
  result.modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  result.is_folder = S_ISDIR(status.st_mode);
  result.is_regular_file = S_ISREG(status.st_mode);
  return result;
}

bool is_symbolic_link(std::string_view path_text) {
  struct stat status;
  return lstat(to_native_path(path_text).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool is_junction(std::string_view) { return false; }

std::vector<FolderEntry> list_folder(std::string_view folder_text) {
  DIR* stream = opendir(to_native_path(folder_text).c_str());
  if (!stream) throw IoFailure(error_text_naming(errno, folder_text));
  OpenFolder folder(stream);
  int descriptor = dirfd(stream);
  std::vector<FolderEntry> entries;
  for (;;) {
    // A null from readdir means either the end or an error, and only errno tells them apart. It is
    // cleared on each round because the type lookup may have set it.
    errno = 0;
    const dirent* entry = readdir(stream);
    if (!entry) {
      if (errno != 0) throw IoFailure(error_text_naming(errno, folder_text));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), type_from_listing(descriptor, *entry)});
  }
  return entries;
}

std::uint64_t free_space(std::string_view path_text) {
  struct statvfs volume;
  if (statvfs(to_native_path(path_text).c_str(), &volume) != 0) {
    int code = errno;
    if (code == ENOENT || code == ENOTDIR) throw FileMissing(error_text_naming(code, path_text));
    throw IoFailure(error_text_naming(code, path_text));
  }
  // f_bavail leaves out blocks reserved for privileged users and counts in units of f_frsize:
  // 1,000 blocks of 4,096 bytes give 4,096,000.
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

}  // namespace kestrin::platform
