/*
 * Checks how five stills are taken from a clip: at which times, with which FFmpeg commands, and
 * how true the pictures are to the video. The first group uses hand-made metadata and recorded or
 * scripted tools to pin the commands, the reuse of stills already in the cache and the failure
 * messages. The second group, FaithfulStillsTest, probes real encodings, extracts their stills and
 * measures the pictures. All extraction tests share the cache folder of their fixture, and since
 * existing stills are kept, a test that moves on to another clip has to clear it first.
 */
#include "media/frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "clip_cache_fixture.hpp"
#include "media/clip_failures.hpp"
#include "media/probe.hpp"
#include "picture_measures.hpp"
#include "core/errors.hpp"
#include "platform/process.hpp"
#include "support/lib/files/clips.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/stand_ins/shell_script.hpp"

namespace kestrin::media {
namespace {

namespace fs = std::filesystem;
using testing_support::ClipKind;
using testing_support::ClipRequest;
using testing_support::read_file;
using testing_support::shared_clip;
using Calls = std::vector<std::vector<std::string>>;

TEST(FrameTimesTest, FiveTimesSpreadOverTheClipAndKeptClearOfItsEnd) {
  struct Case {
    double duration;
    FrameTimes times;
  };
  // The times are 5, 27.5, 50, 72.5 and 95 percent of the duration, rounded to milliseconds, at
  // most 0.05 s before the end and never below 0. For 0.2 s the last would be 0.19 but is held at
  // 0.15; for 0.05 s and less nothing but 0 is left.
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

// Stands in for the probe's result, so that a test can claim a duration or stream the clip does
// not have.
Json metadata_of(double duration, int stream = 0) {
  return Json{{"duration", duration}, {"width", 320}, {"height", 180}, {"fps", 25.0}, {"codec", "h264"},
              {"stream", stream}};
}

// Fits the picture as shown into 768 × 432, pixels made square.
const std::string STILL_FIT =
    "scale=w='if(gte(dar,768/432),768,round(432*dar))':h='if(gte(dar,768/432),round(768/dar),432)',setsar=1";

// The full argument list of one extraction, in order. The time is element 5, which tests below
// read with at(5) and shell scripts as $6. Placed before "-i", "-ss" seeks in the input and does
// not decode everything up to that time.
std::vector<std::string> frame_call(const std::string& time, const std::string& clip, const std::string& output,
                                    int stream = 0) {
  return {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", time, "-threads", "2", "-i", clip, "-map", "0:" + std::to_string(stream), "-frames:v", "1", "-an", "-sn", "-vf", STILL_FIT,
          "-q:v", "3", "-threads", "2", "-y", output};
}

// The value after an option in a recorded call, "" when it is not there.
std::string option_value(const std::vector<std::string>& call, const std::string& option) {
  auto found = std::find(call.begin(), call.end(), option);
  // The second check covers an option that is the last argument, where reading one further would
  // run past the end.
  return found == call.end() || found + 1 == call.end() ? "" : *(found + 1);
}

// The sentence of a failure, and the tool's text under its heading.
std::string sentence_of(const std::string& message) { return message.substr(0, message.find("\n\n")); }
std::string tool_text_of(const std::string& message) {
  const std::string heading = "\n\nVideo tool output:\n";
  size_t at = message.find(heading);
  // Without the heading the result is empty, so a message that lacks the tool's text cannot pass
  // for one that has it.
  return at == std::string::npos ? "" : message.substr(at + heading.size());
}

class ExtractFramesTest : public ClipCacheTest {
 protected:
  ExtractFramesTest() : ClipCacheTest("0123456789abcdef01234567") {}
  void SetUp() override {
    ClipCacheTest::SetUp();
    // A failed ASSERT in the base only returns from the base's own SetUp, so without this check
    // the clip would be made although FFmpeg is missing.
    if (HasFatalFailure()) return;
    clip = shared_clip("wide clip.mp4", ClipRequest{.duration = 2, .width = 640, .height = 360});
  }
  // Places a file in the cache as if an earlier run had left it. The fixture does not create the
  // cache folder, so this does, and the path is made relative because the workspace folder is
  // written to by relative path.
  void put(const std::string& name, const std::string& content) const {
    fs::create_directories(cache);
    workspace->folder().write(fs::relative(in_cache(name), workspace->root()).string(), content);
  }

  std::string clip;
};

TEST_F(ExtractFramesTest, WritesFiveScaledStillsWithTheExactCommands) {
  workspace->record_calls("ffmpeg");
  FrameTimes times = extract_frames(tools, clip, cache, metadata_of(2.0));

  // For 2 seconds: 0.05 × 2 = 0.1, 0.275 × 2 = 0.55, and so on up to 1.9, which is still clear of
  // the limit of 1.95.
  EXPECT_EQ(times, (FrameTimes{0.1, 0.55, 1.0, 1.45, 1.9}));
  // The times as they must appear in the commands: the shortest decimal form, but whole numbers
  // keep their ".0".
  const char* texts[] = {"0.1", "0.55", "1.0", "1.45", "1.9"};
  Calls expected;
  for (int i = 0; i < FRAME_COUNT; ++i) {
    // FFmpeg is to write under a temporary name. The checks below want the final name present and
    // the temporary one gone, so a still that exists under its final name is a finished one.
    expected.push_back(frame_call(texts[i], clip, in_cache("frame-" + std::to_string(i) + ".tmp.jpg")));
    std::string frame = in_cache(frame_file_name(i));
    ASSERT_TRUE(fs::exists(frame)) << frame;
    // Every JPEG file begins with the bytes FF D8.
    EXPECT_EQ(read_file(frame).substr(0, 2), "\xff\xd8") << "not a JPEG";
    EXPECT_FALSE(fs::exists(in_cache("frame-" + std::to_string(i) + ".tmp.jpg")));
  }
  EXPECT_EQ(workspace->calls("ffmpeg"), expected);
  PictureSize size = picture_size(in_cache("frame-2.jpg"));
  // The 640 × 360 clip is 16:9 like the box, so it is enlarged to fill it.
  EXPECT_EQ(size.width, 768);
  EXPECT_EQ(size.height, 432);
}

TEST_F(ExtractFramesTest, OnlyMissingOrEmptyFramesAreExtracted) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> present;  // frame index, content
    std::vector<std::string> times_run;
  };
  // An empty file counts as missing: in the second case only frame 1, at 0.55 s, is run again.
  // With all five present FFmpeg is not run at all.
  const Case cases[] = {
      {"first three present", {{0, "x"}, {1, "x"}, {2, "x"}}, {"1.45", "1.9"}},
      {"an empty one among them", {{0, "x"}, {1, ""}, {2, "x"}, {3, "x"}, {4, "x"}}, {"0.55"}},
      {"all present", {{0, "x"}, {1, "x"}, {2, "x"}, {3, "x"}, {4, "x"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stills of the case before would otherwise be found and kept.
    fs::remove_all(cache);
    for (const auto& [index, content] : c.present) put(frame_file_name(index), content);
    workspace->record_calls("ffmpeg");  // starts a fresh record

    // All five times are returned, even for stills that were already there.
    EXPECT_EQ(extract_frames(tools, clip, cache, metadata_of(2.0)), (FrameTimes{0.1, 0.55, 1.0, 1.45, 1.9}));

    std::vector<std::string> times_run;
    for (const auto& call : workspace->calls("ffmpeg")) times_run.push_back(call.at(5));
    EXPECT_EQ(times_run, c.times_run);
    for (const auto& [index, content] : c.present) {
      // The empty file is the one that has to be replaced, so only the others must keep their
      // content.
      if (!content.empty()) {
        EXPECT_EQ(read_file(in_cache(frame_file_name(index))), content) << "replaced";
      }
    }
    for (int i = 0; i < FRAME_COUNT; ++i) EXPECT_GT(fs::file_size(in_cache(frame_file_name(i))), 0U);
    // Drops this case's record, so that its calls cannot be counted for the next case.
    fs::remove(workspace->tool("ffmpeg") + ".calls");
  }
}

TEST_F(ExtractFramesTest, TinyClipGivesFiveFramesAtTheStart) {
  std::string tiny = shared_clip("tiny.mp4", ClipRequest{.duration = 0.04});
  workspace->record_calls("ffmpeg");
  // 0.04 s is less than the 0.05 s kept clear of the end, so every time falls to 0.
  EXPECT_EQ(extract_frames(tools, tiny, cache, metadata_of(0.04)), (FrameTimes{0, 0, 0, 0, 0}));
  for (const auto& call : workspace->calls("ffmpeg")) EXPECT_EQ(call.at(5), "0.0");
  for (int i = 0; i < FRAME_COUNT; ++i) EXPECT_GT(fs::file_size(in_cache(frame_file_name(i))), 0U);
}

TEST_F(ExtractFramesTest, MapsTheVideoStreamOfTheMetadata) {
  // Sound is stream 0 in this clip and the picture is stream 1, so a fixed "0:0" would pick the
  // wrong one.
  std::string clip_with_audio_first =
      shared_clip("audio-first.mp4", ClipRequest{.kind = testing_support::ClipKind::audio_first});
  workspace->record_calls("ffmpeg");
  extract_frames(tools, clip_with_audio_first, cache, metadata_of(2.0, 1));
  for (const auto& call : workspace->calls("ffmpeg")) EXPECT_EQ(option_value(call, "-map"), "0:1");
}

TEST_F(ExtractFramesTest, AFrameNoWayCanTakeFailsAndKeepsTheFramesBeforeIt) {
  // Metadata far beyond the clip's end: every seek finds nothing, and the
  // last frame lies long before the end the metadata claims. The leftover of
  // an earlier failed run is no result.
  put("frame-0.tmp.jpg", "stale");
  try {
    extract_frames(tools, clip, cache, metadata_of(100.0));
    ADD_FAILURE() << "no failure";
  } catch (const ServiceFailure& error) {
    // The sentence gets both ends: the 2 seconds of video there really are and the 100 seconds
    // claimed.
    EXPECT_EQ(std::string(error.what()), video_ends_early_sentence(2.0, 100.0));
  }
  // The stale temporary file must not have been renamed into a result.
  EXPECT_FALSE(fs::exists(in_cache("frame-0.jpg")));

  // A stand-in that writes the first frame only, whichever way it is asked:
  // the first stays in place and the next attempt runs only for the rest.
  workspace->replace_tool("ffmpeg", "for last; do :; done\nif [ \"$6\" = 0.1 ]; then printf jpeg > \"$last\"; fi");
  // The loop in the script leaves its last argument, the output path, in $last, and $6 is the time
  // after "-ss". For any time but 0.1 it writes nothing and still ends with status 0, so the
  // missing file alone has to count as a failure.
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
  // One call for each of frames 1 to 4; frame 0 keeps what the script wrote into it.
  EXPECT_EQ(workspace->calls("ffmpeg").size(), 4U);
  EXPECT_EQ(read_file(in_cache("frame-0.jpg")), "jpeg");
}

TEST_F(ExtractFramesTest, ToolFailureCarriesItsErrorUnderItsHeadingAndPublishesNothing) {
  // The script leaves a partly written output behind before it fails, so the test can tell whether
  // such a file would be published.
  workspace->replace_tool("ffmpeg", "for last; do :; done\nprintf partial > \"$last\"\n"
                                    "echo '[h264 @ 0x55d457fda180] Conversion failed!' >&2\nexit 1");
  try {
    extract_frames(tools, clip, cache, metadata_of(2.0));
    ADD_FAILURE() << "no failure";
  } catch (const ServiceFailure& error) {
    EXPECT_EQ(sentence_of(error.what()), "Could not extract frame at 0.1s");
    // The memory address after the decoder's name differs from run to run and is expected to be
    // cut out, leaving "[h264]".
    EXPECT_EQ(tool_text_of(error.what()), "[h264] Conversion failed!");
  }
  EXPECT_FALSE(fs::exists(in_cache("frame-0.jpg")));
}

TEST_F(ExtractFramesTest, MetadataWithoutDurationOrStreamIsRefusedBeforeAnyRun) {
  workspace->record_calls("ffmpeg");
  EXPECT_THROW(extract_frames(tools, clip, cache, Json{{"stream", 0}}), InvalidInput);
  EXPECT_THROW(extract_frames(tools, clip, cache, Json{{"duration", 2.0}}), InvalidInput);
  // A duration given as text is refused, not converted.
  EXPECT_THROW(extract_frames(tools, clip, cache, Json{{"duration", "2"}, {"stream", 0}}), InvalidInput);
  EXPECT_TRUE(workspace->calls("ffmpeg").empty());
}


// ---- faithful stills of real encodings ----

class FaithfulStillsTest : public ExtractFramesTest {
 protected:
  // The five stills of a clip, taken with the metadata the probe gives.
  Json still_all(const std::string& clip_path) {
    // The stream and duration come from the probe, so these tests cover the probe and the
    // extraction together.
    Json metadata = probe(tools, clip_path);
    // Needed because stills that exist are kept: without it a second clip would be judged by the
    // pictures of the first.
    fs::remove_all(cache);
    extract_frames(tools, clip_path, cache, metadata);
    return metadata;
  }
  // A still taken by the plain_still helper, for comparison with the extracted ones. Each call
  // writes to the same file, so measure it before asking for the next.
  std::string plain(const std::string& clip_path, double time) {
    std::string output = workspace->root() + "/plain.jpg";
    plain_still(clip_path, time, output);
    return output;
  }
};

TEST_F(FaithfulStillsTest, HighDynamicRangeIsToneMappedToTheStandardRange) {
  const std::string sdr = shared_clip("sdr.mp4", ClipRequest{.duration = 1});
  // The standard-range clip is the yardstick. Its still is taken at 0.5 s, the time of frame 2 in
  // a one-second clip, so the pictures compared below are of the same moment.
  const PictureLevels source = picture_levels(plain(sdr, 0.5));
  for (auto kind : {ClipKind::hdr_pq, ClipKind::hdr_hlg}) {
    const std::string hdr = shared_clip(kind == ClipKind::hdr_pq ? "hdr10.mp4" : "hlg.mp4",
                                        ClipRequest{.kind = kind, .duration = 1});
    SCOPED_TRACE(hdr);
    const PictureLevels untreated = picture_levels(plain(hdr, 0.5));
    still_all(hdr);
    const PictureLevels still = picture_levels(in_cache("frame-2.jpg"));
    // Shown as if it were of the standard range, the picture is grey.
    EXPECT_LT(untreated.saturation, 0.5 * source.saturation);
    // The treated still must win back at least 70 percent of the yardstick's saturation, and its
    // brightness may be off by 15 percent at most.
    EXPECT_GT(still.saturation, 0.7 * source.saturation);
    EXPECT_NEAR(still.luma, source.luma, 0.15 * source.luma);
  }
}

TEST_F(FaithfulStillsTest, WithoutTheToneMappingFiltersTheStillIsApproximatedThenLeftAsItIs) {
  const std::string hdr = shared_clip("hdr10.mp4", ClipRequest{.kind = ClipKind::hdr_pq, .duration = 1});
  const PictureLevels untreated = picture_levels(plain(hdr, 0.5));
  // The script that replaces the tool in the workspace passes its calls on to this one, so it
  // needs the real path.
  const std::string real = testing_support::find_on_path("ffmpeg");
  struct Case {
    const char* name;
    const char* lacking;  // a shell pattern of the filters the build lacks
    double least, most;   // of the saturation against the untreated one
  };
  // Without zscale another filter has to bring the colours up to at least 1.3 times the untreated
  // ones. When colorspace is lacking too, the still has to stay within 10 percent of the untreated
  // picture and must not fail.
  const Case cases[] = {
      {"no zscale", "*zscale*", 1.3, 10},
      {"neither zscale nor colorspace", "*zscale*|*colorspace*", 0.9, 1.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The script joins all arguments and looks for the lacking filters' names. On a match it fails
    // as FFmpeg does for an unknown filter; otherwise it hands the arguments unchanged to the real
    // tool.
    workspace->replace_tool("ffmpeg", std::string("case \"$*\" in ") + c.lacking +
                                          ") echo \"[AVFilterGraph @ 0x5579] No such filter: 'x'\" >&2; exit 1;; "
                                          "esac\nexec " + testing_support::single_quoted(real) + " \"$@\"");
    still_all(hdr);
    const double saturation = picture_levels(in_cache("frame-2.jpg")).saturation;
    EXPECT_GT(saturation, c.least * untreated.saturation);
    EXPECT_LT(saturation, c.most * untreated.saturation);
  }
}

TEST_F(FaithfulStillsTest, StillsShowThePictureAsPlayersShowIt) {
  struct Case {
    const char* name;
    ClipRequest request;
    PictureSize still;
  };
  // The sizes follow from the shape as shown. 720 × 64/45 = 1024, and 1024 × 576 is 16:9, which
  // fills the box. The turned clip is 180 × 320, so its height becomes 432 and its width 432 ×
  // 180/320 = 243. At 4:3 the width is 432 × 4/3 = 576.
  const Case cases[] = {
      // 720 × 576 at 64:45 is 16:9, not 5:4.
      {"pal 16 by 9.mp4", ClipRequest{.duration = 1, .width = 720, .height = 576, .sar = "64:45"}, {768, 432}},
      // Stored 320 × 180, shown upright.
      {"phone upright.mp4", ClipRequest{.duration = 1, .width = 320, .height = 180, .rotation = 90}, {243, 432}},
      {"square pixels.mp4", ClipRequest{.duration = 1, .width = 320, .height = 240}, {576, 432}},
      // Intra-frame 4:2:2 masters.
      {"prores master.mov", ClipRequest{.kind = ClipKind::prores, .duration = 1, .width = 640, .height = 360}, {768, 432}},
      {"dnxhr master.mov", ClipRequest{.kind = ClipKind::dnxhr, .duration = 1, .width = 640, .height = 360}, {768, 432}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    still_all(shared_clip(c.name, c.request));
    // All five are measured, since each still comes from a separate FFmpeg run.
    for (int i = 0; i < FRAME_COUNT; ++i) {
      PictureSize size = picture_size(in_cache(frame_file_name(i)));
      EXPECT_EQ(size.width, c.still.width) << i;
      EXPECT_EQ(size.height, c.still.height) << i;
    }
  }
}

TEST_F(FaithfulStillsTest, InterlacedFieldsAreWovenIntoWholeFrames) {
  // 720 × 432 fits the still's box unscaled, so no scaling hides the combing.
  const std::string clip_path =
      shared_clip("interlaced.mpg", ClipRequest{.kind = ClipKind::interlaced, .duration = 1, .width = 720, .height = 432});
  // Makes sure that the clip does show combing when nothing is done about it; otherwise the low
  // values below would prove nothing.
  EXPECT_GT(combing(plain(clip_path, 0.5)), 2.5);
  still_all(clip_path);
  for (int i = 0; i < FRAME_COUNT; ++i) EXPECT_LT(combing(in_cache(frame_file_name(i))), 1.2) << i;
}

TEST_F(FaithfulStillsTest, FramesAQuickSeekCannotGiveAreTakenTheNextSoundWay) {
  struct Case {
    const char* name;
    ClipRequest request;
  };
  // In the time-lapse, 3.8 s is 95 percent of 4 s. The clip of one frame has no duration in its
  // request, so its times come from whatever the probe reports.
  const Case cases[] = {
      // A single key frame: seeking lands where nothing decodes.
      {"long gop.ts", ClipRequest{.kind = ClipKind::long_gop_ts, .duration = 6, .width = 160, .height = 120}},
      // Frames at 0, 1, 2 and 3 s of a 4-second clip: nothing at 3.8 s.
      {"time-lapse.mp4", ClipRequest{.duration = 4, .width = 160, .height = 120, .rate = "1"}},
      {"one frame.ts", ClipRequest{.kind = ClipKind::one_frame_ts, .width = 160, .height = 120}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip_path = shared_clip(c.name, c.request);
    Json metadata = probe(tools, clip_path);
    fs::remove_all(cache);
    // NO_THROW alone would not show that there are pictures, so the loop below also reads the
    // width of each one.
    EXPECT_NO_THROW(extract_frames(tools, clip_path, cache, metadata));
    for (int i = 0; i < FRAME_COUNT; ++i) EXPECT_GT(picture_size(in_cache(frame_file_name(i))).width, 0) << i;
  }
}

TEST_F(FaithfulStillsTest, AVideoThatStopsLongBeforeItsStatedEndLooksTruncated) {
  const std::string clip_path = shared_clip("cut short.mkv", ClipRequest{.kind = ClipKind::cut_short, .duration = 4});
  Json metadata = probe(tools, clip_path);
  // The case depends on the header and the content disagreeing. If the probe already gave the
  // shorter length, all five times would lie within the video and nothing would fail.
  ASSERT_NEAR(metadata["duration"].get<double>(), 4, 0.05) << "the header should still tell the whole length";
  try {
    extract_frames(tools, clip_path, cache, metadata);
    ADD_FAILURE() << "no failure";
  } catch (const ServiceFailure& error) {
    // Only the start is compared, because the time at which the video stops follows in the
    // sentence.
    EXPECT_EQ(sentence_of(error.what()).rfind("The file looks truncated, like an incomplete copy: its video stops at ", 0),
              0u)
        << error.what();
  }
  // The first time is 5 percent of 4 s, 0.2 s, which lies before the cut.
  EXPECT_TRUE(fs::exists(in_cache("frame-0.jpg"))) << "the frames before the cut are kept";
}

}  // namespace
}  // namespace kestrin::media
