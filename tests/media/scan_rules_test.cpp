/*
 * Checks the rules that decide which names count as videos and which folders a scan leaves out.
 * Two parameterized suites feed tables of cases through is_video_file_name and is_excluded, while
 * plain tests cover the default list and an ExclusionSet built from it. Each path comes with an
 * explicit style, so Windows and POSIX forms are both checked whichever system runs the tests. The
 * paths are plain text, and no files are created.
 */
#include "media/scan_rules.hpp"

#include <gtest/gtest.h>

namespace kestrin::media {
namespace {

using Style = PathStyle;
using List = std::vector<std::string>;

// The lists are compared element by element, so adding, moving or recasing a default entry fails
// here until the expected list changes with it.
TEST(DefaultExclusions, KeepTheirOrderAndLetterCase) {
  EXPECT_EQ(default_exclusions(),
            (List{"Avid MediaFiles", "#Recycle", "$RECYCLE.BIN", ".snapshot", "@eaDir", "Graphics", "GFX", "Audio",
                  "Music", "SFX", "Exports", "Export", "Proxies", "Proxy", "DNxHR", ".Trashes", ".Spotlight-V100",
                  ".fseventsd", ".TemporaryItems"}));
}

TEST(DefaultExclusions, LeaveOutTheFoldersMacOsKeepsOnAVolume) {
  ExclusionSet set(default_exclusions());
  for (const char* path : {"/Volumes/Footage/.Trashes/501/take.mov", "/Volumes/Footage/.Spotlight-V100/Store-V2",
                           "/Volumes/Footage/.fseventsd/0000", "/Volumes/Footage/.TemporaryItems/folders.501"}) {
    EXPECT_TRUE(set.excludes(path, Style::posix)) << path;
  }
  // The leading dot is part of the name: Trashes is not .Trashes, so an ordinary folder called
  // that stays in the scan.
  EXPECT_FALSE(set.excludes("/Volumes/Footage/Trashes/take.mov", Style::posix));
}

struct NameCase {
  std::string name;
  bool video;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// NameCase; without it a failing case would be shown as raw bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class VideoFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(VideoFileName, DependsOnTheLowerCasedLastExtension) {
  EXPECT_EQ(is_video_file_name(GetParam().name), GetParam().video) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, VideoFileName,
                         ::testing::Values(NameCase{"CLIP.MXF", true}, NameCase{"clip.MP4", true},
                                           NameCase{"a.b.mov", true}, NameCase{"report.MOV", true},
                                           NameCase{"take.m2ts", true}, NameCase{"take.MPEG", true},
                                           NameCase{"take.WebM", true}, NameCase{"Audio.mp4", true},
                                           // the last "." is not the first character here
                                           NameCase{"..mp4", true},
                                           // Windows' lower-casing keeps a Kelvin sign
                                           // (it would not go back to it), so this is
                                           // no "k"
                                           NameCase{"take.M\xe2\x84\xaaV", false},
                                           NameCase{".mp4", false}, NameCase{"clip.mp4.txt", false},
                                           NameCase{"clip.mp4.", false}, NameCase{"clip.", false},
                                           NameCase{"mp4", false}, NameCase{"clip.mp", false},
                                           NameCase{"clip.mpeg4", false}, NameCase{"", false}));

struct ExclusionCase {
  const char* what;
  Style style;
  std::string path;
  List exclusions;
  bool excluded;
};

void PrintTo(const ExclusionCase& c, std::ostream* out) { *out << c.what; }

class Exclusion : public ::testing::TestWithParam<ExclusionCase> {};

TEST_P(Exclusion, MatchesWholeCaseFoldedComponents) {
  const auto& c = GetParam();
  EXPECT_EQ(is_excluded(c.path, c.exclusions, c.style), c.excluded) << c.what;
}

// A list entry is trimmed and folded, a path component only folded: an entry with blanks around
// audio matches AUDIO, but the folder " Audio" does not match Audio. Full folding turns ß into ss,
// so Straße meets STRASSE. The share of a UNC path and a drive are not compared as folder names.
// The ß literal is split before its e, which would otherwise be read as another hex digit of the
// escape.
INSTANTIATE_TEST_SUITE_P(
    BothStyles, Exclusion,
    ::testing::Values(
        ExclusionCase{"trimmed entry, other letter case", Style::windows, R"(\\nas\share\Footage\AUDIO\take.mov)",
                      {"  audio \t"}, true},
        ExclusionCase{"empty list", Style::windows, R"(D:\Footage\Audio\take.mov)", {}, false},
        ExclusionCase{"only blank entries", Style::windows, R"(D:\Footage\Audio\take.mov)", {"", "   ", "\t"}, false},
        ExclusionCase{"full case folding", Style::windows, R"(D:\Footage\STRASSE\take.mov)", {"Stra\xc3\x9f" "e"}, true},
        ExclusionCase{"a share named like an excluded folder", Style::windows, R"(\\nas\Audio\Footage\take.mov)",
                      default_exclusions(), false},
        ExclusionCase{"a longer folder name", Style::windows, R"(D:\Footage\Audio Files\take.mov)", {"Audio"}, false},
        ExclusionCase{"components are not trimmed", Style::windows, R"(D:\Footage\ Audio\take.mov)", {"Audio"}, false},
        ExclusionCase{"a root inside Exports", Style::windows, R"(D:\Projects\Exports\Day 1)", default_exclusions(),
                      true},
        ExclusionCase{"forward slashes typed by the user", Style::windows, "D:/Projects/proxy/x", default_exclusions(),
                      true},
        ExclusionCase{"a drive is no folder name", Style::windows, R"(D:\Footage)", {"D:"}, false},
        ExclusionCase{"posix ancestor", Style::posix, "/mnt/PROXIES/day1/take.mov", default_exclusions(), true},
        ExclusionCase{"posix top folder", Style::posix, "/Audio/take.mov", {"audio"}, true},
        ExclusionCase{"posix clean path", Style::posix, "/mnt/footage/coast/take.mov", default_exclusions(), false}));

TEST(ExclusionSet, TestsSingleNamesAsTheWalkDoes) {
  ExclusionSet set(default_exclusions());
  EXPECT_TRUE(set.matches_component("pRoXy"));
  EXPECT_TRUE(set.matches_component("$recycle.bin"));
  // Unlike a list entry, a single name keeps its blanks, so the trailing space makes this a
  // different folder.
  EXPECT_FALSE(set.matches_component("Proxy "));
  EXPECT_FALSE(set.matches_component("Coast"));
}

}  // namespace
}  // namespace kestrin::media
