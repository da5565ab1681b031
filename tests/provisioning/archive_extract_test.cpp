// Unpacking: ZIP and compressed tar files made by the test, unsafe members
// refused before anything is written, and files that are no archive.
#include "provisioning/archive_extract.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "archive_fixture.hpp"
#include "core/errors.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using namespace fixtures;
using testing_support::failure_text;
using testing_support::read_file;

// Every test gets its own temporary folder. Archives are written at its top and unpacked two
// levels further down, so a member that climbs one or two levels out of the destination still
// lands inside the temporary folder, where a test can look for it.
class Extract : public ::testing::Test {
 protected:
  // Whatever the kind, the name defaults to a.archive, so the suffix tells extract nothing about
  // the format. A second call with the same name overwrites the first archive.
  std::string archive(ArchiveKind kind, const std::vector<Member>& members, const std::string& name = "a.archive") {
    fs::path path = folder.path() / name;
    write_archive(path, kind, members);
    return path.string();
  }
  // Only the name is given here; nothing creates the folders. Unless a test puts files there
  // first, extract has to make both levels itself.
  std::string destination() const { return (folder.path() / "runtime" / "dest").string(); }
  std::vector<std::string> unpacked() const { return unpacked_names(destination()); }

  testing_support::TemporaryFolder folder;
};

TEST_F(Extract, UnpacksEveryKindOfArchiveWithFoldersAndExecutables) {
  for (ArchiveKind kind : {ArchiveKind::zip, ArchiveKind::zip_stored, ArchiveKind::tar_zst, ArchiveKind::tar_xz}) {
    // The kinds share one destination, so without this a kind that unpacked nothing would pass on
    // the files left by the kind before it.
    fs::remove_all(destination());
    // No member stands for top/bin or top/lib, so both have to be made from the paths of the files
    // in them, while top/empty exists only through its own folder member.
    std::string path = archive(kind, {fixtures::folder("top/"), file("top/bin/ollama", "#!program", 0755),
                                      file("top/lib/libx.so", std::string(300000, 'L')),
                                      fixtures::folder("top/empty/")});
    extract(path, destination());
    EXPECT_EQ(unpacked(), (std::vector<std::string>{"top", "top/bin", "top/bin/ollama", "top/empty", "top/lib",
                                                    "top/lib/libx.so"}))
        << static_cast<int>(kind);
    EXPECT_EQ(read_file(fs::path(destination()) / "top/bin/ollama"), "#!program");
    EXPECT_EQ(read_file(fs::path(destination()) / "top/lib/libx.so"), std::string(300000, 'L'));
    // Zeroed first because the result of stat is not looked at: if the call fails, the mode stays
    // 0 and the check of the execute bit below fails with it.
    struct stat status {};
    ::stat((fs::path(destination()) / "top/bin/ollama").c_str(), &status);
    EXPECT_TRUE(status.st_mode & S_IXUSR) << static_cast<int>(kind);
  }
}

TEST_F(Extract, ReplacesFilesThatExist) {
  // The old text has 35 characters against 3 in the new one. Writing over it without truncating
  // would leave "new and longer than the new content", which the comparison below catches.
  folder.write("runtime/dest/a.txt", "old and longer than the new content");
  folder.write("runtime/dest/keep.txt", "untouched");
  extract(archive(ArchiveKind::zip, {file("a.txt", "new")}), destination());
  EXPECT_EQ(read_file(fs::path(destination()) / "a.txt"), "new");
  EXPECT_EQ(read_file(fs::path(destination()) / "keep.txt"), "untouched");
}

TEST_F(Extract, UnsafeMembersFailBeforeAnythingIsWritten) {
  struct Case {
    ArchiveKind kind;
    Member member;
  };
  // Names with backslashes or a drive letter are expected to be refused here too, although a
  // system that separates folders with / alone would take them as ordinary file names.
  const Case cases[] = {
      {ArchiveKind::zip, file("../x.txt")},
      {ArchiveKind::zip, file("/etc/kestrin-test-x")},
      {ArchiveKind::zip, file("C:\\x")},
      {ArchiveKind::zip, file("C:x")},
      {ArchiveKind::zip, file("a/../../x")},
      {ArchiveKind::zip, file("a\\..\\..\\x")},
      {ArchiveKind::zip, symbolic_link("link", "/etc")},
      // Allowed on its own (see below), but a member would be written through it.
      {ArchiveKind::zip, symbolic_link("inside", "good.txt")},
      {ArchiveKind::tar_zst, symbolic_link("link", "..")},
      {ArchiveKind::tar_zst, symbolic_link("lib/up", "../good.txt")},
      {ArchiveKind::tar_zst, symbolic_link("lib/here", "./good.txt")},
      {ArchiveKind::tar_zst, symbolic_link("lib/round", "sub/../../x")},
      {ArchiveKind::tar_zst, symbolic_link("lib/windows", "..\\x")},
      {ArchiveKind::tar_zst, symbolic_link("lib/empty", "")},
      {ArchiveKind::tar_zst, hard_link("hard", "good.txt")},
      {ArchiveKind::tar_zst, file("../../x")},
  };
  for (const auto& c : cases) {
    fs::remove_all(destination());
    // A good member first, the unsafe one after it, and one more through it.
    std::string path = archive(c.kind, {file("good.txt", "fine"), c.member, file(c.member.name + "/through", "y")});
    // The message does not say which member was refused, so the case's name is printed beside it
    // when the check fails.
    EXPECT_EQ(failure_text<ServiceFailure>([&] { extract(path, destination()); }), "Unsafe archive path")
        << c.member.name;
    // good.txt precedes the unsafe member, so an extractor that judged each name only on reaching
    // it would already have written that file. An empty list requires all the names to be judged
    // before the first write.
    EXPECT_EQ(unpacked(), std::vector<std::string>{}) << c.member.name;
    // Counted from runtime/dest, ../x.txt would land here in runtime, and ../../x one level higher
    // in the temporary folder itself.
    EXPECT_FALSE(fs::exists(folder.path() / "runtime" / "x.txt"));
    EXPECT_FALSE(fs::exists(folder.path() / "x"));
    EXPECT_FALSE(fs::exists("/etc/kestrin-test-x"));
  }
}

