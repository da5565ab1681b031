#include "media/preview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include "clip_cache_fixture.hpp"
#include "media/probe.hpp"
#include "picture_measures.hpp"
#include "core/errors.hpp"
#include "core/json.hpp"
#include "platform/process.hpp"
#include "support/lib/files/clips.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::media {
namespace {

namespace fs = std::filesystem;
using testing_support::ClipKind;
using testing_support::ClipRequest;
using testing_support::read_file;
using testing_support::shared_clip;

// The types of the top-level boxes of an MP4 file, in file order.
std::vector<std::string> top_level_boxes(const std::string& bytes) {
  std::vector<std::string> types;
  size_t at = 0;
  // Plain char may be signed, so a byte of 0x80 or more would become negative and spoil the sizes
  // built from it.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  while (at + 8 <= bytes.size()) {
    // A box starts with a big-endian 32-bit size, which counts this header too, and a
    // four-character type. Bytes 00 00 00 20 give 32, so the next box starts 32 bytes on. The
    // first byte is widened before its shift so that it cannot reach the sign bit of an int.
    uint64_t size = (uint64_t{byte(at)} << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
    types.push_back(bytes.substr(at + 4, 4));
    // A size of 1 means that the real length is the 64-bit number after the type.
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (size_t i = 0; i < 8; ++i) size = (size << 8) | byte(at + 8 + i);
    } else if (size == 0) {
      // A size of 0 means that the box runs to the end of the file, so the walk ends after it.
      size = bytes.size() - at;
    }
    // A size that does not even cover the header would make the walk stall or read the same bytes
    // again; the type read so far stays in the list.
    if (size < 8) break;
    at += size;
  }
  return types;
}

// Reads the file with the ffprobe on PATH instead of probe(), so the preview is not judged by the
// project's own reading of the tool's answer.
Json probe_with_system_tool(const std::string& file) {
  auto result = platform::run_process({testing_support::find_on_path("ffprobe"), "-v", "error", "-show_format",
                                       "-show_streams", "-of", "json", file},
                                      std::chrono::seconds(60));
  return parse_json(result.standard_output);
}

class MakePreviewTest : public ClipCacheTest {
 protected:
  MakePreviewTest() : ClipCacheTest("89abcdef0123456789abcdef") {}

