// Identities of real files on Windows: the worked example on a drive D: of
// its own, times set with SetFileTime, and the system's error texts.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "identity_example.hpp"
#include "media/identity.hpp"
#include "platform/file_system.hpp"
#include "platform/win32/wide.hpp"
#include "support/lib/files/file_times.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::media {
namespace {

using testing_support::set_modified_ns;
using testing_support::TemporaryFolder;

void set_size(const std::string& path_text, std::uint64_t size) {
  std::filesystem::resize_file(platform::filesystem_path(path_text), size);
}

// Drive D: for the worked example: on Windows a drive letter of its own for a
// temporary folder while the test runs (when D: is free); under Wine the
// test prefix's D:, a scratch folder marked by the file kestrin-test-drive
// (Wine's drives are links in the prefix, which DefineDosDevice cannot make).
class ExampleDrive {
 public:
  ExampleDrive() {
    if (GetDriveTypeW(L"D:\\") == DRIVE_NO_ROOT_DIR) {
      defined_ = DefineDosDeviceW(0, L"D:", platform::win32::widen(scratch_.text()).c_str());
      usable_ = defined_ && GetDriveTypeW(L"D:\\") != DRIVE_NO_ROOT_DIR;
    } else {
      usable_ = GetFileAttributesW(L"D:\\kestrin-test-drive") != INVALID_FILE_ATTRIBUTES;
    }
  }
  ~ExampleDrive() {
    std::error_code ignored;
    if (usable_ && !defined_) std::filesystem::remove_all(L"D:\\Footage", ignored);
    if (defined_) DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"D:", nullptr);
  }
  bool usable() const { return usable_; }

 private:
  TemporaryFolder scratch_;
  bool defined_ = false;
  bool usable_ = false;
};

TEST(WindowsFingerprint, TheWorkedExampleFileOnDriveDGivesTheExampleIdentities) {
  ExampleDrive drive;
  ASSERT_TRUE(drive.usable()) << "drive D: is neither free nor the test drive";
  std::filesystem::create_directories(L"D:\\Footage\\Coast");
  const std::string example = EXAMPLE_PATH;
  { std::ofstream(platform::filesystem_path(example), std::ios::binary); }
  set_size(example, EXAMPLE_SIZE);
  set_modified_ns(example, EXAMPLE_TIME);

  FileState state = fingerprint(example);
  EXPECT_EQ(state.size, EXAMPLE_SIZE);
  EXPECT_EQ(state.modified_ns, EXAMPLE_TIME);
  EXPECT_EQ(state.fingerprint, "27dd07ad478e87e83711dd12");
  EXPECT_EQ(clip_id(example), "760a01147f8a7cb1e02f");
  // The file system ignores letter case and takes either separator, and so
  // do the identities.
  EXPECT_EQ(fingerprint(R"(d:/footage/COAST/wave_01.mov)").fingerprint, state.fingerprint);
}

TEST(WindowsFingerprint, ReportsTheStateOfOneStatusQuery) {
  TemporaryFolder folder;
  std::string file = platform::path_text_of(folder.write("clip.mov", std::string(1234, 'x')));
  set_modified_ns(file, EXAMPLE_TIME);
  FileState state = fingerprint(file);
  EXPECT_EQ(state.size, 1234u);
  EXPECT_EQ(state.modified_ns, EXAMPLE_TIME);
  EXPECT_EQ(state.fingerprint, fingerprint_of(file, 1234, EXAMPLE_TIME, PathStyle::windows));

  // Rewritten with the same size and time: the same state.
  folder.write("clip.mov", std::string(1234, 'y'));
  set_modified_ns(file, EXAMPLE_TIME);
  EXPECT_EQ(fingerprint(file).fingerprint, state.fingerprint);
}

TEST(WindowsFingerprint, FailuresCarryTheSystemText) {
  TemporaryFolder folder;
  try {
    fingerprint(folder.text() + "\\gone.mov");
    FAIL() << "no failure for a missing file";
  } catch (const FileMissing& error) {
    EXPECT_EQ(error.what(), platform::win32::last_error_text(ERROR_FILE_NOT_FOUND));
  }
  try {
    fingerprint(folder.text() + "\\no folder\\gone.mov");
    FAIL() << "no failure for a missing folder";
  } catch (const FileMissing& error) {
    EXPECT_EQ(error.what(), platform::win32::last_error_text(ERROR_PATH_NOT_FOUND));
  }
}

// Wine cannot make a file whose name holds an unpaired surrogate; the text
// such a listing gives is refused all the same.
TEST(WindowsFingerprint, RefusesANameWithAnUnpairedSurrogate) {
  std::string text = platform::from_native_path(std::wstring(L"D:\\a") + wchar_t(0xD800) + L".mov");
  EXPECT_THROW(clip_id(text), InvalidInput);
  EXPECT_THROW(fingerprint(text), InvalidInput);
}

}  // namespace
}  // namespace kestrin::media
