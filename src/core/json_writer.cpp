#include <cstdint>
#include <string>

#include "core/json.hpp"
#include "core/number_format.hpp"
#include "core/text.hpp"

namespace kestrin {
namespace {

void append_escape(std::string& out, unsigned unit) {
  static const char* hex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
}

void write_string(std::string& out, std::string_view text) {
  out += '"';
  for_each_code_point(text, [&](char32_t cp) {
    switch (cp) {
      case '"': out += "\\\""; return;
      case '\\': out += "\\\\"; return;
      case '\n': out += "\\n"; return;
      case '\r': out += "\\r"; return;
      case '\t': out += "\\t"; return;
      case '\b': out += "\\b"; return;
      case '\f': out += "\\f"; return;
      default: break;
    }
    if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      append_escape(out, static_cast<unsigned>(cp));
    } else {
      unsigned v = static_cast<unsigned>(cp) - 0x10000;
      append_escape(out, 0xD800 + (v >> 10));
      append_escape(out, 0xDC00 + (v & 0x3FF));
    }
  });
  out += '"';
}

void write_value(std::string& out, const Json& value, const JsonStyle& style, int depth) {
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<size_t>(style.indent * level), ' ');
  };
  const char* item_separator = style.indent > 0 ? "," : ", ";
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: out += shortest_decimal(value.get<double>()); return;
    case Json::value_t::string: write_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      if (value.empty()) { out += "[]"; return; }
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += item_separator;
        first = false;
        if (style.indent > 0) newline(depth + 1);
        write_value(out, item, style, depth + 1);
      }
      if (style.indent > 0) newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      if (value.empty()) { out += "{}"; return; }
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += item_separator;
        first = false;
        if (style.indent > 0) newline(depth + 1);
        write_string(out, key);
        out += ": ";
        write_value(out, item, style, depth + 1);
      }
      if (style.indent > 0) newline(depth);
      out += '}';
      return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  throw std::domain_error("value cannot be written as JSON");
}

}  // namespace

std::string to_json_text(const Json& value, JsonStyle style) {
  std::string out;
  write_value(out, value, style, 0);
  return out;
}

}  // namespace kestrin
