/*
 * Checks how ffprobe's answer becomes clip metadata, in two parts. The ProbeOutputTest cases hand
 * canned JSON to clip_metadata_from_probe_output, which covers answers that are hard to get from
 * real files. The ProbeTest cases run probe on generated clips through the tools of a workspace,
 * where calls can be recorded and tools removed. Both parts compare failure messages word for
 * word, so a change of wording has to be made here as well.
 */
#include "media/probe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "media/clip_failures.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/clips.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"

namespace kestrin::media {
namespace {

using testing_support::ClipKind;
using testing_support::ClipRequest;
using testing_support::FfmpegWorkspace;
using testing_support::failure_text;
using testing_support::shared_clip;

// Shared by the canned answers and the real clips, so both ways of reaching a failure must give
// the same words.
const std::string NO_VIDEO = "No video stream found; this may be audio-only media.";
const std::string NO_DURATION = "Could not determine this clip's duration.";

// Returns a list, not a set, so that comparing it also checks the order of the keys.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// ---- reading the tool's answer ----

TEST(ProbeOutputTest, MetadataHasTheKeysInOrderWithTheirTypes) {
  // The audio stream comes first and has a duration of its own as a decoy. The result must take
  // 12.345 from the container, not 99.0 or 12.3, and give the video stream's index, 1. The rate
  // 30000/1001 is 29.97003, rounded to 29.97.
  Json metadata = clip_metadata_from_probe_output(R"({
    "streams": [
      {"index": 0, "codec_type": "audio", "codec_name": "aac", "duration": "99.0"},
      {"index": 1, "codec_type": "video", "codec_name": "h264", "width": 1920, "height": 1080,
       "avg_frame_rate": "30000/1001", "duration": "12.3", "disposition": {"attached_pic": 0}}
    ],
    "format": {"duration": "12.345000"}
  })");
  EXPECT_EQ(keys_of(metadata), (std::vector<std::string>{"duration", "width", "height", "fps", "codec", "stream"}));
  // Comparing text also fixes how numbers are written: the duration loses its trailing zeros and
  // the whole numbers have no decimal point.
  EXPECT_EQ(to_json_text(metadata),
            R"({"duration": 12.345, "width": 1920, "height": 1080, "fps": 29.97, "codec": "h264", "stream": 1})");
}

TEST(ProbeOutputTest, FieldRulesAndDefaults) {
  struct Case {
    const char* name;
    const char* answer;
    const char* metadata;
  };
  // Most answers leave out fields on purpose, so the expected text also shows the defaults: size
  // 0, rate 0.0 and codec "unknown". A turn of 90 or 270 degrees, in either direction, swaps 1920
  // × 1080 to 1080 × 1920, and 180 degrees does not. The keys field_order and color_transfer
  // appear at the end only for interlaced or high dynamic range pictures. The last answer is an
  // ordinary string because a raw one would keep \xe9 as four characters instead of one byte that
  // is not valid UTF-8.
  const Case cases[] = {
      {"stream duration when the container has none",
       R"({"streams": [{"index": 0, "codec_type": "video", "duration": "4.5"}]})",
       R"({"duration": 4.5, "width": 0, "height": 0, "fps": 0.0, "codec": "unknown", "stream": 0})"},
      {"empty container duration counts as absent",
       R"({"format": {"duration": ""}, "streams": [{"index": 0, "codec_type": "video", "duration": "4.5"}]})",
       R"({"duration": 4.5, "width": 0, "height": 0, "fps": 0.0, "codec": "unknown", "stream": 0})"},
      {"container duration wins",
       R"({"format": {"duration": "8"}, "streams": [{"index": 0, "codec_type": "video", "duration": "4.5"}]})",
       R"({"duration": 8.0, "width": 0, "height": 0, "fps": 0.0, "codec": "unknown", "stream": 0})"},
      {"cover picture skipped for a later video stream",
       R"({"format": {"duration": "3"}, "streams": [
            {"index": 0, "codec_type": "audio"},
            {"index": 1, "codec_type": "video", "codec_name": "mjpeg", "disposition": {"attached_pic": 1}},
            {"index": 2, "codec_type": "video", "codec_name": "vp9", "width": 640, "height": 360,
             "avg_frame_rate": "25/1"}]})",
       R"({"duration": 3.0, "width": 640, "height": 360, "fps": 25.0, "codec": "vp9", "stream": 2})"},
      {"first of two video streams",
       R"({"format": {"duration": "3"}, "streams": [
            {"index": 0, "codec_type": "video", "codec_name": "h264"},
            {"index": 1, "codec_type": "video", "codec_name": "hevc"}]})",
       R"({"duration": 3.0, "width": 0, "height": 0, "fps": 0.0, "codec": "h264", "stream": 0})"},
      {"a quarter turn shows the picture on its side",
       R"({"format": {"duration": "2"}, "streams": [{"index": 0, "codec_type": "video", "width": 1920,
           "height": 1080, "side_data_list": [{"side_data_type": "Display Matrix", "rotation": -90}]}]})",
       R"({"duration": 2.0, "width": 1080, "height": 1920, "fps": 0.0, "codec": "unknown", "stream": 0})"},
      {"three quarters too, by the tag older writers left",
       R"({"format": {"duration": "2"}, "streams": [{"index": 0, "codec_type": "video", "width": 1920,
           "height": 1080, "tags": {"rotate": "270"}}]})",
       R"({"duration": 2.0, "width": 1080, "height": 1920, "fps": 0.0, "codec": "unknown", "stream": 0})"},
      {"a half turn keeps the size",
       R"({"format": {"duration": "2"}, "streams": [{"index": 0, "codec_type": "video", "width": 1920,
           "height": 1080, "side_data_list": [{"side_data_type": "Display Matrix", "rotation": 180}]}]})",
       R"({"duration": 2.0, "width": 1920, "height": 1080, "fps": 0.0, "codec": "unknown", "stream": 0})"},
      {"other side data is no rotation",
       R"({"format": {"duration": "2"}, "streams": [{"index": 0, "codec_type": "video", "width": 1920,
           "height": 1080, "side_data_list": [{"side_data_type": "Stereo 3D", "rotation": 90}]}]})",
       R"({"duration": 2.0, "width": 1920, "height": 1080, "fps": 0.0, "codec": "unknown", "stream": 0})"},
      {"interlaced fields and a high dynamic range are noted",
       R"({"format": {"duration": "2"}, "streams": [{"index": 0, "codec_type": "video", "field_order": "tt",
           "color_transfer": "smpte2084"}]})",
       R"({"duration": 2.0, "width": 0, "height": 0, "fps": 0.0, "codec": "unknown", "stream": 0, )"
       R"("field_order": "tt", "color_transfer": "smpte2084"})"},
      {"progressive standard-range pictures add nothing",
       R"({"format": {"duration": "2"}, "streams": [{"index": 0, "codec_type": "video", "field_order": "progressive",
           "color_transfer": "bt709"}]})",
       R"({"duration": 2.0, "width": 0, "height": 0, "fps": 0.0, "codec": "unknown", "stream": 0})"},
      {"hybrid log-gamma",
       R"({"format": {"duration": "2"}, "streams": [{"index": 0, "codec_type": "video", "field_order": "bb",
           "color_transfer": "arib-std-b67"}]})",
       R"({"duration": 2.0, "width": 0, "height": 0, "fps": 0.0, "codec": "unknown", "stream": 0, )"
       R"("field_order": "bb", "color_transfer": "arib-std-b67"})"},
      {"tags that are not UTF-8 do not spoil the answer",
       "{\"format\": {\"duration\": \"2\", \"tags\": {\"title\": \"caf\xe9\"}},"
       " \"streams\": [{\"index\": 0, \"codec_type\": \"video\"}]}",
       R"({"duration": 2.0, "width": 0, "height": 0, "fps": 0.0, "codec": "unknown", "stream": 0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_json_text(clip_metadata_from_probe_output(c.answer)), c.metadata);
  }
}

