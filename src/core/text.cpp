/*
 * Decodes, checks, cuts and normalizes UTF-8 text. Functions that must judge each character go
 * through decode_one, directly or by next_code_point and for_each_code_point, and treat a
 * malformed stretch as U+FFFD; is_valid_utf8 stops at it instead. Counting and cutting by code
 * points skip decoding and look only for bytes that are not continuation bytes, which is right for
 * valid input alone. Case folding and composition decode to UTF-32, hand the work to the platform
 * layer and encode its result again with append_utf8.
 */
#include "core/text.hpp"

#include "platform/unicode.hpp"

namespace kestrin {
namespace {

// Decodes one code point at text[i]; returns its length, or 0 when the bytes
// there do not start a valid sequence (then `skip` is the length of the
// maximal invalid subpart to replace).
size_t decode_one(std::string_view text, size_t i, char32_t& cp, size_t& skip) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) { cp = b0; return 1; }
  size_t length;
  char32_t value;
  // Bounds for the second byte only. After E0 and F0 the raised lower bound refuses overlong
  // forms, and after F4 the lowered upper bound keeps the value within 0x10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) { length = 2; value = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3; value = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4; value = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else { skip = 1; return 0; }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) { skip = k; return 0; }
    unsigned char b = byte(i + k);
    unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
    // The offending byte is not part of the skip, so it is decoded afresh: in E2 82 41 the check
    // fails at k = 2, the first two bytes become one U+FFFD and 41 is still read as "A".
    if (b < lo || b > hi) { skip = k; return 0; }
    value = (value << 6) | (b & 0x3F);
  }
  cp = value;
  return length;
}

}  // namespace

// The length is at least 1 even for invalid bytes, because decode_one then sets skip to 1 or more;
// loops that add it to their position therefore always advance. The byte at `at` is read
// unchecked, so `at` must lie inside the text.
char32_t next_code_point(std::string_view text, size_t at, size_t& length) {
  char32_t cp;
  size_t skip = 0;
  length = decode_one(text, at, cp, skip);
  if (length != 0) return cp;
  length = skip;
  return 0xFFFD;
}

void for_each_code_point(std::string_view text, const std::function<void(char32_t)>& visit) {
  size_t i = 0;
  while (i < text.size()) {
    size_t length = 0;
    visit(next_code_point(text, i, length));
    i += length;
  }
}

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    size_t skip = 0;
    size_t n = decode_one(text, i, cp, skip);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC is written here as E2 82 AC: its top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // Only a first guess: U+FFFD takes three bytes and may replace a single one, so the result can
  // outgrow it.
  out.reserve(text.size() + 8);
  for_each_code_point(text, [&](char32_t cp) { append_utf8(out, cp); });
  return out;
}

size_t code_point_count(std::string_view text) {
  size_t count = 0;
  // Bytes of the form 10xxxxxx continue a sequence; any other byte starts a code point and is
  // counted.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

std::string first_code_points(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut falls at the first byte of the code point after the last one kept, so no sequence
      // is split.
      if (seen == count) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

std::string last_code_points(std::string_view text, size_t count) {
  size_t total = code_point_count(text);
  if (total <= count) return std::string(text);
  // With five code points and a count of 2, three are skipped and the text from the fourth on is
  // returned. With a count of 0 the loop never finds a start, and the empty result below is used.
  size_t to_skip = total - count, seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == to_skip) return std::string(text.substr(i));
      ++seen;
    }
  }
  return {};
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // The range ends before U+200B, so a zero-width space is not trimmed.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string trim(std::string_view text) {
  // Decode once, keep byte offsets of the first and last non-space code points.
  size_t begin = text.size(), end = 0, i = 0;
  while (i < text.size()) {
    char32_t cp;
    size_t skip = 0;
    size_t n = decode_one(text, i, cp, skip);
    // Invalid bytes count as visible text, so trimming stops at them and they stay in the result
    // unchanged.
    if (n == 0) { cp = 0xFFFD; n = skip; }
    if (!is_white_space(cp)) {
      if (begin == text.size()) begin = i;
      end = i + n;
    }
    i += n;
  }
  if (begin == text.size()) return {};
  return std::string(text.substr(begin, end - begin));
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string case_fold(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
  // ASCII needs only its capitals lowered, so it never reaches the platform call.
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::u32string code_points;
  // Each code point comes from at least one byte, so the byte length is enough room.
  code_points.reserve(text.size());
  for_each_code_point(text, [&](char32_t cp) { code_points += cp; });
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : platform::full_case_fold(code_points)) append_utf8(out, cp);
  return out;
}

std::string canonical_composition(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
  // ASCII text is already in composed form.
  if (ascii) return std::string(text);
  std::u32string code_points;
  code_points.reserve(text.size());
  for_each_code_point(text, [&](char32_t cp) { code_points += cp; });
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : platform::canonical_composition(code_points)) append_utf8(out, cp);
  return out;
}

bool is_letter_or_number(char32_t code_point) {
  return platform::is_letter(code_point) || platform::is_number(code_point);
}

bool is_word_character(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
  return is_letter_or_number(cp);
}

// A run opens at the first word character and closes at the next other one: "clip_01 - B" gives
// "clip_01" and "B".
std::vector<std::string> word_runs(std::string_view text) {
  std::vector<std::string> runs;
  size_t start = std::string_view::npos, i = 0;
  while (i < text.size()) {
    char32_t cp;
    size_t skip = 0;
    size_t n = decode_one(text, i, cp, skip);
    if (n == 0) { cp = 0xFFFD; n = skip; }
    if (is_word_character(cp)) {
      if (start == std::string_view::npos) start = i;
    } else if (start != std::string_view::npos) {
      runs.emplace_back(text.substr(start, i - start));
      start = std::string_view::npos;
    }
    i += n;
  }
  // A run that reaches the end of the text has no following character to close it.
  if (start != std::string_view::npos) runs.emplace_back(text.substr(start));
  return runs;
}

}  // namespace kestrin
