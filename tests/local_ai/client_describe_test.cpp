#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.hpp"
#include "core/hash.hpp"
#include "local_ai/description.hpp"
#include "local_ai/failure_messages.hpp"
#include "stand_in_fixture.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/repeated_text.hpp"

namespace kestrin::local_ai {
namespace {

using testing_support::repeated;

// Failure texts are compared whole, so a change of wording in the client has to be made here as
// well.
const std::string INCOMPLETE = "AI returned an incomplete description. Retry this clip.";
const std::string INVALID_KEYWORDS = "AI returned invalid keywords. Retry this clip.";
const std::string CUT_OFF = "AI returned a description cut off at the model's output limit. Retry this clip.";

// A clip cache folder with five small frames of different lengths (so that
// every Base64 padding shows up) and binary content.
class Describe : public StandInTest {
 protected:
  // Runs before each test, so a test may overwrite or delete a frame without spoiling the clip of
  // the next one.
  void SetUp() override {
    StandInTest::SetUp();
    write_frames("clip");
  }
  std::filesystem::path write_frames(const std::string& seed) {
    for (int n = 0; n < 5; ++n) {
      // With the seed "clip", frame n holds 4 + 4 + n + 2 + 1 = 11 + n bytes. Lengths 11 to 15
      // leave the remainders 2, 0, 1, 2, 0 modulo 3, which covers each Base64 padding. The zero
      // bytes would expose code that stops at the first NUL.
      std::string bytes = "\xFF\xD8\xFF\xE0" + seed + std::string(static_cast<size_t>(n), '\0') + "\x80\xFE";
      bytes += std::to_string(n);
      cache_.write(seed + "/frame-" + std::to_string(n) + ".jpg", bytes);
    }
    return cache_.path() / seed;
  }
  std::filesystem::path folder() const { return cache_.path() / "clip"; }

  testing_support::TemporaryFolder cache_;
};

TEST_F(Describe, SendsTheFramesPromptSchemaAndOptionsInOrder) {
  Json description = client().describe(folder());
  EXPECT_FALSE(description["title"].get<std::string>().empty());

  auto sent = requests_to("/api/generate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["content_type"], "application/json");
  const Json& body = sent[0]["body"];
  // The expected order is not alphabetical, so this check relies on Json keeping its members in
  // the order they were added or read.
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "prompt", "images", "format", "stream", "keep_alive", "options"}));
  EXPECT_EQ(body["model"], "gemma3:4b");
  EXPECT_EQ(body["prompt"], std::string(PROMPT));
  EXPECT_EQ(to_json_text(body["format"]), to_json_text(SCHEMA));
  EXPECT_EQ(body["stream"], false);
  EXPECT_EQ(body["keep_alive"], "15m");
  EXPECT_EQ(to_json_text(body["options"]), R"({"temperature": 0.1, "seed": 42, "num_ctx": 8192, "num_predict": 400})");

  // The stand-in decodes each image strictly and logs the digest of its bytes.
  ASSERT_EQ(body["images"].size(), 5u);
  // Image n has to match frame n, and the frames differ in length, so frames sent in another order
  // fail here.
  for (int n = 0; n < 5; ++n) {
    std::string bytes = testing_support::read_file(folder() / ("frame-" + std::to_string(n) + ".jpg"));
    EXPECT_EQ(body["images"][n], (Json{{"bytes", bytes.size()}, {"sha256", sha256_hex(bytes)}})) << "frame " << n;
  }
}

// The server refuses a picture it cannot use: this clip's description fails,
// not the server.
TEST_F(Describe, FrameThatIsNoPictureIsRefused) {
  cache_.write("clip/frame-2.jpg", "not a picture");
  try {
    client().describe(folder());
    // FAIL records the failure and returns from the test. By default it does not throw, so the
    // catch below cannot swallow it.
    FAIL() << "accepted";
  } catch (const RequestRefused& failure) {
    EXPECT_STREQ(failure.what(), "Local AI returned 400: image: unknown format");
  }
}

