/*
 * Checks the status, link, listing and free-space queries against real entries made in a temporary
 * folder, down to the system's exact error texts. Status queries resolve links, while the link
 * tests and the listing look at the entry itself, so the same link gives different answers to the
 * two. Failures split into FileMissing, for a path that leads nowhere, and IoFailure for other
 * causes. Tests share no state, since each makes its own folder.
 */
#include "platform/file_system.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/processes/unprivileged.hpp"

namespace kestrin::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::failure_text;
using testing_support::TemporaryFolder;

TEST(FileStatus, GivesSizeTimeAndKindFollowingLinks) {
  TemporaryFolder folder;
  auto file = folder.write("clip.mov", std::string(4321, 'x'));
  // The first entry is the access time and the second the modification time. 1700000000 seconds
  // and 123456700 nanoseconds must come back as the single count 1700000000123456700.
  timespec times[2] = {{1700000000, 123456700}, {1700000000, 123456700}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  fs::create_symlink(file, folder.path() / "link.mov");

  for (auto path : {file, folder.path() / "link.mov"}) {
    FileStatus status = file_status(path.string());
    EXPECT_EQ(status.size, 4321u);
    EXPECT_EQ(status.modified_ns, 1700000000123456700);
    EXPECT_TRUE(status.is_regular_file);
    EXPECT_FALSE(status.is_folder);
  }
  FileStatus folder_status = file_status(folder.text());
  EXPECT_TRUE(folder_status.is_folder);
  EXPECT_FALSE(folder_status.is_regular_file);
}

TEST(FileStatus, TellsMissingFilesFromOtherFailures) {
  TemporaryFolder folder;
  folder.write("file");
  fs::create_symlink("nowhere", folder.path() / "dangling");
  // This link points at itself, so resolving it fails with ELOOP instead of running into a missing
  // entry.
  fs::create_symlink("loop", folder.path() / "loop");
  // A regular file used as a folder on the way ("file/below") counts as missing too, though the
  // system gives it a different text.
  const std::pair<const char*, const char*> missing_cases[] = {
      {"gone", "No such file or directory"},
      {"dangling", "No such file or directory"},
      {"file/below", "Not a directory"},
  };
  for (auto [name, text] : missing_cases)
    EXPECT_EQ(failure_text<FileMissing>([&] { file_status((folder.path() / name).string()); }), text) << name;
  // Handlers are tried in order, so FileMissing stands first: a loop reported as missing ends
  // there and not in the IoFailure branch.
  try {
    file_status((folder.path() / "loop").string());
    FAIL() << "a link loop was readable";
  } catch (const FileMissing&) {
    FAIL() << "a link loop is no missing file";
  } catch (const IoFailure& error) {
    EXPECT_STREQ(error.what(), "Too many levels of symbolic links");
  }
}

TEST(LinkTests, LookAtTheEntryItself) {
  TemporaryFolder folder;
  auto file = folder.write("file.mov");
  fs::create_symlink(file, folder.path() / "link.mov");
  fs::create_symlink("nowhere", folder.path() / "dangling");
  EXPECT_TRUE(is_symbolic_link((folder.path() / "link.mov").string()));
  EXPECT_TRUE(is_symbolic_link((folder.path() / "dangling").string()));
  EXPECT_FALSE(is_symbolic_link(file.string()));
  // A path without an entry answers false here; it does not throw.
  EXPECT_FALSE(is_symbolic_link((folder.path() / "gone").string()));
  EXPECT_FALSE(is_junction(folder.text()));
}

TEST(ListFolder, ReportsEachEntryWithItsOwnType) {
  TemporaryFolder folder;
  folder.write("file.mov");
  folder.make_folder("sub");
  fs::create_symlink(folder.path() / "sub", folder.path() / "link_to_folder");
  fs::create_symlink("nowhere", folder.path() / "dangling");
  ASSERT_EQ(mkfifo((folder.path() / "pipe").c_str(), 0644), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = (folder.path() / "sock").string();
  // The comparison is strict because strcpy also writes the closing zero into the fixed-size
  // sun_path.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Binding creates the socket's entry in the folder, and closing the descriptor leaves that entry
  // in place.
  ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(descriptor);
  folder.write("caf\xe9.mov");  // not UTF-8: the bytes come back as they are

  // The map makes the comparison independent of the order in which the system lists entries. A
  // reported "." or ".." would show up as an extra key and fail it.
  std::map<std::string, EntryType> seen;
  for (const auto& entry : list_folder(folder.text())) seen[entry.name] = entry.type;
  EXPECT_EQ(seen, (std::map<std::string, EntryType>{{"file.mov", EntryType::regular_file},
                                                    {"sub", EntryType::folder},
                                                    {"link_to_folder", EntryType::symbolic_link},
                                                    {"dangling", EntryType::symbolic_link},
                                                    {"pipe", EntryType::other},
                                                    {"sock", EntryType::other},
                                                    {"caf\xe9.mov", EntryType::regular_file}}));
}

TEST(ListFolder, FailureNamesTheFolder) {
  TemporaryFolder folder;
  auto file = folder.write("file");
  std::string missing = (folder.path() / "gone").string();
  EXPECT_EQ(failure_text<IoFailure>([&] { list_folder(missing); }), "No such file or directory: '" + missing + "'");
  EXPECT_EQ(failure_text<IoFailure>([&] { list_folder(file.string()); }), "Not a directory: '" + file.string() + "'");
}

TEST(ListFolder, DeniedFolderNamesTheReason) {
  TemporaryFolder folder;
  auto denied = folder.make_folder("denied");
  // Execute permission on the outer folder lets another user pass through to "denied", so the
  // refusal comes from that folder's own empty mode. The listing runs unprivileged because root is
  // not held back by mode bits.
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(denied, fs::perms::none);
  std::string text = testing_support::run_unprivileged(
      folder.text(), [&] { return failure_text<IoFailure>([&] { list_folder(denied.string()); }); });
  EXPECT_EQ(text, "Permission denied: '" + denied.string() + "'");
}

TEST(FreeSpace, MeasuresTheVolumeOfAnExistingFolder) {
  TemporaryFolder folder;
  EXPECT_GT(free_space(folder.text()), 0u);
  EXPECT_THROW(free_space((folder.path() / "gone").string()), FileMissing);
}

}  // namespace
}  // namespace kestrin::platform
