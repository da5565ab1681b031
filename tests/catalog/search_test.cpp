#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/errors.hpp"
#include "search_fixture.hpp"
#include "support/lib/failure_text.hpp"

namespace kestrin::catalog {
namespace {

using testing::clip;
using testing::description;
using ::testing::ElementsAre;
using testing_support::failure_text;

// With the query vector (1, 0, 0, 0), a clip's semantic score is exactly the
// first component of its vector.
using testing::AXIS;
using testing::scoring;

// Leaves paging and filters at their defaults, so a test changes just the members it is about.
BrowseRequest query(const std::string& text) {
  BrowseRequest request;
  request.query = text;
  return request;
}

// An empty string or false leaves that filter off; the filters that are set must all hold at once.
BrowseRequest filtered(const std::string& location, const std::string& status, bool favourite,
                       const std::string& kind) {
  BrowseRequest request;
  request.location = location;
  request.status = status;
  request.favourite = favourite;
  request.kind = kind;
  return request;
}

class Browse : public testing::SearchTest {};

TEST_F(Browse, PagingIsCheckedBeforeAnythingElse) {
  add(clip("c1").embedded(scoring(0.5)));
  // With the server down, a search that got past the page check would fall back to keywords and
  // throw nothing, so the expected failure shows that the check comes first.
  stand_in->stop();
  const std::int64_t biggest = std::numeric_limits<std::int64_t>::max();
  struct Page {
    std::int64_t offset, page_size;
  };
  // These pages lie just outside the limits: a page size must be from 1 to 500, and an offset must
  // be at least 0 and below the largest 64-bit integer.
  for (Page page : {Page{0, 0}, Page{0, 501}, Page{-1, 60}, Page{biggest, 60}, Page{0, -5}}) {
    for (const char* text : {"", "sea"}) {
      BrowseRequest request = query(text);
      request.offset = page.offset;
      request.page_size = page.page_size;
      EXPECT_EQ(failure_text<InvalidInput>([&] { browse(request); }), "Invalid results page")
          << page.offset << " " << page.page_size << " " << text;
      EXPECT_EQ(failure_text<InvalidInput>([&] { catalogue.browse_text(request); }), "Invalid results page")
          << page.offset << " " << page.page_size << " " << text;
    }
  }
  // The accepted extremes. The largest offset plus 500 does not fit in 64 bits, so the last page
  // also covers the arithmetic for the end of a page. A page past the last clip is no error: the
  // total stays 1 and the offset comes back as sent.
  for (Page page : {Page{0, 1}, Page{0, 500}, Page{biggest - 1, 500}}) {
    BrowseRequest request;
    request.offset = page.offset;
    request.page_size = page.page_size;
    Json result = browse(request);
    EXPECT_EQ(result["total"], 1);
    EXPECT_EQ(result["offset"], page.offset);
    EXPECT_EQ(catalogue.browse_text(request), to_json_text(result));
  }
}

// The clips are added out of order on purpose. Location decides first, then the relative path,
// then the id, so B comes before a and a before b. Within B, "B/z.mov" comes before anything in
// "B/z/".
TEST_F(Browse, ListsByLocationPathAndIdInByteOrder) {
  add(clip("c3").at("b", {"b"}));
  add(clip("c2").at("B", {"B", "z"}));
  add(clip("c1").at("B", {"B"}).named("z.mov"));
  add(clip("c5").at("a", {"a"}).named("same.mov"));
  // Another root with the same location and relative path as c5, so just the id is left to decide.
  // c4 is added after c5, so insertion order would give the opposite result.
  add(clip("c4").at("a", {"a"}).named("same.mov").with({{"root", "/other"}, {"path", "/other/a/same.mov"}}));

  // U+3000 is the ideographic space: a query of Unicode blanks must count as empty, not as a
  // search.
  for (const char* blank : {"", " \t\n\u3000"}) {
    Json result = browse(query(blank));
    // Byte order: upper case first, and "." (0x2E) before "/" (0x2F).
    EXPECT_THAT(ids(result), ElementsAre("c1", "c2", "c4", "c5", "c3"));
    EXPECT_EQ(result["total"], 5);
    EXPECT_EQ(result["mode"], "browse");
    EXPECT_EQ(result["warning"], "");
  }
  BrowseRequest page;
  page.offset = 1;
  page.page_size = 2;
  Json result = browse(page);
  EXPECT_THAT(ids(result), ElementsAre("c2", "c4"));
  // ElementsAre compares in order, so this fixes the sequence of the members in the answer as well
  // as their names.
  std::vector<std::string> members;
  for (const auto& [name, value] : result.items()) members.push_back(name);
  EXPECT_THAT(members, ElementsAre("clips", "total", "mode", "warning", "offset"));
  EXPECT_EQ(result["offset"], 1);
  EXPECT_EQ(result["clips"][0], Catalogue::public_view(catalogue.clip("c2")));

  // An offset past the end gives an empty page, but the total still counts the matches, not the
  // clips on the page.
  page.offset = 9;
  result = browse(page);
  EXPECT_TRUE(result["clips"].empty());
  EXPECT_EQ(result["total"], 5);
}

TEST_F(Browse, FiltersKeepExactMatchesInBothModes) {
  add(clip("c1").at("Coast").described(description("sea one", "", {}, "aerial")).with({{"favourite", 1}}));
  add(clip("c2").at("Coast").described(description("sea two", "", {}, "ground")).with({{"status", "ready"}}));
  // The value 2 tells a test for exactly 1 apart from a test for any value but zero.
  add(clip("c3").at("coast").described(description("sea three", "", {}, "aerial")).with({{"favourite", 2}}));
  add(clip("c4").at("Coast").named("sea four.mov"));  // no description yet
  struct Case {
    const char* name;
    BrowseRequest request;
    std::vector<std::string> expected;
  };
  // Each case must hold with a blank query and with a search. The SQL text must be compared as
  // plain data, so it matches no kind. The NUL case passes its length of 7 to keep the bytes after
  // "Coast"; a filter cut off at the NUL would match c1, c2 and c4.
  const std::vector<Case> cases = {
      {"location counts case", filtered("Coast", "", false, ""), {"c1", "c2", "c4"}},
      {"status", filtered("", "ready", false, ""), {"c2"}},
      {"favourite is exactly 1", filtered("", "", true, ""), {"c1"}},
      {"kind", filtered("", "", false, "aerial"), {"c1", "c3"}},
      {"no description has no kind", filtered("", "", false, "uncertain"), {}},
      {"kind that is SQL", filtered("", "", false, "aerial' OR '1'='1"), {}},
      {"location with a NUL", filtered(std::string("Coast\0x", 7), "", false, ""), {}},
      {"all together", filtered("Coast", "", true, "aerial"), {"c1"}},
  };
  for (const auto& test : cases) {
    Json listed = browse(test.request);
    EXPECT_EQ(ids(listed), test.expected) << test.name;
    EXPECT_EQ(listed["total"], test.expected.size()) << test.name;
    // The text a page is answered with is the result's own.
    EXPECT_EQ(catalogue.browse_text(test.request), to_json_text(listed)) << test.name;
    // All four clips contain "sea", c4 through its filename, so the search itself drops none and
    // must give the same ids as the plain listing. Their word scores are equal, which leaves them
    // in browse order.
    BrowseRequest searched = test.request;
    searched.query = "sea";
    Json found = browse(searched);
    EXPECT_EQ(ids(found), test.expected) << test.name;
    EXPECT_EQ(catalogue.browse_text(searched), to_json_text(found)) << test.name;
  }
}

// c1 is in the default location "Coast" but has no embedding, and c2 has one but is filtered out.
// With nothing to compare a query vector to, keyword mode is the complete answer, so it carries no
// warning.
TEST_F(Browse, ModelIsNotAskedWhenNoFilteredClipHasAnEmbedding) {
  add(clip("c1").described(description("Harbour at dusk")));
  add(clip("c2").at("Hills", {"Hills"}).embedded(scoring(0.9)));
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

// By vector c2 would rank first with 0.9. Without the server just the word hit remains, so the
// weaker c1 is the sole result and the total counts it alone.
TEST_F(Browse, ModelDownFallsBackToKeywordMatchesWithAWarning) {
  add(clip("c1").described(description("Harbour at dusk")).embedded(scoring(0.1)));
  add(clip("c2").described(description("Forest")).embedded(scoring(0.9)));
  stand_in->stop();
  Json result = search("harbour");
  EXPECT_THAT(ids(result), ElementsAre("c1"));
  EXPECT_EQ(result["total"], 1);
  EXPECT_EQ(result["mode"], "keyword");
  EXPECT_EQ(result["warning"], "Local AI is unavailable; showing keyword matches only.");
}

TEST_F(Browse, SemanticScoreOfExactlyTheThresholdIsIncluded) {
  answer_embeddings_with(AXIS);
  // The nearest double under 0.3. A comparison with any tolerance would let this clip in, so the
  // test holds the threshold to an exact "at least 0.3".
  const double below = std::nextafter(0.3, 0.0);
  add(clip("at").described(description("Field")).embedded(scoring(0.3)));
  add(clip("below").described(description("Field")).embedded(scoring(below)));
  add(clip("high").described(description("Field")).embedded(scoring(0.9)));
  // Three components cannot be compared with a query vector of four, so this clip gets no semantic
  // score although its first component is 1. It has no word hit either and is left out.
  add(clip("short").described(description("Field")).embedded(std::vector<double>{1, 0, 0}));
  // This vector is too short as well, but the word hit keeps the clip in the result with the same
  // score as the one that has no vector.
  add(clip("word").described(description("Harbour")).embedded(std::vector<double>{1, 0}));
  add(clip("none").described(description("Harbour")));
  Json result = search("harbour");
  EXPECT_EQ(result["mode"], "semantic");
  EXPECT_EQ(result["warning"], "");
  // 0.9, 0.3, then the two word hits at 0.12 in position order.
  EXPECT_THAT(ids(result), ElementsAre("high", "at", "none", "word"));
  EXPECT_EQ(result["total"], 4);
}

TEST_F(Browse, EqualScoresKeepTheBrowseOrder) {
  answer_embeddings_with(AXIS);
  // Ids below "c" go to location Y and the others to X, so browse order is c, d, e, a, b. That
  // differs from both id order and insertion order, and a tie settled by either would show.
  for (const char* id : {"e", "c", "a", "d", "b"})
    add(clip(id).at(id[0] < 'c' ? "Y" : "X", {"X"}).described(description("Tie")).embedded(scoring(0.5)));
  // "river" hits no word, so the five tie on the vector alone; "tie" adds the same word score to
  // each and must not disturb the order.
  EXPECT_THAT(ids(search("river")), ElementsAre("c", "d", "e", "a", "b"));
  EXPECT_THAT(ids(search("tie")), ElementsAre("c", "d", "e", "a", "b"));
  stand_in->stop();
  Json keyword = search("TIE");  // another text: not in the embedding cache
  EXPECT_EQ(keyword["mode"], "keyword");
  EXPECT_THAT(ids(keyword), ElementsAre("c", "d", "e", "a", "b"));
}

// No clip here has an embedding, so words alone decide. Full case folding turns the sharp s into
// "ss", which simple lower casing does not, so either spelling finds both c and d.
TEST_F(Browse, RepeatedWordsCountTwiceAndCaseFoldsFully) {
  add(clip("a").described(description("Blue sky")));
  add(clip("b").described(description("Off season")));  // "sea" inside a longer word
  add(clip("c").described(description("Stra\u00dfe")));
  add(clip("d").described(description("STRASSE at night")));
  // sky hits a third of the words, sea two thirds: b ranks first although a
  // comes first in browse order.
  EXPECT_THAT(ids(search("sea SEA sky")), ElementsAre("b", "a"));
  EXPECT_THAT(ids(search("STRASSE")), ElementsAre("c", "d"));
  EXPECT_THAT(ids(search("stra\u00dfe")), ElementsAre("c", "d"));
}

TEST_F(Browse, ComposedAndDecomposedLettersMatchEachOther) {
  // macOS names files decomposed ("e" and a combining acute accent); a query
  // is typed composed, and a description may be either.
  add(clip("a").named("Cafe\u0301 terrace.mov"));
  add(clip("b").described(description("Caf\u00e9 at noon")));
  add(clip("c").named("Cafe terrace.mov"));
  add(clip("d").described(description("A\u030Angstr\u00f6m")));  // A + ring above
  // The three spellings differ in case and in composition, yet each must find the decomposed
  // filename and the composed description. The unaccented c stays out.
  for (const char* word : {"caf\u00e9", "CAFE\u0301", "Caf\u00c9"}) EXPECT_THAT(ids(search(word)), ElementsAre("a", "b")) << word;
  EXPECT_THAT(ids(search("\u00c5ngstr\u00f6m")), ElementsAre("d"));
  // Accents still count. Decomposed, the name of clip a starts with the plain letters "Cafe", so
  // matching without composing first would wrongly find it here.
  EXPECT_THAT(ids(search("cafe")), ElementsAre("c"));
}

// The text searched for each clip includes the labels "Folder context:" and "Original filename:",
// so a word from them hits even b, which has no description. "ntex" shows that part of a label
// word is enough.
TEST_F(Browse, LabelWordsMatchEveryClip) {
  add(clip("a").described(description("Harbour")));
  add(clip("b"));
  for (const char* word : {"Folder", "context", "ORIGINAL", "filename", "file", "ntex"}) {
    Json result = search(word);
    EXPECT_THAT(ids(result), ElementsAre("a", "b")) << word;
  }
}

// With no words in the query, just the vector can select clips. Clip a contains "?!" literally but
// scores 0.2, under the threshold of 0.3, while b scores 0.6.
TEST_F(Browse, PunctuationOnlyQueryHasNoWords) {
  answer_embeddings_with(AXIS);
  add(clip("a").described(description("Harbour?!")).embedded(scoring(0.2)));
  add(clip("b").described(description("Harbour")).embedded(scoring(0.6)));
  Json semantic = search("?!");
  EXPECT_EQ(semantic["mode"], "semantic");
  EXPECT_THAT(ids(semantic), ElementsAre("b"));

  stand_in->stop();
  // A different text from the one above, so its vector cannot come from the cache. With neither
  // words nor a vector, the answer is empty and does not list every clip.
  Json keyword = search("?! \u2026");
  EXPECT_EQ(keyword["mode"], "keyword");
  EXPECT_EQ(keyword["total"], 0);
}

TEST_F(Browse, QueryVectorOfTheNextPageComesFromTheCache) {
  for (int i = 0; i < 5; ++i)
    add(clip(std::string("c") + std::to_string(i)).described(description("Sea view")).embedded(scoring(0.1 * i)));
  // The surrounding blanks must be gone from the text sent to the model, as the last check shows.
  BrowseRequest request = query("  sea view ");
  request.page_size = 2;
  std::vector<std::string> all;
  // Pages of 2, 2 and 1 clips. Each page is a separate request that ranks again, so without the
  // cache the server would be asked three times.
  for (std::int64_t offset : {0, 2, 4}) {
    request.offset = offset;
    for (const auto& id : ids(browse(request))) all.push_back(id);
  }
  EXPECT_EQ(all.size(), 5u);
  std::vector<Json> embeds;
  for (auto& sent : stand_in->requests())
    if (sent["path"] == "/api/embed") embeds.push_back(sent);
  ASSERT_EQ(embeds.size(), 1u);
  EXPECT_EQ(embeds[0]["body"]["input"], "task: search result | query: sea view");
}

TEST_F(Browse, PagesOfARankedListFitTogether) {
  answer_embeddings_with(AXIS);
  // Since 7 and 12 share no factor, i * 7 % 12 takes each value from 0 to 11 once: i = 1 gives 7
  // and a score of 0.65, i = 2 gives 2 and 0.4. The scores are distinct, out of insertion order
  // and none under the threshold, so all twelve are found.
  for (int i = 0; i < 12; ++i)
    add(clip(std::string("c") + std::to_string(i / 10) + std::to_string(i % 10))
            .embedded(scoring(0.3 + 0.05 * ((i * 7) % 12))));
  BrowseRequest request = query("anything");
  request.page_size = 500;
  Json whole = browse(request);
  ASSERT_EQ(whole["total"], 12);
  std::vector<std::string> joined;
  request.page_size = 5;
  // Offsets 0, 5 and 10 give pages of 5, 5 and 2. Joined, they must equal the single large page,
  // with no clip repeated or lost at a border.
  for (std::int64_t offset = 0; offset < 15; offset += 5) {
    request.offset = offset;
    Json page = browse(request);
    EXPECT_EQ(page["total"], 12);
    for (const auto& id : ids(page)) joined.push_back(id);
  }
  EXPECT_EQ(joined, ids(whole));
}

// A server that answers with something unusable is told apart from one that cannot be reached: the
// search fails and does not quietly turn into keyword mode.
TEST_F(Browse, UnusableQueryEmbeddingFailsAndDoesNotFallBack) {
  add(clip("a").described(description("Harbour")).embedded(scoring(0.5)));
  stand_in->control({{"fail", "embed-zeros"}});
  EXPECT_EQ(failure_text<InvalidInput>([&] { search("harbour"); }), "Invalid search embedding");
  stand_in->control({{"fail", "not-json"}});
  // failure_text gives this fixed text when no InvalidInput was thrown, so the check demands the
  // failure without fixing its message. The query text is new, so the server has to be asked
  // again.
  EXPECT_NE(failure_text<InvalidInput>([&] { search("harbour again"); }), "(no failure of the expected kind)");
}

TEST_F(Browse, ADescriptionThatIsNotJsonFailsTheSearchThatReadsIt) {
  add(clip("a").described(description("Harbour")));
  add(clip("b").at("Hills").with({{"ai", "{not json"}}));
  BrowseRequest request = query("harbour");
  request.location = "Coast";
  EXPECT_THAT(ids(browse(request)), ElementsAre("a")) << "a filtered-out clip is never read";
  // With the filter gone, b is among the clips to read, and its unreadable description fails the
  // whole search; b is not skipped.
  request.location = "";
  EXPECT_NE(failure_text<InvalidInput>([&] { browse(request); }), "(no failure of the expected kind)");
}

}  // namespace
}  // namespace kestrin::catalog