TEST_F(Describe, MissingFrameFailsBeforeAnythingIsSent) {
  // Frames 0 to 2 can still be read, so the empty request log at the end shows that nothing goes
  // out until the whole set has been found.
  std::filesystem::remove(folder() / "frame-3.jpg");
  EXPECT_THROW(client().describe(folder()), FileMissing);
  EXPECT_THROW(client().describe(cache_.path() / "no-such-clip"), FileMissing);
  EXPECT_TRUE(requests_to("/api/generate").empty());
}

TEST_F(Describe, DifferentFootageGetsDifferentWords) {
  Json first = client().describe(folder());
  Json again = client().describe(folder());
  Json other = client().describe(write_frames("another clip"));
  EXPECT_EQ(first, again);
  EXPECT_NE(first["title"], other["title"]);
}

TEST_F(Describe, ServerWithoutTheVisionModelIsALocalAiFailure) {
  stand_in().control({{"models", {"embeddinggemma:latest"}}});
  try {
    client().describe(folder());
    FAIL() << "described";
  } catch (const ServiceFailure& failure) {
    // With position 0, rfind can match only at the start, so this tests the prefix and leaves the
    // server's own wording open.
    EXPECT_EQ(std::string(failure.what()).rfind("Local AI returned 404: ", 0), 0u) << failure.what();
  }
}

// The type of expected picks the path of the test: a Json string is a failure message, which the
// std::string constants above convert to, and an object is a description to be returned.
struct AnswerCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  Json control;   // how the stand-in answers
  Json expected;  // the description, or the failure message as text
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case name instead of
// the object's bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

// Sets what the model says inside an otherwise normal reply. The cases with generate_reply replace
// the whole reply around it.
Json answer(Json members) { return Json{{"answer", std::move(members)}}; }

Json description(std::string title, std::string text, Json keywords, std::string shot_type) {
  return Json{{"title", title}, {"description", text}, {"keywords", keywords}, {"shot_type", shot_type}};
}

// Breaks two limits at once: 25 keywords where 20 are kept, and 70 characters at index 2 where 60
// are kept. The expected result is word0, word1, sixty times k, then word3 to word19.
Json keywords_with_long_third() {
  Json keywords = Json::array();
  for (int n = 0; n < 25; ++n) keywords.push_back(n == 2 ? repeated("k", 70) : "word" + std::to_string(n));
  return keywords;
}

Json first_twenty_with_cut_third() {
  Json keywords = Json::array();
  for (int n = 0; n < 20; ++n) keywords.push_back(n == 2 ? repeated("k", 60) : "word" + std::to_string(n));
  return keywords;
}

class DescribeAnswer : public Describe, public testing::WithParamInterface<AnswerCase> {};

TEST_P(DescribeAnswer, IsCheckedAndCut) {
  stand_in().control(GetParam().control);
  const Json& expected = GetParam().expected;
  if (expected.is_string()) {
    try {
      client().describe(folder());
      FAIL() << "accepted";
    } catch (const InvalidInput& error) {
      EXPECT_EQ(error.what(), expected.get<std::string>());
    }
  } else {
    EXPECT_EQ(to_json_text(client().describe(folder())), to_json_text(expected));
  }
}

