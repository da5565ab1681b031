/*
 * Turns text, paths and numbers into forms that the export writers can embed. Path handling rests
 * on two tests, for drive paths and UNC paths, which decide whether backslashes are separators and
 * which prefix a URL gets. The line helpers walk code points instead of bytes, and ascii_line
 * builds on single_line.
 */
#include "catalog/export/export_text.hpp"

#include <cmath>
#include <cstdio>

#include "core/text.hpp"

namespace kestrin::catalog {
namespace {

// The separator after the colon is required, so "C:clip.mov" does not match and keeps its form.
bool is_windows_drive_path(std::string_view path) {
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

// Either slash counts, in any mix, so "//nas/share" is a UNC path as well.
bool is_unc_path(std::string_view path) {
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029; }

}  // namespace

std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Valid UTF-8 (nearly every text) is copied byte by byte; only the
  // characters XML treats apart need a look.
  if (is_valid_utf8(text)) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\'': out += "&apos;"; continue;
        case '\t': out += "&#9;"; continue;
        case '\n': out += "&#10;"; continue;
        case '\r': out += "&#13;"; continue;
        default: break;
      }
      // Tab, line feed and carriage return were handled above, so this drops only the remaining
      // control characters.
      if (c < 0x20) continue;
      // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no XML characters.
      if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
          (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
        // Steps over two bytes; the loop's own increment takes the third.
        i += 2;
        continue;
      }
      out += static_cast<char>(c);
    }
    return out;
  }
  // The recursion ends after one step only because to_valid_utf8 returns text that is_valid_utf8
  // accepts.
  return xml_text(to_valid_utf8(text));
}

std::string percent_encoded(std::string_view text, std::string_view keep) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out;
  // The byte is unsigned so that c >> 4 stays within 0 to 15 as an index: 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    if (is_unreserved(c) || (c != 0 && keep.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string keyword_text(const std::vector<std::string>& keywords) {
  std::string text;
  for (const std::string& keyword : keywords) {
    if (keyword.empty()) continue;
    if (!text.empty()) text += ", ";
    text += keyword;
  }
  return text;
}

std::string forward_slashed(std::string_view path) {
  std::string out(path);
  // In other paths a backslash may be part of a file name, so it is left alone.
  if (is_windows_drive_path(path) || is_unc_path(path))
    for (char& c : out)
      if (c == '\\') c = '/';
  return out;
}

std::string file_url(std::string_view path) {
  const std::string valid = to_valid_utf8(path);
  const std::string slashed = forward_slashed(valid);
  if (is_windows_drive_path(valid))  // the drive's colon stays as it is
    return "file:///" + slashed.substr(0, 2) + percent_encoded(std::string_view(slashed).substr(2), "/");
  if (is_unc_path(valid)) return "file://" + percent_encoded(std::string_view(slashed).substr(2), "/");
  if (!slashed.empty() && slashed.front() == '/') return "file://" + percent_encoded(slashed, "/");
  return "file:///" + percent_encoded(slashed, "/");
}

std::string single_line(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for_each_code_point(text, [&](char32_t c) {
    if (is_control(c) || is_white_space(c)) {
      // The space waits until another visible character arrives, which trims the end, and none is
      // noted while the output is empty, which trims the start.
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    append_utf8(out, c);
  });
  return out;
}

std::string ascii_line(std::string_view text) {
  std::string out;
  for_each_code_point(single_line(text), [&](char32_t c) { out += c < 0x7F ? static_cast<char>(c) : '?'; });
  return out;
}

std::string trimmed_decimal(double value, int places) {
  if (!std::isfinite(value)) return "0";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  std::string shown = text;
  // Zeros are cut only behind a decimal point, so 100 with no decimals stays "100". With three
  // places, 24.9999 prints as "25.000" and ends as "25".
  if (shown.find('.') != std::string::npos) {
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
  }
  // A small negative value such as -0.0001 prints as "-0.000" at three places and is cut to "-0".
  if (shown == "-0") shown = "0";
  return shown;
}

}  // namespace kestrin::catalog
