#include "media/preview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "clip_cache_fixture.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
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

// The types of the top-level boxes of an MP4 file, in file order.
std::vector<std::string> top_level_boxes(const std::string& bytes) {
  std::vector<std::string> types;
  size_t at = 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  while (at + 8 <= bytes.size()) {
    uint64_t size = (uint64_t{byte(at)} << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
    types.push_back(bytes.substr(at + 4, 4));
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (size_t i = 0; i < 8; ++i) size = (size << 8) | byte(at + 8 + i);
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    if (size < 8) break;
    at += size;
  }
  return types;
}

Json probe_with_system_tool(const std::string& file) {
  auto result = platform::run_process({testing_support::find_on_path("ffprobe"), "-v", "error", "-show_format",
                                       "-show_streams", "-of", "json", file},
                                      std::chrono::seconds(60));
  return parse_json(result.standard_output);
}

class MakePreviewTest : public ClipCacheTest {
 protected:
  MakePreviewTest() : ClipCacheTest("89abcdef0123456789abcdef") {}

  const Json metadata = Json{{"duration", 14.0}, {"width", 320}, {"height", 240}, {"fps", 30.0},
                             {"codec", "h264"},  {"stream", 0}};
};

TEST_F(MakePreviewTest, EncodesTheFirstTwelveSecondsAsSmallSilentH264WithTheIndexFirst) {
  // 4:3 with audio, 30 frames per second and longer than 12 seconds, so that
  // every rule of the preview shows.
  std::string clip = shared_clip("long clip.mp4", ClipRequest{.duration = 14, .width = 320, .height = 240,
                                                             .rate = "30", .audio = true});
  workspace->record_calls("ffmpeg");

  std::string preview = make_preview(tools, clip, cache, metadata);

  EXPECT_EQ(preview, in_cache("preview.mp4"));
  EXPECT_FALSE(fs::exists(in_cache("preview.tmp.mp4")));
  EXPECT_EQ(workspace->calls("ffmpeg"),
            (std::vector<std::vector<std::string>>{
                {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", "0", "-i", clip, "-t", "12", "-map", "0:0",
                 "-an", "-sn", "-vf", "scale=960:540:force_original_aspect_ratio=decrease:force_divisible_by=2,fps=24",
                 "-c:v", "libx264", "-preset", "veryfast", "-crf", "25", "-pix_fmt", "yuv420p", "-threads", "2",
                 "-movflags", "+faststart", "-y", in_cache("preview.tmp.mp4")}}));

  Json info = probe_with_system_tool(preview);
  ASSERT_EQ(info["streams"].size(), 1U) << "audio or other streams were kept";
  const Json& video = info["streams"][0];
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["avg_frame_rate"], "24/1");
  int width = video["width"];
  int height = video["height"];
  EXPECT_LE(width, 960);
  EXPECT_LE(height, 540);
  EXPECT_EQ(width % 2, 0);
  EXPECT_EQ(height % 2, 0);
  EXPECT_EQ(height, 540) << "not scaled to fit the box";
  EXPECT_LE(std::stod(info["format"]["duration"].get<std::string>()), 12.1);

  auto boxes = top_level_boxes(read_file(preview));
  auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat) << "the index is not at the front";
}

TEST_F(MakePreviewTest, APresentPreviewIsReturnedAtOnceAndAnEmptyOneIsEncodedAgain) {
  std::string clip = shared_clip("short.mp4", ClipRequest{.duration = 1});
  fs::create_directories(cache);
  workspace->folder().write(fs::relative(in_cache("preview.mp4"), workspace->root()).string(), "kept");
  workspace->record_calls("ffmpeg");
  EXPECT_EQ(make_preview(tools, clip, cache, metadata), in_cache("preview.mp4"));
  EXPECT_EQ(read_file(in_cache("preview.mp4")), "kept");
  EXPECT_TRUE(workspace->calls("ffmpeg").empty());

  workspace->folder().write(fs::relative(in_cache("preview.mp4"), workspace->root()).string(), "");
  EXPECT_EQ(make_preview(tools, clip, cache, metadata), in_cache("preview.mp4"));
  EXPECT_EQ(workspace->calls("ffmpeg").size(), 1U);
  EXPECT_GT(fs::file_size(in_cache("preview.mp4")), 0U);
}

TEST_F(MakePreviewTest, FailuresPublishNoPreview) {
  std::string clip = shared_clip("short.mp4", ClipRequest{.duration = 1});
  struct Case {
    const char* name;
    std::string stand_in;
    std::string message;
  };
  const Case cases[] = {
      {"tool fails", "for last; do :; done\nprintf partial > \"$last\"\necho 'Conversion failed!' >&2\nexit 1",
       "Conversion failed!"},
      {"tool writes nothing", "exit 0", "Could not make the playback preview: the video tool wrote nothing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workspace->replace_tool("ffmpeg", c.stand_in);
    try {
      make_preview(tools, clip, cache, metadata);
      ADD_FAILURE() << "no failure";
    } catch (const ServiceFailure& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_FALSE(fs::exists(in_cache("preview.mp4")));
  }
}

TEST_F(MakePreviewTest, MetadataWithoutAStreamIsRefused) {
  EXPECT_THROW(make_preview(tools, "clip.mp4", cache, Json{{"duration", 3.0}}), InvalidInput);
}

}  // namespace
}  // namespace kestrin::media
