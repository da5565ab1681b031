/*
 * Answers case folding and character class lookups by binary search over constant tables, which
 * must therefore stay sorted by code point, with ranges that do not overlap.
 */
#include "platform/unicode_tables/unicode_tables.hpp"

#include <algorithm>

namespace kestrin::unicode_tables {
namespace {

bool in_ranges(const CodePointRange* ranges, size_t count, char32_t code_point) {
  const CodePointRange* end = ranges + count;
  // The first range that ends at or after the code point.
  const CodePointRange* found =
      std::lower_bound(ranges, end, code_point, [](const CodePointRange& range, char32_t cp) { return range.last < cp; });
  // The search only ensures that the range does not end before the code point. With ranges 65-90
  // and 97-122, 93 finds the second, and its start rules it out.
  return found != end && found->first <= code_point;
}

}  // namespace

void append_case_folded(std::u32string& out, char32_t code_point) {
  const Folding* end = data::FOLDINGS + data::FOLDINGS_COUNT;
  const Folding* found = std::lower_bound(data::FOLDINGS, end, code_point,
                                          [](const Folding& folding, char32_t cp) { return folding.code_point < cp; });
  // Without an exact entry the search stops at the next larger one or at the end, so equality must
  // be checked before the entry is used.
  if (found == end || found->code_point != code_point) {
    out += code_point;
    return;
  }
  out.append(found->folded, found->length);
}

bool is_letter(char32_t code_point) { return in_ranges(data::LETTERS, data::LETTERS_COUNT, code_point); }
bool is_number(char32_t code_point) { return in_ranges(data::NUMBERS, data::NUMBERS_COUNT, code_point); }
const char* unicode_version() { return data::VERSION; }

}  // namespace kestrin::unicode_tables
