#pragma once
// Real small clips for tests, made by the clip_generator program with
// FFmpeg's test sources.
#include <string>

namespace kestrin::testing_support {

// The kinds of clip_generator (see its usage): real encodings, and files that
// are named like clips without being any.
enum class ClipKind {
  video,
  audio_first,
  audio_only,
  cover_art,
  no_duration,
  damaged,
  cut_short,
  hdr_pq,
  hdr_hlg,
  interlaced,
  prores,
  dnxhr,
  long_gop_ts,
  one_frame_ts,
  apple_double,
  not_video,
  empty,
};

struct ClipRequest {
  ClipKind kind = ClipKind::video;
  double duration = 2;  // seconds
  int width = 320;
  int height = 240;
  std::string rate = "25";  // frames per second, a fraction such as 30000/1001 allowed
  bool audio = false;       // an audio stream after the video (video only)
  std::string sar = "";     // the pixels' aspect ratio, N:D (video only)
  int rotation = 0;         // degrees a display matrix turns the picture by (video only)
  std::string timecode{};   // a start timecode such as "01:00:00:00" (video only); none when empty

  bool operator==(const ClipRequest&) const = default;
};

// Runs the generator at `generator` to write the clip; throws std::runtime_error
// with the generator's error output when it fails.
void make_clip_with(const std::string& generator, const std::string& output, const ClipRequest& request = {});

// The clip under this file name in a folder kept for the whole test program,
// made on first use; later calls with the same name return the same file.
// Asking for a name again with a different request is a fault of the test
// (it would get the other clip) and throws std::logic_error.
std::string shared_clip_with(const std::string& generator, const std::string& name, const ClipRequest& request = {});

#ifdef KESTRIN_CLIP_GENERATOR
// The same with the generator built with the tests.
inline void make_clip(const std::string& output, const ClipRequest& request = {}) {
  make_clip_with(KESTRIN_CLIP_GENERATOR, output, request);
}
inline std::string shared_clip(const std::string& name, const ClipRequest& request = {}) {
  return shared_clip_with(KESTRIN_CLIP_GENERATOR, name, request);
}
#endif

}  // namespace kestrin::testing_support
