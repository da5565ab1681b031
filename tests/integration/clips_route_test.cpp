// GET /api/clips and /api/clips/<clip id> through the real binary: a
// catalogue prepared before the start, the model stand-in for query vectors,
// and hostile query strings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrin_with_clips.hpp"

namespace kestrin::testing_support {
namespace {

using ::testing::ElementsAre;

// A clip id is 20 lower-case hexadecimal digits. The three differ in the last digit and share one
// location, so the catalogue lists them in this order.
const std::string HARBOUR = "0123456789abcdef0001";
const std::string FOREST = "0123456789abcdef0002";
const std::string CITY = "0123456789abcdef0003";

// The description and keywords stay empty so that the search words of these tests are found in the
// titles alone: "harbour" in two of them, "lights" and "forest" in one each.
Json listed_clip_row(const std::string& id, const std::string& title, double score, int favourite) {
  Json ai{{"title", title}, {"description", ""}, {"keywords", Json::array()}, {"shot_type", "aerial"}};
  // The score becomes the first component of the clip's vector, which is what the clip scores
  // against the usual query vector before any word is counted.
  Json row = scored_clip_columns(id, "Coast", ai, score);
  row["favourite"] = favourite;
  return row;
}

std::vector<Json> listed_clip_rows() {
  return {listed_clip_row(HARBOUR, "Harbour at dusk", 0.2, 1), listed_clip_row(FOREST, "Forest in snow", 0.9, 0),
          listed_clip_row(CITY, "City harbour lights", 0.5, 0)};
}

using ClipsRoute = KestrinWithClipsSuite<listed_clip_rows>;

TEST_F(ClipsRoute, BrowsesAndSearchesTheCatalogue) {
  RawResponse browse = get("/api/clips");
  ASSERT_EQ(browse.status, 200);
  EXPECT_THAT(ids(browse), ElementsAre(HARBOUR, FOREST, CITY));
  EXPECT_EQ(browse.json()["mode"], "browse");

  // The plus sign is read as a space, so this is a search for two words, and each word found adds
  // 0.06 to the score.
  RawResponse search = get("/api/clips?q=harbour+lights");
  EXPECT_EQ(search.json()["mode"], "semantic");
  // City (0.5 + 0.12), Forest (0.9 without a word), Harbour (0.2 + 0.06).
  EXPECT_THAT(ids(search), ElementsAre(FOREST, CITY, HARBOUR));
  EXPECT_THAT(ids(get("/api/clips?q=harbour&favourite=1")), ElementsAre(HARBOUR));
  // Only the value 1 filters by favourite. With "true" all three clips are listed, ranked 0.9,
  // 0.56 and 0.26.
  EXPECT_THAT(ids(get("/api/clips?q=harbour&favourite=true")), ElementsAre(FOREST, CITY, HARBOUR));
  EXPECT_THAT(ids(get("/api/clips?page_size=1&offset=1")), ElementsAre(FOREST));
}

TEST_F(ClipsRoute, ClipDetailsAndIdsThatAreNotClipIds) {
  RawResponse found = get("/api/clips/" + FOREST);
  ASSERT_EQ(found.status, 200);
  EXPECT_EQ(found.json()["title"], "Forest in snow");
  EXPECT_FALSE(found.json().contains("embedding"));
  // The details are the same object that the list gives for the clip, here the second of the
  // catalogue. A field added to one of them must be added to the other.
  EXPECT_EQ(found.json(), get("/api/clips").json()["clips"][1]);

  // An id of the right form that no clip has gets "Clip not found". The paths below do not have
  // that form and get the general "Not found".
  RawResponse missing = get("/api/clips/0123456789abcdef9999");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json(), (Json{{"error", "Clip not found"}}));
  // In turn: capital letters, 19 digits, 21 digits, a slash after a real id, and no id at all.
  for (const char* path : {"/api/clips/0123456789ABCDEF0002", "/api/clips/0123456789abcdef000",
                           "/api/clips/"
                           "0123456789abcdef00021",
                           "/api/clips/0123456789abcdef0002/", "/api/clips/"}) {
    RawResponse other = get(path);
    EXPECT_EQ(other.status, 404) << path;
    EXPECT_EQ(other.json(), (Json{{"error", "Not found"}})) << path;
  }
}

// A whole request target with the status it must get. An empty error means that the body is not
// compared with a message.
struct Hostile {
  const char* name;
  std::string target;
  int status;
  std::string error;  // for a failure
};

void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.name; }

