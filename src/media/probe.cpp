#include "media/probe.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "core/errors.hpp"
#include "core/json_member.hpp"
#include "core/number_format.hpp"
#include "core/text.hpp"
#include "media/clip_failures.hpp"
#include "media/media_files.hpp"
#include "media/tool_runner.hpp"
#include "platform/file_system.hpp"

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

// "30000/1001" as a number; nothing when it is not a fraction with a
// non-zero denominator.
std::optional<double> fraction(const Json& stream, const char* key, const std::string& absent) {
  const Json* found = json_member(stream, key, JsonType::text);
  const std::string& text = found ? found->get_ref<const std::string&>() : absent;
  size_t slash = text.find('/');
  if (slash == std::string::npos || text.find('/', slash + 1) != std::string::npos) return std::nullopt;
  auto numerator = read_number(text.substr(0, slash));
  auto denominator = read_number(text.substr(slash + 1));
  if (!numerator || !denominator || *denominator == 0) return std::nullopt;
  double rate = *numerator / *denominator;
  if (!std::isfinite(rate)) return std::nullopt;
  return rate;
}

// The average frame rate, rounded to 3 decimals. Containers that cannot tell
// an average (a single-frame transport stream says 0/0) leave the stream's
// nominal rate; 0 (an integer) when neither can be used.
Json frame_rate(const Json& stream) {
  std::optional<double> rate = fraction(stream, "avg_frame_rate", "0/1");
  if (!rate || *rate == 0) {
    if (std::optional<double> nominal = fraction(stream, "r_frame_rate", ""); nominal && *nominal > 0) rate = nominal;
  }
  if (!rate) return 0;
  return round_decimals(*rate, 3);
}

// Degrees by which a player turns the picture: the display matrix FFmpeg
// reports as side data, or the "rotate" tag older writers left.
double rotation(const Json& stream) {
  if (const Json* side_data = json_member(stream, "side_data_list", JsonType::array)) {
    for (const Json& entry : *side_data) {
      if (!entry.is_object() || entry.value("side_data_type", Json()) != "Display Matrix") continue;
      if (const Json* degrees = json_member(entry, "rotation", JsonType::number)) return degrees->get<double>();
    }
  }
  const Json* tag = json_member(member_object(stream, "tags"), "rotate", JsonType::text);
  if (tag) return read_number(*tag).value_or(0);
  return 0;
}

// A quarter turn either way shows the picture on its side: a phone clip shot
// upright is stored 1920 wide and shown 1080 wide.
bool turned_on_its_side(double degrees) {
  if (!std::isfinite(degrees)) return false;
  long long quarter_turns = std::llround(degrees / 90);
  return std::fabs(degrees - 90.0 * static_cast<double>(quarter_turns)) < 1 && quarter_turns % 2 != 0;
}

bool is_interlaced(const std::string& field_order) {
  return field_order == "tt" || field_order == "bb" || field_order == "tb" || field_order == "bt";
}

bool is_high_dynamic_range(const std::string& transfer) {
  return transfer == "smpte2084" || transfer == "arib-std-b67";
}

std::string text_field(const Json& stream, const char* key) {
  const Json* found = json_member(stream, key, JsonType::text);
  return found ? found->get<std::string>() : "";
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

  Json width = integer_field(*video, "width");
  Json height = integer_field(*video, "height");
  if (turned_on_its_side(rotation(*video))) std::swap(width, height);

  Json metadata = Json::object();
  metadata["duration"] = seconds;
  metadata["width"] = width;
  metadata["height"] = height;
  metadata["fps"] = frame_rate(*video);
  metadata["codec"] = codec;
  metadata["stream"] = index;
  // Present only where the stills and the preview must treat the picture
  // differently: fields to weave into frames, or a high dynamic range to map.
  if (std::string order = text_field(*video, "field_order"); is_interlaced(order)) metadata["field_order"] = order;
  if (std::string transfer = text_field(*video, "color_transfer"); is_high_dynamic_range(transfer))
    metadata["color_transfer"] = transfer;
  return metadata;
}

namespace {

std::string probe_output(const ToolPaths& tools, const std::string& clip) {
  if (platform::file_status(clip).size == 0) throw InvalidInput(EMPTY_FILE);
  ToolRun result =
      run_tool({tools.ffprobe, "-v", "error", "-show_format", "-show_streams", "-of", "json", clip}, TOOL_TIMEOUT_SECONDS);
  if (result.exit_code != 0) {
    std::string tool_text = tool_error_text(result);
    throw ServiceFailure(with_tool_output(probe_failure_sentence(tool_text, file_start(clip, 12)), tool_text));
  }
  return result.standard_output;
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