TEST(ProbeOutputTest, FrameRateIsAFractionRoundedToThreeDecimalsOrZero) {
  struct Case {
    const char* rate;
    const char* fps;
  };
  // 24000/1001 is 23.97602 and becomes 23.976; 1/3 becomes 0.333. The expected text tells two
  // zeros apart: "0/1" is a real division and gives 0.0, while a rate that cannot be worked out
  // gives a plain 0. That covers a zero denominator, a part that is not a number, and text without
  // exactly one slash, such as "25" or "1/2/3".
  const Case cases[] = {
      {"30000/1001", "29.97"}, {"24000/1001", "23.976"}, {"25/1", "25.0"}, {"1/3", "0.333"},
      {"0/1", "0.0"},          {"0/0", "0"},             {"25", "0"},      {"1/2/3", "0"},
      {"abc/1", "0"},          {"", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // The extra braces around the stream make "streams" an array with one object in it. The answer
    // is turned into text again because the function under test takes the tool's raw output.
    Json answer = {{"format", {{"duration", "1"}}},
                   {"streams", {{{"index", 0}, {"codec_type", "video"}, {"avg_frame_rate", c.rate}}}}};
    // Compared as text because 0 and 0.0 could count as equal as numbers.
    EXPECT_EQ(to_json_text(clip_metadata_from_probe_output(to_json_text(answer))["fps"]), c.fps);
  }
}

TEST(ProbeOutputTest, AnAverageTheContainerCannotTellFallsBackToTheNominalRate) {
  struct Case {
    const char* average;
    const char* nominal;
    const char* fps;
  };
  // The nominal rate is used only when the average is no use: "0/0" and "0/1" both fall back, but
  // 24/1 stands against a nominal 25/1. When the nominal rate fails too, as 90000/0 does with its
  // zero denominator, the result is the plain 0.
  const Case cases[] = {
      {"0/0", "25/1", "25.0"}, {"0/1", "30000/1001", "29.97"}, {"24/1", "25/1", "24.0"},
      {"0/0", "0/0", "0"},     {"0/0", "90000/0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.average) + " " + c.nominal);
    Json answer = {{"format", {{"duration", "1"}}},
                   {"streams",
                    {{{"index", 0}, {"codec_type", "video"}, {"avg_frame_rate", c.average}, {"r_frame_rate", c.nominal}}}}};
    EXPECT_EQ(to_json_text(clip_metadata_from_probe_output(to_json_text(answer))["fps"]), c.fps);
  }
}

TEST(ProbeOutputTest, UnusableAnswersFailAsInvalidInput) {
  struct Case {
    const char* name;
    const char* answer;
    std::string message;  // empty: any message
  };
  // A missing, zero or negative duration gives the same message, while text that is not a number
  // is quoted back. "1.5s" shows that the whole text must be a number: reading just the leading
  // 1.5 would let it pass. A cover picture does not count as video, so a file with nothing else
  // fails like an audio-only one.
  const Case cases[] = {
      {"not JSON", "Input #0, mov,mp4", ""},
      {"not an object", "[1, 2]", "The video tool's answer is not a JSON object."},
      {"no streams", R"({"format": {"duration": "2"}})", NO_VIDEO},
      {"audio only", R"({"format": {"duration": "2"}, "streams": [{"index": 0, "codec_type": "audio"}]})", NO_VIDEO},
      {"cover picture only",
       R"({"format": {"duration": "2"}, "streams": [{"index": 0, "codec_type": "audio"},
           {"index": 1, "codec_type": "video", "disposition": {"attached_pic": 1}}]})",
       NO_VIDEO},
      {"no duration anywhere", R"({"streams": [{"index": 0, "codec_type": "video"}]})", NO_DURATION},
      {"zero duration", R"({"format": {"duration": "0.000000"}, "streams": [{"index": 0, "codec_type": "video"}]})",
       NO_DURATION},
      {"negative duration", R"({"format": {"duration": "-1"}, "streams": [{"index": 0, "codec_type": "video"}]})",
       NO_DURATION},
      {"duration not a number",
       R"({"format": {"duration": "twelve"}, "streams": [{"index": 0, "codec_type": "video"}]})",
       "The video tool reported a duration that is not a number: \"twelve\"."},
      {"stream duration not a number",
       R"({"streams": [{"index": 0, "codec_type": "video", "duration": "1.5s"}]})",
       "The video tool reported a duration that is not a number: \"1.5s\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      clip_metadata_from_probe_output(c.answer);
      // Reached only when nothing was thrown; without it a case that wrongly succeeds would pass
      // unnoticed. An exception of another type is not caught here and fails the test as well.
      ADD_FAILURE() << "no failure";
    } catch (const InvalidInput& error) {
      // Only the "not JSON" case leaves its message open; there the type of the failure is enough.
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(error.what()), c.message);
      }
    }
  }
}

