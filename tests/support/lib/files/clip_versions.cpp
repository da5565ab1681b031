/*
 * Describes generated shots as FFmpeg filter text and has ffmpeg encode them. panned_picture only
 * composes the source; make_version renders, cuts, alters and encodes it in one run, and turns a
 * timeout or a non-zero exit into an exception.
 */
#include "support/lib/files/clip_versions.hpp"

#include <chrono>
#include <stdexcept>
#include <vector>

#include "core/number_format.hpp"
#include "platform/process.hpp"

namespace kestrin::testing_support {

Shot panned_picture(const std::string& picture, int dx, int dy, double duration) {
  // The single frame is looped without end, so the length comes from -t in make_version. The new
  // timestamps run at 25 frames a second: frame 50 is at 2 s, where a dx of 20 has moved the
  // window 40 pixels.
  return {picture + ",trim=end_frame=1,loop=loop=-1:size=1,setpts=N/25/TB,crop=960:540:t*" + std::to_string(dx) +
              ":t*" + std::to_string(dy),
          duration};
}

// trim_end counts back from the shot's end: a duration of 4 with trim_start 0.5 and trim_end 1
// keeps 0.5 to 3, and setpts then restarts the time at zero.
void make_version(const std::string& ffmpeg, const Shot& shot, const Version& version, const std::string& output) {
  // The whole shot is rendered at once and then cut, so every version of it
  // shows the same picture at the same moment.
  std::string filters = "trim=start=" + shortest_decimal(version.trim_start) +
                        ":end=" + shortest_decimal(shot.duration - version.trim_end) + ",setpts=PTS-STARTPTS";
  if (version.mirrored) filters += ",hflip";
  if (!version.grade.empty()) filters += "," + version.grade;
  filters += ",scale=" + std::to_string(version.width) + ":" + std::to_string(version.height) + ",format=" + std::string(version.codec == "mjpeg" ? "yuvj420p" : "yuv420p");
  std::vector<std::string> arguments = {ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                        "-f", "lavfi", "-t", shortest_decimal(shot.duration), "-i", shot.source,
                                        "-vf", filters, "-c:v", version.codec};
  if (version.codec == "libx264" || version.codec == "libx265")
    arguments.insert(arguments.end(), {"-preset", "ultrafast", "-crf", version.quality});
  else
    arguments.insert(arguments.end(), {"-q:v", version.quality});
  // The container is named outright, so the extension of the output does not choose it.
  arguments.insert(arguments.end(), {"-an", "-f", version.container, output});
  auto result = platform::run_process(arguments, std::chrono::minutes(2));
  if (result.timed_out || result.exit_code != 0)
    throw std::runtime_error("ffmpeg could not make " + output + ": " + result.error_output);
}

}  // namespace kestrin::testing_support
