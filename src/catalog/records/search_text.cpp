/*
 * Lays the user's overrides over the model's details and flattens the result, with the clip's
 * folder and file name, into one string; absent or null members become empty text, so the line
 * feeds and labels are written regardless.
 */
#include "catalog/records/search_text.hpp"

#include "catalog/records/clip_details.hpp"
#include "media/path_text.hpp"

namespace kestrin::catalog {
namespace {

// A value that is not a string is written as its JSON text: a title of 12 becomes "12".
std::string text_member(const Json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || found->is_null()) return "";
  return found->is_string() ? found->get<std::string>() : to_json_text(*found);
}

std::string joined_keywords(const Json& details) {
  auto keywords = details.find("keywords");
  // Anything but an array counts as no keywords, even a plain string.
  if (keywords == details.end() || !keywords->is_array()) return "";
  std::string text;
  bool first = true;
  for (const auto& keyword : *keywords) {
    if (!first) text += ", ";
    first = false;
    text += keyword.is_string() ? keyword.get<std::string>() : to_json_text(keyword);
  }
  return text;
}

// The folders above the clip within its root, as the user reads them.
std::string folder_context(const std::string& relative_path) {
  const char separator = media::path_separator();
  auto last = relative_path.rfind(separator);
  // With "/" as separator, "2024/Trip/a.mov" gives "2024 / Trip", while "a.mov" gives ".".
  if (last == std::string::npos) return ".";
  std::string context;
  for (char c : relative_path.substr(0, last)) {
    if (c == separator) context += " / ";
    else context += c;
  }
  return context;
}

}  // namespace

std::string clip_search_text(const Json& clip, const std::optional<Json>& ai, const std::optional<Json>& overrides) {
  // process_clip relies on passing `ai`: its `clip` was read before the new description was
  // stored, so the column there may be stale.
  Json details = merged_details(ai ? *ai : decoded_column(clip.value("ai", Json()), Json::object()),
                                overrides ? *overrides : decoded_column(clip.value("overrides", Json()), Json::object()));
  return text_member(details, "title") + "\n" + text_member(details, "description") + "\n" +
         joined_keywords(details) + "\nFolder context: " + folder_context(text_member(clip, "relative_path")) +
         "\nOriginal filename: " + text_member(clip, "filename");
}

}  // namespace kestrin::catalog
