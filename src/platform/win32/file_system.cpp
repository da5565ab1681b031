/*
 * Answers questions about files and folders through Win32 calls on UTF-8 paths. Each path first
 * goes through to_native_path, which widens it and, where that is possible, lifts the length
 * limit. Status follows links to their target, whereas the link and junction tests and the folder
 * listing look at the entry itself. Failures become FileMissing or IoFailure carrying the system's
 * text, except in the link tests, which answer false.
 */
#include "platform/file_system.hpp"

#include <windows.h>

#include <optional>

#include "core/errors.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

namespace kestrin::platform {
namespace {

// Paths this long need the extended-length prefix; shorter ones keep the
// ordinary form so that the system still resolves "..".
constexpr size_t LONG_PATH_FROM = 248;
constexpr std::int64_t UNIX_EPOCH_IN_FILETIME = 116444736000000000LL;  // 100 ns ticks from 1601

// Compares whole segments between backslashes, so "a\..\b" matches and "a..b" does not. The last
// segment has no backslash after it; its end is the path's size, which moves start past the size
// and ends the loop.
bool holds_dot_dot_segment(std::wstring_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (path.substr(start, end - start) == L"..") return true;
    start = end + 1;
  }
  return false;
}

std::string error_text(DWORD code) { return win32::last_error_text(code); }

// "Access is denied: 'D:\Footage'": the system's sentence loses its full stop
// when the folder follows it.
std::string error_text_naming(DWORD code, std::string_view path_text) {
  std::string text = error_text(code);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text + ": '" + std::string(path_text) + "'";
}

// Windows uses one code when the last name is missing and another when a folder on the way to it
// is.
bool means_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

using win32::Handle;

// Search handles must be closed with FindClose, not CloseHandle, so Handle cannot own them.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The reparse tag of the entry itself (not followed), or nothing when the entry
// is no reparse point or cannot be opened.
std::optional<DWORD> reparse_tag(std::string_view path_text) {
  NativePath native = to_native_path(path_text);
  // Asking for the attributes first spares ordinary entries the cost of being opened.
  DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
  // FILE_FLAG_OPEN_REPARSE_POINT opens the link rather than its target, and without backup
  // semantics a folder could not be opened at all.
  Handle file(CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return std::nullopt;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info)) return std::nullopt;
  // Asked again of the open handle, since the entry may have been replaced after the first look.
  if (!(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
  return info.ReparseTag;
}

// Links are tested before folders because a link to a folder carries the directory attribute too;
// in the other order it would be listed as a plain folder.
EntryType type_from_find_data(const WIN32_FIND_DATAW& data) {
  bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // dwReserved0 holds the reparse tag when the entry is a reparse point.
    if (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK) return EntryType::symbolic_link;
    if (data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT) return EntryType::junction;
    // Cloud placeholders, deduplicated files and the like behave as what they hold.
  }
  if (folder) return EntryType::folder;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return EntryType::other;
  return EntryType::regular_file;
}

}  // namespace

// Adds the extended-length prefix to long absolute paths: "C:\a" would become "\\?\C:\a", and
// "\\server\share" would become "\\?\UNC\server\share". Behind the prefix Windows takes the text
// literally, so paths with a forward slash or a ".." segment are left as they are. Paths that
// already have a prefix, and relative ones, also stay unchanged.
NativePath to_native_path(std::string_view path_text) {
  std::wstring wide = win32::widen(path_text);
  if (wide.size() < LONG_PATH_FROM || wide.find(L'/') != std::wstring::npos || holds_dot_dot_segment(wide))
    return wide;
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
  if (wide.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + wide.substr(2);
  // The backslash is required because "C:a" is relative to the current folder of drive C.
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  return wide;
}

// Takes the prefix off again. "\\?\UNC\" is 8 characters long and gives way to "\\", while "\\?\"
// is 4 long and is dropped only before a drive letter, whose colon then sits at index 5. Other
// prefixed names, such as volume names, keep the prefix because they mean nothing without it.
std::string from_native_path(const NativePath& native) {
  std::wstring_view view = native;
  if (view.rfind(L"\\\\?\\UNC\\", 0) == 0) return "\\\\" + win32::narrow(view.substr(8));
  if (view.rfind(L"\\\\?\\", 0) == 0 && view.size() >= 6 && view[5] == L':') return win32::narrow(view.substr(4));
  return win32::narrow(view);
}

FileStatus file_status(std::string_view path_text) {
  NativePath native = to_native_path(path_text);
  // Opening the file (folders need backup semantics) follows links, as the
  // status of a linked clip must be the status of the clip.
  Handle file(CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    // Read at once, before another call can overwrite it.
    DWORD code = GetLastError();
    if (means_missing(code)) throw FileMissing(error_text(code));
    throw IoFailure(error_text(code));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) throw IoFailure(error_text(GetLastError()));
  FileStatus result;
  // The size comes in two 32-bit halves: a high half of 1 and a low half of 5 make 4294967301. The
  // cast must come before the shift, or the high half would be lost.
  result.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  std::int64_t ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                                 info.ftLastWriteTime.dwLowDateTime);
  // One second after the Unix epoch the difference is 10000000 ticks, which gives 1000000000 ns.
  // Times before 1970 come out negative.
  result.modified_ns = (ticks - UNIX_EPOCH_IN_FILETIME) * 100;
  result.is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  result.is_regular_file = !result.is_folder && !(info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
  return result;
}

bool is_symbolic_link(std::string_view path_text) {
  auto tag = reparse_tag(path_text);
  return tag && *tag == IO_REPARSE_TAG_SYMLINK;
}

bool is_junction(std::string_view path_text) {
  auto tag = reparse_tag(path_text);
  return tag && *tag == IO_REPARSE_TAG_MOUNT_POINT;
}

std::vector<FolderEntry> list_folder(std::string_view folder_text) {
  NativePath pattern = to_native_path(folder_text);
  // A root such as "D:\" already ends in a separator and gets no second one. An empty folder
  // becomes "*", which lists the current folder.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  // FindExInfoBasic leaves out the short 8.3 names, which are not used here, and the large fetch
  // reads more entries per request.
  FindHandle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
  std::vector<FolderEntry> entries;
  if (search.get() == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // An empty drive root has not even "." and "..".
    if (code == ERROR_FILE_NOT_FOUND) return entries;
    throw IoFailure(error_text_naming(code, folder_text));
  }
  do {
    std::wstring_view name = data.cFileName;
    // In a do loop, continue jumps to the condition, so the search still advances.
    if (name == L"." || name == L"..") continue;
    entries.push_back({win32::narrow(name), type_from_find_data(data)});
  } while (FindNextFileW(search.get(), &data));
  // FindNextFileW returns false both at the end and on failure. Only this code tells them apart,
  // and a listing that broke off is thrown away rather than returned as if complete.
  DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) throw IoFailure(error_text_naming(code, folder_text));
  return entries;
}

// The figure is what the calling user may still use, so a disk quota can make it smaller than the
// volume's free space.
std::uint64_t free_space(std::string_view path_text) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(to_native_path(path_text).c_str(), &available, nullptr, nullptr)) {
    DWORD code = GetLastError();
    if (means_missing(code)) throw FileMissing(error_text_naming(code, path_text));
    throw IoFailure(error_text_naming(code, path_text));
  }
  return available.QuadPart;
}

}  // namespace kestrin::platform
