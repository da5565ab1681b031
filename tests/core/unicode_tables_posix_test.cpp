// The generated tables that Windows uses against the ICU of the Linux build,
// for every code point: both systems fold and classify exactly alike.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <string>

#include "platform/unicode.hpp"
#include "platform/unicode_tables/unicode_tables.hpp"

namespace kestrin {
namespace {

TEST(UnicodeTables, AgreeWithIcuOnEveryCodePoint) {
  size_t folding_differences = 0, class_differences = 0;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // no UTF-8 text holds a surrogate
    std::u32string from_table;
    unicode_tables::append_case_folded(from_table, cp);
    std::u32string from_icu = platform::full_case_fold(std::u32string(1, cp));
    if (from_table != from_icu && folding_differences++ < 10) ADD_FAILURE() << "folding of U+" << std::hex << static_cast<unsigned>(cp);
    if ((unicode_tables::is_letter(cp) != platform::is_letter(cp) ||
         unicode_tables::is_number(cp) != platform::is_number(cp)) &&
        class_differences++ < 10)
      ADD_FAILURE() << "class of U+" << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_EQ(folding_differences, 0u);
  EXPECT_EQ(class_differences, 0u);
}

TEST(UnicodeTables, CoverTheUnicodeVersionOfIcu) {
  // The tables are generated from the Unicode data of the same version as the
  // ICU of the Linux build; a newer ICU needs tables generated again.
  std::string icu_version = U_UNICODE_VERSION;  // such as "15.0"
  EXPECT_EQ(std::string(unicode_tables::unicode_version()).substr(0, icu_version.size()), icu_version);
}

}  // namespace
}  // namespace kestrin
