#pragma once
// The one reader of whole numbers written as text (settings, headers, query
// parameters): ASCII digits with an optional sign, white space around them
// allowed.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin {

struct WholeNumberForm {
  bool sign = true;               // a leading "+" or "-" is allowed
  bool surrounding_space = true;  // white space (as trim() knows it) around the digits is allowed
};

// The value, or nothing when the text is not a whole number of that form.
// Values beyond the 64-bit range are held at its ends, so that a range check
// still refuses them.
std::optional<std::int64_t> read_whole_number(std::string_view text, WholeNumberForm form = {});

}  // namespace kestrin
