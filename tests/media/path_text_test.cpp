/*
 * Pins down the rules for path text in both styles without touching a disk. The larger groups are
 * tables: a struct holds one row, a parametrised test runs once per row, and PrintTo names the row
 * in failure messages. The anchor runs through the groups: the drive or share with its root on
 * Windows, the leading slash on POSIX. It stays in one piece, keeps its separator and never counts
 * as a name.
 */
#include "media/path_text.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"

namespace kestrin::media {
namespace {

using Style = PathStyle;

// One row: the input as read under the given style, and the exact text that must come out.
struct TextCase {
  Style style;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type; without it a failure shows the row as raw bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.input; }

// The suite name ties the test body to the rows instantiated below; GetParam() hands over one row
// at a time.
class CanonicalPathText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CanonicalPathText, GivesTheFormTheWalkBuilds) {
  EXPECT_EQ(canonical_path_text(GetParam().input, GetParam().style), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    BothStyles, CanonicalPathText,
    ::testing::Values(TextCase{Style::windows, R"(D:/Footage//Coast/./Wave_01.MOV)", R"(D:\Footage\Coast\Wave_01.MOV)"},
                      TextCase{Style::windows, R"(D:\Footage\)", R"(D:\Footage)"},
                      TextCase{Style::windows, R"(D:\)", R"(D:\)"},
                      TextCase{Style::windows, "D:/", R"(D:\)"},
                      TextCase{Style::windows, R"(D:\Footage\..\Other)", R"(D:\Footage\..\Other)"},
                      TextCase{Style::windows, R"(D:\Footage\.)", R"(D:\Footage)"},
                      TextCase{Style::windows, R"(\\nas\share)", R"(\\nas\share\)"},
                      TextCase{Style::windows, "//nas/share/Footage/", R"(\\nas\share\Footage)"},
                      TextCase{Style::windows, R"(\\nas\share\\Footage\\\Coast)", R"(\\nas\share\Footage\Coast)"},
                      TextCase{Style::windows, "D:Footage/x", R"(D:Footage\x)"},
                      TextCase{Style::windows, R"(Footage\\x\)", R"(Footage\x)"},
                      TextCase{Style::posix, "/mnt//footage/./coast/", "/mnt/footage/coast"},
                      TextCase{Style::posix, "/", "/"},
                      TextCase{Style::posix, "//", "/"},
                      TextCase{Style::posix, "/mnt/a/../b", "/mnt/a/../b"},
                      TextCase{Style::posix, "footage//x/", "footage/x"},
                      TextCase{Style::posix, R"(/mnt/a\b)", R"(/mnt/a\b)"}));

struct AbsoluteCase {
  Style style;
  std::string path;
  bool absolute;
};

void PrintTo(const AbsoluteCase& c, std::ostream* out) { *out << c.path; }

class AbsolutePathText : public ::testing::TestWithParam<AbsoluteCase> {};

TEST_P(AbsolutePathText, NeedsAnAnchorWithARoot) {
  EXPECT_EQ(is_absolute_path_text(GetParam().path, GetParam().style), GetParam().absolute) << GetParam().path;
}

// A Windows path needs both a drive or share and a root. D: and D:Footage depend on the current
// folder of that drive, \Footage depends on the current drive, and \\nas names a server without a
// share. D:\Footage is absolute in one style and relative in the other, since POSIX asks for a
// leading slash.
INSTANTIATE_TEST_SUITE_P(BothStyles, AbsolutePathText,
                         ::testing::Values(AbsoluteCase{Style::windows, R"(D:\Footage)", true},
                                           AbsoluteCase{Style::windows, "d:/footage", true},
                                           AbsoluteCase{Style::windows, R"(\\nas\share)", true},
                                           AbsoluteCase{Style::windows, R"(\\nas\share\Footage)", true},
                                           AbsoluteCase{Style::windows, R"(\\nas)", false},
                                           AbsoluteCase{Style::windows, "D:", false},
                                           AbsoluteCase{Style::windows, "D:Footage", false},
                                           AbsoluteCase{Style::windows, R"(\Footage)", false},
                                           AbsoluteCase{Style::windows, "Footage", false},
                                           AbsoluteCase{Style::windows, "", false},
                                           AbsoluteCase{Style::posix, "/mnt/footage", true},
                                           AbsoluteCase{Style::posix, "/", true},
                                           AbsoluteCase{Style::posix, "footage", false},
                                           AbsoluteCase{Style::posix, R"(D:\Footage)", false}));

TEST(PathComponents, AnchorIsOneComponentWithItsSeparators) {
  using V = std::vector<std::string>;
  EXPECT_EQ(path_components(R"(D:\Footage\Coast\Wave_01.MOV)", Style::windows),
            (V{R"(D:\)", "Footage", "Coast", "Wave_01.MOV"}));
  // Server and share form the anchor together, which makes two components here and not three.
  EXPECT_EQ(path_components(R"(\\nas\Audio\take.mov)", Style::windows), (V{R"(\\nas\Audio\)", "take.mov"}));
  EXPECT_EQ(path_components(R"(D:\)", Style::windows), (V{R"(D:\)"}));
  EXPECT_EQ(path_components("/mnt/footage/a.mp4", Style::posix), (V{"/", "mnt", "footage", "a.mp4"}));
  // Without an anchor the list starts with a plain name, so the first component tells a relative
  // path from an absolute one.
  EXPECT_EQ(path_components("footage/a.mp4", Style::posix), (V{"footage", "a.mp4"}));
}

TEST(JoinPathText, AddsOneSeparatorUnlessTheFolderEndsInOne) {
  EXPECT_EQ(join_path_text(R"(D:\Footage)", "a.mp4", Style::windows), R"(D:\Footage\a.mp4)");
  // The root already ends in a separator; adding another would give D:\\a.mp4.
  EXPECT_EQ(join_path_text(R"(D:\)", "a.mp4", Style::windows), R"(D:\a.mp4)");
  EXPECT_EQ(join_path_text(R"(\\nas\share\)", "a.mp4", Style::windows), R"(\\nas\share\a.mp4)");
  EXPECT_EQ(join_path_text("/", "a.mp4", Style::posix), "/a.mp4");
  EXPECT_EQ(join_path_text("/mnt", "a.mp4", Style::posix), "/mnt/a.mp4");
}

TEST(LastName, IsEmptyForABareRoot) {
  EXPECT_EQ(last_name(R"(D:\Footage\Coast)", Style::windows), "Coast");
  EXPECT_EQ(last_name(R"(D:\)", Style::windows), "");
  // The text is all anchor even without its closing backslash, so "share" is not taken for a name.
  EXPECT_EQ(last_name(R"(\\nas\share)", Style::windows), "");
  EXPECT_EQ(last_name("/mnt/footage/a.mp4", Style::posix), "a.mp4");
  EXPECT_EQ(last_name("/", Style::posix), "");
}

struct RelativeCase {
  Style style;
  std::string path;
  std::string root;
  // No value means that the path does not lie below the root; an empty string means that it is the
  // root itself.
  std::optional<std::string> expected;
};

void PrintTo(const RelativeCase& c, std::ostream* out) { *out << c.path << " below " << c.root; }

class RelativePathText : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativePathText, ComparesWholeComponents) {
  EXPECT_EQ(relative_path_text(GetParam().path, GetParam().root, GetParam().style), GetParam().expected);
}

// D:\Footage2 starts with the text D:\Footage, but the component Footage2 is not Footage, so it
// lies outside. Windows rows match d:\FOOTAGE with D:\Footage, while on POSIX a difference in case
// is a different folder. A path shorter than its root has no relative form.
INSTANTIATE_TEST_SUITE_P(
    BothStyles, RelativePathText,
    ::testing::Values(
        RelativeCase{Style::windows, R"(D:\Footage\Aerial\Drone\a1.mp4)", R"(D:\Footage)", R"(Aerial\Drone\a1.mp4)"},
        RelativeCase{Style::windows, R"(D:\Footage\intro.mp4)", R"(d:\FOOTAGE)", "intro.mp4"},
        RelativeCase{Style::windows, R"(D:\Footage)", R"(D:\Footage)", ""},
        RelativeCase{Style::windows, R"(D:\Footage\a.mp4)", R"(D:\)", R"(Footage\a.mp4)"},
        RelativeCase{Style::windows, R"(\\nas\share\a.mp4)", R"(\\nas\share)", "a.mp4"},
        RelativeCase{Style::windows, R"(D:\Footage2\a.mp4)", R"(D:\Footage)", std::nullopt},
        RelativeCase{Style::windows, R"(E:\Footage\a.mp4)", R"(D:\Footage)", std::nullopt},
        RelativeCase{Style::windows, R"(\\nas\footage\a.mp4)", R"(F:\)", std::nullopt},
        RelativeCase{Style::posix, "/mnt/footage/city/c1.mov", "/mnt/footage", "city/c1.mov"},
        RelativeCase{Style::posix, "/mnt/footage/a.mp4", "/", "mnt/footage/a.mp4"},
        RelativeCase{Style::posix, "/mnt/Footage/a.mp4", "/mnt/footage", std::nullopt},
        RelativeCase{Style::posix, "/mnt/footage", "/mnt/footage/a", std::nullopt}));

TEST(StorablePathText, RefusesTextThatIsNotUtf8) {
  // The literal is split so that the e after \x9f is not read as a hex digit.
  EXPECT_NO_THROW(require_storable_path_text("/mnt/Stra\xc3\x9f" "e/a.mp4"));
  try {
    require_storable_path_text("/mnt/caf\xe9/a.mp4");
    FAIL() << "accepted a Latin-1 name";
  } catch (const InvalidInput& error) {
    // The message has to be valid UTF-8 itself, so the stray byte E9 appears as the replacement
    // character U+FFFD, bytes EF BF BD.
    EXPECT_STREQ(error.what(), "This path cannot be stored as text: /mnt/caf\xef\xbf\xbd/a.mp4");
  }
  // An unpaired surrogate as it comes from a Windows name in WTF-8.
  EXPECT_THROW(require_storable_path_text("D:\\\xed\xa0\x80.mov"), InvalidInput);
}

}  // namespace
}  // namespace kestrin::media
