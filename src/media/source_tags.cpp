/*
 * Searches the tag objects of a parsed probe answer for a start timecode and a reel name. The
 * places to look are collected once, in order of preference, and both searches walk that list with
 * their own acceptance test. The list holds pointers into the answer, which must outlive it.
 */
#include "media/source_tags.hpp"

#include <vector>

#include "core/json_member.hpp"
#include "core/text.hpp"

namespace kestrin::media {
namespace {

constexpr std::size_t REEL_LIMIT = 64;  // code points

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the shape only: "01:00:00;00" passes, "1:00:00:00" fails on its length. A "." before the
// frames is accepted too.
bool looks_like_timecode(const std::string& text) {
  if (text.size() != 11) return false;
  for (std::size_t i : {0, 1, 3, 4, 6, 7, 9, 10})
    if (!is_digit(text[i])) return false;
  return text[2] == ':' && text[5] == ':' && (text[8] == ':' || text[8] == ';' || text[8] == '.');
}

// The bytes are read as unsigned so that those of multi-byte characters, 0x80 and above, are not
// taken for control characters.
bool is_single_line(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// The tag objects in the order they are asked.
std::vector<const Json*> tag_sources(const Json& answer) {
  std::vector<const Json*> sources;
  auto add_tags = [&](const Json& owner) {
    if (const Json* tags = json_member(owner, "tags", JsonType::object)) sources.push_back(tags);
  };
  if (const Json* format = json_member(answer, "format", JsonType::object)) add_tags(*format);
  const Json* streams = json_member(answer, "streams", JsonType::array);
  if (!streams) return sources;
  for (const Json& stream : *streams)
    if (stream.is_object() && stream.value("codec_type", Json()) == "video") {
      add_tags(stream);
      break;
    }
  // The first video stream comes up again here, which changes nothing: a value refused once is
  // refused again.
  for (const Json& stream : *streams)
    if (stream.is_object()) add_tags(stream);
  return sources;
}

// A value that fails the test does not end the search; the next source may still hold a usable
// one.
template <class Accept>
std::string first_tag(const std::vector<const Json*>& sources, const char* name, Accept accept) {
  for (const Json* tags : sources) {
    const Json* found = json_member(*tags, name, JsonType::text);
    if (!found) continue;
    std::string value = trim(found->get<std::string>());
    if (accept(value)) return value;
  }
  return "";
}

}  // namespace

SourceTags source_tags_from_probe(const Json& answer) {
  const std::vector<const Json*> sources = tag_sources(answer);
  SourceTags tags;
  tags.timecode = first_tag(sources, "timecode", looks_like_timecode);
  tags.reel = first_tag(sources, "reel_name", [](const std::string& value) {
    return !value.empty() && is_valid_utf8(value) && is_single_line(value) && code_point_count(value) <= REEL_LIMIT;
  });
  return tags;
}

}  // namespace kestrin::media
