#pragma once
// Text helpers. Texts are UTF-8; lengths and limits count code points.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// Calls visit for each code point; an invalid byte sequence is reported as one
// U+FFFD per maximal invalid subpart, as UTF-8 decoders with replacement do.
void for_each_code_point(std::string_view text, const std::function<void(char32_t)>& visit);
// The code point at byte `at` of a non-empty rest of `text`, by the same
// rule, and the number of bytes it takes: for loops that cannot afford a
// call through std::function per character.
char32_t next_code_point(std::string_view text, size_t at, size_t& length);

bool is_valid_utf8(std::string_view text);
// The text with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);
// Any value below 0x110000; a lone surrogate is written as its three-byte
// form (WTF-8), which the checks above then refuse.
void append_utf8(std::string& out, char32_t code_point);

size_t code_point_count(std::string_view text);
// The first / last `count` code points of a valid UTF-8 text.
std::string first_code_points(std::string_view text, size_t count);
std::string last_code_points(std::string_view text, size_t count);

// White space as Unicode defines it for str.strip()-style trimming.
bool is_white_space(char32_t code_point);
std::string trim(std::string_view text);
bool is_blank(std::string_view text);

// Full Unicode case folding (Straße and STRASSE fold alike). Used for every
// comparison of names; never for identities.
std::string case_fold(std::string_view text);

// Normalization Form C: canonically equivalent texts (a name macOS wrote
// with "e" and a combining accent, another with "é") become the same code
// points. Invalid sequences become U+FFFD.
std::string canonical_composition(std::string_view text);

// Unicode letters (general category L*) and numbers (N*), the classes that
// make up the words of a search.
bool is_letter_or_number(char32_t code_point);
// Letters and numbers of any script (Unicode general categories L and N), and
// "_". Combining marks are not word characters.
bool is_word_character(char32_t code_point);
// The maximal runs of word characters, in order, repeats kept; invalid
// sequences count as U+FFFD, which is no word character.
std::vector<std::string> word_runs(std::string_view text);

}  // namespace kestrin
