#pragma once
// The few file-system queries the scans need, on path texts: UTF-8 strings
// (on Windows WTF-8, so that a name holding an unpaired surrogate survives and
// is refused later by the UTF-8 checks of the identities; on POSIX the bytes
// the directory listing returned, which need not be UTF-8).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::platform {

#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

NativePath to_native_path(std::string_view path_text);
std::string from_native_path(const NativePath& native);

// The same conversions for the standard library's paths.
inline std::filesystem::path filesystem_path(std::string_view path_text) {
  return std::filesystem::path(to_native_path(path_text));
}
inline std::string path_text_of(const std::filesystem::path& path) { return from_native_path(path.native()); }

struct FileStatus {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // nanoseconds since 1970-01-01 00:00 UTC
  bool is_folder = false;
  bool is_regular_file = false;
};

// One status query, following symbolic links. Fails with FileMissing when the
// path does not exist and with IoFailure otherwise; the message is the
// operating system's error text.
FileStatus file_status(std::string_view path_text);

// The entry itself is a symbolic link (not followed). False when it cannot be
// read.
bool is_symbolic_link(std::string_view path_text);
// The entry itself is an NTFS junction (mount point). Always false on POSIX.
bool is_junction(std::string_view path_text);

// The type of an entry as the listing reports it, without following links.
enum class EntryType {
  folder,
  regular_file,
  symbolic_link,
  junction,
  other,    // FIFO, socket, device, or a reparse point of another kind
  unknown,  // the type could not be read
};

struct FolderEntry {
  std::string name;
  EntryType type = EntryType::unknown;
};

// The entries of a folder (without "." and ".."), in the order the file system
// returns them, listed once. Fails with IoFailure whose message is the
// platform's error text naming the folder, e.g. "Permission denied: '<folder>'";
// a listing that breaks off half-way fails the same way and returns nothing.
std::vector<FolderEntry> list_folder(std::string_view folder_text);

// Bytes available to this user on the volume holding the path.
std::uint64_t free_space(std::string_view path_text);

}  // namespace kestrin::platform
