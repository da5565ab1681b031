/*
 * Measures pictures by running ffprobe and ffmpeg as child processes and reading their standard
 * output, either as text or as raw grey pixels. One helper starts the tools and turns a failure
 * into an exception.
 */
#include "picture_measures.hpp"

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/number_format.hpp"
#include "platform/process.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"

namespace kestrin::media {
namespace {

// The first argument is a tool's bare name and is replaced by the path found for it. A run over 60
// seconds or a non-zero exit code throws with the tool's error output.
std::string system_tool_output(std::vector<std::string> arguments) {
  arguments.front() = testing_support::find_on_path(arguments.front());
  auto result = platform::run_process(arguments, std::chrono::seconds(60));
  if (result.timed_out || result.exit_code != 0)
    throw std::runtime_error(arguments.front() + " failed: " + result.error_output);
  return result.standard_output;
}

}  // namespace

PictureSize picture_size(const std::string& file) {
  // With p=0 the section name is left out, so the text reads like "1920,1080".
  std::istringstream text(system_tool_output(
      {"ffprobe", "-v", "error", "-select_streams", "0", "-show_entries", "stream=width,height", "-of", "csv=p=0", file}));
  PictureSize size;
  char comma = 0;
  text >> size.width >> comma >> size.height;
  return size;
}

PictureLevels picture_levels(const std::string& file) {
  std::istringstream text(system_tool_output({"ffprobe", "-v", "error", "-f", "lavfi", "movie='" + file + "',signalstats",
                                              "-read_intervals", "%+#1", "-show_entries",
                                              "frame_tags=lavfi.signalstats.YAVG,lavfi.signalstats.SATAVG", "-of",
                                              "csv=p=0"}));
  PictureLevels levels;
  char comma = 0;
  text >> levels.luma >> comma >> levels.saturation;
  return levels;
}

// Divides the differences between adjacent rows by those between rows two apart. A column 0, 10,
// 20, 30 gives 20 / 40 = 0.5; a combed one 0, 100, 10, 110 gives 190 / 20 = 9.5. If rows two apart
// are equal throughout, the result is 0.
double combing(const std::string& image) {
  PictureSize size = picture_size(image);
  std::string luma = system_tool_output({"ffmpeg", "-v", "error", "-i", image, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const auto width = static_cast<size_t>(size.width);
  const auto height = static_cast<size_t>(size.height);
  // Keeps at() inside the buffer, which must hold one byte per pixel.
  if (width == 0 || luma.size() < width * height) throw std::runtime_error("no picture in " + image);
  // Plain char may be signed, and a grey value of 200 would then read as -56.
  auto at = [&](size_t x, size_t y) { return static_cast<int>(static_cast<unsigned char>(luma[y * width + x])); };
  double neighbours = 0, two_apart = 0;
  // Adding to y avoids height - 2, which would wrap round for pictures under two rows.
  for (size_t y = 0; y + 2 < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      neighbours += std::abs(at(x, y) - at(x, y + 1));
      two_apart += std::abs(at(x, y) - at(x, y + 2));
    }
  }
  return two_apart > 0 ? neighbours / two_apart : 0;
}

void plain_still(const std::string& clip, double time, const std::string& output) {
  // The still fits inside 768 by 432 with its shape kept: 1440x1080 becomes 576x432. An existing
  // output file is overwritten.
  system_tool_output({"ffmpeg", "-v", "error", "-nostdin", "-ss", shortest_decimal(time), "-i", clip, "-frames:v", "1",
                      "-vf", "scale=768:432:force_original_aspect_ratio=decrease", "-q:v", "3", "-y", output});
}

}  // namespace kestrin::media
