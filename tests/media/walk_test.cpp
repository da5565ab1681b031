/*
 * Checks the walk on real folder trees, each built afresh in a temporary place. discover takes a
 * root, the exclusions and an optional limit, and returns candidates, a count of skipped folders
 * and warnings; choose_sample then draws from the candidates. The tests fix the order of the walk,
 * since both the sample and the cut at the limit depend on it. Roots that cannot be used raise
 * InvalidInput.
 */
#include "media/walk.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "media/sample.hpp"
#include "media/scan_rules.hpp"
#include "support/lib/failure_text.hpp"
#include "walk_tree.hpp"

namespace kestrin::media {
namespace {

using testing_support::failure_text;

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
  // The tree is walked a second time here, so the order of discover has to repeat as well as the
  // choice made from it.
  EXPECT_EQ(choose_sample(discover(tree.root(), default_exclusions()).candidates, tree.root(), 5), sample);
  EXPECT_EQ(sample.front(), tree.path("intro.mp4"));
}

// Folding decides where the underscore goes: it sorts before a but after A, so _under precedes
// Alpha only because names are compared folded. É folds to é, which lies beyond z and puts that
// folder last. Its literal is split because the c of clair would be read as a hex digit.
TEST(Discover, OrdersEachFolderByCaseFoldedNamesFilesFirst) {
  Tree tree;
  tree.files({"zz.mp4", "B.mp4", "a.MOV", "beta/b.mp4", "Alpha/x.mp4", "Alpha/Inner/deep.mp4", "_under/u.mp4",
              "\xc3\x89" "clair/e.mp4", "zulu/z.mp4"});
  EXPECT_EQ(discover(tree.root(), {}).candidates,
            tree.paths({"a.MOV", "B.mp4", "zz.mp4", "_under/u.mp4", "Alpha/x.mp4", "Alpha/Inner/deep.mp4",
                        "beta/b.mp4", "zulu/z.mp4", "\xc3\x89" "clair/e.mp4"}));
}

TEST(Discover, LeavesOutWhatAMacLeavesOnAShare) {
  Tree tree;
  tree.files({"Coast/wave.mov", ".Trashes/501/old.mov", ".Spotlight-V100/Store-V2/x.mp4", ".fseventsd/0/y.mp4",
              ".TemporaryItems/folders.501/z.mp4"});
  // The companion of wave.mov begins with the AppleDouble signature; a clip
  // someone named with the same prefix does not.
  const std::string companion("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ", 24);
  tree.temporary().write("Footage/Coast/._wave.mov", companion);
  tree.temporary().write("Footage/Coast/._named so.mp4", std::string("\x00\x00\x00\x18" "ftypmp42", 12));
  WalkResult result = discover(tree.root(), default_exclusions());
  EXPECT_EQ(result.candidates, tree.paths({"Coast/._named so.mp4", "Coast/wave.mov"}));
  // The four are the dot folders directly below the root; the companion file is left out without
  // being counted.
  EXPECT_EQ(result.skipped, 4u);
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
  const std::string unavailable = "This folder is unavailable. Check the NAS connection and folder path.";
  // The three roots are a path that does not exist, a file in place of a folder, and an empty
  // string; all give the same message.
  for (const std::string& root : {tree.path("missing"), tree.path("file.mp4"), std::string()})
    EXPECT_EQ(failure_text<InvalidInput>([&] { discover(root, {}); }), unavailable) << root;
}

// The rules apply to the root's own path, including the folders above it: Day 1 is refused because
// of Exports. The entry " exports " is trimmed and folded before it is compared. With no
// exclusions the same root is accepted and yields its one clip.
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
  // The tree holds seven clips; the three kept are the first in walk order, and the warning names
  // the limit that was passed in.
  WalkResult result = discover(tree.root(), {}, 3);
  EXPECT_EQ(result.candidates, tree.paths({"intro.mp4", "Aerial/a2.mp4", "Aerial/Drone/a1.mp4"}));
  EXPECT_EQ(result.warnings, (List{"Discovery stopped at the prototype limit of 3 candidates. Choose a smaller root "
                                   "to inspect the remainder."}));
}

}  // namespace
}  // namespace kestrin::media
