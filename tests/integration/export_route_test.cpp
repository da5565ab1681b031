// GET /api/export through the real binary: clips chosen by id or by the
// clip list's search and filters, every format handed over as an attachment
// named for what it holds, and the refusals in words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrin_with_clips.hpp"

namespace kestrin::testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The ids run Harbour, Forest, City, but Forest is in another location, so the catalogue order
// differs from the id order.
const std::string CLIP_HARBOUR = "0123456789abcdef0001";
const std::string CLIP_FOREST = "0123456789abcdef0002";
const std::string CLIP_CITY = "0123456789abcdef0003";

// Builds a clip that is ready and has full metadata. The keyword takes the last four digits of the
// id, as "k-0001", and so never holds a whole id that a search of the body could mistake for the
// clip.
Json exported_clip_row(const std::string& id, const std::string& title, double score, const std::string& location,
                       int favourite) {
  Json ai{{"title", title}, {"description", "About " + title}, {"keywords", {"k-" + id.substr(16)}},
          {"shot_type", "aerial"}};
  Json metadata{{"duration", 4.0}, {"width", 1920}, {"height", 1080}, {"fps", 25.0}, {"codec", "h264"}, {"stream", 0}};
  Json row = scored_clip_columns(id, location, ai, score);
  row["status"] = "ready";
  row["favourite"] = favourite;
  row["metadata"] = to_json_text(metadata);
  return row;
}

std::vector<Json> exported_clip_rows() {
  return {exported_clip_row(CLIP_HARBOUR, "Harbour at dusk", 0.2, "Coast", 1),
          exported_clip_row(CLIP_FOREST, "Forest in snow", 0.9, "Woods", 0),
          exported_clip_row(CLIP_CITY, "City harbour lights", 0.5, "Coast", 0)};
}

class ExportRoute : public KestrinWithClipsSuite<exported_clip_rows> {
 protected:
  // The clip ids of a CSV export's rows, in order: each row begins with the
  // path, which ends in <id>.mov.
  static std::vector<std::string> csv_ids(const RawResponse& answer) {
    // Here row is the position of the line break before a row, so the first one found skips the
    // header. The loop ends at the break that has nothing after it.
    std::vector<std::string> found;
    std::size_t row = answer.body.find("\r\n");
    while (row != std::string::npos && row + 2 < answer.body.size()) {
      // The first ".mov," after the break closes the path, and the 20 characters before it are the
      // id. Each row must have one, and no cell may hold a line break, which would be taken for a
      // new row; the texts of these clips have none.
      const std::size_t path_end = answer.body.find(".mov,", row);
      found.push_back(answer.body.substr(path_end - 20, 20));
      row = answer.body.find("\r\n", path_end);
    }
    return found;
  }
};

TEST_F(ExportRoute, EveryFormatIsAnAttachmentNamedForWhatItHolds) {
  struct Case {
    const char* format;
    const char* content_type;
    const char* start;
  };
  // The beginning that each format's body must have. The CSV starts with the UTF-8 byte order
  // mark, by which spreadsheet programs recognise the encoding. Its last escape ends at the P,
  // which is no hexadecimal digit; a heading that began with one would be swallowed by the escape.
  const Case cases[] = {
      {"csv", "text/csv; charset=utf-8", "\xEF\xBB\xBFPath,File name,"},
      {"fcpxml", "application/xml; charset=utf-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>"},
      {"mlt", "application/xml; charset=utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt"},
      {"ale", "text/plain; charset=utf-8", "Heading\r\nFIELD_DELIM\tTABS\r\n"},
      {"edl", "text/plain; charset=utf-8", "TITLE: Kestrin selection (2 clips)\r\nFCM: NON-DROP FRAME\r\n"},
  };
  for (const Case& c : cases) {
    // City is asked for before Harbour, the reverse of the catalogue, so an export that fell back
    // to the catalogue order would fail below.
    RawResponse answer = get("/api/export?format=" + std::string(c.format) + "&ids=" + CLIP_CITY + "," + CLIP_HARBOUR);
    ASSERT_EQ(answer.status, 200) << c.format << " " << answer.body;
    EXPECT_EQ(answer.header("Content-Type"), c.content_type) << c.format;
    // The name is given twice, plain and in the encoded form for names beyond ASCII. The two
    // differ only when the name has such letters.
    EXPECT_EQ(answer.header("Content-Disposition"),
              "attachment; filename=\"kestrin-selection-2-clips." + std::string(c.format) +
                  "\"; filename*=UTF-8''kestrin-selection-2-clips." + c.format)
        << c.format;
    // The length counts bytes, so the three of the byte order mark are included.
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size())) << c.format;
    // rfind from position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the body.
    EXPECT_EQ(answer.body.rfind(c.start, 0), 0u) << c.format << ": " << answer.body.substr(0, 80);
    // In the order asked, each once.
    EXPECT_LT(answer.body.find(CLIP_CITY), answer.body.find(CLIP_HARBOUR)) << c.format;
    EXPECT_EQ(answer.body.find(CLIP_FOREST), std::string::npos) << c.format;
  }
}

