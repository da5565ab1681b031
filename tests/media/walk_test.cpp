#include "media/walk.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "media/sample.hpp"
#include "media/scan_rules.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/temp_folder.hpp"
#include "support/lib/unprivileged.hpp"

namespace kestrin::media {
namespace {

namespace fs = std::filesystem;
using testing_support::failure_text;
using testing_support::TemporaryFolder;
using List = std::vector<std::string>;

// A scan root inside a temporary folder, with helpers that speak relative paths.
class Tree {
 public:
  explicit Tree(const std::string& root_name = "Footage") : root_(folder_.make_folder(root_name).string()) {}

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  List paths(const List& relative) const {
    List out;
    for (const auto& name : relative) out.push_back(path(name));
    return out;
  }
  void files(const List& relative) const {
    for (const auto& name : relative) folder_.write(fs::path(root_).filename().string() + "/" + name);
  }
  void folder(const std::string& relative) const { fs::create_directories(path(relative)); }
  void link(const std::string& relative, const std::string& target) const {
    fs::create_symlink(target, path(relative));
  }
  void fifo(const std::string& relative) const { ASSERT_EQ(mkfifo(path(relative).c_str(), 0644), 0); }
  void socket_file(const std::string& relative) const {
    std::string where = path(relative);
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
  const TemporaryFolder& temporary() const { return folder_; }

 private:
  TemporaryFolder folder_;
  std::string root_;
};

// The tree of the worked example, in POSIX form.
void plant_example(const Tree& tree) {
  tree.files({"intro.mp4", "Aerial/a2.mp4", "Aerial/Drone/a1.mp4", "Beach/wave_01.mp4", "Beach/wave_02.mp4",
              "Beach/wave_03.mp4", "city/c1.mov"});
}

TEST(Discover, WalksTheWorkedExampleInOrder) {
  Tree tree;
  plant_example(tree);
  WalkResult result = discover(tree.root(), default_exclusions());
  EXPECT_EQ(result.candidates, tree.paths({"intro.mp4", "Aerial/a2.mp4", "Aerial/Drone/a1.mp4", "Beach/wave_01.mp4",
                                           "Beach/wave_02.mp4", "Beach/wave_03.mp4", "city/c1.mov"}));
  EXPECT_EQ(result.skipped, 0u);
  EXPECT_TRUE(result.warnings.empty());

  // An unchanged tree gives the same sample every time.
  List sample = choose_sample(result.candidates, tree.root(), 5);
  EXPECT_EQ(choose_sample(discover(tree.root(), default_exclusions()).candidates, tree.root(), 5), sample);
  EXPECT_EQ(sample.front(), tree.path("intro.mp4"));
}

TEST(Discover, OrdersEachFolderByCaseFoldedNamesFilesFirst) {
  Tree tree;
  tree.files({"zz.mp4", "B.mp4", "a.MOV", "beta/b.mp4", "Alpha/x.mp4", "Alpha/Inner/deep.mp4", "_under/u.mp4",
              "\xc3\x89" "clair/e.mp4", "zulu/z.mp4"});
  EXPECT_EQ(discover(tree.root(), {}).candidates,
            tree.paths({"a.MOV", "B.mp4", "zz.mp4", "_under/u.mp4", "Alpha/x.mp4", "Alpha/Inner/deep.mp4",
                        "beta/b.mp4", "zulu/z.mp4", "\xc3\x89" "clair/e.mp4"}));
}

TEST(Discover, SkipsExcludedFoldersAndLinksWithoutFollowingThem) {
  Tree tree;
  tree.files({"a.mp4", "Audio.mp4", "notes.txt", "PROXY/x.mp4", "Real/r.mp4", "Sub/Music/m.mp4"});
  tree.link("linked_folder", tree.path("Real"));
  tree.link("loop", ".");
  tree.link("self", "self");
  tree.link("link.mp4", tree.path("a.mp4"));
  tree.link("dangling.mp4", tree.path("nowhere.mp4"));
  tree.link("dangling_folder", tree.path("nowhere"));
  tree.fifo("pipe.mp4");  // never opened: a reader would block here
  tree.socket_file("sock.mov");

  WalkResult result = discover(tree.root(), default_exclusions());
  EXPECT_EQ(result.candidates, tree.paths({"a.mp4", "Audio.mp4", "pipe.mp4", "sock.mov", "Real/r.mp4"}));
  // PROXY, linked_folder, loop and Sub/Music; links to files and broken links are no folders.
  EXPECT_EQ(result.skipped, 4u);
  EXPECT_TRUE(result.warnings.empty());
}

TEST(Discover, EntersARootThatIsALink) {
  Tree tree;
  tree.files({"real/clip.mov"});
  tree.link("via", tree.path("real"));
  EXPECT_EQ(discover(tree.path("via"), {}).candidates, (List{tree.path("via") + "/clip.mov"}));
}

TEST(Discover, AnEmptyRootGivesNothing) {
  Tree tree;
  WalkResult result = discover(tree.root(), default_exclusions());
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_EQ(result.skipped, 0u);
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_TRUE(choose_sample(result.candidates, tree.root(), 100).empty());
}

TEST(Discover, RefusesARootThatIsNoReachableFolder) {
  Tree tree;
  tree.files({"file.mp4"});
  tree.link("dangling", tree.path("nowhere"));
  const std::string unavailable = "This folder is unavailable. Check the NAS connection and folder path.";
  for (const std::string& root : {tree.path("missing"), tree.path("file.mp4"), tree.path("dangling"), std::string()})
    EXPECT_EQ(failure_text<InvalidInput>([&] { discover(root, {}); }), unavailable) << root;
}

TEST(Discover, RefusesARootBelowAnExcludedFolder) {
  Tree tree;
  tree.files({"Exports/Day 1/clip.mov"});
  const std::string excluded = "The selected folder is excluded by your scan rules.";
  EXPECT_EQ(failure_text<InvalidInput>([&] { discover(tree.path("Exports/Day 1"), default_exclusions()); }), excluded);
  EXPECT_EQ(failure_text<InvalidInput>([&] { discover(tree.path("Exports"), {" exports "}); }), excluded);
  EXPECT_EQ(discover(tree.path("Exports/Day 1"), {}).candidates.size(), 1u);
}

TEST(Discover, StopsAtASmallLimit) {
  Tree tree;
  plant_example(tree);
  WalkResult result = discover(tree.root(), {}, 3);
  EXPECT_EQ(result.candidates, tree.paths({"intro.mp4", "Aerial/a2.mp4", "Aerial/Drone/a1.mp4"}));
  EXPECT_EQ(result.warnings, (List{"Discovery stopped at the prototype limit of 3 candidates. Choose a smaller root "
                                   "to inspect the remainder."}));
}

void create_empty_file(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(descriptor, 0) << path;
  ::close(descriptor);
}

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

