#pragma once
// What a clip that FFmpeg cannot read is reported as: first a sentence that
// says what happened in the user's words, then the tool's own text under a
// heading of its own, where the page finds it.
#include <string>
#include <string_view>

namespace kestrin::media {

// The line that sets the tool's text apart from the sentence before it.
inline constexpr std::string_view TOOL_OUTPUT_HEADING = "Video tool output:";

// FFmpeg's error text without the memory addresses of its log prefixes:
// "[h264 @ 0x55d4…] mmco: unref short failure" becomes
// "[h264] mmco: unref short failure".
std::string without_memory_addresses(std::string_view tool_text);

// "<sentence>\n\nVideo tool output:\n<tool text without addresses>", or the
// sentence alone when the tool said nothing.
std::string with_tool_output(const std::string& sentence, std::string_view tool_text);

inline constexpr const char* EMPTY_FILE = "The file is empty (0 bytes). Copy it again from its source, then retry.";
inline constexpr const char* NOT_A_VIDEO = "The file is not a video: FFmpeg does not recognise what it holds.";
inline constexpr const char* TRUNCATED_FILE =
    "The file looks truncated, like an incomplete copy: its end is missing. Copy it again from its source, then "
    "retry.";
inline constexpr const char* UNREADABLE_FILE = "FFmpeg could not read this file.";

// The sentence for a probe that FFmpeg failed: the file looks truncated (an
// MP4 or QuickTime file whose index never came, or a file that ends early),
// is no video at all, or could not be read for another reason. `file_start`
// is the file's first bytes (at least 12 when it has them).
const char* probe_failure_sentence(std::string_view tool_text, std::string_view file_start);

// The sentence for a clip whose video stops well before the end its
// container states, so that the frames after it cannot be taken.
std::string video_ends_early_sentence(double video_end, double duration);

}  // namespace kestrin::media
