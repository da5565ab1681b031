#pragma once
// Full case folding and the letter and number classes from tables generated
// from the Unicode Character Database, for systems without a usable ICU
// (Windows). The Linux build checks them against ICU code point by code point.
#include <cstddef>
#include <string>

namespace kestrin::unicode_tables {

// Appends the full case folding of one code point (itself when it has none).
void append_case_folded(std::u32string& out, char32_t code_point);
// General categories L* and N*.
bool is_letter(char32_t code_point);
bool is_number(char32_t code_point);
// The Unicode version the tables were made from, such as "15.0.0".
const char* unicode_version();

// The generated data (unicode_tables_data.cpp).
struct CodePointRange {
  char32_t first;
  char32_t last;
};
struct Folding {
  char32_t code_point;
  unsigned char length;
  char32_t folded[3];
};
namespace data {
extern const char* const VERSION;
extern const CodePointRange LETTERS[];
extern const size_t LETTERS_COUNT;
extern const CodePointRange NUMBERS[];
extern const size_t NUMBERS_COUNT;
extern const Folding FOLDINGS[];
extern const size_t FOLDINGS_COUNT;
}  // namespace data

}  // namespace kestrin::unicode_tables
