// The file-system queries on Windows: FILETIME to nanoseconds, the system's
// error texts, long paths through the extended-length prefix, names in
// UTF-16 and the path texts of drives and shares. Wine cannot create symbolic links or junctions without a real
// Windows file system, so the link and junction tests stay with the POSIX ones
// (is_junction and is_symbolic_link only read the reparse tag).
#include "platform/file_system.hpp"

#include <windows.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "platform/win32/wide.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/file_times.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::platform {
namespace {

using testing_support::failure_text;
using testing_support::set_modified_ns;
using testing_support::TemporaryFolder;

std::string text_naming(DWORD code, const std::string& path) {
  std::string text = win32::last_error_text(code);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text + ": '" + path + "'";
}

TEST(WindowsFileStatus, GivesSizeTimeAndKind) {
  TemporaryFolder folder;
  std::string file = path_text_of(folder.write("clip.mov", std::string(4321, 'x')));
  set_modified_ns(file, 1700000000123456700);
  FileStatus status = file_status(file);
  EXPECT_EQ(status.size, 4321u);
  EXPECT_EQ(status.modified_ns, 1700000000123456700);
  EXPECT_TRUE(status.is_regular_file);
  EXPECT_FALSE(status.is_folder);
  // Before 1970 the count is negative.
  set_modified_ns(file, -86400LL * 1000000000);
  EXPECT_EQ(file_status(file).modified_ns, -86400LL * 1000000000);

  FileStatus folder_status = file_status(folder.text());
  EXPECT_TRUE(folder_status.is_folder);
  EXPECT_FALSE(folder_status.is_regular_file);
}

TEST(WindowsFileStatus, MissingFilesAndFoldersCarryTheSystemText) {
  TemporaryFolder folder;
  EXPECT_EQ(failure_text<FileMissing>([&] { file_status(folder.text() + "\\gone.mov"); }),
            win32::last_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(failure_text<FileMissing>([&] { file_status(folder.text() + "\\gone\\clip.mov"); }),
            win32::last_error_text(ERROR_PATH_NOT_FOUND));
}

TEST(WindowsFileStatus, ReachesPathsLongerThanTheOldLimit) {
  TemporaryFolder folder;
  std::string path = folder.text();
  while (path.size() < 400) {
    path += "\\" + std::string(60, 'f');
    ASSERT_TRUE(CreateDirectoryW(to_native_path(path).c_str(), nullptr)) << path.size();
  }
  std::string file = path + "\\clip.mov";
  HANDLE handle = CreateFileW(to_native_path(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(handle, "12345", 5, &written, nullptr);
  CloseHandle(handle);
  EXPECT_EQ(file_status(file).size, 5u);
  EXPECT_EQ(list_folder(path).size(), 1u);
  EXPECT_GT(free_space(path), 0u);
  // Removed through the same prefix, deepest first.
  EXPECT_TRUE(DeleteFileW(to_native_path(file).c_str()));
  while (path.size() > folder.text().size()) {
    EXPECT_TRUE(RemoveDirectoryW(to_native_path(path).c_str())) << path.size();
    path.erase(path.rfind('\\'));
  }
}

TEST(WindowsListFolder, GivesNamesAsUtf8) {
  TemporaryFolder folder;
  folder.write("caf\xc3\xa9 \xe6\xb5\xb7 \xf0\x9f\x8e\xac.mov");
  folder.make_folder("Sub");
  std::map<std::string, EntryType> seen;
  for (const auto& entry : list_folder(folder.text())) seen[entry.name] = entry.type;
  EXPECT_EQ(seen, (std::map<std::string, EntryType>{{"caf\xc3\xa9 \xe6\xb5\xb7 \xf0\x9f\x8e\xac.mov", EntryType::regular_file},
                                                    {"Sub", EntryType::folder}}));
}

// NTFS names may hold an unpaired surrogate; they travel as WTF-8. (Wine
// keeps names in UTF-8 on the host and cannot make such a file, so only the
// conversions are shown here.)
TEST(WindowsPathText, UnpairedSurrogatesTravelAsWtf8) {
  std::wstring name = std::wstring(L"D:\\odd") + wchar_t(0xDC00) + L".mov";
  EXPECT_EQ(from_native_path(name), "D:\\odd\xed\xb0\x80.mov");
  EXPECT_EQ(to_native_path("D:\\odd\xed\xb0\x80.mov"), name);
}

TEST(WindowsListFolder, FailureNamesTheFolder) {
  TemporaryFolder folder;
  std::string missing = folder.text() + "\\gone";
  EXPECT_EQ(failure_text<IoFailure>([&] { list_folder(missing); }), text_naming(ERROR_PATH_NOT_FOUND, missing));
  EXPECT_THROW(free_space(missing), FileMissing);
}

TEST(WindowsPathText, DrivesAndSharesTravelWithTheExtendedLengthPrefixOnlyWhenLong) {
  std::string long_name(300, 'x');
  const std::pair<std::string, std::wstring> cases[] = {
      {R"(D:\Footage\clip.mov)", LR"(D:\Footage\clip.mov)"},
      {R"(\\nas\share\clip.mov)", LR"(\\nas\share\clip.mov)"},
      {"D:\\" + long_name, L"\\\\?\\D:\\" + win32::widen(long_name)},
      {"\\\\nas\\share\\" + long_name, L"\\\\?\\UNC\\nas\\share\\" + win32::widen(long_name)},
      // ".." must still be resolved by the system, and "/" is no separator
      // under the prefix: both keep the ordinary form.
      {"D:\\a\\..\\" + long_name, win32::widen("D:\\a\\..\\" + long_name)},
      {"D:/" + long_name, win32::widen("D:/" + long_name)},
  };
  for (const auto& [text, native] : cases) {
    EXPECT_EQ(to_native_path(text), native) << text.substr(0, 40);
    EXPECT_EQ(from_native_path(to_native_path(text)), text) << text.substr(0, 40);
  }
  EXPECT_EQ(from_native_path(LR"(\\?\UNC\nas\share\a)"), R"(\\nas\share\a)");
  EXPECT_EQ(from_native_path(LR"(\\?\C:\a)"), R"(C:\a)");
}

}  // namespace
}  // namespace kestrin::platform