// Limits count code points: 250 two-byte letters are cut to 180 letters, which is 360 bytes. A
// title of nothing but white space fails, while white space around a real title is kept. An empty
// description passes, but a missing or null one does not. A shot type that is absent, mistyped or
// differs in case becomes "uncertain" instead of failing. Order matters too: an empty title is
// reported before missing keywords, and done_reason "length" wins over the missing title in "{}".
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeAnswer,
    testing::Values(
        AnswerCase{"cut_to_the_limits",
                   answer(description(repeated("T", 250), repeated("d", 1700), keywords_with_long_third(), "aerial")),
                   description(repeated("T", 180), repeated("d", 1600), first_twenty_with_cut_third(), "aerial")},
        AnswerCase{"cut_by_code_points",
                   answer(description(repeated("\xC3\xA9", 250), "", {repeated("\xC3\xBC", 70)}, "ground")),
                   description(repeated("\xC3\xA9", 180), "", {repeated("\xC3\xBC", 60)}, "ground")},
        AnswerCase{"not_trimmed_and_other_members_dropped",
                   answer({{"mood", "calm"},
                           {"shot_type", "ground"},
                           {"keywords", Json::array()},
                           {"description", ""},
                           {"title", "  Harbour at dusk \n"}}),
                   description("  Harbour at dusk \n", "", Json::array(), "ground")},
        AnswerCase{"capitalised_shot_type", answer(description("Coast", "Waves.", {"sea"}, "Aerial")),
                   description("Coast", "Waves.", {"sea"}, "uncertain")},
        AnswerCase{"absent_shot_type", answer({{"title", "Coast"}, {"description", "Waves."}, {"keywords", {"sea"}}}),
                   description("Coast", "Waves.", {"sea"}, "uncertain")},
        AnswerCase{"shot_type_of_another_type",
                   answer({{"title", "Coast"}, {"description", "x"}, {"keywords", {"sea"}}, {"shot_type", 1}}),
                   description("Coast", "x", {"sea"}, "uncertain")},
        AnswerCase{"blank_title", answer(description(" \t ", "Waves.", {"sea"}, "ground")), INCOMPLETE},
        AnswerCase{"title_missing", answer({{"description", "Waves."}, {"keywords", {"sea"}}}), INCOMPLETE},
        AnswerCase{"title_not_text", answer({{"title", 5}, {"description", "Waves."}, {"keywords", {"sea"}}}),
                   INCOMPLETE},
        AnswerCase{"description_missing", answer({{"title", "Coast"}, {"keywords", {"sea"}}}), INCOMPLETE},
        AnswerCase{"description_null", answer({{"title", "Coast"}, {"description", nullptr}, {"keywords", {"sea"}}}),
                   INCOMPLETE},
        AnswerCase{"number_among_keywords", answer(description("Coast", "Waves.", {"sea", 3}, "ground")),
                   INVALID_KEYWORDS},
        AnswerCase{"keywords_as_one_text", answer({{"title", "Coast"}, {"description", "x"}, {"keywords", "sea"}}),
                   INVALID_KEYWORDS},
        AnswerCase{"keywords_missing", answer({{"title", "Coast"}, {"description", "x"}}), INVALID_KEYWORDS},
        AnswerCase{"title_checked_before_keywords", answer({{"title", ""}, {"description", "x"}}), INCOMPLETE},
        AnswerCase{"answer_not_an_object", answer(Json::array({"Coast"})), INCOMPLETE},
        AnswerCase{"reply_without_response", {{"generate_reply", {{"done", true}}}}, INCOMPLETE},
        AnswerCase{"response_not_text", {{"generate_reply", {{"response", 5}, {"done", true}}}}, INCOMPLETE},
        AnswerCase{"stand_in_incomplete_mode", {{"fail", "incomplete-description"}}, INCOMPLETE},
        AnswerCase{"stand_in_invalid_keywords_mode", {{"fail", "invalid-keywords"}}, INVALID_KEYWORDS},
        // The model stopped at its output limit with the JSON unfinished.
        AnswerCase{"cut_off_at_the_output_limit", {{"fail", "cut-off"}}, CUT_OFF},
        AnswerCase{"cut_off_even_when_what_came_reads_as_json",
                   {{"generate_reply", {{"response", "{}"}, {"done", true}, {"done_reason", "length"}}}}, CUT_OFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Describe, ResponseThatIsNotJsonFailsWithTheReadersMessage) {
  // The reply itself is valid JSON; only the text inside response is not. The failure therefore
  // comes from parsing that inner text, not from a missing member.
  stand_in().control({{"generate_reply", {{"response", "a harbour at dusk"}, {"done", true}}}});
  try {
    client().describe(folder());
    FAIL() << "accepted";
  } catch (const InvalidInput& error) {
    std::string message = error.what();
    EXPECT_NE(message, INCOMPLETE);
    EXPECT_EQ(message.find("Local AI"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace kestrin::local_ai