  // Describes the 14-second clip of the first test; the stream number becomes the "0:0" of -map.
  // Tests with one-second clips pass it unchanged, so its duration is not theirs.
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
  // The filter fits the picture into 960 × 540. This clip's shape is 320/240 = 1.333, below
  // 960/540 = 1.778, so the height is 540 and the width 2*round(270*1.333) = 720. Rounding half
  // the length and doubling it keeps both sides even, as yuv420p needs.
  EXPECT_EQ(workspace->calls("ffmpeg"),
            (std::vector<std::vector<std::string>>{
                {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", "0", "-threads", "2", "-i", clip, "-t", "12",
                 "-map", "0:0", "-an", "-sn", "-vf",
                 "scale=w='if(gte(dar,960/540),960,2*round(270*dar))':h='if(gte(dar,960/540),2*round(480/dar),540)',"
                 "setsar=1,fps=24",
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
  // Both boxes must be found before their places are compared: with no mdat, its iterator would be
  // the end and the comparison would pass.
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat) << "the index is not at the front";
}

TEST_F(MakePreviewTest, APresentPreviewIsReturnedAtOnceAndAnEmptyOneIsEncodedAgain) {
  std::string clip = shared_clip("short.mp4", ClipRequest{.duration = 1});
  fs::create_directories(cache);
  // The text is no video, so getting it back unchanged shows that a non-empty file is taken as it
  // is. The folder's write is given a path relative to the workspace root.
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
    // Shell script run in place of ffmpeg. The first one's loop leaves the last argument, the
    // output path, in "last" and puts a partial file there before failing.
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
    // A partial file under the final name would be returned as a finished preview by the next
    // call.
    EXPECT_FALSE(fs::exists(in_cache("preview.mp4")));
  }
}

// ---- faithful previews of real encodings ----

TEST_F(MakePreviewTest, PreviewsShowThePictureAsStillsDo) {
  const std::string sdr = shared_clip("sdr.mp4", ClipRequest{.duration = 1});
  struct Case {
    const char* name;
    ClipRequest request;
    PictureSize size;
  };
  // The sizes follow the shape as shown. 720 × 64/45 is 1024, and 1024 × 576 is 16:9, hence 960 ×
  // 540. The upright clip is shown as 180 × 320, so its width is 2*round(270*0.5625) = 304.
  const Case cases[] = {
      {"pal 16 by 9.mp4", ClipRequest{.duration = 1, .width = 720, .height = 576, .sar = "64:45"}, {960, 540}},
      {"phone upright.mp4", ClipRequest{.duration = 1, .width = 320, .height = 180, .rotation = 90}, {304, 540}},
      {"hdr10.mp4", ClipRequest{.kind = ClipKind::hdr_pq, .duration = 1}, {720, 540}},
  };
  const PictureLevels source = picture_levels(make_preview(tools, sdr, workspace->cache("sdr"), probe(tools, sdr)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = shared_clip(c.name, c.request);
    const std::string preview = make_preview(tools, clip, workspace->cache(c.name), probe(tools, clip));
    PictureSize size = picture_size(preview);
    EXPECT_EQ(size.width, c.size.width);
    EXPECT_EQ(size.height, c.size.height);
    if (c.request.kind == ClipKind::hdr_pq) {
      // High dynamic range shown without conversion looks pale, so the colour must keep more than
      // 70 percent of the standard-range preview's saturation.
      EXPECT_GT(picture_levels(preview).saturation, 0.7 * source.saturation);
    }
  }
}

// A frame of a video, as a PNG file for measuring.
std::string frame_of(const std::string& video, const std::string& output) {
  auto taken = platform::run_process(
      {testing_support::find_on_path("ffmpeg"), "-v", "error", "-ss", "0.2", "-i", video, "-frames:v", "1", "-y", output},
      std::chrono::seconds(60));
  // Throwing here reports the tool's own words instead of measuring a frame that was not written.
  if (taken.exit_code != 0) throw std::runtime_error(taken.error_output);
  return output;
}

TEST_F(MakePreviewTest, InterlacedFieldsAreWovenIntoWholeFrames) {
  // 960 × 540 fits the preview's box unscaled, so no scaling hides the combing.
  const std::string clip =
      shared_clip("interlaced 960.mpg", ClipRequest{.kind = ClipKind::interlaced, .duration = 0.5, .width = 960, .height = 540});
  // The control: the same clip encoded without deinterlacing must show clear combing, or the low
  // value measured on the preview would prove nothing.
  const std::string plain = workspace->root() + "/plain.mp4";
  auto encoded = platform::run_process({testing_support::find_on_path("ffmpeg"), "-v", "error", "-i", clip, "-vf",
                                        "fps=24", "-c:v", "libx264", "-preset", "veryfast", "-crf", "25", "-y", plain},
                                       std::chrono::seconds(60));
  ASSERT_EQ(encoded.exit_code, 0) << encoded.error_output;
  EXPECT_GT(combing(frame_of(plain, workspace->root() + "/plain.png")), 1.8);

  const std::string preview = make_preview(tools, clip, cache, probe(tools, clip));
  EXPECT_LT(combing(frame_of(preview, workspace->root() + "/preview.png")), 1.2);
}

TEST_F(MakePreviewTest, MetadataWithoutAStreamIsRefused) {
  EXPECT_THROW(make_preview(tools, "clip.mp4", cache, Json{{"duration", 3.0}}), InvalidInput);
}

}  // namespace
}  // namespace kestrin::media
