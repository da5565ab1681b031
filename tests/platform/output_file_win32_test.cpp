// Output files on Windows: failures carry the system's own text for the
// path, and only a missing folder is FileMissing.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "platform/output_file.hpp"
#include "platform/win32/wide.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::platform {
namespace {
using testing_support::failure_text;

// Builds the full message expected from create_output_file. The system's text is looked up at run
// time, as its wording depends on the language of Windows.
std::string expected_text(const std::string& path, DWORD code) {
  return "Could not write " + path + ": " + win32::last_error_text(code);
}

TEST(WindowsOutputFile, FailuresNameThePathWithTheSystemsText) {
  testing_support::TemporaryFolder folder;
  const std::string missing = folder.text() + "\\no\\f";
  EXPECT_EQ(failure_text<FileMissing>([&] { create_output_file(missing); }),
            expected_text(missing, ERROR_PATH_NOT_FOUND));

  // A folder where the file should be: refused, and no FileMissing.
  const std::string taken = folder.text() + "\\taken";
  create_folders(taken);
  // Windows answers an attempt to open a folder as a file with access denied, not with a path
  // error.
  std::string refused = failure_text<IoFailure>([&] { create_output_file(taken); });
  EXPECT_EQ(refused, expected_text(taken, ERROR_ACCESS_DENIED));
  // Only the FileMissing handler sets this flag, and it stands before the IoFailure one, so a
  // failure of the wrong type cannot slip by as an ordinary IoFailure.
  bool said_missing = false;
  try {
    create_output_file(taken);
  } catch (const FileMissing&) {
    said_missing = true;
  } catch (const IoFailure&) {
  }
  EXPECT_FALSE(said_missing);
}

TEST(WindowsOutputFile, AFileOpenedWithoutSharingIsRefused) {
  testing_support::TemporaryFolder folder;
  const std::string path = folder.text() + "\\in use.bin";
  // The share mode of 0 makes further opens fail with a sharing violation for as long as this
  // handle is open.
  HANDLE other = CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(failure_text<IoFailure>([&] { create_output_file(path); }), expected_text(path, ERROR_SHARING_VIOLATION));
  // Closing the handle ends the refusal, so the same path must now open and take new content.
  CloseHandle(other);
  auto out = create_output_file(path);
  out->write("now free");
  out->close();
  EXPECT_EQ(testing_support::read_file(filesystem_path(path)), "now free");
}

TEST(WindowsOutputFile, UnicodeNamesAreWrittenAndNamedAsUtf8) {
  testing_support::TemporaryFolder folder;
  // The literal is split after \x9F because the "e" that follows would otherwise be read as
  // another hex digit.
  const std::string name = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xF0\x9F\x8E\xAC.bin";  // Grüße – 🎬
  const std::string path = folder.text() + "\\" + name;
  auto out = create_output_file(path, true);
  out->write("content");
  out->close();
  EXPECT_EQ(testing_support::read_file(filesystem_path(path)), "content");
  // The folder in this path was never made, so the failure text has to carry the non-ASCII name
  // back unchanged.
  const std::string below = folder.text() + "\\" + name + "-missing\\f";
  EXPECT_EQ(failure_text<FileMissing>([&] { create_output_file(below); }),
            expected_text(below, ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace kestrin::platform
