#pragma once
// Versions of one shot as a footage library holds them: the same generated
// picture in other sizes, codecs and bit rates, mirrored, or trimmed, made
// with the system's ffmpeg from FFmpeg's test sources.
#include <string>

namespace kestrin::testing_support {

// A shot: a test source with its options (for example
// "mandelbrot=size=640x360:rate=25") and a duration.
struct Shot {
  std::string source;
  double duration = 4;
};

// A still picture from a test source (its first frame, for example
// "life=size=1280x720:rate=25:seed=3"), panned slowly by `dx` and `dy`
// pixels a second through a 960×540 window, as a locked-off or gently
// moving camera shows a scene; the picture must be at least 960 + dx·duration
// wide and 540 + dy·duration high.
Shot panned_picture(const std::string& picture, int dx, int dy, double duration);

struct Version {
  int width = 640;
  int height = 360;
  std::string codec = "libx264";  // or "mpeg4", "mjpeg", "libx265"...
  std::string quality = "23";     // the codec's constant quality (crf, or q:v for mpeg4 and mjpeg)
  bool mirrored = false;
  // FFmpeg filters that grade the picture's colours (for example
  // "eq=gamma=1.2"); none when empty.
  std::string grade = {};
  double trim_start = 0;  // seconds cut from the start
  double trim_end = 0;    // seconds cut from the end
  std::string container = "mp4";
};

// Writes `shot` as `version` to `output` (its extension should suit the
// container); throws std::runtime_error with ffmpeg's error output on failure.
void make_version(const std::string& ffmpeg, const Shot& shot, const Version& version, const std::string& output);

}  // namespace kestrin::testing_support
