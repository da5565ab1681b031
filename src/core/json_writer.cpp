#include <cstdint>
#include <string>
#include <vector>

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

// Printable ASCII other than the quote and the backslash stands for itself.
bool is_plain(unsigned char byte) { return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\'; }

void write_code_point(std::string& out, char32_t cp) {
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
}

// Runs of plain characters are copied whole; a page of clip views is mostly
// such runs, and writing it is on the path of every page request.
void write_string(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    while (run < text.size() && is_plain(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) break;
    size_t length = 0;
    write_code_point(out, next_code_point(text, i, length));
    i += length;
  }
  out += '"';
}

// Everything but a non-empty array or object.
void write_leaf(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: out += shortest_decimal(value.get<double>()); return;
    case Json::value_t::string: write_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: out += "[]"; return;
    case Json::value_t::object: out += "{}"; return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  throw std::domain_error("value cannot be written as JSON");
}

// An array or object being written: the next item to write, and its depth.
struct OpenContainer {
  const Json* container;
  Json::const_iterator next;
  int depth;
};

// With a stack of its own rather than recursion, so that no value, however
// deeply nested, can exhaust the thread's stack.
void write_json(std::string& out, const Json& value, JsonStyle style) {
  std::vector<OpenContainer> open;
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<size_t>(style.indent * level), ' ');
  };
  auto begin_value = [&](const Json& item, int depth) {
    if (item.is_structured() && !item.empty()) {
      out += item.is_array() ? '[' : '{';
      open.push_back({&item, item.cbegin(), depth});
    } else {
      write_leaf(out, item);
    }
  };
  const char* item_separator = style.indent > 0 ? "," : ", ";
  begin_value(value, 0);
  while (!open.empty()) {
    OpenContainer& top = open.back();
    if (top.next == top.container->cend()) {
      if (style.indent > 0) newline(top.depth);
      out += top.container->is_array() ? ']' : '}';
      open.pop_back();
      continue;
    }
    if (top.next != top.container->cbegin()) out += item_separator;
    if (style.indent > 0) newline(top.depth + 1);
    auto item = top.next++;
    int depth = top.depth + 1;
    if (top.container->is_object()) {
      write_string(out, item.key());
      out += ": ";
    }
    begin_value(*item, depth);  // may grow `open`: `top` is not used after this
  }
}

}  // namespace

std::string to_json_text(const Json& value, JsonStyle style) {
  std::string out;
  write_json(out, value, style);
  return out;
}

void append_json_text(std::string& out, const Json& value) {
  // Most values of a page are leaves: no stack for those.
  if (value.is_structured() && !value.empty())
    write_json(out, value, {});
  else
    write_leaf(out, value);
}

void append_json_string(std::string& out, std::string_view text) { write_string(out, text); }

}  // namespace kestrin
