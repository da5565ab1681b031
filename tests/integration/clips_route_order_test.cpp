// GET /api/clips with the sort order and the technical filters, and GET
// /api/codecs, through the real binary: a catalogue with metadata prepared
// before the start, and the model stand-in for query vectors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrin_with_clips.hpp"

namespace kestrin::testing_support {
namespace {

using Ids = std::vector<std::string>;

// One clip of the catalogue. The values are picked so that each sort key gives its own order, with
// ties in size, duration and picture size and one clip without metadata.
struct Row {
  std::string id;  // also the file name, without extension
  std::string location;
  // Clips 2 and 4 share the size 100, which makes the tie that the file_size cases settle by
  // catalogue order.
  std::int64_t size;
  std::int64_t modified_ns;
  Json metadata;  // null: not probed yet
  double score;   // the first component of its embedding
};

// The catalogue order is the id order: every clip is in location "Coast"
// except w, in "Weirs".
const std::vector<Row> ROWS = {
    {"0123456789abcdef0001", "Coast", 300, 30, {{"duration", 12.5}, {"width", 1920}, {"height", 1080}, {"codec", "h264"}}, 0.9},
    {"0123456789abcdef0002", "Coast", 100, 10, {{"duration", 4}, {"width", 3840}, {"height", 2160}, {"codec", "hevc"}}, 0.2},
    {"0123456789abcdef0003", "Coast", 200, 20, {{"duration", 12.5}, {"width", 1080}, {"height", 1920}, {"codec", "h264"}}, 0.5},
    {"0123456789abcdef0004", "Coast", 100, 50, nullptr, 0.0},
    {"0123456789abcdef0005", "Weirs", 400, 40, {{"duration", 61}, {"width", 640}, {"height", 640}, {"codec", "prores"}}, 0.7},
};

// Clips are numbered from 1, as the last digit of their ids: id_of(4) reads ROWS[3]. A number
// outside 1 to 5 would index past the table, as there is no bounds check.
std::string id_of(int n) { return ROWS[static_cast<std::size_t>(n - 1)].id; }
Ids ids_of(std::initializer_list<int> numbers) {
  Ids ids;
  for (int n : numbers) ids.push_back(id_of(n));
  return ids;
}

// Turns ROWS into the catalogue's columns: the shared helper fills a row from id, location, texts
// and score, then the columns that these tests sort and filter by are set on top of it.
std::vector<Json> ordered_clip_rows() {
  std::vector<Json> rows;
  for (const Row& row : ROWS) {
    // The ids have 20 characters, so substr(19) is the last digit: the titles run from "Clip 1" to
    // "Clip 5" and sort as the ids do. Each description holds the word "sea", so the q=sea cases
    // find even clip 4, whose score is 0. Clip 5 alone is "aerial", which is what kind=ground
    // leaves out.
    Json ai{{"title", "Clip " + row.id.substr(19)}, {"description", "sea"}, {"keywords", Json::array()},
            {"shot_type", row.id.back() == '5' ? "aerial" : "ground"}};
    Json columns = scored_clip_columns(row.id, row.location, ai, row.score);
    columns["size"] = row.size;
    columns["modified_ns"] = row.modified_ns;
    // A clip without metadata is also the one pending clip, so status=ready drops clip 4.
    columns["status"] = row.metadata.is_null() ? "pending" : "ready";
    // The column holds the metadata as JSON text, not as a nested object. A clip not probed yet
    // gets a null there, not the text "null".
    columns["metadata"] = row.metadata.is_null() ? Json(nullptr) : Json(to_json_text(row.metadata));
    rows.push_back(columns);
  }
  return rows;
}

using ClipsRouteOrder = KestrinWithClipsSuite<ordered_clip_rows>;

// One request and the clips it must list, in order. A total of 0 stands for "as many as expected",
// so only a case that lists a single page has to give it.
struct Listing {
  const char* name;
  std::string query;  // after "/api/clips?"
  Ids expected;
  std::size_t total = 0;  // when only a page of them is listed
};

// googletest finds this by the argument's type, so it must stay in the namespace of Listing.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Listing& listing, std::ostream* out) { *out << listing.name; }

// Adds the parameter in a class of its own, so that the TEST_F cases further down can use
// ClipsRouteOrder without one.
class OrderedListing : public ClipsRouteOrder, public ::testing::WithParamInterface<Listing> {};

TEST_P(OrderedListing, ListsTheClipsInThatOrder) {
  RawResponse answer = get("/api/clips?" + GetParam().query);
  // Stops here on a refusal and shows its body, since the checks below read a list that an error
  // answer does not have.
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(ids(answer), GetParam().expected);
  // The total counts the whole result and not the page: offset=3 with page_size=2 lists clips 5
  // and 4 but still has a total of 5.
  EXPECT_EQ(answer.json()["total"], GetParam().total ? GetParam().total : GetParam().expected.size());
}

// Ties follow the catalogue order and turn round with it: size 100 gives 2, 4 ascending and 4, 2
// descending. Unknown values do not turn round: clip 4 stays last in both directions of duration
// and picture size. Clips 1 and 3 tie on picture size because 1920x1080 and 1080x1920 have equally
// many pixels. A duration range includes its lower end and excludes its upper one: from 4 to 61
// takes clip 2 at 4 seconds but not clip 5 at 61.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderedListing,
    ::testing::Values(
        Listing{"no_sort_is_the_catalogue_order", "", ids_of({1, 2, 3, 4, 5})},
        Listing{"empty_sort_counts_as_absent", "sort=&order=", ids_of({1, 2, 3, 4, 5})},
        Listing{"catalogue_order_reversed", "order=desc", ids_of({5, 4, 3, 2, 1})},
        Listing{"modified_is_newest_first", "sort=modified", ids_of({4, 5, 1, 3, 2})},
        Listing{"modified_oldest_first", "sort=modified&order=asc", ids_of({2, 3, 1, 5, 4})},
        Listing{"file_size_with_a_tie", "sort=file_size", ids_of({2, 4, 3, 1, 5})},
        Listing{"file_size_descending", "sort=file_size&order=desc", ids_of({5, 1, 3, 4, 2})},
        Listing{"duration_unknown_last", "sort=duration", ids_of({2, 1, 3, 5, 4})},
        Listing{"duration_descending_unknown_last", "sort=duration&order=desc", ids_of({5, 3, 1, 2, 4})},
        Listing{"picture_size", "sort=picture_size", ids_of({5, 1, 3, 2, 4})},
        Listing{"picture_size_descending", "sort=picture_size&order=desc", ids_of({2, 3, 1, 5, 4})},
        Listing{"title", "sort=title&order=desc", ids_of({5, 4, 3, 2, 1})},
        Listing{"a_page_across_the_unknown", "sort=duration&offset=3&page_size=2", ids_of({5, 4}), 5},
        Listing{"codec", "codec=h264", ids_of({1, 3})},
        Listing{"codec_in_other_letters", "codec=H264", {}},
        Listing{"landscape", "orientation=landscape", ids_of({1, 2})},
        Listing{"portrait", "orientation=portrait", ids_of({3})},
        Listing{"square", "orientation=square", ids_of({5})},
        Listing{"sd", "picture_size=sd", ids_of({5})},
        Listing{"hd", "picture_size=hd", ids_of({1, 3})},
        Listing{"uhd", "picture_size=uhd", ids_of({2})},
        Listing{"at_least", "min_duration=12.5", ids_of({1, 3, 5})},
        Listing{"below", "max_duration=12.5", ids_of({2})},
        Listing{"a_range", "min_duration=4&max_duration=61", ids_of({1, 2, 3})},
        Listing{"filters_together", "codec=h264&orientation=landscape&picture_size=hd", ids_of({1})},
        Listing{"with_a_location", "location=Coast&sort=duration&order=desc", ids_of({3, 1, 2, 4})},
        Listing{"with_the_kind_and_status", "kind=ground&status=ready&sort=file_size", ids_of({2, 3, 1})},
        Listing{"with_the_favourites", "favourite=1&codec=h264", {}},
        // A query ranks by score: 0.9, 0.7, 0.5, 0.2, then the word hit alone.
        Listing{"query_ignores_the_order", "q=sea&sort=title&order=asc", ids_of({1, 5, 3, 2, 4})},
        Listing{"query_with_filters", "q=sea&codec=h264", ids_of({1, 3})},
        Listing{"query_with_a_range", "q=sea&min_duration=10&max_duration=60", ids_of({1, 3})}),
    [](const ::testing::TestParamInfo<Listing>& info) { return std::string(info.param.name); });

// A query string that must be refused, with the full text of the error, so a changed wording has
// to be changed here too.
struct Refusal {
  const char* name;
  std::string query;
  std::string error;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RefusedListing : public ClipsRouteOrder, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedListing, IsAnsweredWithASentence) {
  RawResponse answer = get("/api/clips?" + GetParam().query);
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.json(), (Json{{"error", GetParam().error}}));
  // A valid request after each refusal must still see all five clips.
  EXPECT_EQ(get("/api/clips?sort=title").json()["total"], 5) << "the service is unharmed";
}

