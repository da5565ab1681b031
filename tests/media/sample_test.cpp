/*
 * Checks which clips choose_sample picks from a list of paths and in what order, without touching
 * the disk. Paths are grouped by their first folder below the root, files directly in the root
 * form the group "(root)", and the groups take turns giving one path until the limit is reached or
 * nothing is left. Every call names the path style, so Windows and POSIX rules are both tested on
 * any system.
 */
#include "media/sample.hpp"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "core/errors.hpp"

namespace kestrin::media {
namespace {

using List = std::vector<std::string>;

// Must stay above EXAMPLE_CANDIDATES, which is built from it: objects at this level are
// constructed in the order they are defined.
const std::string ROOT = R"(D:\Footage)";

List below(const std::string& root, const List& relative, char separator = '\\') {
  List paths;
  for (const auto& name : relative) paths.push_back(root + separator + name);
  return paths;
}

// The worked example's candidates in walk order.
const List EXAMPLE_CANDIDATES = below(ROOT, {"intro.mp4", R"(Aerial\a2.mp4)", R"(Aerial\Drone\a1.mp4)", R"(Beach\wave_01.mp4)",
                                  R"(Beach\wave_02.mp4)", R"(Beach\wave_03.mp4)", R"(city\c1.mov)"});

TEST(ChooseSample, WorkedExampleComesOutExactly) {
  EXPECT_EQ(choose_sample(EXAMPLE_CANDIDATES, ROOT, 5, PathStyle::windows),
            below(ROOT, {"intro.mp4", R"(Aerial\a2.mp4)", R"(Beach\wave_03.mp4)", R"(city\c1.mov)",
                         R"(Aerial\Drone\a1.mp4)"}));
  // The first pass takes one path each from "(root)", Aerial, Beach and city. The second finds
  // only Aerial and Beach with paths left, and the third takes Beach's last one. A limit of 500
  // therefore gives the same seven.
  const List all = below(ROOT, {"intro.mp4", R"(Aerial\a2.mp4)", R"(Beach\wave_03.mp4)", R"(city\c1.mov)",
                                R"(Aerial\Drone\a1.mp4)", R"(Beach\wave_01.mp4)", R"(Beach\wave_02.mp4)"});
  EXPECT_EQ(choose_sample(EXAMPLE_CANDIDATES, ROOT, 7, PathStyle::windows), all);
  EXPECT_EQ(choose_sample(EXAMPLE_CANDIDATES, ROOT, 500, PathStyle::windows), all);
}

TEST(ChooseSample, DoesNotDependOnTheOrderOfItsInput) {
  const List expected = choose_sample(EXAMPLE_CANDIDATES, ROOT, 6, PathStyle::windows);
  List shuffled = EXAMPLE_CANDIDATES;
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    EXPECT_EQ(choose_sample(shuffled, ROOT, 6, PathStyle::windows), expected);
  }
}

TEST(ChooseSample, FindsGroupsBelowARootSpelledInOtherLetterCase) {
  // The returned paths keep the candidates' spelling of the root, not the one passed in.
  EXPECT_EQ(choose_sample(EXAMPLE_CANDIDATES, R"(d:\FOOTAGE)", 4, PathStyle::windows),
            below(ROOT, {"intro.mp4", R"(Aerial\a2.mp4)", R"(Beach\wave_03.mp4)", R"(city\c1.mov)"}));
}

TEST(ChooseSample, FilesInTheRootAndInAFolderNamedRootShareOneGroup) {
  const List paths = below("/r", {"x.mp4", "(root)/y.mp4", "A/z.mp4"}, '/');
  List sample = choose_sample(paths, "/r", 3, PathStyle::posix);
  ASSERT_EQ(sample.size(), 3u);
  // Two passes over two groups: "(root)" gives one, then A, then "(root)" again.
  EXPECT_EQ(sample[1], "/r/A/z.mp4");
  // Which of the two comes first inside the group is left open, so they are compared as a sorted
  // pair.
  EXPECT_EQ((List{std::min(sample[0], sample[2]), std::max(sample[0], sample[2])}),
            (List{"/r/(root)/y.mp4", "/r/x.mp4"}));
}

TEST(ChooseSample, OrdersGroupsByCaseFoldedName) {
  // "(root)" sorts before digits and letters; letter case does not count.
  const List paths = below("/r", {"beach/b.mp4", "Aerial/a.mp4", "0 misc/m.mp4", "City/c.mp4", "top.mp4"}, '/');
  EXPECT_EQ(choose_sample(paths, "/r", 5, PathStyle::posix),
            below("/r", {"top.mp4", "0 misc/m.mp4", "Aerial/a.mp4", "beach/b.mp4", "City/c.mp4"}, '/'));
}

TEST(ChooseSample, PosixFoldersDifferingInLetterCaseAreTwoGroups) {
  const List paths = below("/r", {"beach/1.mp4", "beach/2.mp4", "Beach/3.mp4", "Beach/4.mp4"}, '/');
  List sample = choose_sample(paths, "/r", 2, PathStyle::posix);
  ASSERT_EQ(sample.size(), 2u);
  // Equal folded names keep the order of first appearance.
  EXPECT_EQ(sample[0].rfind("/r/beach/", 0), 0u) << sample[0];
  EXPECT_EQ(sample[1].rfind("/r/Beach/", 0), 0u) << sample[1];
}

TEST(ChooseSample, NothingInGivesNothingOut) {
  EXPECT_TRUE(choose_sample({}, ROOT, 100, PathStyle::windows).empty());
}

TEST(ChooseSample, RefusesPathsItCannotStoreOrPlace) {
  // A lone \xe9 is not valid UTF-8, and neither is \xed\xa0\x80, an encoded surrogate. The last
  // path is valid text but lies on another drive, so it has no group below the root.
  EXPECT_THROW(choose_sample({"/r/caf\xe9.mov"}, "/r", 5, PathStyle::posix), InvalidInput);
  EXPECT_THROW(choose_sample({"D:\\Footage\\\xed\xa0\x80.mov"}, ROOT, 5, PathStyle::windows), InvalidInput);
  EXPECT_THROW(choose_sample({R"(E:\elsewhere\a.mp4)"}, ROOT, 5, PathStyle::windows), InvalidInput);
}

}  // namespace
}  // namespace kestrin::media
