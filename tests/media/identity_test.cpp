#include "media/identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/lib/temp_folder.hpp"

namespace kestrin::media {
namespace {

using testing_support::TemporaryFolder;

constexpr const char* EXAMPLE = R"(D:\Footage\Coast\Wave_01.MOV)";
constexpr std::uint64_t EXAMPLE_SIZE = 52428800;
constexpr std::int64_t EXAMPLE_TIME = 1700000000123456700;

void set_modified_ns(const std::filesystem::path& file, std::int64_t ns) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(ClipIdentity, WorkedExampleComesOutExactly) {
  EXPECT_EQ(normalised_path(EXAMPLE, PathStyle::windows), R"(d:\footage\coast\wave_01.mov)");
  EXPECT_EQ(clip_id(EXAMPLE, PathStyle::windows), "760a01147f8a7cb1e02f");
  EXPECT_EQ(fingerprint_of(EXAMPLE, EXAMPLE_SIZE, EXAMPLE_TIME, PathStyle::windows), "27dd07ad478e87e83711dd12");
}

TEST(ClipIdentity, WindowsFormsOfOnePathAgreeAndOtherPathsDiffer) {
  const std::string id = clip_id(EXAMPLE, PathStyle::windows);
  const std::string print = fingerprint_of(EXAMPLE, EXAMPLE_SIZE, EXAMPLE_TIME, PathStyle::windows);
  for (const char* same : {"d:/footage/coast/wave_01.mov", R"(D:\FOOTAGE\COAST\WAVE_01.MOV)", "D:/Footage\\Coast/Wave_01.MOV"}) {
    EXPECT_EQ(clip_id(same, PathStyle::windows), id) << same;
    EXPECT_EQ(fingerprint_of(same, EXAMPLE_SIZE, EXAMPLE_TIME, PathStyle::windows), print) << same;
  }
  // The mapped drive and the share it maps are not recognised as one file.
  EXPECT_NE(clip_id(R"(\\nas\Footage\Coast\Wave_01.MOV)", PathStyle::windows), id);
  // Lower-casing is not case folding: a sharp s is not "ss".
  EXPECT_NE(clip_id("D:\\Stra\xc3\x9f" "e\\a.mov", PathStyle::windows), clip_id(R"(D:\Strasse\a.mov)", PathStyle::windows));
  EXPECT_EQ(clip_id("D:\\STRA\xc3\x9f" "E\\a.mov", PathStyle::windows),
            clip_id("D:\\stra\xc3\x9f" "e\\a.mov", PathStyle::windows));
}

TEST(ClipIdentity, PosixPathsKeepTheirLetterCaseAndSeparators) {
  EXPECT_EQ(normalised_path("/mnt/Footage/Wave_01.MOV", PathStyle::posix), "/mnt/Footage/Wave_01.MOV");
  EXPECT_NE(clip_id("/mnt/footage/Wave.mov", PathStyle::posix), clip_id("/mnt/footage/wave.mov", PathStyle::posix));
  EXPECT_NE(clip_id(R"(/mnt/footage\wave.mov)", PathStyle::posix), clip_id("/mnt/footage/wave.mov", PathStyle::posix));
  EXPECT_NE(fingerprint_of("/mnt/Wave.mov", 1, 2, PathStyle::posix), fingerprint_of("/mnt/wave.mov", 1, 2, PathStyle::posix));
}

TEST(ClipIdentity, FingerprintChangesWithSizeAndTime) {
  const std::string print = fingerprint_of(EXAMPLE, EXAMPLE_SIZE, EXAMPLE_TIME, PathStyle::windows);
  EXPECT_NE(fingerprint_of(EXAMPLE, EXAMPLE_SIZE + 1, EXAMPLE_TIME, PathStyle::windows), print);
  EXPECT_NE(fingerprint_of(EXAMPLE, EXAMPLE_SIZE, EXAMPLE_TIME + 1, PathStyle::windows), print);
}

TEST(ClipIdentity, TextThatIsNotUtf8IsRefused) {
  EXPECT_THROW(clip_id("/mnt/caf\xe9.mov", PathStyle::posix), InvalidInput);
  EXPECT_THROW(clip_id("D:\\\xed\xa0\x80.mov", PathStyle::windows), InvalidInput);
  EXPECT_THROW(fingerprint_of("/mnt/caf\xe9.mov", 1, 1, PathStyle::posix), InvalidInput);
}

TEST(Fingerprint, ReportsTheStateOfOneStatusQuery) {
  TemporaryFolder folder;
  auto file = folder.write("clip.mov", std::string(1234, 'x'));
  set_modified_ns(file, EXAMPLE_TIME);
  FileState state = fingerprint(file.string(), PathStyle::posix);
  EXPECT_EQ(state.size, 1234u);
  EXPECT_EQ(state.modified_ns, EXAMPLE_TIME);
  EXPECT_EQ(state.fingerprint, fingerprint_of(file.string(), 1234, EXAMPLE_TIME, PathStyle::posix));

  // Rewritten with the same size and time: the same state.
  folder.write("clip.mov", std::string(1234, 'y'));
  set_modified_ns(file, EXAMPLE_TIME);
  EXPECT_EQ(fingerprint(file.string(), PathStyle::posix).fingerprint, state.fingerprint);

  folder.write("clip.mov", std::string(1235, 'y'));
  set_modified_ns(file, EXAMPLE_TIME);
  EXPECT_NE(fingerprint(file.string(), PathStyle::posix).fingerprint, state.fingerprint);
}

TEST(Fingerprint, FollowsLinksToTheFile) {
  TemporaryFolder folder;
  auto file = folder.write("clip.mov", "12345");
  auto link = folder.path() / "link.mov";
  std::filesystem::create_symlink(file, link);
  FileState state = fingerprint(link.string(), PathStyle::posix);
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
    EXPECT_STREQ(error.what(), "No such file or directory");
  }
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
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_THROW(fingerprint(file.string(), PathStyle::posix), InvalidInput);
}

}  // namespace
}  // namespace kestrin::media
