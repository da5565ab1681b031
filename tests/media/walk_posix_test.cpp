// The walk on POSIX: symbolic links, FIFOs, sockets, permissions, and the
// default candidate limit.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "media/scan_rules.hpp"
#include "media/walk.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/processes/unprivileged.hpp"
#include "walk_tree.hpp"

namespace kestrin::media {
namespace {

namespace fs = std::filesystem;
using testing_support::failure_text;

// The target is stored as given and need not exist, which is how the dangling links are made. A
// relative target is resolved from the folder that holds the link, so "." points back at that
// folder.
void link(const Tree& tree, const std::string& relative, const std::string& target) {
  fs::create_symlink(target, tree.path(relative));
}
void fifo(const Tree& tree, const std::string& relative) { ASSERT_EQ(mkfifo(tree.path(relative).c_str(), 0644), 0); }
// Binding creates the socket's entry in the file system, and the entry remains after the
// descriptor is closed. The path must be strictly shorter than sun_path to leave room for the
// terminating NUL. A failed ASSERT here ends only this helper, not the test that called it.
void socket_file(const Tree& tree, const std::string& relative) {
  std::string where = tree.path(relative);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(where.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, where.c_str());
  int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(descriptor, 0);
  int bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(descriptor);
  ASSERT_EQ(bound, 0) << std::strerror(errno);
}

// Following linked_folder would list r.mp4 twice, and following loop would enter the root again.
// Audio.mp4 stays although Audio is excluded, since the whole name has to match. The links named
// like clips are no candidates, whether or not their target exists.
TEST(Discover, SkipsExcludedFoldersAndLinksWithoutFollowingThem) {
  Tree tree;
  tree.files({"a.mp4", "Audio.mp4", "notes.txt", "PROXY/x.mp4", "Real/r.mp4", "Sub/Music/m.mp4"});
  link(tree, "linked_folder", tree.path("Real"));
  link(tree, "loop", ".");
  link(tree, "self", "self");
  link(tree, "link.mp4", tree.path("a.mp4"));
  link(tree, "dangling.mp4", tree.path("nowhere.mp4"));
  link(tree, "dangling_folder", tree.path("nowhere"));
  fifo(tree, "pipe.mp4");  // never opened: a reader would block here
  socket_file(tree, "sock.mov");

  WalkResult result = discover(tree.root(), default_exclusions());
  // A pipe named like a clip would hold the probe until its time-out.
  EXPECT_EQ(result.candidates, tree.paths({"a.mp4", "Audio.mp4", "Real/r.mp4"}));
  // PROXY, linked_folder, loop and Sub/Music; links to files and broken links are no folders.
  EXPECT_EQ(result.skipped, 4u);
  EXPECT_TRUE(result.warnings.empty());
}

TEST(Discover, EntersARootThatIsALink) {
  Tree tree;
  tree.files({"real/clip.mov"});
  link(tree, "via", tree.path("real"));
  // The candidate keeps the path through the link as the caller gave it, and is not rewritten to
  // the folder behind it.
  EXPECT_EQ(discover(tree.path("via"), {}).candidates, (List{tree.path("via") + "/clip.mov"}));
}

TEST(Discover, RefusesARootThatIsADanglingLink) {
  Tree tree;
  link(tree, "dangling", tree.path("nowhere"));
  EXPECT_EQ(failure_text<InvalidInput>([&] { discover(tree.path("dangling"), {}); }),
            "This folder is unavailable. Check the NAS connection and folder path.");
}

// Empty files are enough because the walk chooses these candidates by name; their content would
// make no difference to the count.
void create_empty_file(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(descriptor, 0) << path;
  ::close(descriptor);
}

// 20 folders of 1000 clips make exactly 20,000. The numbers are padded with zeros so that sorted
// order equals creation order and f19/clip0999.mp4 comes last.
TEST(Discover, StopsWhenTheDefaultLimitIsReached) {
  Tree tree;
  char name[64];
  for (int folder = 0; folder < 20; ++folder) {
    std::snprintf(name, sizeof name, "f%02d", folder);
    tree.folder(name);
    for (int file = 0; file < 1000; ++file) {
      std::snprintf(name, sizeof name, "f%02d/clip%04d.mp4", folder, file);
      create_empty_file(tree.path(name));
    }
  }
  const List limit_warning = {
      "Discovery stopped at the prototype limit of 20,000 candidates. Choose a smaller root to inspect the remainder."};

  // The warning already appears when the count equals the limit, even though nothing was left out.
  WalkResult exactly = discover(tree.root(), {});
  ASSERT_EQ(exactly.candidates.size(), 20000u);
  EXPECT_EQ(exactly.candidates.back(), tree.path("f19/clip0999.mp4"));
  EXPECT_EQ(exactly.warnings, limit_warning);

  // zzz.mp4 sorts after the clips of the last folder, so it is the one cut off and the candidates
  // stay the same as before.
  create_empty_file(tree.path("f19/zzz.mp4"));
  WalkResult over = discover(tree.root(), {});
  EXPECT_EQ(over.candidates, exactly.candidates);
  EXPECT_EQ(over.warnings, limit_warning);
}

// Runs discover where permissions are enforced (see run_unprivileged), its
// result carried as lines: C candidate, W warning, S skipped.
WalkResult discover_unprivileged(const std::string& root) {
  // The result comes back from the unprivileged run as text, so it is written out here and parsed
  // again below. Each line is a letter, a space and the value, which means that paths and warnings
  // must not contain a line break.
  std::string text = testing_support::run_unprivileged(fs::path(root).parent_path().string(), [&] {
    WalkResult result = discover(root, {});
    std::ostringstream out;
    for (const auto& path : result.candidates) out << "C " << path << '\n';
    for (const auto& warning : result.warnings) out << "W " << warning << '\n';
    out << "S " << result.skipped << '\n';
    return out.str();
  });
  WalkResult result;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The length check keeps substr from throwing on a line shorter than its two-character prefix.
    std::string rest = line.size() > 2 ? line.substr(2) : "";
    if (line[0] == 'C') result.candidates.push_back(rest);
    else if (line[0] == 'W') result.warnings.push_back(rest);
    else if (line[0] == 'S') result.skipped = std::stoul(rest);
  }
  return result;
}

TEST(Discover, AFolderThatCannotBeListedBecomesAWarning) {
  Tree tree;
  tree.files({"a.mp4", "Denied/hidden.mp4", "Denied/Inner/deeper.mp4", "Open/b.mp4"});
  // These calls replace the whole mode. Execute permission on the temporary folder lets another
  // user pass through it, the root needs read permission as well to be listed, and Denied loses
  // everything. Denied has to come last, after the files inside it exist.
  fs::permissions(tree.temporary().path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(tree.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                   fs::perms::group_read | fs::perms::others_read);
  fs::permissions(tree.path("Open"), fs::perms::all);
  fs::permissions(tree.path("Denied"), fs::perms::none);

  WalkResult result = discover_unprivileged(tree.root());
  EXPECT_EQ(result.candidates, tree.paths({"a.mp4", "Open/b.mp4"}));
  // There is one warning, for Denied itself: Inner lies behind it and is never seen. A folder that
  // cannot be listed does not add to skipped, which counts the folders left out by rule.
  EXPECT_EQ(result.warnings, (List{"Permission denied: '" + tree.path("Denied") + "'"}));
  EXPECT_EQ(result.skipped, 0u);
}

// A root that exists but cannot be listed is reported in the result, whereas a missing root makes
// discover throw InvalidInput.
TEST(Discover, ARootThatCannotBeListedGivesOneWarning) {
  Tree tree;
  tree.files({"a.mp4"});
  fs::permissions(tree.temporary().path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(tree.root(), fs::perms::none);

  WalkResult result = discover_unprivileged(tree.root());
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_EQ(result.warnings, (List{"Permission denied: '" + tree.root() + "'"}));
}

TEST(Discover, NamesThatAreNoUtf8AreLeftOutWithAWarningForVideosAndFolders) {
  Tree tree;
  // A lone 0xE9 byte is é in Latin-1 but not valid UTF-8. The text file with such a name gets no
  // warning because it would not be a candidate anyway, and b.mp4 is lost with its folder without
  // a warning of its own.
  tree.files({"a.mp4", "caf\xe9.mp4", "notes\xe9.txt", "Caf\xe9/b.mp4", "Open/c.mp4"});
  WalkResult result = discover(tree.root(), {});
  EXPECT_EQ(result.candidates, tree.paths({"a.mp4", "Open/c.mp4"}));
  const std::string tail = ": its name is not valid Unicode text. Rename it to catalogue it.";
  EXPECT_EQ(result.warnings, (List{"Skipped the folder \"Caf\xef\xbf\xbd\" in " + tree.root() + tail,
                                   "Skipped the file \"caf\xef\xbf\xbd.mp4\" in " + tree.root() + tail}));
}

}  // namespace
}  // namespace kestrin::media