class HostileQuery : public ClipsRoute, public ::testing::WithParamInterface<Hostile> {};

// The closing search must find two clips: Forest has the word, and City comes in on its 0.5 alone,
// while Harbour, with 0.2 and without the word, is left out.
TEST_P(HostileQuery, GetsAClearAnswer) {
  RawResponse answer = get(GetParam().target);
  EXPECT_EQ(answer.status, GetParam().status) << answer.status_line;
  // A failure with no error text given, as the 414 case, is checked by its status alone.
  if (!GetParam().error.empty()) {
    EXPECT_EQ(answer.json(), (Json{{"error", GetParam().error}}));
  } else if (answer.status == 200) {
    EXPECT_TRUE(answer.json().contains("total"));
  }
  // The service is unharmed.
  EXPECT_EQ(get("/api/clips?q=forest").json()["total"], 2);
}

// No naming function is given, so googletest numbers the cases, and the names show through
// PrintTo. Offsets fail in two ways: text that is no whole number is quoted in the message, cut to
// 40 characters and "..." when long, while a whole number out of range gets "Invalid results
// page", be it -1 or 20000 nines. The largest offset accepted is 9223372036854775806, one below
// the largest signed 64-bit number. A query of 60000 letters still fits the request line, and one
// of 100000 does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileQuery,
    ::testing::Values(
        Hostile{"offset_beyond_64_bits", "/api/clips?offset=1000000000000000000000000000000", 400,
                "Invalid results page"},
        Hostile{"offset_huge_in_query_mode", "/api/clips?q=sea&offset=" + std::string(20000, '9'), 400,
                "Invalid results page"},
        Hostile{"offset_largest_allowed", "/api/clips?q=sea&offset=9223372036854775806", 200, ""},
        Hostile{"offset_negative", "/api/clips?offset=-1", 400, "Invalid results page"},
        Hostile{"offset_fraction", "/api/clips?offset=1.5", 400, "offset must be a whole number, not '1.5'."},
        Hostile{"offset_exponent", "/api/clips?offset=1e30", 400, "offset must be a whole number, not '1e30'."},
        Hostile{"offset_signed_with_spaces", "/api/clips?offset=%20%2B1%20", 200, ""},
        Hostile{"offset_long_text", "/api/clips?offset=" + std::string(30000, 'x'), 400,
                "offset must be a whole number, not '" + std::string(40, 'x') + "...'."},
        Hostile{"page_size_letters", "/api/clips?page_size=ten", 400, "page_size must be a whole number, not 'ten'."},
        Hostile{"page_size_zero", "/api/clips?page_size=0", 400, "Invalid results page"},
        Hostile{"page_size_too_large", "/api/clips?page_size=501", 400, "Invalid results page"},
        Hostile{"page_size_nul", "/api/clips?page_size=5%00", 400, "page_size must be a whole number, not '5\uFFFD'."},
        Hostile{"invalid_escapes", "/api/clips?q=%zz%ff%C3%&kind=%E2%82", 200, ""},
        Hostile{"nul_in_query", "/api/clips?q=fo%00rest&location=Coast%00", 200, ""},
        Hostile{"kind_with_sql", "/api/clips?kind=%27%20OR%201%3D1%20--&q=forest", 200, ""},
        Hostile{"long_query", "/api/clips?q=" + std::string(60000, 'a'), 200, ""},
        Hostile{"query_beyond_the_line_limit", "/api/clips?q=" + std::string(100000, 'a'), 414, ""},
        Hostile{"empty_and_repeated", "/api/clips?q=&offset=&page_size=&offset=abc&location=", 200, ""}));

TEST_F(ClipsRoute, EmptyRepeatedAndStrangeValuesReadAsTheRulesSay) {
  RawResponse empty = get("/api/clips?q=&offset=&page_size=&location=");
  EXPECT_EQ(empty.json()["mode"], "browse");
  EXPECT_EQ(empty.json()["offset"], 0);
  // The second offset would be refused by itself, as it is not a whole number.
  EXPECT_EQ(get("/api/clips?offset=2&offset=abc").json()["offset"], 2) << "the first value counts";
  // The value reads " +1 ". The sign has to be sent as %2B, because a bare plus would arrive as a
  // space.
  EXPECT_EQ(get("/api/clips?offset=%20%2B1%20").json()["offset"], 1);
  // The value is compared as plain text, and no clip has such a kind. Read as part of a condition
  // it would hold for each row, and the total would be 3.
  EXPECT_EQ(get("/api/clips?kind=%27%20OR%201%3D1%20--").json()["total"], 0);
  // The NUL is part of the value, so it does not equal "Coast". The next line shows that the plain
  // name finds all three clips.
  EXPECT_EQ(get("/api/clips?location=Coast%00").json()["total"], 0);
  EXPECT_EQ(get("/api/clips?location=Coast").json()["total"], 3);
}