  WalkResult exactly = discover(tree.root(), {});
  ASSERT_EQ(exactly.candidates.size(), 20000u);
  EXPECT_EQ(exactly.candidates.back(), tree.path("f19/clip0999.mp4"));
  EXPECT_EQ(exactly.warnings, limit_warning);

  create_empty_file(tree.path("f19/zzz.mp4"));
  WalkResult over = discover(tree.root(), {});
  EXPECT_EQ(over.candidates, exactly.candidates);
  EXPECT_EQ(over.warnings, limit_warning);
}

// Runs discover where permissions are enforced (see run_unprivileged), its
// result carried as lines: C candidate, W warning, S skipped.
WalkResult discover_unprivileged(const std::string& root) {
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
  fs::permissions(tree.temporary().path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(tree.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                   fs::perms::group_read | fs::perms::others_read);
  fs::permissions(tree.path("Open"), fs::perms::all);
  fs::permissions(tree.path("Denied"), fs::perms::none);

  WalkResult result = discover_unprivileged(tree.root());
  EXPECT_EQ(result.candidates, tree.paths({"a.mp4", "Open/b.mp4"}));
  EXPECT_EQ(result.warnings, (List{"Permission denied: '" + tree.path("Denied") + "'"}));
  EXPECT_EQ(result.skipped, 0u);
}

TEST(Discover, ARootThatCannotBeListedGivesOneWarning) {
  Tree tree;
  tree.files({"a.mp4"});
  fs::permissions(tree.temporary().path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(tree.root(), fs::perms::none);

  WalkResult result = discover_unprivileged(tree.root());
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_EQ(result.warnings, (List{"Permission denied: '" + tree.root() + "'"}));
}

}  // namespace
}  // namespace kestrin::media
