// Browsing in a sort order and under the technical filters: every order in
// both directions with its ties and the clips that lack its value, the pages
// of an order that fit together, each filter alone and with the others and a
// query, and the statements served by their indexes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "catalog/search/browse_statements.hpp"
#include "catalog/store/clip_expressions.hpp"
#include "core/errors.hpp"
#include "search_fixture.hpp"
#include "support/lib/failure_text.hpp"

namespace kestrin::catalog {
namespace {

using testing::clip;
using testing::description;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::failure_text;

using Ids = std::vector<std::string>;

// Gives JSON text and not an object, since that is how the column stores it. The frame rate is the
// same for every clip and plays no part in the orders.
Json metadata(double duration, int width, int height, const char* codec) {
  return to_json_text(
      Json{{"duration", duration}, {"width", width}, {"height", height}, {"fps", 25}, {"codec", codec}, {"stream", 0}});
}

BrowseRequest sorted(SortKey key, bool descending) {
  BrowseRequest request;
  request.sort = {key, descending};
  return request;
}

// Six clips in the catalogue order a, b, d, f (Coast), c (Forest), e (Hills),
// with equal values where ties must be settled: a and f share a modification
// time, a size and a title up to letter case; a and c a duration and a
// picture size; d has no metadata yet and f metadata without these values.
class BrowseOrder : public testing::SearchTest {
 protected:
  // Every description holds "sea", so that query finds all clips except d, which has none.
  void SetUp() override {
    // 1920 by 1080 and c's 1080 by 1920 have the same area, 2073600, which makes the tie in the
    // order by picture size.
    add(clip("a").described(description("Harbour", "sea")).with(
        {{"size", 300}, {"modified_ns", 3}, {"metadata", metadata(10, 1920, 1080, "h264")}}));
    add(clip("b").described(description("apple", "sea")).with(
        {{"size", 100}, {"modified_ns", 1}, {"metadata", metadata(5, 3840, 2160, "hevc")}}));
    add(clip("c").at("Forest", {"Forest"}).described(description("Zebra", "sea")).with(
        {{"size", 200}, {"modified_ns", 2}, {"metadata", metadata(10, 1080, 1920, "h264")}}));
    add(clip("d").with({{"size", 100}, {"modified_ns", 5}}));
    // The user's title replaces "Gulls", so this clip sorts under "Boats". Its 720 by 720 is the
    // smallest picture.
    add(clip("e").at("Hills", {"Hills"}).described(description("Gulls", "sea")).with(
        {{"size", 400},
         {"modified_ns", 4},
         {"metadata", metadata(20.5, 720, 720, "prores")},
         {"overrides", to_json_text(Json{{"title", "Boats"}, {"description", "sea"}, {"keywords", Json::array()}})}}));
    add(clip("f").described(description("harbour", "sea")).with(
        {{"size", 300}, {"modified_ns", 3}, {"metadata", to_json_text(Json{{"fps", 25}})}}));
  }
};

TEST_F(BrowseOrder, EveryOrderInBothDirectionsSettlesTiesByTheCatalogueOrder) {
  struct Case {
    const char* name;
    SortKey key;
    Ids ascending, descending;
  };
  // Where every clip has a value, descending is the exact reverse, ties included: a and f, both
  // modified at 3, become f and a. For duration and picture size only the clips with a value are
  // reversed, while d and f stay at the end in the catalogue order.
  const std::vector<Case> cases = {
      {"catalogue", SortKey::catalogue, {"a", "b", "d", "f", "c", "e"}, {"e", "c", "f", "d", "b", "a"}},
      {"modified", SortKey::modified, {"b", "c", "a", "f", "e", "d"}, {"d", "e", "f", "a", "c", "b"}},
      {"file size", SortKey::size, {"b", "d", "c", "a", "f", "e"}, {"e", "f", "a", "c", "d", "b"}},
      // Without metadata, or without the value in it, last in both.
      {"duration", SortKey::duration, {"b", "a", "c", "e", "d", "f"}, {"e", "c", "a", "b", "d", "f"}},
      {"picture size", SortKey::picture_area, {"e", "a", "c", "b", "d", "f"}, {"b", "c", "a", "e", "d", "f"}},
      // Letter case does not count; the user's title stands for the model's,
      // the file name for a clip without either.
      {"title", SortKey::title, {"b", "e", "d", "a", "f", "c"}, {"c", "f", "a", "d", "e", "b"}},
  };
  for (const auto& test : cases) {
    Json ascending = browse(sorted(test.key, false));
    EXPECT_EQ(ids(ascending), test.ascending) << test.name;
    EXPECT_EQ(ascending["total"], 6) << test.name;
    EXPECT_EQ(ascending["mode"], "browse") << test.name;
    EXPECT_EQ(ids(browse(sorted(test.key, true))), test.descending) << test.name;
  }
}

TEST_F(BrowseOrder, PagesOfAnOrderFitTogetherAcrossTheClipsWithoutItsValue) {
  for (SortKey key : {SortKey::duration, SortKey::picture_area, SortKey::title}) {
    for (bool descending : {false, true}) {
      BrowseRequest request = sorted(key, descending);
      // The order on a single page, as the measure for the joined smaller ones.
      const Ids whole = ids(browse(request));
      for (std::int64_t size = 1; size <= 4; ++size) {
        Ids joined;
        request.page_size = size;
        // Runs past the six clips, so that with a size of 1 the empty pages at 6 and 7 are read
        // too. For duration, a size of 3 puts one clip with a value and two without on the page at
        // offset 3.
        for (request.offset = 0; request.offset < 8; request.offset += size) {
          Json page = browse(request);
          EXPECT_EQ(page["total"], 6);
          EXPECT_EQ(page["offset"], request.offset);
          // The text form has to agree with the object form to the letter, on every page.
          EXPECT_EQ(catalogue.browse_text(request), to_json_text(page));
          for (const auto& id : ids(page)) joined.push_back(id);
        }
        // Equal lists mean that no clip is repeated or lost where one page ends and the next
        // begins, nor where the clips without a value begin.
        EXPECT_EQ(joined, whole) << static_cast<int>(key) << " " << descending << " pages of " << size;
      }
    }
  }
}

struct FilterCase {
  const char* name;
  TechnicalFilters filters;
  Ids expected;  // in the catalogue order
};

// Sets one filter and leaves the others at their defaults, as do the three helpers that follow, so
// each case shows the effect of that filter alone.
TechnicalFilters codec(const char* name) {
  TechnicalFilters filters;
  filters.codec = name;
  return filters;
}
TechnicalFilters oriented(Orientation orientation) {
  TechnicalFilters filters;
  filters.orientation = orientation;
  return filters;
}
TechnicalFilters picture(PictureClass picture_class) {
  TechnicalFilters filters;
  filters.picture_class = picture_class;
  return filters;
}
// An empty limit leaves its side of the range open.
TechnicalFilters lasting(std::optional<double> min, std::optional<double> max) {
  TechnicalFilters filters;
  filters.min_duration = min;
  filters.max_duration = max;
  return filters;
}

// A range includes its start and excludes its end: clips of 10 seconds pass "from 10" but not
// "below 10", and 10 to 10 holds nothing. The picture class goes by the longer side, so the
// portrait 1080 by 1920 is hd like its landscape twin. The codec is compared as a plain value, so
// quotes in it match nothing.
const std::vector<FilterCase> FILTER_CASES = {
    {"codec", codec("h264"), {"a", "c"}},
    {"codec is exact", codec("H264"), {}},
    {"codec that is SQL", codec("h264' OR '1'='1"), {}},
    {"landscape", oriented(Orientation::landscape), {"a", "b"}},
    {"portrait", oriented(Orientation::portrait), {"c"}},
    {"square", oriented(Orientation::square), {"e"}},
    {"sd by its long side", picture(PictureClass::sd), {"e"}},
    {"hd, portrait included", picture(PictureClass::hd), {"a", "c"}},
    {"uhd", picture(PictureClass::uhd), {"b"}},
    {"from a duration on", lasting(10, std::nullopt), {"a", "c", "e"}},
    {"below a duration", lasting(std::nullopt, 10), {"b"}},
    {"a range", lasting(5, 10.5), {"a", "b", "c"}},
    {"an empty range", lasting(10, 10), {}},
    {"fractions", lasting(20.5, 20.6), {"e"}},
    {"codec and orientation", [] {
       TechnicalFilters filters = codec("h264");
       filters.orientation = Orientation::landscape;
       return filters;
     }(), {"a"}},
};

TEST_F(BrowseOrder, TechnicalFiltersKeepOnlyClipsWithThatMetadataInBothModes) {
  stand_in->stop();  // keyword mode: every described clip holds "sea"
  for (const auto& test : FILTER_CASES) {
    BrowseRequest request;
    request.technical = test.filters;
    Json listed = browse(request);
    // No case lists d or f: one has no metadata, the other none of the values that are filtered
    // on.
    EXPECT_EQ(ids(listed), test.expected) << test.name;
    EXPECT_EQ(listed["total"], test.expected.size()) << test.name;
    request.query = "sea";
    Json searched = browse(request);
    // The query is expected to give the same order too, so clips that match it equally well keep
    // the catalogue order.
    EXPECT_EQ(ids(searched), test.expected) << test.name;
    EXPECT_EQ(searched["total"], test.expected.size()) << test.name;
    EXPECT_EQ(searched["mode"], "keyword") << test.name;
  }
}

TEST_F(BrowseOrder, TechnicalFiltersCombineWithTheOthersAndWithAnOrder) {
  // One request is changed step by step. Each filter is set back before the next is tried, while
  // the codec stays, so a and c are the most that can pass.
  BrowseRequest request;
  request.technical = codec("h264");
  request.location = "Coast";
  EXPECT_THAT(ids(browse(request)), ElementsAre("a"));
  request.location = "";
  request.status = "ready";
  EXPECT_THAT(ids(browse(request)), IsEmpty());
  request.status = "";
  request.favourite = true;
  // Both c and e become favourites, but e is prores, so only c passes both filters.
  write("UPDATE clips SET favourite = 1 WHERE id IN ('c', 'e')");
  EXPECT_THAT(ids(browse(request)), ElementsAre("c"));
  request.favourite = false;
  request.kind = "ground";
  EXPECT_THAT(ids(browse(request)), ElementsAre("a", "c"));

  // A new request, which also drops the filters collected so far.
  request = sorted(SortKey::title, true);
  request.technical = lasting(5, std::nullopt);
  Json result = browse(request);
  EXPECT_THAT(ids(result), ElementsAre("c", "a", "e", "b"));
  EXPECT_EQ(result["total"], 4);
  // The offset counts the clips that pass the filters, so 3 leaves the last of the four.
  request.offset = 3;
  EXPECT_THAT(ids(browse(request)), ElementsAre("b"));
}

TEST_F(BrowseOrder, AQueryRanksByScoreWhateverTheOrder) {
  // The query's embedding lies along the first axis. The two stored below have length 1, as 0.81 +
  // 0.19 and 0.25 + 0.75, so their similarity to it is their first number: 0.9 for c and 0.5 for
  // a.
  answer_embeddings_with({1, 0, 0, 0});
  write("UPDATE clips SET embedding = ? WHERE id = 'c'", {to_json_text(Json::array({0.9, std::sqrt(1 - 0.81), 0, 0}))});
  write("UPDATE clips SET embedding = ? WHERE id = 'a'", {to_json_text(Json::array({0.5, std::sqrt(0.75), 0, 0}))});
  BrowseRequest request;
  request.query = "sea";
  const Ids ranked = ids(browse(request));
  // The clips without an embedding follow those with one, as they still match the word. In the
  // catalogue order c would come after a, b and f.
  EXPECT_THAT(ranked, ElementsAre("c", "a", "b", "f", "e"));
  for (SortKey key : {SortKey::title, SortKey::duration, SortKey::modified}) {
    request.sort = {key, true};
    EXPECT_EQ(ids(browse(request)), ranked);
  }
  request.technical = codec("h264");
  Json semantic = browse(request);
  EXPECT_EQ(semantic["mode"], "semantic");
  EXPECT_THAT(ids(semantic), ElementsAre("c", "a"));
}

TEST_F(BrowseOrder, ModelIsNotAskedWhenNoClipThatPassesHasAnEmbedding) {
  // Only b, which is hevc, has an embedding. Under the h264 filter there is nothing to compare a
  // query with, so the search goes by keywords and sends no request.
  write("UPDATE clips SET embedding = '[1, 0]' WHERE id = 'b'");
  BrowseRequest request;
  request.query = "sea";
  request.technical = codec("h264");
  Json result = browse(request);
  EXPECT_EQ(result["mode"], "keyword");
  EXPECT_EQ(embed_requests(), 0u);
  request.technical = codec("hevc");
  EXPECT_EQ(browse(request)["mode"], "semantic");
  EXPECT_EQ(embed_requests(), 1u);
}

TEST_F(BrowseOrder, ARangeThatEndsBeforeItStartsIsRefused) {
  // Browsing and searching take different ways, and both have to refuse the range.
  for (const char* query : {"", "sea"}) {
    BrowseRequest request;
    request.query = query;
    request.technical = lasting(10.5, 10);
    EXPECT_EQ(failure_text<InvalidInput>([&] { browse(request); }), "min_duration must not be greater than max_duration.");
    // The range is still wrong, so two errors are present and the message shows which is checked
    // first.
    request.offset = -1;
    EXPECT_EQ(failure_text<InvalidInput>([&] { browse(request); }), "Invalid results page") << "the page comes first";
  }
}

TEST_F(BrowseOrder, DurationsThatAreNoNumbersPassNoRange) {
  // SQLite sorts any text above any number, so a plain comparison would let "12" pass as at least
  // 0. The width and height are real numbers and still count for the picture class.
  write("UPDATE clips SET metadata = '{\"duration\": \"12\", \"width\": 640, \"height\": 480}' WHERE id = 'd'");
  BrowseRequest request;
  request.technical = lasting(0, std::nullopt);
  EXPECT_THAT(ids(browse(request)), ElementsAre("a", "b", "c", "e"));
  request.technical = picture(PictureClass::sd);
  EXPECT_THAT(ids(browse(request)), ElementsAre("d", "e"));
}

// The plan SQLite makes for a statement.
std::string plan_of(sqlite::Connection& db, const std::string& statement, const sqlite::Parameters& parameters) {
  // EXPLAIN QUERY PLAN describes how the statement would be carried out without running it. Each
  // row's detail goes on a line of its own.
  std::string plan;
  for (const auto& row : db.query("EXPLAIN QUERY PLAN " + statement, parameters))
    plan += row["detail"].get<std::string>() + "\n";
  return plan;
}

TEST_F(BrowseOrder, EveryOrderIsReadFromItsIndexWithoutSorting) {
  // No filter, a filter on a column, and one that reads the metadata together with a location,
  // since a filter can lead SQLite to another index and so to sorting.
  std::vector<BrowseRequest> filters(3);
  filters[1].status = "ready";
  filters[2].technical = codec("h264");
  filters[2].location = "Coast";
  for (SortKey key : {SortKey::catalogue, SortKey::modified, SortKey::size, SortKey::duration, SortKey::picture_area,
                      SortKey::title}) {
    for (bool descending : {false, true}) {
      for (const auto& request : filters) {
        FilterClause clause = filter_clause(request);
        PageStatements statements = page_statements({key, descending}, clause);
        // Parameters are bound by position: those of the filters come first, then the two of the
        // page.
        sqlite::Parameters paging = clause.parameters;
        paging.push_back(10);
        paging.push_back(0);
        catalogue.connect(Access::read, [&](sqlite::Connection& db) {
          for (const std::string* statement : {&statements.rows, &statements.missing_rows}) {
            // Not every order needs a second statement for clips without its value, and an empty
            // one has no plan.
            if (statement->empty()) continue;
            std::string plan = plan_of(db, *statement, paging);
            // SQLite names a temporary B-tree in the plan when it has to sort, which would mean
            // reading all matching rows before the first page.
            EXPECT_THAT(plan, Not(HasSubstr("TEMP B-TREE"))) << *statement;
          }
        });
      }
    }
  }
}

TEST_F(BrowseOrder, TheTitleOrderReadsTheTitleThePublicViewShows) {
  struct Case {
    const char* name;
    Json columns;
  };
  auto overrides = [](Json title) {
    return to_json_text(Json{{"title", std::move(title)}, {"description", ""}, {"keywords", Json::array()}});
  };
  // The cases name no expected title, because the SQL expression and the public view are compared
  // with each other. A rule for titles that changes in one has to change in the other, or the
  // order no longer follows the titles on view.
  const std::vector<Case> cases = {
      {"model's", {{"filename", "x.mov"}, {"ai", to_json_text(description("Pier"))}}},
      {"user's", {{"ai", to_json_text(description("Pier"))}, {"overrides", overrides("Jetty")}}},
      {"user's empty one", {{"filename", "Quay.mp4"}, {"ai", to_json_text(description("Pier"))}, {"overrides", overrides("")}}},
      {"user's null one", {{"filename", "Quay.mp4"}, {"ai", to_json_text(description("Pier"))}, {"overrides", overrides(nullptr)}}},
      {"model's empty one", {{"filename", "Dock at dawn.mov"}, {"ai", to_json_text(description(""))}}},
      {"model's without a title", {{"filename", "Dock.mov"}, {"ai", to_json_text(Json{{"description", "d"}})}}},
      {"two extensions", {{"filename", "a.b.c"}}},
      {"no extension", {{"filename", "Weir"}}},
      {"only an extension", {{"filename", ".mov"}}},
      {"a dot at the end", {{"filename", "Weir."}}},
      {"only dots", {{"filename", "..."}}},
      {"letters beyond ASCII", {{"filename", "Ünïcödé straße.clip.mp4"}}},
      {"a description that is no object", {{"filename", "Sluice.mov"}, {"ai", "[1]"}}},
  };
  // Gives each case an id of its own, outside the letters SetUp has used.
  int n = 0;
  for (const auto& test : cases) {
    const std::string id = "t" + std::to_string(n++);
    add(clip(id).with(test.columns));
    Json title = catalogue.connect(Access::read, [&](sqlite::Connection& db) {
      return db.query_value("SELECT " + clip_sql::title() + " FROM clips WHERE id = ?", {id});
    });
    EXPECT_EQ(title, Catalogue::public_view(catalogue.clip(id))["title"]) << test.name;
  }
}

TEST_F(BrowseOrder, CodecsAreListedWithTheirCounts) {
  // With a and c this makes three clips in h264.
  add(clip("g").with({{"metadata", metadata(3, 640, 360, "h264")}}));
  // A codec that is a number and not a text gets no entry in the list.
  add(clip("h").with({{"metadata", to_json_text(Json{{"codec", 7}})}}));
  // Metadata that is not JSON is stored and indexed as missing.
  add(clip("i").with({{"metadata", "{not json"}, {"ai", "{nor this"}, {"overrides", "["}}));
  // Neither h nor i appears, nor do d and f, which have no codec. The broken JSON of i must not
  // make the statement fail for the others.
  EXPECT_EQ(catalogue.codecs(), (Json{{"codecs",
                                       {{{"codec", "h264"}, {"count", 3}},
                                        {{"codec", "hevc"}, {"count", 1}},
                                        {{"codec", "prores"}, {"count", 1}}}}}));
}

}  // namespace
}  // namespace kestrin::catalog
