#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/errors.hpp"
#include "search_fixture.hpp"
#include "support/lib/failure_text.hpp"

namespace kestrin::catalog {
namespace {

using testing::description;
using testing::SearchClip;
using testing_support::failure_text;
using ::testing::ElementsAre;

// With the query vector (1, 0, 0, 0), a clip's semantic score is exactly the
// first component of its vector.
const std::vector<double> AXIS = {1, 0, 0, 0};
// The second component brings the vector to length one, so scoring(0.6) is (0.6, 0.8, 0, 0) and
// its product with AXIS is 0.6. The score must lie between -1 and 1, or the square root is not a
// number.
std::vector<double> scoring(double score) { return {score, std::sqrt(1 - score * score), 0, 0}; }

BrowseRequest query(const std::string& text) {
  BrowseRequest request;
  request.query = text;
  return request;
}

class Browse : public testing::SearchTest {};

// Both a listing and a word search must refuse the same pages with the same text, although the
// model server is stopped. A search that got past the paging check would not give this failure.
TEST_F(Browse, PagingIsCheckedBeforeAnythingElse) {
  add({.id = "c1", .embedding = scoring(0.5)});
  stand_in->stop();
  const std::int64_t biggest = std::numeric_limits<std::int64_t>::max();
  struct Page {
    std::int64_t offset, page_size;
  };
  // Just outside each limit: the page size runs from 1 to 500, and the offset from 0 to one below
  // the largest 64-bit value.
  for (Page page : {Page{0, 0}, Page{0, 501}, Page{-1, 60}, Page{biggest, 60}, Page{0, -5}}) {
    for (const char* text : {"", "sea"}) {
      BrowseRequest request = query(text);
      request.offset = page.offset;
      request.page_size = page.page_size;
      EXPECT_EQ(failure_text<InvalidInput>([&] { browse(request); }), "Invalid results page")
          << page.offset << " " << page.page_size << " " << text;
    }
  }
  // The limits themselves are accepted. For the last page, offset plus page size exceeds the
  // 64-bit range, so the end of a page cannot be found by simply adding the two. The total stays 1
  // and the offset is echoed even when the page lies past the end.
  for (Page page : {Page{0, 1}, Page{0, 500}, Page{biggest - 1, 500}}) {
    BrowseRequest request;
    request.offset = page.offset;
    request.page_size = page.page_size;
    Json result = browse(request);
    EXPECT_EQ(result["total"], 1);
    EXPECT_EQ(result["offset"], page.offset);
  }
}

// The clips are added out of order, so insertion order cannot pass for the sorted one. c1 precedes
// c2 because "B/z.mov" sorts before "B/z/". c4 and c5 share location, folders and filename and
// differ only in root and absolute path, so the id decides between them.
TEST_F(Browse, ListsByLocationPathAndIdInByteOrder) {
  add({.id = "c3", .location = "b", .folders = {"b"}});
  add({.id = "c2", .location = "B", .folders = {"B", "z"}});
  add({.id = "c1", .location = "B", .folders = {"B"}, .filename = "z.mov"});
  add({.id = "c5", .location = "a", .folders = {"a"}, .filename = "same.mov"});
  add({.id = "c4", .location = "a", .folders = {"a"}, .filename = "same.mov", .extra = {{"root", "/other"}, {"path", "/other/a/same.mov"}}});

  // Whitespace alone, including the ideographic space U+3000, counts as no query and gives the
  // listing, not a search.
  for (const char* blank : {"", " \t\n\u3000"}) {
    Json result = browse(query(blank));
    // Byte order: upper case first, and "." (0x2E) before "/" (0x2F).
    EXPECT_THAT(ids(result), ElementsAre("c1", "c2", "c4", "c5", "c3"));
    EXPECT_EQ(result["total"], 5);
    EXPECT_EQ(result["mode"], "browse");
    EXPECT_EQ(result["warning"], "");
  }
  // Offset 1 and size 2 cut c2 and c4 out of c1, c2, c4, c5, c3.
  BrowseRequest page;
  page.offset = 1;
  page.page_size = 2;
  Json result = browse(page);
  EXPECT_THAT(ids(result), ElementsAre("c2", "c4"));
  // Collects the names in the order the result holds them, so the order of the members is checked
  // along with their presence.
  std::vector<std::string> members;
  for (const auto& [name, value] : result.items()) members.push_back(name);
  EXPECT_THAT(members, ElementsAre("clips", "total", "mode", "warning", "offset"));
  EXPECT_EQ(result["offset"], 1);
  EXPECT_EQ(result["clips"][0], Catalogue::public_view(catalogue.clip("c2")));

  // A page past the end is empty but no error, and the total still counts every match.
  page.offset = 9;
  result = browse(page);
  EXPECT_TRUE(result["clips"].empty());
  EXPECT_EQ(result["total"], 5);
}

// Each clip contains "sea", c4 through its filename, so adding that query must not narrow what a
// filter leaves. None has an embedding, so the second half of each case rests on words alone.
TEST_F(Browse, FiltersKeepExactMatchesInBothModes) {
  add({.id = "c1", .location = "Coast", .ai = description("sea one", "", {}, "aerial"), .extra = {{"favourite", 1}}});
  add({.id = "c2", .location = "Coast", .ai = description("sea two", "", {}, "ground"), .extra = {{"status", "ready"}}});
  add({.id = "c3", .location = "coast", .ai = description("sea three", "", {}, "aerial"), .extra = {{"favourite", 2}}});
  add({.id = "c4", .location = "Coast", .filename = "sea four.mov"});  // no description yet
  struct Case {
    const char* name;
    BrowseRequest request;
    std::vector<std::string> expected;
  };
  // A filter left at its default does not restrict. The NUL case passes the length 7 explicitly;
  // built from the bare literal, the string would end at "Coast" and match three clips.
  const std::vector<Case> cases = {
      {"location counts case", {.location = "Coast"}, {"c1", "c2", "c4"}},
      {"status", {.status = "ready"}, {"c2"}},
      {"favourite is exactly 1", {.favourite = true}, {"c1"}},
      {"kind", {.kind = "aerial"}, {"c1", "c3"}},
      {"no description has no kind", {.kind = "uncertain"}, {}},
      {"kind that is SQL", {.kind = "aerial' OR '1'='1"}, {}},
      {"location with a NUL", {.location = std::string("Coast\0x", 7)}, {}},
      {"all together", {.location = "Coast", .kind = "aerial", .favourite = true}, {"c1"}},
  };
  for (const auto& test : cases) {
    Json listed = browse(test.request);
    EXPECT_EQ(ids(listed), test.expected) << test.name;
    EXPECT_EQ(listed["total"], test.expected.size()) << test.name;
    BrowseRequest searched = test.request;
    searched.query = "sea";
    EXPECT_EQ(ids(browse(searched)), test.expected) << test.name;
  }
}

// The filter removes c2, the only clip with an embedding, so there is nothing to compare a query
// vector with. Keyword mode is then the regular result and carries no warning.
TEST_F(Browse, ModelIsNotAskedWhenNoFilteredClipHasAnEmbedding) {
  add({.id = "c1", .ai = description("Harbour at dusk")});
  add({.id = "c2", .location = "Hills", .folders = {"Hills"}, .embedding = scoring(0.9)});
  BrowseRequest request = query("harbour");
  request.location = "Coast";
  Json result = browse(request);
  EXPECT_THAT(ids(result), ElementsAre("c1"));
  EXPECT_EQ(result["mode"], "keyword");
  EXPECT_EQ(result["warning"], "");
  EXPECT_EQ(embed_requests(), 0u);

  stand_in->stop();
  EXPECT_EQ(browse(request)["warning"], "") << "a server that is down changes nothing";
}

// c2 would score 0.9 with AXIS as the query vector but lacks the word, so it shows whether any
// semantic result slips into the fallback.
TEST_F(Browse, ModelDownFallsBackToKeywordMatchesWithAWarning) {
  add({.id = "c1", .ai = description("Harbour at dusk"), .embedding = scoring(0.1)});
  add({.id = "c2", .ai = description("Forest"), .embedding = scoring(0.9)});
  stand_in->stop();
  Json result = search("harbour");
  EXPECT_THAT(ids(result), ElementsAre("c1"));
  EXPECT_EQ(result["total"], 1);
  EXPECT_EQ(result["mode"], "keyword");
  EXPECT_EQ(result["warning"], "Local AI is unavailable; showing keyword matches only.");
}

TEST_F(Browse, SemanticScoreOfExactlyTheThresholdIsIncluded) {
  answer_embeddings_with(AXIS);
  // The closest double under 0.3, so the two clips at the threshold differ by the smallest
  // possible step.
  const double below = std::nextafter(0.3, 0.0);
  add({.id = "at", .ai = description("Field"), .embedding = scoring(0.3)});
  add({.id = "below", .ai = description("Field"), .embedding = scoring(below)});
  add({.id = "high", .ai = description("Field"), .embedding = scoring(0.9)});
  // Three components against four in the query give no semantic score, and without a word hit the
  // clip drops out. The clip "word" has an unusable vector too, but its word keeps it in, even at
  // 0.12, below the semantic threshold.
  add({.id = "short", .ai = description("Field"), .embedding = std::vector<double>{1, 0, 0}});
  add({.id = "word", .ai = description("Harbour"), .embedding = std::vector<double>{1, 0}});
  add({.id = "none", .ai = description("Harbour")});
  Json result = search("harbour");
  EXPECT_EQ(result["mode"], "semantic");
  EXPECT_EQ(result["warning"], "");
  // 0.9, 0.3, then the two word hits at 0.12 in position order.
  EXPECT_THAT(ids(result), ElementsAre("high", "at", "none", "word"));
  EXPECT_EQ(result["total"], 4);
}

// a and b lie in location Y, the others in X, so browse order is c, d, e, a, b, which is neither
// insertion nor id order.
TEST_F(Browse, EqualScoresKeepTheBrowseOrder) {
  answer_embeddings_with(AXIS);
  for (const char* id : {"e", "c", "a", "d", "b"})
    add({.id = id, .location = id[0] < 'c' ? "Y" : "X", .folders = {"X"}, .ai = description("Tie"),
         .embedding = scoring(0.5)});
  // "river" occurs in no description, so the tie is purely semantic; "tie" then adds the same word
  // score to every clip and must leave the order alone.
  EXPECT_THAT(ids(search("river")), ElementsAre("c", "d", "e", "a", "b"));
  EXPECT_THAT(ids(search("tie")), ElementsAre("c", "d", "e", "a", "b"));
  stand_in->stop();
  Json keyword = search("TIE");  // another text: not in the embedding cache
  EXPECT_EQ(keyword["mode"], "keyword");
  EXPECT_THAT(ids(keyword), ElementsAre("c", "d", "e", "a", "b"));
}

// Words match as substrings and each repetition in the query adds weight. Full folding turns the
// sharp s into "ss", so both spellings of the street find both clips; plain lower-casing would
// keep them apart.
TEST_F(Browse, RepeatedWordsCountTwiceAndCaseFoldsFully) {
  add({.id = "a", .ai = description("Blue sky")});
  add({.id = "b", .ai = description("Off season")});  // "sea" inside a longer word
  add({.id = "c", .ai = description("Stra\u00dfe")});
  add({.id = "d", .ai = description("STRASSE at night")});
  // sky hits a third of the words, sea two thirds: b ranks first although a
  // comes first in browse order.
  EXPECT_THAT(ids(search("sea SEA sky")), ElementsAre("b", "a"));
  EXPECT_THAT(ids(search("STRASSE")), ElementsAre("c", "d"));
  EXPECT_THAT(ids(search("stra\u00dfe")), ElementsAre("c", "d"));
}

// b has no description, yet it is hit as well, so these words come from the text around a clip's
// own description. "ntex" matches inside "context".
TEST_F(Browse, LabelWordsMatchEveryClip) {
  add({.id = "a", .ai = description("Harbour")});
  add({.id = "b"});
  for (const char* word : {"Folder", "context", "ORIGINAL", "filename", "file", "ntex"}) {
    Json result = search(word);
    EXPECT_THAT(ids(result), ElementsAre("a", "b")) << word;
  }
}

// The description of a contains "?!" literally, but punctuation makes no word, so only the
// semantic score can bring a clip in: 0.6 passes, 0.2 does not.
TEST_F(Browse, PunctuationOnlyQueryHasNoWords) {
  answer_embeddings_with(AXIS);
  add({.id = "a", .ai = description("Harbour?!"), .embedding = scoring(0.2)});
  add({.id = "b", .ai = description("Harbour"), .embedding = scoring(0.6)});
  Json semantic = search("?!");
  EXPECT_EQ(semantic["mode"], "semantic");
  EXPECT_THAT(ids(semantic), ElementsAre("b"));

  stand_in->stop();
  // A new text is needed here, since the vector for "?!" may be cached and would keep the search
  // semantic with the server stopped.
  Json keyword = search("?! \u2026");
  EXPECT_EQ(keyword["mode"], "keyword");
  EXPECT_EQ(keyword["total"], 0);
}

TEST_F(Browse, QueryVectorOfTheNextPageComesFromTheCache) {
  for (int i = 0; i < 5; ++i)
    add({.id = "c" + std::to_string(i), .ai = description("Sea view"), .embedding = scoring(0.1 * i)});
  BrowseRequest request = query("  sea view ");
  request.page_size = 2;
  std::vector<std::string> all;
  for (std::int64_t offset : {0, 2, 4}) {
    request.offset = offset;
    for (const auto& id : ids(browse(request))) all.push_back(id);
  }
  EXPECT_EQ(all.size(), 5u);
  std::vector<Json> embeds;
  for (auto& sent : stand_in->requests())
    if (sent["path"] == "/api/embed") embeds.push_back(sent);
  // One request must serve all three pages, and the query is trimmed before it is put into the
  // prompt. The assertion stops the test here because the next line reads the first element.
  ASSERT_EQ(embeds.size(), 1u);
  EXPECT_EQ(embeds[0]["body"]["input"], "task: search result | query: sea view");
}

// 7 and 12 share no factor, so i * 7 % 12 takes each value from 0 to 11 once. The scores are
// twelve different steps from 0.30 to 0.85 in an order unlike that of the ids; c05 ranks first.
TEST_F(Browse, PagesOfARankedListFitTogether) {
  answer_embeddings_with(AXIS);
  for (int i = 0; i < 12; ++i)
    add({.id = "c" + std::to_string(i / 10) + std::to_string(i % 10), .embedding = scoring(0.3 + 0.05 * ((i * 7) % 12))});
  BrowseRequest request = query("anything");
  request.page_size = 500;
  Json whole = browse(request);
  ASSERT_EQ(whole["total"], 12);
  std::vector<std::string> joined;
  request.page_size = 5;
  // Offsets 0, 5 and 10 give pages of 5, 5 and 2, which joined must equal the single large page
  // without gaps or repeats.
  for (std::int64_t offset = 0; offset < 15; offset += 5) {
    request.offset = offset;
    Json page = browse(request);
    EXPECT_EQ(page["total"], 12);
    for (const auto& id : ids(page)) joined.push_back(id);
  }
  EXPECT_EQ(joined, ids(whole));
}

// A server that answers with something unusable is an error for the caller, unlike one that cannot
// be reached, which leads to keyword matches.
TEST_F(Browse, UnusableQueryEmbeddingFailsAndDoesNotFallBack) {
  add({.id = "a", .ai = description("Harbour"), .embedding = scoring(0.5)});
  stand_in->control({{"fail", "embed-zeros"}});
  EXPECT_EQ(failure_text<InvalidInput>([&] { search("harbour"); }), "Invalid search embedding");
  stand_in->control({{"fail", "not-json"}});
  EXPECT_NE(failure_text<InvalidInput>([&] { search("harbour again"); }), "(no failure of the expected kind)");
}

// The broken description lies in Hills. With the Coast filter it goes unnoticed; with the filter
// emptied the whole search fails instead of leaving the clip out.
TEST_F(Browse, ADescriptionThatIsNotJsonFailsTheSearchThatReadsIt) {
  add({.id = "a", .ai = description("Harbour")});
  add({.id = "b", .location = "Hills", .extra = {{"ai", "{not json"}}});
  BrowseRequest request = query("harbour");
  request.location = "Coast";
  EXPECT_THAT(ids(browse(request)), ElementsAre("a")) << "a filtered-out clip is never read";
  request.location = "";
  EXPECT_NE(failure_text<InvalidInput>([&] { browse(request); }), "(no failure of the expected kind)");
}

}  // namespace
}  // namespace kestrin::catalog