TEST_F(ClipsRoute, QueryIsCutToItsFirst500CharactersBeforeAnythingElse) {
  std::string encoded;
  // Each letter is two bytes in UTF-8, so 500 characters are 1000 bytes: a cut counted in bytes
  // would leave only 250 of them and fail the comparison.
  for (int i = 0; i < 600; ++i) encoded += "%C3%A9";  // é
  RawResponse answer = get("/api/clips?q=" + encoded + "+");
  EXPECT_EQ(answer.status, 200);
  // The prefix is put in front after the cut, so it takes nothing from the 500 characters.
  std::string expected = "task: search result | query: ";
  for (int i = 0; i < 500; ++i) expected += "\u00e9";
  bool seen = false;
  for (const auto& request : model().requests())
    if (request["path"] == "/api/embed" && request["body"]["input"] == expected) seen = true;
  EXPECT_TRUE(seen);
}

TEST_F(ClipsRoute, UnusableQueryEmbeddingIsRefused) {
  // The vector has four components, as the clips' vectors do, so its length is not what is wrong.
  // All of them are zero, which gives it no direction to compare by.
  model().control({{"embed_reply", {{"embeddings", {{0, 0, 0, 0}}}}}});
  RawResponse answer = get("/api/clips?q=zero+vector");
  // Restored before the checks, since the changed reply would otherwise also be given to later
  // searches.
  kestrin().restore_query_vector();
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.json(), (Json{{"error", "Invalid search embedding"}}));
}

TEST_F(ClipsRoute, SimilarClipsArePagedAsTheListAndRefusedAsItsRulesSay) {
  // Against Forest's vector (0.9, 0.436, 0, 0): City 0.83, Harbour 0.61.
  RawResponse answer = get("/api/clips/" + FOREST + "/similar");
  ASSERT_EQ(answer.status, 200) << answer.body;
  // The clip itself is not in its own list. City is 0.9 * 0.5 + 0.436 * 0.866 = 0.83, and Harbour
  // 0.9 * 0.2 + 0.436 * 0.98 = 0.61.
  EXPECT_THAT(ids(answer), ElementsAre(CITY, HARBOUR));
  Json body = answer.json();
  EXPECT_EQ(body["total"], 2);
  EXPECT_EQ(body["mode"], "similar");
  EXPECT_EQ(body["warning"], "");
  EXPECT_THAT(ids(get("/api/clips/" + FOREST + "/similar?offset=1&page_size=1")), ElementsAre(HARBOUR));

  struct Refusal {
    std::string target;
    int status;
    std::string error;
  };
  // The first id has the right form but belongs to no clip, so the answer is the 404 of the
  // details route. The other two show that the page is checked by the same rules and in the same
  // words as in the list.
  for (const Refusal& refusal : {
           Refusal{"/api/clips/ffffffffffffffffffff/similar", 404, "Clip not found"},
           Refusal{"/api/clips/" + FOREST + "/similar?page_size=0", 400, "Invalid results page"},
           Refusal{"/api/clips/" + FOREST + "/similar?offset=x", 400, "offset must be a whole number, not 'x'."},
       }) {
    RawResponse refused = get(refusal.target);
    EXPECT_EQ(refused.status, refusal.status) << refusal.target;
    EXPECT_EQ(refused.json(), (Json{{"error", refusal.error}})) << refusal.target;
  }
}

// Having nothing to compare is a normal answer with an empty list and not an error, with a
// location or without one.
TEST_F(ClipsRoute, DuplicatesAnswerWithNoGroupsWhereNoClipHasHashes) {
  for (const char* target : {"/api/duplicates", "/api/duplicates?location=Coast"}) {
    RawResponse answer = get(target);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_EQ(answer.json(), (Json{{"groups", Json::array()}, {"total", 0}})) << target;
  }
}

}  // namespace
}  // namespace kestrin::testing_support
