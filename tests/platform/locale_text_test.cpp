// The locale-independent lower-casing of identities: LCMapStringEx on
// Windows, ICU's simple lower-case mapping where it goes back again on Linux,
// with the same results (checked for every code point against Wine's table,
// which is made to match Windows').
#include "platform/locale_text.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace kestrin::platform {
namespace {

TEST(LowercaseInvariant, MapsEachCharacterAndNeverFolds) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(D:\Footage\Coast\Wave_01.MOV)", R"(d:\footage\coast\wave_01.mov)"},
      {R"(\\NAS\Share\A B\Clip.MXF)", R"(\\nas\share\a b\clip.mxf)"},
      {"STRA\xc3\x9f" "E", "stra\xc3\x9f" "e"},                      // sharp s stays a sharp s
      {"\xc3\x80\xc3\x89\xc3\x96\xc3\x98", "\xc3\xa0\xc3\xa9\xc3\xb6\xc3\xb8"},  // ÀÉÖØ
      {"\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91", "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1"},  // ΣΟΦΙΑ
      {"\xd0\x9c\xd0\x9e\xd0\xa0\xd0\x95", "\xd0\xbc\xd0\xbe\xd1\x80\xd0\xb5"},  // МОРЕ
      {"\xef\xbc\xa1", "\xef\xbd\x81"},                               // full-width A
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},                         // Deseret, beyond the first plane
      {"\xe6\xb5\xb7 42 _-.", "\xe6\xb5\xb7 42 _-."},                 // nothing to map
      // Mappings that do not go back again are not in Windows' table: the
      // Kelvin, Ohm and Angstrom signs, capital sharp s, I with dot, the
      // title-case digraphs and the capital theta symbol stay as they are.
      {"\xe2\x84\xaa\xe2\x84\xa6\xe2\x84\xab", "\xe2\x84\xaa\xe2\x84\xa6\xe2\x84\xab"},
      {"\xe1\xba\x9e\xc4\xb0", "\xe1\xba\x9e\xc4\xb0"},
      {"\xc7\x85\xc7\x88\xc7\x8b\xc7\xb2\xcf\xb4", "\xc7\x85\xc7\x88\xc7\x8b\xc7\xb2\xcf\xb4"},
      {"", ""},
  };
  for (auto [text, lower] : cases) EXPECT_EQ(lowercase_invariant(text), lower) << text;
}

}  // namespace
}  // namespace kestrin::platform