// Names are matched in their exact case, so TITLE is refused. A bad sort is refused even beside a
// query, which would ignore a good one. The last case breaks two rules at once and fixes which is
// reported: the page comes before the range. A NUL in a value appears in the message as U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedListing,
    ::testing::Values(
        Refusal{"unknown_sort", "sort=rating",
                "sort must be modified, duration, picture_size, file_size or title, not 'rating'."},
        Refusal{"sort_in_capitals", "sort=TITLE",
                "sort must be modified, duration, picture_size, file_size or title, not 'TITLE'."},
        Refusal{"unknown_order", "sort=title&order=up", "order must be asc or desc, not 'up'."},
        Refusal{"bad_sort_with_a_query", "q=sea&sort=x",
                "sort must be modified, duration, picture_size, file_size or title, not 'x'."},
        Refusal{"orientation", "orientation=wide", "orientation must be landscape, portrait or square, not 'wide'."},
        Refusal{"picture_size", "picture_size=4k", "picture_size must be sd, hd or uhd, not '4k'."},
        Refusal{"negative_duration", "min_duration=-1", "min_duration must be a number of seconds, not '-1'."},
        Refusal{"duration_exponent", "max_duration=1e3", "max_duration must be a number of seconds, not '1e3'."},
        Refusal{"duration_words", "max_duration=ten", "max_duration must be a number of seconds, not 'ten'."},
        Refusal{"duration_two_points", "min_duration=1.2.3", "min_duration must be a number of seconds, not '1.2.3'."},
        Refusal{"duration_point_alone", "min_duration=.", "min_duration must be a number of seconds, not '.'."},
        Refusal{"duration_nul", "min_duration=5%00", "min_duration must be a number of seconds, not '5\uFFFD'."},
        Refusal{"range_backwards", "min_duration=20&max_duration=10",
                "min_duration must not be greater than max_duration."},
        Refusal{"range_backwards_in_a_query", "q=sea&min_duration=20&max_duration=10",
                "min_duration must not be greater than max_duration."},
        Refusal{"page_before_the_range", "offset=-1&min_duration=20&max_duration=10", "Invalid results page"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(ClipsRouteOrder, LooseButReadableValuesAreAccepted) {
  EXPECT_EQ(ids(get("/api/clips?min_duration=%2012.5%20")), ids_of({1, 3, 5})) << "white space around";
  // A point with no digits after it is accepted, so the range runs from 12 up to but not including
  // 61: it takes the two clips of 12.5 seconds and leaves out clip 5 at exactly 61.
  EXPECT_EQ(ids(get("/api/clips?min_duration=12.&max_duration=61.000")), ids_of({1, 3}));
  // The second value would be refused if it stood alone, so a 400 here would mean that it had been
  // read.
  EXPECT_EQ(ids(get("/api/clips?sort=title&sort=bogus")), ids_of({1, 2, 3, 4, 5})) << "the first value counts";
}

TEST_F(ClipsRouteOrder, CodecsAreListedWithTheirCounts) {
  RawResponse answer = get("/api/codecs");
  ASSERT_EQ(answer.status, 200);
  // Clips 1 and 3 make the count of 2. Clip 4 has no metadata and so appears under no codec: the
  // counts add up to 4, not 5.
  EXPECT_EQ(answer.json(), (Json{{"codecs",
                                  {{{"codec", "h264"}, {"count", 2}},
                                   {{"codec", "hevc"}, {"count", 1}},
                                   {{"codec", "prores"}, {"count", 1}}}}}));
  // The route matches its exact path, so a slash at the end makes it another one.
  EXPECT_EQ(get("/api/codecs/").status, 404);
}

}  // namespace
}  // namespace kestrin::testing_support
