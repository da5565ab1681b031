#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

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

// The same on every system, whichever source of Unicode data it uses.
TEST(Text, FoldsLikeTheUnicodeCaseFoldingTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"Stra\xc3\x9f" "e", "strasse"},                 // sharp s: full folding gives ss
      {"\xe1\xba\x9e", "ss"},                          // capital sharp s
      {"\xef\xac\x81" "le", "file"},                   // fi ligature
      {"\xc4\xb0", "i\xcc\x87"},                       // capital I with dot: i and a combining dot
      {"\xcf\x82", "\xcf\x83"},                        // final sigma
      {"\xc3\x89" "CLAIR", "\xc3\xa9" "clair"},        // É
      {"\xd0\x9c\xd0\x9e\xd0\xa0\xd0\x95", "\xd0\xbc\xd0\xbe\xd1\x80\xd0\xb5"},  // МОРЕ
      {"\xe1\x8f\xb8", "\xe1\x8f\xb0"},              // Cherokee small ye folds to the capital
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},    // Deseret, beyond the first plane
      {"\xe6\xb5\xb7 42", "\xe6\xb5\xb7 42"},        // no case: unchanged
      {"A\xff" "B", "a\xef\xbf\xbd" "b"},              // an invalid byte becomes U+FFFD
  };
  for (auto [text, folded] : cases) EXPECT_EQ(case_fold(text), folded) << text;
}

TEST(Text, CanonicalCompositionMakesEquivalentTextsEqual) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cafe\xcc\x81", "Caf\xc3\xa9"},                   // e and a combining acute: é
      {"Caf\xc3\xa9", "Caf\xc3\xa9"},                     // already composed
      {"A\xcc\x8a" "ngstr\xc3\xb6m", "\xc3\x85ngstr\xc3\xb6m"},  // A and a ring above
      {"\xe2\x84\xab", "\xc3\x85"},                       // the Angstrom sign is the letter Å
      {"o\xcc\x88\xcc\x81", "\xc3\xb6\xcc\x81"},           // two marks: the first composes
      {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", "\xed\x95\x9c"},  // Hangul jamo: 한
      {"\xef\xac\x81", "\xef\xac\x81"},                   // a ligature is no canonical equivalent
      {"plain", "plain"},
      {"e\xff\xcc\x81", "e\xef\xbf\xbd\xcc\x81"},          // an invalid byte becomes U+FFFD
  };
  for (auto [text, composed] : cases) EXPECT_EQ(canonical_composition(text), composed) << text;
}

TEST(Text, LettersAndNumbersAreTheUnicodeClasses) {
  for (char32_t yes : {U'a', U'Z', U'\u00e9', U'\u00df', U'\u6d77', U'\u03a3', U'\u02b0' /* modifier letter */,
                       U'7', U'\u0663' /* Arabic-Indic three */, U'\u2167' /* Roman eight */, U'\u00bd',
                       U'\U0001d7d9' /* mathematical one */})
    EXPECT_TRUE(is_letter_or_number(yes)) << static_cast<unsigned>(yes);
  for (char32_t no : {U'_', U' ', U'-', U'.', U'\u00a0', U'\u0301' /* combining accent */, U'\u20ac', U'\U0001f3ac',
                      U'\u0378' /* unassigned */, U'\ufffd'})
    EXPECT_FALSE(is_letter_or_number(no)) << static_cast<unsigned>(no);
}

TEST(Hashing, KnownDigestsAndEncodings) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(base64(std::string("\xfb\xff", 2)), "+/8=");
  EXPECT_EQ(base64_url(std::string("\xfb\xff", 2)), "-_8");
  EXPECT_EQ(base64_url(random_bytes(32)).size(), 43u);
  EXPECT_TRUE(constant_time_equals("token", "token"));
  EXPECT_FALSE(constant_time_equals("token", "tokex"));
  EXPECT_FALSE(constant_time_equals("token", "toke"));
}

TEST(Hashing, PiecesHashLikeTheWhole) {
  std::string million(1000000, 'a');
  Sha256 hash;
  for (size_t at = 0; at < million.size(); at += 4093) hash.update(million.data() + at, std::min<size_t>(4093, million.size() - at));
  EXPECT_EQ(hash.hex_digest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(sha256_hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Hashing, Base64OfTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                       {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (auto [bytes, encoded] : cases) EXPECT_EQ(base64(bytes), encoded) << bytes;
  EXPECT_EQ(base64(std::string("\0\x10\x83\x10\x51\x87", 6)), "ABCDEFGH");
}

TEST(Hashing, RandomBytesDiffer) {
  EXPECT_EQ(random_bytes(0), "");
  EXPECT_EQ(random_bytes(1000).size(), 1000u);
  EXPECT_NE(random_bytes(32), random_bytes(32));
}

}  // namespace
}  // namespace kestrin
