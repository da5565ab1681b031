// Fingerprints of real files on POSIX: times set with utimensat, symbolic
// links and the C library's error texts.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "identity_example.hpp"
#include "media/identity.hpp"
#include "support/lib/files/file_times.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::media {
namespace {

using testing_support::set_modified_ns;
using testing_support::TemporaryFolder;

TEST(Fingerprint, ReportsTheStateOfOneStatusQuery) {
  TemporaryFolder folder;
  auto file = folder.write("clip.mov", std::string(1234, 'x'));
  // The fingerprint covers the modification time, so the file gets a known one in place of the
  // moment it was written.
  set_modified_ns(file.string(), EXAMPLE_TIME);
  FileState state = fingerprint(file.string(), PathStyle::posix);
  EXPECT_EQ(state.size, 1234u);
  EXPECT_EQ(state.modified_ns, EXAMPLE_TIME);
  EXPECT_EQ(state.fingerprint, fingerprint_of(file.string(), 1234, EXAMPLE_TIME, PathStyle::posix));

  // Rewritten with the same size and time: the same state.
  folder.write("clip.mov", std::string(1234, 'y'));
  // Writing moved the time to now; unless it is set back, the fingerprints differ although the
  // size is the same.
  set_modified_ns(file.string(), EXAMPLE_TIME);
  EXPECT_EQ(fingerprint(file.string(), PathStyle::posix).fingerprint, state.fingerprint);

  // One byte more under the same path and time, so the size alone must change the fingerprint.
  folder.write("clip.mov", std::string(1235, 'y'));
  set_modified_ns(file.string(), EXAMPLE_TIME);
  EXPECT_NE(fingerprint(file.string(), PathStyle::posix).fingerprint, state.fingerprint);
}

TEST(Fingerprint, FollowsLinksToTheFile) {
  TemporaryFolder folder;
  auto file = folder.write("clip.mov", "12345");
  auto link = folder.path() / "link.mov";
  std::filesystem::create_symlink(file, link);
  FileState state = fingerprint(link.string(), PathStyle::posix);
  // 5 is the length of "12345" in the target; a query of the link itself would give the length of
  // the path it holds.
  EXPECT_EQ(state.size, 5u);
  // A path of its own is a clip of its own.
  EXPECT_NE(state.fingerprint, fingerprint(file.string(), PathStyle::posix).fingerprint);
}

TEST(Fingerprint, FailuresCarryTheSystemText) {
  TemporaryFolder folder;
  auto missing = (folder.path() / "gone.mov").string();
  try {
    fingerprint(missing, PathStyle::posix);
    FAIL() << "no failure for a missing file";
  } catch (const FileMissing& error) {
    // The whole message is compared, so a path or prefix put around the system's text fails here.
    EXPECT_STREQ(error.what(), "No such file or directory");
  }
  // The relative target is looked up in the link's own folder, so the link leads back to itself
  // and following it never reaches a file.
  std::filesystem::create_symlink("loop.mov", folder.path() / "loop.mov");
  try {
    fingerprint((folder.path() / "loop.mov").string(), PathStyle::posix);
    FAIL() << "no failure for a link loop";
  } catch (const FileMissing&) {
    FAIL() << "a link loop is no missing file";
  } catch (const IoFailure& error) {
    EXPECT_STREQ(error.what(), "Too many levels of symbolic links");
  }
}

TEST(Fingerprint, RefusesAnExistingFileWhoseNameIsNotUtf8) {
  TemporaryFolder folder;
  auto file = folder.write("caf\xe9.mov", "x");
  // Shows that the file is there, so the refusal below comes from the byte E9 in its name.
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_THROW(fingerprint(file.string(), PathStyle::posix), InvalidInput);
}

}  // namespace
}  // namespace kestrin::media