// ---- the real tool on generated clips ----

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a
    // workspace that was not made.
    ASSERT_TRUE(testing_support::system_ffmpeg_available()) << "ffmpeg and ffprobe must be on PATH";
    // Made anew for each test, since some of them remove tools or record calls. The tool paths are
    // built from its root, so it has to exist first.
    workspace = std::make_unique<FfmpegWorkspace>();
    tools = ToolPaths::in_workspace(workspace->root());
  }

  std::unique_ptr<FfmpegWorkspace> workspace;
  ToolPaths tools;
};

TEST_F(ProbeTest, ReadsAGeneratedClipWithTheExactCommand) {
  // The quotes and spaces in the name would break a command put together as shell text; the
  // recorded call below must show the path as one unchanged argument.
  std::string clip = shared_clip("it's a \"clip\" with spaces.mp4",
                                 ClipRequest{.duration = 2, .width = 320, .height = 180, .rate = "30000/1001"});
  workspace->record_calls("ffprobe");

  Json metadata = probe(tools, clip);

  // The length cannot be exactly 2 seconds: a frame lasts 1001/30000 of a second, so 60 frames
  // take 2.002 seconds.
  EXPECT_NEAR(metadata["duration"].get<double>(), 2.0, 0.05);
  EXPECT_EQ(metadata["width"], 320);
  EXPECT_EQ(metadata["height"], 180);
  EXPECT_EQ(metadata["fps"], 29.97);
  EXPECT_EQ(metadata["codec"], "h264");
  EXPECT_EQ(metadata["stream"], 0);
  EXPECT_EQ(workspace->calls("ffprobe"), (std::vector<std::vector<std::string>>{
                                             {"-v", "error", "-show_format", "-show_streams", "-of", "json", clip}}));
}

