/*
 * Checks the identities computed from path text, size and time alone, so no file has to exist. The
 * path style is passed in each call, which lets the Windows and POSIX rules run on one system. One
 * worked example pins exact values; the other cases compare identities with each other or expect a
 * refusal.
 */
#include "media/identity.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "identity_example.hpp"

namespace kestrin::media {
namespace {

TEST(ClipIdentity, WorkedExampleComesOutExactly) {
  EXPECT_EQ(normalised_path(EXAMPLE_PATH, PathStyle::windows), R"(d:\footage\coast\wave_01.mov)");
  // Fixed values catch a change in how identities are computed, which a comparison of two fresh
  // results would miss.
  EXPECT_EQ(clip_id(EXAMPLE_PATH, PathStyle::windows), "760a01147f8a7cb1e02f");
  EXPECT_EQ(fingerprint_of(EXAMPLE_PATH, EXAMPLE_SIZE, EXAMPLE_TIME, PathStyle::windows), "27dd07ad478e87e83711dd12");
}

TEST(ClipIdentity, WindowsFormsOfOnePathAgreeAndOtherPathsDiffer) {
  const std::string id = clip_id(EXAMPLE_PATH, PathStyle::windows);
  const std::string print = fingerprint_of(EXAMPLE_PATH, EXAMPLE_SIZE, EXAMPLE_TIME, PathStyle::windows);
  for (const char* same : {"d:/footage/coast/wave_01.mov", R"(D:\FOOTAGE\COAST\WAVE_01.MOV)", "D:/Footage\\Coast/Wave_01.MOV"}) {
    EXPECT_EQ(clip_id(same, PathStyle::windows), id) << same;
    EXPECT_EQ(fingerprint_of(same, EXAMPLE_SIZE, EXAMPLE_TIME, PathStyle::windows), print) << same;
  }
  // The mapped drive and the share it maps are not recognised as one file.
  EXPECT_NE(clip_id(R"(\\nas\Footage\Coast\Wave_01.MOV)", PathStyle::windows), id);
  // Lower-casing is not case folding: a sharp s is not "ss".
  EXPECT_NE(clip_id("D:\\Stra\xc3\x9f" "e\\a.mov", PathStyle::windows), clip_id(R"(D:\Strasse\a.mov)", PathStyle::windows));
  // Letters around the sharp s still lose their case. The literal is split because the E after
  // \x9f would be read as another hex digit.
  EXPECT_EQ(clip_id("D:\\STRA\xc3\x9f" "E\\a.mov", PathStyle::windows),
            clip_id("D:\\stra\xc3\x9f" "e\\a.mov", PathStyle::windows));
}

TEST(ClipIdentity, PosixPathsKeepTheirLetterCaseAndSeparators) {
  EXPECT_EQ(normalised_path("/mnt/Footage/Wave_01.MOV", PathStyle::posix), "/mnt/Footage/Wave_01.MOV");
  EXPECT_NE(clip_id("/mnt/footage/Wave.mov", PathStyle::posix), clip_id("/mnt/footage/wave.mov", PathStyle::posix));
  // A backslash is an ordinary character in a POSIX name: the first path is a file
  // footage\wave.mov in /mnt.
  EXPECT_NE(clip_id(R"(/mnt/footage\wave.mov)", PathStyle::posix), clip_id("/mnt/footage/wave.mov", PathStyle::posix));
  EXPECT_NE(fingerprint_of("/mnt/Wave.mov", 1, 2, PathStyle::posix), fingerprint_of("/mnt/wave.mov", 1, 2, PathStyle::posix));
}

TEST(ClipIdentity, FingerprintChangesWithSizeAndTime) {
  const std::string print = fingerprint_of(EXAMPLE_PATH, EXAMPLE_SIZE, EXAMPLE_TIME, PathStyle::windows);
  EXPECT_NE(fingerprint_of(EXAMPLE_PATH, EXAMPLE_SIZE + 1, EXAMPLE_TIME, PathStyle::windows), print);
  // One nanosecond is enough, so the time must not be rounded on its way into the fingerprint.
  EXPECT_NE(fingerprint_of(EXAMPLE_PATH, EXAMPLE_SIZE, EXAMPLE_TIME + 1, PathStyle::windows), print);
}

TEST(ClipIdentity, TextThatIsNotUtf8IsRefused) {
  EXPECT_THROW(clip_id("/mnt/caf\xe9.mov", PathStyle::posix), InvalidInput);
  // ED A0 80 spells the surrogate D800 in three bytes, which UTF-8 forbids.
  EXPECT_THROW(clip_id("D:\\\xed\xa0\x80.mov", PathStyle::windows), InvalidInput);
  EXPECT_THROW(fingerprint_of("/mnt/caf\xe9.mov", 1, 1, PathStyle::posix), InvalidInput);
}

}  // namespace
}  // namespace kestrin::media
