// The start timecode and reel name a file carries, read from ffprobe's answer.
#include "media/source_tags.hpp"

#include <gtest/gtest.h>

namespace kestrin::media {
namespace {

// The container's tags are asked first, then the video stream's, then those of other streams, and
// the first value that passes the checks is kept. A field for which no such value turns up stays
// empty.
TEST(SourceTagsTest, TheFirstUsableTagWinsInTheOrderFormatVideoStreamAnyStream) {
  struct Case {
    const char* name;
    const char* answer;
    const char* timecode;
    const char* reel;
  };
  // In the third case the data stream is listed first and still loses, so the kind of stream
  // outranks its position. Unusable values are passed over: 1:00:00 is not four two-digit fields,
  // the reel name holds a line break, and 36000 and ["A"] are not strings. The separator before
  // the frames may be a semicolon, which is returned unchanged.
  const Case cases[] = {
      {"none", R"({"format": {}, "streams": [{"codec_type": "video"}]})", "", ""},
      {"the container's",
       R"({"format": {"tags": {"timecode": "01:00:00:00", "reel_name": "A001"}},
           "streams": [{"codec_type": "video", "tags": {"timecode": "02:00:00:00", "reel_name": "B002"}}]})",
       "01:00:00:00", "A001"},
      {"the video stream's before a data stream's",
       R"({"streams": [{"codec_type": "data", "tags": {"timecode": "03:00:00:00"}},
                       {"codec_type": "video", "tags": {"timecode": "10:00:00;00"}}]})",
       "10:00:00;00", ""},
      {"a timecode track alone",
       R"({"streams": [{"codec_type": "video"}, {"codec_type": "data", "tags": {"timecode": "00:59:58:12"}}]})",
       "00:59:58:12", ""},
      {"trimmed", R"({"format": {"tags": {"timecode": " 01:00:00:00\n", "reel_name": "  A001 "}}})", "01:00:00:00",
       "A001"},
      {"a bad value gives way to the next",
       R"({"format": {"tags": {"timecode": "1:00:00", "reel_name": "two\nlines"}},
           "streams": [{"codec_type": "video", "tags": {"timecode": "01:00:00:00", "reel_name": "A001"}}]})",
       "01:00:00:00", "A001"},
      {"not text", R"({"format": {"tags": {"timecode": 36000, "reel_name": ["A"]}}})", "", ""},
      {"no streams at all", R"({"streams": "none"})", "", ""},
  };
  for (const Case& c : cases) {
    const SourceTags tags = source_tags_from_probe(parse_json(c.answer));
    EXPECT_EQ(tags.timecode, c.timecode) << c.name;
    EXPECT_EQ(tags.reel, c.reel) << c.name;
  }
}

// The limit is inclusive: 64 characters are kept, while 65 cause the name to be dropped whole and
// not cut to fit.
TEST(SourceTagsTest, AReelNameLongerThanSixtyFourCharactersIsLeftOut) {
  const std::string ok(64, 'r');
  const std::string long_name(65, 'r');
  EXPECT_EQ(source_tags_from_probe({{"format", {{"tags", {{"reel_name", ok}}}}}}).reel, ok);
  EXPECT_EQ(source_tags_from_probe({{"format", {{"tags", {{"reel_name", long_name}}}}}}).reel, "");
}

}  // namespace
}  // namespace kestrin::media