TEST_F(ProbeTest, VideoStreamIndexSkipsAnAudioStreamBeforeIt) {
  std::string clip = shared_clip("audio-first.mp4", ClipRequest{.kind = ClipKind::audio_first, .rate = "25"});
  Json metadata = probe(tools, clip);
  // The index counts all the streams of the file, not just the video ones. The preview's -map
  // argument uses the same numbering, so a 0 here would pick the audio.
  EXPECT_EQ(metadata["stream"], 1);
  EXPECT_EQ(metadata["fps"], 25.0);
  EXPECT_EQ(metadata["width"], 320);
}

TEST_F(ProbeTest, FilesWithoutAUsableVideoStreamOrDurationAreRefused) {
  struct Case {
    const char* name;
    ClipKind kind;
    std::string message;
  };
  // The real tool must lead to the same two messages as the canned answers: neither sound alone
  // nor sound with a cover picture counts as video, and a raw stream that carries no duration is
  // refused.
  const Case cases[] = {
      {"audio-only.m4a", ClipKind::audio_only, NO_VIDEO},
      {"cover-art.m4a", ClipKind::cover_art, NO_VIDEO},
      // Real FFmpeg fills the container's duration from any stream that has
      // one, so the stream-only case is covered with a canned answer above.
      {"no-duration.h264", ClipKind::no_duration, NO_DURATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string clip = shared_clip(c.name, ClipRequest{.kind = c.kind});
    try {
      probe(tools, clip);
      ADD_FAILURE() << "no failure";
    } catch (const InvalidInput& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST_F(ProbeTest, PicturesShownDifferentlyFromHowTheyAreStored) {
  struct Case {
    const char* name;
    ClipRequest request;
    Json expected;  // the members compared
  };
  // Rotation changes the reported size, but the pixel shape does not: the 64:45 clip stays 720 ×
  // 576 although it is shown 1024 wide. DNxHR material is reported under the codec name "dnxhd".
  // The last clip gets its 25.0 from the nominal rate.
  const Case cases[] = {
      {"phone upright.mp4", ClipRequest{.width = 320, .height = 180, .rotation = 90},
       {{"width", 180}, {"height", 320}}},
      {"pal anamorphic.mp4", ClipRequest{.duration = 1, .width = 720, .height = 576, .sar = "64:45"},
       {{"width", 720}, {"height", 576}}},
      {"interlaced.mpg", ClipRequest{.kind = ClipKind::interlaced, .duration = 1, .width = 720, .height = 432},
       {{"codec", "mpeg2video"}, {"fps", 25.0}, {"field_order", "tt"}}},
      {"hdr10.mp4", ClipRequest{.kind = ClipKind::hdr_pq, .duration = 1}, {{"codec", "hevc"}, {"color_transfer", "smpte2084"}}},
      {"hlg.mp4", ClipRequest{.kind = ClipKind::hdr_hlg, .duration = 1}, {{"color_transfer", "arib-std-b67"}}},
      {"prores master.mov", ClipRequest{.kind = ClipKind::prores, .duration = 1, .width = 640, .height = 360},
       {{"codec", "prores"}, {"width", 640}, {"height", 360}, {"fps", 25.0}}},
      {"dnxhr master.mov", ClipRequest{.kind = ClipKind::dnxhr, .duration = 1, .width = 640, .height = 360},
       {{"codec", "dnxhd"}, {"width", 640}, {"height", 360}, {"fps", 25.0}}},
      // Its container gives the average rate as 0/0.
      {"one frame.ts", ClipRequest{.kind = ClipKind::one_frame_ts, .width = 160, .height = 120}, {{"fps", 25.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json metadata = probe(tools, shared_clip(c.name, c.request));
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(metadata[key], value) << key;
    // The two optional keys must be absent unless the case names them, so the interlaced clip may
    // not gain a color_transfer, nor the high dynamic range clips a field_order.
    if (!c.expected.contains("field_order")) {
      EXPECT_FALSE(metadata.contains("field_order"));
    }
    if (!c.expected.contains("color_transfer")) {
      EXPECT_FALSE(metadata.contains("color_transfer"));
    }
  }
}

TEST_F(ProbeTest, AClipShorterThanASecondHasItsRealLength) {
  Json metadata = probe(tools, shared_clip("subsecond.mp4", ClipRequest{.duration = 0.4}));
  // The narrow tolerance catches a length rounded to whole seconds, or to half a second.
  EXPECT_NEAR(metadata["duration"].get<double>(), 0.4, 0.02);
}

// What the user reads first, then the tool's own words under their heading.
struct Explained {
  std::string sentence;
  std::string tool_text;
};

// Splits a failure message at the heading, which goes into neither part. "A", the heading and "B"
// give the sentence "A" and the tool text "B". Without a heading the whole message is the sentence
// and the tool text is empty, so a check for the tool's words then fails.
Explained explained(const std::string& message) {
  const std::string heading = "\n\nVideo tool output:\n";
  size_t at = message.find(heading);
  if (at == std::string::npos) return {message, ""};
  return {message.substr(0, at), message.substr(at + heading.size())};
}

TEST_F(ProbeTest, FilesFfmpegCannotReadSayWhatIsWrongInTheUsersWords) {
  struct Case {
    const char* name;
    ClipKind kind;
    const char* sentence;
    const char* tool_says;
  };
  // A video cut short and a file that never was a video must get different sentences. The tool's
  // words are only searched for, because the lines around them may differ.
  const Case cases[] = {
      {"half a copy.mp4", ClipKind::damaged, TRUNCATED_FILE, "moov atom not found"},
      {"notes.mp4", ClipKind::not_video, NOT_A_VIDEO, "Invalid data found when processing input"},
      {"._clip.mp4", ClipKind::apple_double, NOT_A_VIDEO, "Invalid data found when processing input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      probe(tools, shared_clip(c.name, ClipRequest{.kind = c.kind}));
      ADD_FAILURE() << "no failure";
    } catch (const ServiceFailure& error) {
      Explained message = explained(error.what());
      EXPECT_EQ(message.sentence, c.sentence);
      EXPECT_NE(message.tool_text.find(c.tool_says), std::string::npos) << message.tool_text;
      // FFmpeg starts many log lines with a component name and its address, as in "[mov @ 0x...]".
      // The address means nothing to a user and changes from run to run.
      EXPECT_EQ(message.tool_text.find(" @ 0x"), std::string::npos) << "memory addresses: " << message.tool_text;
    }
  }
}

TEST_F(ProbeTest, AnEmptyFileIsRefusedWithoutRunningTheTool) {
  workspace->record_calls("ffprobe");
  std::string clip = shared_clip("empty.mp4", ClipRequest{.kind = ClipKind::empty});
  // The message has to match as a whole, so no tool output may follow it; the check below confirms
  // that ffprobe was not started.
  EXPECT_EQ(failure_text<InvalidInput>([&] { probe(tools, clip); }), EMPTY_FILE);
  EXPECT_TRUE(workspace->calls("ffprobe").empty());
}

TEST_F(ProbeTest, MissingToolFailsAsMissing) {
  workspace->remove_tool("ffprobe");
  // The clip itself is there, so what is missing is the tool.
  EXPECT_THROW(probe(tools, shared_clip("audio-first.mp4", ClipRequest{.kind = ClipKind::audio_first})), FileMissing);
}

TEST_F(ProbeTest, ToolPathsAreInTheWorkspacesRuntime) {
  EXPECT_EQ(tools.bin, workspace->bin());
  EXPECT_EQ(tools.ffprobe, workspace->tool("ffprobe"));
  EXPECT_EQ(tools.ffmpeg, workspace->tool("ffmpeg"));
  EXPECT_TRUE(tools.ffmpeg_installed());
  workspace->remove_tool("ffmpeg");
  // The same tools object now gives the other answer, so the check looks at the disk on each call
  // and does not keep an earlier result.
  EXPECT_FALSE(tools.ffmpeg_installed());
}

}  // namespace
}  // namespace kestrin::media
