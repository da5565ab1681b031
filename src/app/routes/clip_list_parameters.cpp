/*
 * Turns the query map of a request into the typed values the catalogue browses with. Every reader
 * starts from one lookup that gives empty text for an absent name, so absent and empty values take
 * the same default. Words, whole numbers and seconds that do not parse end in one shared refusal,
 * while free text such as the location is passed on unchecked. Nothing is kept between calls, and
 * the first bad parameter in reading order is the one reported.
 */
#include "app/routes/clip_list_parameters.hpp"

#include <charconv>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "core/whole_number.hpp"

namespace kestrin::app::routes {
namespace {

constexpr size_t QUERY_LIMIT = 500;  // code points of q that count
constexpr size_t QUOTED_LIMIT = 40;  // code points of a bad value shown back
constexpr std::int64_t DEFAULT_PAGE_SIZE = 60;

// A parameter's value; empty text when it is absent or empty.
std::string parameter(const http::RequestTarget& target, const std::string& name) {
  auto found = target.query.find(name);
  return found == target.query.end() ? std::string() : found->second;
}

// The start of a value as a message can show it: control characters (a NUL
// would end the message early) become U+FFFD.
std::string shown_value(const std::string& value) {
  std::string shown;
  size_t count = 0;
  for_each_code_point(value, [&](char32_t code_point) {
    // Counts every code point but copies only the first 40, so the count tells afterwards whether
    // anything was cut: 41 code points give 40 and the dots, exactly 40 give no dots.
    if (count++ < QUOTED_LIMIT) append_utf8(shown, code_point < 0x20 || code_point == 0x7F ? 0xFFFD : code_point);
  });
  if (count > QUOTED_LIMIT) shown += "...";
  return shown;
}

// Always throws, which lets the readers below end on this call without a return value. For
// offset=abc the message reads: offset must be a whole number, not 'abc'.
[[noreturn]] void refuse_parameter(const std::string& name, const std::string& expected, const std::string& value) {
  throw InvalidInput(name + " must be " + expected + ", not '" + shown_value(value) + "'.");
}

std::int64_t whole_number_parameter(const http::RequestTarget& target, const std::string& name, std::int64_t fallback) {
  std::string text = parameter(target, name);
  if (text.empty()) return fallback;
  // Text that does not parse is refused, not replaced by the fallback. No range is checked here,
  // so the number goes on as read.
  if (auto number = read_whole_number(text)) return *number;
  refuse_parameter(name, "a whole number", text);
}

// One of the listed words, exactly; `absent` when the parameter is.
template <class Value>
Value choice_parameter(const http::RequestTarget& target, const std::string& name, const std::string& expected,
                       const std::vector<std::pair<const char*, Value>>& choices, Value absent) {
  std::string text = parameter(target, name);
  if (text.empty()) return absent;
  // The match is case-sensitive and untrimmed, so sort=Title is refused. `expected` is only
  // message text and has to be kept in step with `choices` by hand.
  for (const auto& [word, value] : choices)
    if (text == word) return value;
  refuse_parameter(name, expected, text);
}

// Digits with an optional fraction (12, 12.5, .5), white space around them
// allowed: no sign, exponent or other number forms.
std::optional<double> seconds_parameter(const http::RequestTarget& target, const std::string& name) {
  const std::string text = parameter(target, name);
  if (text.empty()) return std::nullopt;
  const std::string number = trim(text);
  // `plain` falls at any character that is neither a digit nor the first point, and `digits` rules
  // out a lone point: 12.5 passes, while 1.2.3, -5, 1e3 and a bare point do not.
  bool digits = false, point = false, plain = !number.empty();
  for (char c : number) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      plain = false;
    }
  }
  double value = 0;
  if (plain && digits) {
    // from_chars ignores the locale, so the decimal sign is a point on every machine. A number too
    // large for a double sets the error and ends in the refusal below.
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc() && end == number.data() + number.size()) return value;
  }
  refuse_parameter(name, "a number of seconds", text);
}

catalog::SortOrder sort_order(const http::RequestTarget& target) {
  using catalog::SortKey;
  catalog::SortOrder order;
  order.key = choice_parameter<SortKey>(target, "sort", "modified, duration, picture_size, file_size or title",
                                        {{"modified", SortKey::modified},
                                         {"duration", SortKey::duration},
                                         {"picture_size", SortKey::picture_area},
                                         {"file_size", SortKey::size},
                                         {"title", SortKey::title}},
                                        SortKey::catalogue);
  // The key has to be read first, because the default direction depends on it: sort=modified alone
  // gives descending, sort=title alone ascending.
  order.descending = choice_parameter<bool>(target, "order", "asc or desc", {{"asc", false}, {"desc", true}},
                                            order.key == SortKey::modified);
  return order;
}

catalog::TechnicalFilters technical_filters(const http::RequestTarget& target) {
  using catalog::Orientation;
  using catalog::PictureClass;
  catalog::TechnicalFilters filters;
  filters.codec = parameter(target, "codec");
  filters.orientation = choice_parameter<Orientation>(
      target, "orientation", "landscape, portrait or square",
      {{"landscape", Orientation::landscape}, {"portrait", Orientation::portrait}, {"square", Orientation::square}},
      Orientation::any);
  filters.picture_class = choice_parameter<PictureClass>(
      target, "picture_size", "sd, hd or uhd",
      {{"sd", PictureClass::sd}, {"hd", PictureClass::hd}, {"uhd", PictureClass::uhd}}, PictureClass::any);
  // The bounds are read independently, so a minimum above the maximum is not refused here.
  filters.min_duration = seconds_parameter(target, "min_duration");
  filters.max_duration = seconds_parameter(target, "max_duration");
  return filters;
}

}  // namespace

catalog::BrowseRequest clip_list_request(const http::RequestTarget& target) {
  catalog::BrowseRequest request;
  request.query = first_code_points(parameter(target, "q"), QUERY_LIMIT);
  request.location = parameter(target, "location");
  request.kind = parameter(target, "kind");
  request.status = parameter(target, "status");
  // Other text, such as true, means no favourites filter and raises no error.
  request.favourite = parameter(target, "favourite") == "1";
  request.offline = choice_parameter<catalog::OfflineClips>(
      target, "offline", "hide or only",
      {{"hide", catalog::OfflineClips::hidden}, {"only", catalog::OfflineClips::only}}, catalog::OfflineClips::shown);
  request.offset = whole_number_parameter(target, "offset", 0);
  request.page_size = whole_number_parameter(target, "page_size", DEFAULT_PAGE_SIZE);
  request.technical = technical_filters(target);
  request.sort = sort_order(target);
  return request;
}

ListPage clip_list_page(const http::RequestTarget& target) {
  // The same defaults as in clip_list_request, so both kinds of list start with the same page.
  return {whole_number_parameter(target, "offset", 0), whole_number_parameter(target, "page_size", DEFAULT_PAGE_SIZE)};
}

std::string text_parameter(const http::RequestTarget& target, const std::string& name) {
  return parameter(target, name);
}

}  // namespace kestrin::app::routes
