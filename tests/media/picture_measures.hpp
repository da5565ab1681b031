#pragma once
// Measurable properties of the stills and previews the tools write, read by
// the system's FFmpeg: what a faithful picture must show without anyone
// looking at it.
#include <string>

namespace kestrin::media {

struct PictureSize {
  int width = 0;
  int height = 0;
};

// The picture size of an image or a video's first stream.
PictureSize picture_size(const std::string& file);

// Mean luma and mean saturation (FFmpeg's signalstats YAVG and SATAVG, 8-bit
// scale) of an image, or of a video's first frame.
struct PictureLevels {
  double luma = 0;
  double saturation = 0;
};
PictureLevels picture_levels(const std::string& file);

// How much neighbouring lines differ against lines two apart, over the
// whole picture's luma: well above 1 where the two fields of an interlaced
// frame show a moving picture at two moments (combing), about 1 or below
// for a whole frame.
double combing(const std::string& image);

// Takes one frame of a clip with a plain FFmpeg command (no filters but the
// fit into 768 × 432), as a still was taken before the picture was treated.
void plain_still(const std::string& clip, double time, const std::string& output);

}  // namespace kestrin::media
