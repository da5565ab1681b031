#include "media/probe.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "core/errors.hpp"
#include "core/json_member.hpp"
#include "core/number_format.hpp"
#include "core/text.hpp"
#include "media/tool_runner.hpp"

namespace kestrin::media {
namespace {

const Json EMPTY_OBJECT = Json::object();

const Json& member_object(const Json& owner, const char* key) {
  const Json* found = json_member(owner, key, JsonType::object);
  return found ? *found : EMPTY_OBJECT;
}

// The reading of a JSON value as a yes/no flag: absent, null, false, 0 and ""
// mean no.
bool is_set(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();
}

bool is_cover_picture(const Json& stream) {
  const Json* flag = json_member(member_object(stream, "disposition"), "attached_pic");
  return flag && is_set(*flag);
}

// The whole text as a decimal number, surrounding white space and a leading
// plus sign allowed; independent of the C locale.
std::optional<double> read_number(const std::string& text) {
  std::string trimmed = trim(text);
  const char* begin = trimmed.data();
  const char* end = begin + trimmed.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end || (*begin == '-' && trimmed.front() == '+')) return std::nullopt;
  double value = 0;
  auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// A duration that is present and not empty, as text (FFmpeg's way) or number.
std::optional<double> duration_field(const Json& owner) {
  const Json* found = json_member(owner, "duration");
  if (!found || found->is_null()) return std::nullopt;
  if (found->is_number()) return found->get<double>();
  if (!found->is_string()) throw InvalidInput("The video tool reported a duration that is not a number.");
  const auto& text = found->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  auto value = read_number(text);
  if (!value) throw InvalidInput("The video tool reported a duration that is not a number: \"" + text + "\".");
  return value;
}

Json integer_field(const Json& owner, const char* key) {
  if (const Json* whole = json_member(owner, key, JsonType::integer)) return *whole;
  const Json* number = json_member(owner, key, JsonType::number);
  if (number && std::isfinite(number->get<double>())) return static_cast<long long>(number->get<double>());
  return 0;
}

// "30000/1001" as a number; 0 (an integer, as for a rate that cannot be used)
// when it is not a fraction with a non-zero denominator.
Json frame_rate(const Json& stream) {
  std::string text = "0/1";
  if (const Json* found = json_member(stream, "avg_frame_rate", JsonType::text)) text = *found;
  size_t slash = text.find('/');
  if (slash == std::string::npos || text.find('/', slash + 1) != std::string::npos) return 0;
  auto numerator = read_number(text.substr(0, slash));
  auto denominator = read_number(text.substr(slash + 1));
  if (!numerator || !denominator || *denominator == 0) return 0;
  double rate = *numerator / *denominator;
  if (!std::isfinite(rate)) return 0;
  return round_decimals(rate, 3);
}

}  // namespace

Json clip_metadata_from_probe_output(std::string_view output) {
  Json answer;
  try {
    // Tags may hold bytes that are not UTF-8; they must not make the answer unreadable.
    answer = parse_json(to_valid_utf8(output));
  } catch (const InvalidInput& error) {
    throw InvalidInput(std::string("The video tool's answer could not be read: ") + error.what());
  }
  if (!answer.is_object()) throw InvalidInput("The video tool's answer is not a JSON object.");

  const Json* video = nullptr;
  long long position = -1;
  if (const Json* streams = json_member(answer, "streams", JsonType::array)) {
    for (const Json& stream : *streams) {
      ++position;
      if (!stream.is_object() || stream.value("codec_type", Json()) != "video" || is_cover_picture(stream)) continue;
      video = &stream;
      break;
    }
  }
  if (!video) throw InvalidInput("No video stream found; this may be audio-only media.");

  std::optional<double> duration = duration_field(member_object(answer, "format"));
  if (!duration) duration = duration_field(*video);
  double seconds = duration.value_or(0);
  if (!(seconds > 0) || !std::isfinite(seconds)) throw InvalidInput("Could not determine this clip's duration.");

  Json codec = "unknown";
  if (const Json* found = json_member(*video, "codec_name", JsonType::text)) codec = *found;
  Json index = position;
  if (const Json* found = json_member(*video, "index", JsonType::integer)) index = *found;

  Json metadata = Json::object();
  metadata["duration"] = seconds;
  metadata["width"] = integer_field(*video, "width");
  metadata["height"] = integer_field(*video, "height");
  metadata["fps"] = frame_rate(*video);
  metadata["codec"] = codec;
  metadata["stream"] = index;
  return metadata;
}

namespace {

std::string probe_output(const ToolPaths& tools, const std::string& clip) {
  return run({tools.ffprobe, "-v", "error", "-show_format", "-show_streams", "-of", "json", clip},
             TOOL_TIMEOUT_SECONDS);
}

}  // namespace

Json probe(const ToolPaths& tools, const std::string& clip) {
  return clip_metadata_from_probe_output(probe_output(tools, clip));
}

ProbedClip probe_clip(const ToolPaths& tools, const std::string& clip) {
  const std::string output = probe_output(tools, clip);
  ProbedClip probed;
  probed.metadata = clip_metadata_from_probe_output(output);
  // The answer has just been read as JSON: reading it again cannot fail.
  probed.tags = source_tags_from_probe(parse_json(to_valid_utf8(output)));
  return probed;
}

}  // namespace kestrin::media
