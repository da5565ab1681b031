#pragma once
// What the search index derives from a clip's row besides its browse
// position and its vector, as the rows of `clip_index_rows` keep it: the
// words of its search text, its filter values and its share of the
// summary's figures.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/search/indexed_clip.hpp"

namespace kestrin::catalog {

// The form of the kept bytes and of what the index derives from a row (the
// words' case folding and composition, the label words left out): raised
// whenever either changes, so that rows of an earlier form are ignored (and
// replaced) instead of read.
inline constexpr int KEPT_ROW_FORM = 1;

// Nothing for a clip whose row holds values the kept form does not carry
// (a search text that could not be built, a summary value of an unusual
// storage class): such a row is read from `clips` at every start.
std::optional<std::vector<std::uint8_t>> encode_kept_row(const IndexedClip& clip);

// Fills every member but the rowid, the order key, the location and the
// vector; false, leaving `clip` in an unspecified state, for bytes of any
// other form.
bool decode_kept_row(std::string_view bytes, IndexedClip& clip);

}  // namespace kestrin::catalog
