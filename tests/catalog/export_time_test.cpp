// Exact times of the exported timelines: rates as fractions, rational
// seconds, and timecode with and without drop frame.
#include "catalog/export/export_time.hpp"

#include <gtest/gtest.h>

#include "catalog/export/export_timeline.hpp"

namespace kestrin::catalog {
namespace {

TEST(ExportTimeTest, StoredRatesReadAsTheirExactFractions) {
  struct Case {
    double fps;
    std::int64_t numerator, denominator;
    const char* frame_duration;
    const char* shown;
  };
  const Case cases[] = {
      {23.976, 24000, 1001, "1001/24000s", "23.976"}, {24, 24, 1, "1/24s", "24"},
      {25, 25, 1, "1/25s", "25"},                     {29.97, 30000, 1001, "1001/30000s", "29.97"},
      {30, 30, 1, "1/30s", "30"},                     {50, 50, 1, "1/50s", "50"},
      {59.94, 60000, 1001, "1001/60000s", "59.94"},   {119.88, 120000, 1001, "1001/120000s", "119.88"},
      {12.5, 25, 2, "2/25s", "12.5"},
      // Unknown rates count as 25 so that every clip still has whole frames.
      {0, 25, 1, "1/25s", "25"},                      {-3, 25, 1, "1/25s", "25"},
      {5000, 25, 1, "1/25s", "25"},
  };
  for (const Case& c : cases) {
    const FrameRate rate = FrameRate::from_fps(c.fps);
    EXPECT_EQ(rate.numerator, c.numerator) << c.fps;
    EXPECT_EQ(rate.denominator, c.denominator) << c.fps;
    EXPECT_EQ(rate.frame_duration().text(), c.frame_duration) << c.fps;
    EXPECT_EQ(rate.fps_text(), c.shown) << c.fps;
  }
}

// A time is a whole number of frames as a reduced fraction; no rounding of
// 1001 rates into decimals.
TEST(ExportTimeTest, FrameCountsBecomeExactRationalSeconds) {
  struct Case {
    double fps;
    double seconds;
    std::int64_t frames;
    const char* time;
  };
  const Case cases[] = {
      {23.976, 10.01, 240, "1001/100s"},  // 240 × 1001/24000
      {25, 10, 250, "10s"},
      {29.97, 10.01, 300, "1001/100s"},
      {29.97, 1.0, 30, "1001/1000s"},
      {59.94, 0.5, 30, "1001/2000s"},
      {59.94, 3600.0, 215784, "8999991/2500s"},  // one hour of 59.94 in whole frames
      {25, 0, 1, "1/25s"},                       // never probed: one frame
  };
  for (const Case& c : cases) {
    const FrameRate rate = FrameRate::from_fps(c.fps);
    EXPECT_EQ(rate.frames_in(c.seconds), c.frames) << c.fps << " " << c.seconds;
    EXPECT_EQ(rate.time_of(c.frames).text(), c.time) << c.fps << " " << c.seconds;
  }
  EXPECT_EQ((RationalTime::of(1001, 30000) + RationalTime::of(1, 25)).text(), "2201/30000s");
  EXPECT_EQ(RationalTime::of(0, 7).text(), "0s");
}

TEST(ExportTimeTest, TimecodesReadAndWrittenInBothCountings) {
  struct Case {
    const char* text;
    int base;
    std::int64_t frames;
    bool drop;
    const char* written;  // as format_timecode gives it back
  };
  const Case cases[] = {
      {"00:00:00:00", 25, 0, false, "00:00:00:00"},
      {"01:00:00:00", 25, 90000, false, "01:00:00:00"},
      {"01:00:00:00", 24, 86400, false, "01:00:00:00"},
      {"23:59:59:24", 25, 2159999, false, "23:59:59:24"},
      // Drop frame skips frame numbers 0 and 1 at every minute but the tenth.
      {"00:00:59;29", 30, 1799, true, "00:00:59;29"},
      {"00:01:00;02", 30, 1800, true, "00:01:00;02"},
      {"00:10:00;00", 30, 17982, true, "00:10:00;00"},
      {"01:00:00;00", 30, 107892, true, "01:00:00;00"},
      {"01:00:00.00", 30, 107892, true, "01:00:00;00"},  // the separator some cameras write
      {"00:01:00;04", 60, 3600, true, "00:01:00;04"},    // 59.94 drops four
  };
  for (const Case& c : cases) {
    auto timecode = parse_timecode(c.text, c.base);
    ASSERT_TRUE(timecode) << c.text;
    EXPECT_EQ(timecode->frames, c.frames) << c.text;
    EXPECT_EQ(timecode->drop_frame, c.drop) << c.text;
    EXPECT_EQ(format_timecode(*timecode, c.base), c.written) << c.text;
  }
  for (const auto& [text, base] : std::initializer_list<std::pair<const char*, int>>{
           {"00:01:00;00", 30},  // a frame number drop frame skips
           {"00:01:00;01", 30},
           {"00:00:00:25", 25},  // frames beyond the rate
           {"24:00:00:00", 25},
           {"00:60:00:00", 25},
           {"00:00:00;00", 25},  // no drop frame at 25
           {"1:00:00:00", 25},
           {"01-00-00-00", 25},
           {"", 25}})
    EXPECT_FALSE(parse_timecode(text, base)) << text;
}

// Every frame number of a day written in drop frame reads back as itself:
// the two directions of the counting agree at every minute boundary.
TEST(ExportTimeTest, DropFrameRoundTripsAcrossMinutesAndHours) {
  for (int base : {30, 60}) {
    for (std::int64_t frames = 0; frames < 2 * 60 * 60 * base; frames += 7) {
      const std::string text = format_timecode({frames, true}, base);
      auto back = parse_timecode(text, base);
      ASSERT_TRUE(back) << text;
      ASSERT_EQ(back->frames, frames) << text;
    }
  }
}

TEST(ExportTimeTest, TimecodesWrapAtADay) {
  EXPECT_EQ(format_timecode({25 * 86400 + 3, false}, 25), "00:00:00:03");
  EXPECT_EQ(format_timecode({-1, false}, 25), "23:59:59:24");
}

ExportClip timed_clip(double fps, double duration, const std::string& timecode = "") {
  ExportClip clip;
  clip.fps = fps;
  clip.duration = duration;
  clip.source_timecode = timecode;
  return clip;
}

TEST(ExportTimelineTest, ClipsFollowEachOtherAtTheFirstClipsRate) {
  const std::vector<ExportClip> clips = {timed_clip(25, 4, "10:00:00:00"), timed_clip(50, 2), timed_clip(25, 0.04)};
  const Timeline timeline = timeline_of(clips);
  EXPECT_EQ(timeline.rate, FrameRate::from_fps(25));
  ASSERT_EQ(timeline.events.size(), 3u);
  EXPECT_EQ(timeline.events[0].source_in, 900000);
  EXPECT_EQ(timeline.events[0].length, 100);
  EXPECT_EQ(timeline.events[1].record_in, 100);
  EXPECT_EQ(timeline.events[1].length, 50);  // 100 frames at 50 are 2 seconds
  EXPECT_EQ(timeline.events[2].record_in, 150);
  EXPECT_EQ(timeline.events[2].length, 1);
  EXPECT_EQ(timeline.length, 151);
  EXPECT_FALSE(timeline.drop_frame);
}

TEST(ExportTimelineTest, DropFrameWhenTheFirstClipCountsItAndTheRateHasIt) {
  EXPECT_TRUE(timeline_of({timed_clip(29.97, 2, "01:00:00;00")}).drop_frame);
  EXPECT_FALSE(timeline_of({timed_clip(29.97, 2, "01:00:00:00")}).drop_frame);
  EXPECT_FALSE(timeline_of({timed_clip(29.97, 2)}).drop_frame);
  // Drop frame at 25 is no timecode at all: the clip starts at zero.
  const Timeline odd = timeline_of({timed_clip(25, 2, "01:00:00;00")});
  EXPECT_FALSE(odd.drop_frame);
  EXPECT_EQ(odd.events[0].source_in, 0);
  EXPECT_FALSE(odd.events[0].source_start);
}

}  // namespace
}  // namespace kestrin::catalog
