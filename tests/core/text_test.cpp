#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "core/text.hpp"

namespace kestrin {
namespace {

TEST(Text, CountsAndCutsCodePoints) {
  std::string text = "a\xc3\xa9\xe2\x80\xa6\xf0\x9f\x8e\xac" "b";  // a é … 🎬 b
  EXPECT_EQ(code_point_count(text), 5u);
  EXPECT_EQ(first_code_points(text, 3), "a\xc3\xa9\xe2\x80\xa6");
  EXPECT_EQ(last_code_points(text, 2), "\xf0\x9f\x8e\xac" "b");
  EXPECT_EQ(first_code_points(text, 99), text);
  EXPECT_EQ(last_code_points(text, 0), "");
}

TEST(Text, ReplacesInvalidSequences) {
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9"));
  for (std::string bad : {"\xff", "\xc3", "\xed\xa0\x80" /* surrogate */, "\xc0\xaf" /* overlong */}) {
    EXPECT_FALSE(is_valid_utf8(bad));
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(bad)));
  }
  EXPECT_EQ(to_valid_utf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  \t\n x y \xc2\xa0\xe3\x80\x80"), "x y");
  EXPECT_EQ(trim("\xe2\x80\x8b" "x"), "\xe2\x80\x8b" "x");  // zero width space is not white space
  EXPECT_TRUE(is_blank(" \xe2\x80\x83 "));
  EXPECT_FALSE(is_blank("."));
}

TEST(Text, FullCaseFolding) {
  EXPECT_EQ(case_fold("Stra\xc3\x9f" "e"), case_fold("STRASSE"));
  EXPECT_EQ(case_fold("Proxy"), "proxy");
  EXPECT_EQ(case_fold("\xce\xa3"), "\xcf\x83");  // capital sigma folds to small sigma
}

TEST(Text, WordRunsAreLettersNumbersAndUnderscore) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(word_runs("Sea-side view_2, 42!"), (Words{"Sea", "side", "view_2", "42"}));
  EXPECT_EQ(word_runs("sea sea"), (Words{"sea", "sea"}));
  EXPECT_EQ(word_runs("?! \xe2\x80\xa6 ..."), Words{});
  // Other scripts and numbers: Greek letters, CJK, a vulgar fraction (No), Roman numeral (Nl).
  EXPECT_EQ(word_runs("\xce\xb8\xce\xac\xce\xbb\xce\xb1\xcf\x83\xcf\x83\xce\xb1 \xe6\xb5\xb7 \xc2\xbd\xe2\x85\xa2"),
            (Words{"\xce\xb8\xce\xac\xce\xbb\xce\xb1\xcf\x83\xcf\x83\xce\xb1", "\xe6\xb5\xb7", "\xc2\xbd\xe2\x85\xa2"}));
  // A combining accent is no word character; a precomposed letter is.
  EXPECT_EQ(word_runs("cafe\xcc\x81 caf\xc3\xa9"), (Words{"cafe", "caf\xc3\xa9"}));
  // An invalid byte splits a run like any other non-word character.
  EXPECT_EQ(word_runs("ab\xff" "cd"), (Words{"ab", "cd"}));
  EXPECT_EQ(word_runs(std::string("a\0b", 3)), (Words{"a", "b"}));
}

TEST(Hashing, KnownDigestsAndEncodings) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(base64(std::string("\xfb\xff", 2)), "+/8=");
  EXPECT_EQ(base64_url(std::string("\xfb\xff", 2)), "-_8");
  EXPECT_EQ(base64_url(random_bytes(32)).size(), 43u);
  EXPECT_TRUE(constant_time_equals("token", "token"));
  EXPECT_FALSE(constant_time_equals("token", "tokex"));
  EXPECT_FALSE(constant_time_equals("token", "toke"));
}

}  // namespace
}  // namespace kestrin
