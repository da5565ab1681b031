#include "media/clip_failures.hpp"

#include <array>
#include <regex>

#include "core/number_format.hpp"
#include "core/text.hpp"

namespace kestrin::media {
namespace {

bool mentions(std::string_view text, std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }

// The file begins as an ISO media file (MP4, QuickTime) does: a box of a
// known type at its start.
bool starts_like_iso_media(std::string_view file_start) {
  if (file_start.size() < 8) return false;
  constexpr std::array<std::string_view, 6> FIRST_BOXES = {"ftyp", "moov", "mdat", "free", "skip", "wide"};
  std::string_view type = file_start.substr(4, 4);
  for (std::string_view box : FIRST_BOXES)
    if (type == box) return true;
  return false;
}

std::string rounded_seconds_text(double seconds) { return shortest_decimal(round_decimals(seconds, 2)); }

}  // namespace

std::string without_memory_addresses(std::string_view tool_text) {
  static const std::regex address(R"( @ 0x[0-9a-fA-F]+\])");
  return std::regex_replace(std::string(tool_text), address, "]");
}

std::string with_tool_output(const std::string& sentence, std::string_view tool_text) {
  std::string text = trim(without_memory_addresses(tool_text));
  if (text.empty()) return sentence;
  return sentence + "\n\n" + std::string(TOOL_OUTPUT_HEADING) + "\n" + text;
}

const char* probe_failure_sentence(std::string_view tool_text, std::string_view file_start) {
  // The MP4 reader names its missing index for any file it was handed by
  // name, text files included; only a file that begins like one lost its end.
  if (mentions(tool_text, "moov atom not found"))
    return starts_like_iso_media(file_start) ? TRUNCATED_FILE : NOT_A_VIDEO;
  if (mentions(tool_text, "partial file") || mentions(tool_text, "File ended prematurely") ||
      mentions(tool_text, "Truncat") || mentions(tool_text, "truncat"))
    return TRUNCATED_FILE;
  if (mentions(tool_text, "Invalid data found when processing input")) return NOT_A_VIDEO;
  return UNREADABLE_FILE;
}

std::string video_ends_early_sentence(double video_end, double duration) {
  return "The file looks truncated, like an incomplete copy: its video stops at " + rounded_seconds_text(video_end) +
         "s of the " + rounded_seconds_text(duration) + "s it should last. Copy it again from its source, then retry.";
}

}  // namespace kestrin::media
