/*
 * Reserves the full length first, so appending never reallocates; zero repeats give an empty text.
 */
#include "support/lib/repeated_text.hpp"

namespace kestrin::testing_support {

std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

}  // namespace kestrin::testing_support