TEST_F(ExportRoute, IdsAreTakenInTheirOrderAndARepeatCountsOnce) {
  // Of four items two rows remain: the second Forest is dropped in favour of its first place, and
  // the empty item after the last comma is passed over without an error.
  EXPECT_THAT(csv_ids(get("/api/export?format=csv&ids=" + CLIP_FOREST + "," + CLIP_HARBOUR + "," + CLIP_FOREST + ",")),
              ElementsAre(CLIP_FOREST, CLIP_HARBOUR));
  RawResponse one = get("/api/export?format=edl&ids=" + CLIP_FOREST);
  // A single clip is named "1-clip", without the plural. A missing header becomes an empty text
  // and fails the match.
  EXPECT_THAT(one.header("Content-Disposition").value_or(""), HasSubstr("kestrin-selection-1-clip.edl"));
}

// Without ids the clip list's query and filters choose: the whole result in
// the order the list ranks it.
TEST_F(ExportRoute, TheSearchAndFiltersExportTheirWholeResultInItsOrder) {
  // The catalogue goes by location first and by id within it: both clips of Coast come before
  // Forest in Woods.
  EXPECT_THAT(csv_ids(get("/api/export?format=csv")), ElementsAre(CLIP_HARBOUR, CLIP_CITY, CLIP_FOREST));
  RawResponse search = get("/api/export?format=csv&q=harbour+lights");
  // Compared with the list itself as well as with fixed ids, so the two routes cannot drift apart
  // in their ranking.
  EXPECT_EQ(csv_ids(search), ids(get("/api/clips?q=harbour+lights")));
  EXPECT_THAT(csv_ids(search), ElementsAre(CLIP_FOREST, CLIP_CITY, CLIP_HARBOUR));
  // The words of the search go into the name in lower case with hyphens, followed by the number of
  // clips found. In the next request that number is 2, because no title has the word and Harbour's
  // 0.2 is too low to be listed without it.
  EXPECT_EQ(search.header("Content-Disposition"),
            "attachment; filename=\"kestrin-search-harbour-lights-3-clips.csv\"; "
            "filename*=UTF-8''kestrin-search-harbour-lights-3-clips.csv");
  // A name beyond ASCII: left out of the plain name, percent-encoded in the other.
  EXPECT_EQ(get("/api/export?format=csv&q=c%C3%B4te").header("Content-Disposition"),
            "attachment; filename=\"kestrin-search-cte-2-clips.csv\"; "
            "filename*=UTF-8''kestrin-search-c%C3%B4te-2-clips.csv");
  EXPECT_THAT(csv_ids(get("/api/export?format=csv&location=Coast&favourite=1")), ElementsAre(CLIP_HARBOUR));
  // As in the list, "true" does not filter, so both clips of Coast are exported.
  EXPECT_THAT(csv_ids(get("/api/export?format=csv&location=Coast&favourite=true")), ElementsAre(CLIP_HARBOUR, CLIP_CITY));
  // All three clips match the filters, and exclude then takes City out of the result.
  EXPECT_THAT(csv_ids(get("/api/export?format=csv&kind=aerial&status=ready&exclude=" + CLIP_CITY)),
              ElementsAre(CLIP_HARBOUR, CLIP_FOREST));
  RawResponse coast = get("/api/export?format=fcpxml&location=Coast");
  EXPECT_THAT(coast.header("Content-Disposition").value_or(""), HasSubstr("filename=\"kestrin-location-coast-2-clips.fcpxml\""));
  // The title inside the file keeps the location as it is written, while the file name has it in
  // lower case.
  EXPECT_THAT(coast.body, HasSubstr("<event name=\"Kestrin location Coast (2 clips)\">"));
}

TEST_F(ExportRoute, RefusalsSayWhatToDo) {
  struct Case {
    std::string target;
    std::string error;
  };
  // Format names are matched in their exact case. One unknown id refuses the whole export, even
  // beside a good one, and is quoted as decoded, with %2F as a slash. An empty ids is a selection
  // of nothing and is refused, whereas a request without ids exports the whole result of its
  // filters.
  const std::vector<Case> cases = {
      {"/api/export?ids=" + CLIP_HARBOUR, "Choose an export format: csv, fcpxml, mlt, ale or edl."},
      {"/api/export?format=xml&ids=" + CLIP_HARBOUR, "Unknown export format 'xml'. Choose csv, fcpxml, mlt, ale or edl."},
      {"/api/export?format=CSV&ids=" + CLIP_HARBOUR, "Unknown export format 'CSV'. Choose csv, fcpxml, mlt, ale or edl."},
      {"/api/export?format=csv&ids=" + CLIP_HARBOUR + ",0123456789abcdef9999",
       "No clip has the id '0123456789abcdef9999'. Refresh the page and choose the clips again."},
      {"/api/export?format=csv&ids=" + CLIP_HARBOUR + ",..%2F..%2Fetc",
       "No clip has the id '../../etc'. Refresh the page and choose the clips again."},
      {"/api/export?format=csv&ids=", "There are no clips to export. Choose clips, or change the search and filters."},
      {"/api/export?format=csv&location=Nowhere",
       "There are no clips to export. Choose clips, or change the search and filters."},
  };
  for (const Case& c : cases) {
    RawResponse answer = get(c.target);
    EXPECT_EQ(answer.status, 400) << c.target;
    EXPECT_EQ(answer.json(), (Json{{"error", c.error}})) << c.target;
  }
}

}  // namespace
}  // namespace kestrin::testing_support
