#include "media/still_frame.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/errors.hpp"
#include "core/json_member.hpp"
#include "core/number_format.hpp"
#include "core/text.hpp"
#include "media/clip_failures.hpp"
#include "media/clip_metadata_fields.hpp"
#include "media/media_files.hpp"
#include "media/picture_filters.hpp"
#include "media/tool_runner.hpp"
#include "media/video_end.hpp"

namespace kestrin::media {
namespace {

// An accurate seek decodes at most this far ahead of the time, which covers
// the longest groups of pictures that broadcast streams use.
constexpr double ACCURATE_SEEK_LEAD_SECONDS = 30;
// A last frame this close to the container's end ends the clip; beyond it the
// file lost its end.
constexpr double END_TOLERANCE_SECONDS = 1;
constexpr double END_TOLERANCE_SHARE = 0.05;
// Seeking to a frame's own time could miss it by a rounding of the printed time.
constexpr double FRAME_TIME_MARGIN = 0.001;

// Where the decoding starts and how far the output then skips.
struct SeekPlan {
  double input = 0;
  std::optional<double> output;
};

// The decoder's threads stand before the input (after it they would bind the
// encoder alone). Left to choose its kind of threading, each decoder takes
// its best: frames for H.264 and HEVC, which decode many pictures between a
// key frame and the time; slices for intra-only ProRes and DNxHR.
const std::vector<std::string> DECODER_THREADS = {"-threads", "2"};

std::vector<std::string> still_command(const StillRequest& request, Seek seek, const SeekPlan& plan,
                                       ToneMapping mapping) {
  std::vector<std::string> command = {request.tools.ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin"};
  if (seek == Seek::quick || plan.input > 0) command.insert(command.end(), {"-ss", shortest_decimal(plan.input)});
  command.insert(command.end(), DECODER_THREADS.begin(), DECODER_THREADS.end());
  command.insert(command.end(), {"-i", request.clip});
  if (plan.output) command.insert(command.end(), {"-ss", shortest_decimal(*plan.output)});
  command.insert(command.end(), {"-map", "0:" + std::to_string(metadata_stream(request.metadata)), "-frames:v", "1",
                                 "-an", "-sn", "-vf", still_filters(request.metadata, mapping), "-q:v", "3",
                                 "-threads", "2", "-y", request.output});
  return command;
}

SeekPlan plan_for(Seek seek, double time) {
  if (seek == Seek::quick) return {time, std::nullopt};
  double start = std::max(0.0, round_decimals(time - ACCURATE_SEEK_LEAD_SECONDS, 3));
  return {start, round_decimals(time - start, 3)};
}

class StillAttempts {
 public:
  explicit StillAttempts(const StillRequest& request) : request_(request) {}

  // Whether this way wrote a picture; a failed run's text is kept for the report.
  bool try_seek(Seek seek, double time) {
    discard_file(request_.output);
    const SeekPlan plan = plan_for(seek, time);
    ToolRun result = run_with_tone_mapping(
        request_.metadata, [&](ToneMapping mapping) { return still_command(request_, seek, plan, mapping); },
        TOOL_TIMEOUT_SECONDS);
    if (result.exit_code != 0 || !trim(to_valid_utf8(result.error_output)).empty())
      tool_text_ = tool_error_text(result);
    return result.exit_code == 0 && file_present(request_.output);
  }

  [[noreturn]] void fail(const std::string& sentence) const { throw ServiceFailure(with_tool_output(sentence, tool_text_)); }

 private:
  const StillRequest& request_;
  std::string tool_text_;  // of the latest run that reported anything
};

double frame_length(const Json& metadata) {
  const Json* fps = json_member(metadata, "fps", JsonType::number);
  return fps && fps->get<double>() > 0 ? 1 / fps->get<double>() : 0;
}

}  // namespace

Seek take_still(const StillRequest& request, Seek first) {
  StillAttempts attempts(request);
  if (first == Seek::quick && attempts.try_seek(Seek::quick, request.time)) return Seek::quick;
  if (attempts.try_seek(Seek::accurate, request.time)) return Seek::accurate;

  const std::string not_taken = "Could not extract frame at " + shortest_decimal(request.time) + "s";
  const LastFrame last = last_frame_time(request.tools, request.clip, request.metadata);
  const double duration = metadata_duration(request.metadata);
  if (!last.read) attempts.fail(not_taken);
  // No frame in the last minute of a longer clip: the copy stopped before it.
  if (!last.time) attempts.fail(duration > LAST_FRAME_WINDOW_SECONDS ? TRUNCATED_FILE : not_taken);
  if (request.time <= *last.time) attempts.fail(not_taken);
  const double video_end = *last.time + frame_length(request.metadata);
  if (duration - video_end > std::max(END_TOLERANCE_SECONDS, END_TOLERANCE_SHARE * duration))
    attempts.fail(video_ends_early_sentence(video_end, duration));
  if (attempts.try_seek(Seek::accurate, std::max(0.0, *last.time - FRAME_TIME_MARGIN))) return Seek::accurate;
  attempts.fail(not_taken);
}

}  // namespace kestrin::media
