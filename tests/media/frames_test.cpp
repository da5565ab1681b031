#include "media/frames.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clip_cache_fixture.hpp"
#include "core/errors.hpp"
#include "platform/process.hpp"
#include "support/lib/files/clips.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::media {
namespace {

namespace fs = std::filesystem;
using testing_support::ClipRequest;
using testing_support::read_file;
using testing_support::shared_clip;
using Calls = std::vector<std::vector<std::string>>;

TEST(FrameTimesTest, FiveTimesSpreadOverTheClipAndKeptClearOfItsEnd) {
  struct Case {
    double duration;
    FrameTimes times;
  };
  const Case cases[] = {
      {10, {0.5, 2.75, 5.0, 7.25, 9.5}},
      {1, {0.05, 0.275, 0.5, 0.725, 0.95}},
      // 0.5 × 0.725 is just below 0.3625 as a double, so it rounds down.
      {0.5, {0.025, 0.138, 0.25, 0.362, 0.45}},
      {0.2, {0.01, 0.055, 0.1, 0.145, 0.15}},
      {0.05, {0, 0, 0, 0, 0}},
      {0.04, {0, 0, 0, 0, 0}},
      {0, {0, 0, 0, 0, 0}},
      {-3, {0, 0, 0, 0, 0}},
      {3600.123, {180.006, 990.034, 1800.062, 2610.089, 3420.117}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration);
    EXPECT_EQ(frame_times(c.duration), c.times);
  }
}

Json metadata_of(double duration, int stream = 0) {
  return Json{{"duration", duration}, {"width", 320}, {"height", 180}, {"fps", 25.0}, {"codec", "h264"},
              {"stream", stream}};
}

std::vector<std::string> frame_call(const std::string& time, const std::string& clip, const std::string& output,
                                    int stream = 0) {
  return {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", time, "-i", clip, "-map",
          "0:" + std::to_string(stream), "-frames:v", "1", "-an", "-sn", "-vf",
          "scale=768:432:force_original_aspect_ratio=decrease", "-q:v", "3", "-threads", "2", "-y", output};
}

// Width and height of an image, read by the system's ffprobe.
std::string image_size(const std::string& image) {
  auto result = platform::run_process({testing_support::find_on_path("ffprobe"), "-v", "error", "-show_entries",
                                       "stream=width,height", "-of", "csv=p=0", image},
                                      std::chrono::seconds(60));
  return result.standard_output.substr(0, result.standard_output.find_last_not_of("\r\n") + 1);
}

class ExtractFramesTest : public ClipCacheTest {
 protected:
  ExtractFramesTest() : ClipCacheTest("0123456789abcdef01234567") {}
  void SetUp() override {
    ClipCacheTest::SetUp();
    if (HasFatalFailure()) return;
    clip = shared_clip("wide clip.mp4", ClipRequest{.duration = 2, .width = 640, .height = 360});
  }
  void put(const std::string& name, const std::string& content) const {
    fs::create_directories(cache);
    workspace->folder().write(fs::relative(in_cache(name), workspace->root()).string(), content);
  }

