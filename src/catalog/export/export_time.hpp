#pragma once
// Exact time for the edit suite's formats: frame rates as fractions, times as
// rational seconds, and SMPTE timecode with and without drop frame.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::catalog {

// A number of seconds as a reduced fraction, written as FCPXML writes times:
// "0s", "25s", "1001/30000s".
struct RationalTime {
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;  // always positive

  static RationalTime of(std::int64_t numerator, std::int64_t denominator);
  RationalTime operator+(const RationalTime& other) const;
  RationalTime operator*(std::int64_t factor) const;
  bool operator==(const RationalTime& other) const = default;
  std::string text() const;
};

// Frames per second as numerator / denominator: 24000/1001, 25/1,
// 30000/1001, 60000/1001.
struct FrameRate {
  std::int64_t numerator = 25;
  std::int64_t denominator = 1;

  // From a stored rate, which keeps three decimals (23.976, 29.97, 59.94):
  // a value within rounding of N × 1000/1001 is that NTSC rate, one within
  // rounding of a whole number is that number, anything else is taken to the
  // thousandth (12.5 is 25/2). An unknown rate (0, negative, not a number)
  // reads as 25 frames per second, the rate of most stock footage outside
  // North America, so that every clip still has whole frames. Rates above
  // 1000 count as unknown too.
  static FrameRate from_fps(double fps);

  RationalTime frame_duration() const { return RationalTime::of(denominator, numerator); }
  // The whole frames in a duration, rounded to the nearest; at least 1 and
  // at most a day's worth (at most 1000 fps × 86,400 s, so that products of
  // frame counts and rate terms stay inside 64 bits).
  std::int64_t frames_in(double seconds) const;
  RationalTime time_of(std::int64_t frames) const { return frame_duration() * frames; }
  // Frames counted per timecode second: 24 for 23.976, 30 for 29.97.
  int timecode_base() const;
  // Drop-frame timecode exists for the NTSC rates that count 30 or 60.
  bool allows_drop_frame() const;
  // "23.976", "25", "29.97", "59.94", "12.5".
  std::string fps_text() const;
  bool operator==(const FrameRate& other) const = default;
};

// A timecode as a frame count since 00:00:00:00 in one counting.
struct Timecode {
  std::int64_t frames = 0;
  bool drop_frame = false;
};

// "HH:MM:SS:FF" (non-drop) or with ";" or "." before the frames (drop
// frame), as cameras and ffprobe write it, counted at `base` frames per
// timecode second. Nothing when the text is no valid timecode at that base,
// or drop frame at a base that has none.
std::optional<Timecode> parse_timecode(std::string_view text, int base);
// Always "HH:MM:SS:FF", with ";" before the frames for drop frame; wraps at
// 24 hours.
std::string format_timecode(Timecode timecode, int base);

}  // namespace kestrin::catalog