// The model server's libraries carry links such as libcuda.so.1 ->
// libcuda.so.1.2: a link to a name in its own folder or below it is made,
// after every other member.
TEST_F(Extract, LinksPointingDownwardsAreMadeLast) {
  // The first link comes before the file it points to, so its target does not exist yet when the
  // archive is read in order.
  std::string path = archive(ArchiveKind::tar_zst, {symbolic_link("lib/libx.so.1", "libx.so.1.2"),
                                                    file("lib/libx.so.1.2", "library"),
                                                    symbolic_link("lib/current", "v2/data"),
                                                    file("lib/v2/data", "deep")});
  extract(path, destination());
  const fs::path lib = fs::path(destination()) / "lib";
  EXPECT_TRUE(fs::is_symlink(lib / "libx.so.1"));
  // This compares the target text stored in the link, which must stay relative and unchanged; the
  // reads below then follow the links to the content.
  EXPECT_EQ(fs::read_symlink(lib / "libx.so.1"), "libx.so.1.2");
  EXPECT_EQ(read_file(lib / "libx.so.1"), "library");
  // A target counts from the folder that holds the link: v2/data seen from lib is lib/v2/data, not
  // v2/data at the top of the destination.
  EXPECT_EQ(read_file(lib / "current"), "deep");
  // Unpacking again replaces the links as it replaces files.
  extract(path, destination());
  EXPECT_EQ(read_file(lib / "libx.so.1"), "library");
}

TEST_F(Extract, ALinkBelowAnotherLinkOfTheArchiveIsRefused) {
  // Each link points downwards and would pass if judged alone. Together they do not: with a
  // leading to b, creating a/c would really create b/c, so links must be checked against each
  // other as well as against the files.
  std::string path = archive(ArchiveKind::tar_zst, {symbolic_link("a", "b"), fixtures::folder("b/"),
                                                    symbolic_link("a/c", "d")});
  EXPECT_EQ(failure_text<ServiceFailure>([&] { extract(path, destination()); }), "Unsafe archive path");
  EXPECT_EQ(unpacked(), std::vector<std::string>{});
}

TEST_F(Extract, FilesThatAreNoArchiveFail) {
  testing_support::TemporaryFolder sources;
  std::string valid = archive(ArchiveKind::zip, {file("a.txt", std::string(200000, 'a')), file("b.txt", "b")});
  std::string whole = read_file(valid);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Half a ZIP has lost the directory record that closes it. The first tar claims 1048576 bytes
  // but ends after one block of 512. The second claims 10 bytes, so a reader skips one block and
  // then finds the letter q where the next header or the end blocks should be.
  const Case cases[] = {
      {"text", "this is not an archive at all, just some text"},
      {"empty", ""},
      {"cut in half", whole.substr(0, whole.size() / 2)},
      {"size claims more than there is", tar_with_lying_size("big.bin", 1 << 20, "short", false)},
      {"size claims less than there is", tar_with_lying_size("small.bin", 10, std::string(4096, 'q'), true)},
  };
  for (const auto& c : cases) {
    fs::remove_all(destination());
    auto path = sources.write(std::string(c.what) + ".bin", c.bytes);
    std::string message = failure_text<ServiceFailure>([&] { extract(path.string(), destination()); });
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    // The reason after the colon is left open.
    EXPECT_EQ(message.rfind("The archive " + path.string() + " cannot be unpacked: ", 0), 0u)
        << c.what << ": " << message;
  }
}

TEST_F(Extract, OneHundredThousandTinyMembers) {
  std::vector<Member> members;
  // Dividing by 1000 spreads the files over 100 folders of 1000 each, from m0 to m99; the last
  // one, 99999, becomes m99/99999.
  members.reserve(100000);
  // Empty but for the last: a file with data costs this machine's disk far
  // more to remove again than to unpack.
  for (int i = 0; i < 100000; ++i)
    members.push_back(file("m" + std::to_string(i / 1000) + "/" + std::to_string(i), i == 99999 ? "." : ""));
  extract(archive(ArchiveKind::zip_stored, members), destination());
  size_t files = 0;
  // The iterator also visits the 100 folders; adding the result of is_regular_file counts 1 for a
  // file and 0 for a folder.
  for (const auto& entry : fs::recursive_directory_iterator(destination())) files += entry.is_regular_file();
  EXPECT_EQ(files, 100000u);
  EXPECT_EQ(read_file(fs::path(destination()) / "m99" / "99999"), ".");
}

}  // namespace
}  // namespace kestrin::provisioning