  std::string clip;
};

TEST_F(ExtractFramesTest, WritesFiveScaledStillsWithTheExactCommands) {
  workspace->record_calls("ffmpeg");
  FrameTimes times = extract_frames(tools, clip, cache, metadata_of(2.0));

  EXPECT_EQ(times, (FrameTimes{0.1, 0.55, 1.0, 1.45, 1.9}));
  const char* texts[] = {"0.1", "0.55", "1.0", "1.45", "1.9"};
  Calls expected;
  for (int i = 0; i < FRAME_COUNT; ++i) {
    expected.push_back(frame_call(texts[i], clip, in_cache("frame-" + std::to_string(i) + ".tmp.jpg")));
    std::string frame = in_cache(frame_file_name(i));
    ASSERT_TRUE(fs::exists(frame)) << frame;
    EXPECT_EQ(read_file(frame).substr(0, 2), "\xff\xd8") << "not a JPEG";
    EXPECT_FALSE(fs::exists(in_cache("frame-" + std::to_string(i) + ".tmp.jpg")));
  }
  EXPECT_EQ(workspace->calls("ffmpeg"), expected);
  EXPECT_EQ(image_size(in_cache("frame-2.jpg")), "768,432");
}

TEST_F(ExtractFramesTest, OnlyMissingOrEmptyFramesAreExtracted) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> present;  // frame index, content
    std::vector<std::string> times_run;
  };
  const Case cases[] = {
      {"first three present", {{0, "x"}, {1, "x"}, {2, "x"}}, {"1.45", "1.9"}},
      {"an empty one among them", {{0, "x"}, {1, ""}, {2, "x"}, {3, "x"}, {4, "x"}}, {"0.55"}},
      {"all present", {{0, "x"}, {1, "x"}, {2, "x"}, {3, "x"}, {4, "x"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache);
    for (const auto& [index, content] : c.present) put(frame_file_name(index), content);
    workspace->record_calls("ffmpeg");  // starts a fresh record

    EXPECT_EQ(extract_frames(tools, clip, cache, metadata_of(2.0)), (FrameTimes{0.1, 0.55, 1.0, 1.45, 1.9}));

    std::vector<std::string> times_run;
    for (const auto& call : workspace->calls("ffmpeg")) times_run.push_back(call.at(5));
    EXPECT_EQ(times_run, c.times_run);
    for (const auto& [index, content] : c.present) {
      if (!content.empty()) {
        EXPECT_EQ(read_file(in_cache(frame_file_name(index))), content) << "replaced";
      }
    }
    for (int i = 0; i < FRAME_COUNT; ++i) EXPECT_GT(fs::file_size(in_cache(frame_file_name(i))), 0U);
    fs::remove(workspace->tool("ffmpeg") + ".calls");
  }
}

TEST_F(ExtractFramesTest, TinyClipGivesFiveFramesAtTheStart) {
  std::string tiny = shared_clip("tiny.mp4", ClipRequest{.duration = 0.04});
  workspace->record_calls("ffmpeg");
  EXPECT_EQ(extract_frames(tools, tiny, cache, metadata_of(0.04)), (FrameTimes{0, 0, 0, 0, 0}));
  for (const auto& call : workspace->calls("ffmpeg")) EXPECT_EQ(call.at(5), "0.0");
  for (int i = 0; i < FRAME_COUNT; ++i) EXPECT_GT(fs::file_size(in_cache(frame_file_name(i))), 0U);
}

TEST_F(ExtractFramesTest, MapsTheVideoStreamOfTheMetadata) {
  std::string clip_with_audio_first =
      shared_clip("audio-first.mp4", ClipRequest{.kind = testing_support::ClipKind::audio_first});
  workspace->record_calls("ffmpeg");
  extract_frames(tools, clip_with_audio_first, cache, metadata_of(2.0, 1));
  for (const auto& call : workspace->calls("ffmpeg")) EXPECT_EQ(call.at(9), "0:1");
}

TEST_F(ExtractFramesTest, AFrameTheToolDidNotWriteFailsAndKeepsTheFramesBeforeIt) {
  // A duration far beyond the clip's end: FFmpeg seeks past it, succeeds,
  // and writes nothing. The leftover of an earlier failed run is no result.
  put("frame-0.tmp.jpg", "stale");
  try {
    extract_frames(tools, clip, cache, metadata_of(100.0));
    ADD_FAILURE() << "no failure";
  } catch (const ServiceFailure& error) {
    EXPECT_EQ(std::string(error.what()), "Could not extract frame at 5.0s");
  }
  EXPECT_FALSE(fs::exists(in_cache("frame-0.jpg")));

  // A stand-in that writes the first frame only: the first stays in place and
  // the next attempt runs only for the rest.
  workspace->replace_tool("ffmpeg", "for last; do :; done\nif [ \"$6\" = 0.1 ]; then printf jpeg > \"$last\"; fi");
  try {
    extract_frames(tools, clip, cache, metadata_of(2.0));
    ADD_FAILURE() << "no failure";
  } catch (const ServiceFailure& error) {
    EXPECT_EQ(std::string(error.what()), "Could not extract frame at 0.55s");
  }
  EXPECT_EQ(read_file(in_cache("frame-0.jpg")), "jpeg");
  EXPECT_FALSE(fs::exists(in_cache("frame-1.jpg")));

  workspace->record_calls("ffmpeg");
  extract_frames(tools, clip, cache, metadata_of(2.0));
  EXPECT_EQ(workspace->calls("ffmpeg").size(), 4U);
  EXPECT_EQ(read_file(in_cache("frame-0.jpg")), "jpeg");
}

TEST_F(ExtractFramesTest, ToolFailureCarriesItsErrorAndPublishesNothing) {
  workspace->replace_tool("ffmpeg", "for last; do :; done\nprintf partial > \"$last\"\necho 'Conversion failed!' >&2\nexit 1");
  try {
    extract_frames(tools, clip, cache, metadata_of(2.0));
    ADD_FAILURE() << "no failure";
  } catch (const ServiceFailure& error) {
    EXPECT_EQ(std::string(error.what()), "Conversion failed!");
  }
  EXPECT_FALSE(fs::exists(in_cache("frame-0.jpg")));
}

TEST_F(ExtractFramesTest, MetadataWithoutDurationOrStreamIsRefusedBeforeAnyRun) {
  workspace->record_calls("ffmpeg");
  EXPECT_THROW(extract_frames(tools, clip, cache, Json{{"stream", 0}}), InvalidInput);
  EXPECT_THROW(extract_frames(tools, clip, cache, Json{{"duration", 2.0}}), InvalidInput);
  EXPECT_THROW(extract_frames(tools, clip, cache, Json{{"duration", "2"}, {"stream", 0}}), InvalidInput);
  EXPECT_TRUE(workspace->calls("ffmpeg").empty());
}

}  // namespace
}  // namespace kestrin::media
