/*
 * Checks how a stored clip record becomes the view shown to users: JSON columns are parsed, flags
 * become booleans, and title, description and keywords are merged from the user's corrections, the
 * model's answer and the file name. The first tests change single columns of one fresh record and
 * look at the resulting view. The title has its own table of cases, because its fallbacks depend
 * on each other. The last group runs real SQLite rows through two routes, building the view and
 * then serialising it, or writing the text directly, and requires equal bytes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog/catalogue.hpp"
#include "catalog/records/clip_records.hpp"

namespace kestrin::catalog {
namespace {

// A clip record as `clip` returns it right after registration.
Json fresh_record(const std::string& filename) {
  // The record has no "offline" or "last_seen", so tests that leave them out show the defaults,
  // false and null. The modification time is above 2^53 and would lose digits if it passed through
  // a double. "embedding" is present so that its removal from the view can be seen.
  return {{"id", "0123456789abcdef0123"},
          {"path", "R:\\Footage\\Harbour\\" + filename},
          {"root", "R:\\Footage"},
          {"relative_path", "Harbour\\" + filename},
          {"filename", filename},
          {"location", "Harbour"},
          {"size", 123456},
          {"modified_ns", 1700000000123456789LL},
          {"fingerprint", "abcdefabcdefabcdefabcdef"},
          {"status", "pending"},
          {"metadata", nullptr},
          {"frame_times", nullptr},
          {"ai", nullptr},
          {"embedding", nullptr},
          {"overrides", nullptr},
          {"favourite", 0},
          {"error", nullptr},
          {"seconds", nullptr},
          {"updated", 1700000000.25}};
}

TEST(PublicViewTest, FreshClipGetsEmptyDetailsAndATitleFromItsFileName) {
  Json view = Catalogue::public_view(fresh_record("Harbour at dusk.mov"));
  // Comparing the whole text fixes the order of the keys and the number formats as well as the
  // values. Null JSON columns come out as {} or [], while a null "error" or "seconds" stays null.
  EXPECT_EQ(to_json_text(view),
            R"({"id": "0123456789abcdef0123", "path": "R:\\Footage\\Harbour\\Harbour at dusk.mov", )"
            R"("root": "R:\\Footage", "relative_path": "Harbour\\Harbour at dusk.mov", )"
            R"("filename": "Harbour at dusk.mov", "location": "Harbour", "size": 123456, )"
            R"("modified_ns": 1700000000123456789, "fingerprint": "abcdefabcdefabcdefabcdef", "status": "pending", )"
            R"("metadata": {}, "frame_times": [], "ai": {}, "overrides": {}, "favourite": false, "error": null, )"
            R"("seconds": null, "updated": 1700000000.25, "title": "Harbour at dusk", "description": "", )"
            R"("keywords": [], "shot_type": "uncertain", "offline": false, "last_seen": null})");
}

TEST(PublicViewTest, AnOfflineClipSaysSoAndWhenItsFileWasLastSeen) {
  Json record = fresh_record("a.mov");
  // SQLite has no boolean type, so the flag arrives as an integer and the view has to turn it into
  // true.
  record["offline"] = 1;
  record["last_seen"] = 1700000100.5;
  Json view = Catalogue::public_view(record);
  EXPECT_EQ(view["offline"], true);
  EXPECT_EQ(view["last_seen"], 1700000100.5);
}

TEST(PublicViewTest, EditedClipTakesTheUsersTextAndTheModelsShotType) {
  Json record = fresh_record("a.mov");
  record["status"] = "ready";
  // The JSON columns hold text, as they do in the database, and it is the view that parses them.
  record["metadata"] = R"({"duration": 12.5, "width": 1920})";
  record["frame_times"] = "[0.5, 3.0, 6.25, 9.0, 12.0]";
  record["ai"] = R"({"title": "Boats", "description": "Boats moored.", "keywords": ["boat"], "shot_type": "wide"})";
  record["overrides"] = R"({"title": "Harbour boats", "description": "", "keywords": ["harbour", "boat"]})";
  record["embedding"] = "[0.6, 0.8]";
  record["favourite"] = 1;

  Json view = Catalogue::public_view(record);

  EXPECT_EQ(view["title"], "Harbour boats");
  // An override replaces even with an empty text.
  EXPECT_EQ(view["description"], "");
  // The user's list replaces the model's and is not merged with it. The extra parentheses keep the
  // comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(view["keywords"], (Json{"harbour", "boat"}));
  EXPECT_EQ(view["shot_type"], "wide");
  EXPECT_EQ(view["favourite"], true);
  EXPECT_EQ(view["metadata"]["duration"], 12.5);
  EXPECT_EQ(view["frame_times"].size(), 5u);
  // The merged fields do not overwrite their sources: the view still carries the model's title
  // next to the corrected one.
  EXPECT_EQ(view["ai"]["title"], "Boats");
  EXPECT_EQ(view["overrides"]["title"], "Harbour boats");
  EXPECT_FALSE(view.contains("embedding"));
}

// The shot type is read from the model's answer alone. Here that answer has none, and the view
// says "uncertain" although the corrections name one.
TEST(PublicViewTest, OverridesNeverSupplyTheShotType) {
  Json record = fresh_record("a.mov");
  record["ai"] = R"({"title": "Boats"})";
  record["overrides"] = R"({"shot_type": "close-up"})";
  EXPECT_EQ(Catalogue::public_view(record)["shot_type"], "uncertain");
}

TEST(PublicViewTest, EmptyTextColumnsReadAsEmptyValues) {
  Json record = fresh_record("a.mov");
  // An empty text is not valid JSON, so it has to be treated like null before any parsing.
  for (const char* column : {"metadata", "frame_times", "ai", "overrides"}) record[column] = "";
  Json view = Catalogue::public_view(record);
  EXPECT_EQ(view["metadata"], Json::object());
  EXPECT_EQ(view["frame_times"], Json::array());
  EXPECT_EQ(view["ai"], Json::object());
  EXPECT_EQ(view["overrides"], Json::object());
}

// One row of the title table. An empty `ai` or `overrides` means that the column stays null, not
// that it holds an empty text.
struct TitleCase {
  const char* name;
  const char* filename;
  const char* ai;
  const char* overrides;
  const char* title;
};
// GoogleTest finds this by argument-dependent lookup and names the case in its output instead of
// dumping the bytes of the struct.
void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.name; }

class TitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleTest, FallsBackToTheFileNameWithoutItsLastExtension) {
  const auto& c = GetParam();
  Json record = fresh_record(c.filename);
  // Looks at the first character: for "" that is the terminating zero, so the null from the fresh
  // record stays.
  if (*c.ai) record["ai"] = c.ai;
  if (*c.overrides) record["overrides"] = c.overrides;
  EXPECT_EQ(Catalogue::public_view(record)["title"], c.title);
}

// An empty corrected title hides the model's and leads on to the file name, so "From the model"
// with a correction of "" gives "a". Corrections that lack the key leave the model's title in
// place. A leading dot does not start an extension, so ".mov" is kept whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, TitleTest,
    ::testing::Values(
        TitleCase{"file name", "Harbour at dusk.mov", "", "", "Harbour at dusk"},
        TitleCase{"only the last extension goes", "take.01.final.MP4", "", "", "take.01.final"},
        TitleCase{"no extension", "no extension", "", "", "no extension"},
        TitleCase{"a name that is all extension", ".mov", "", "", ".mov"},
        TitleCase{"the model's title", "a.mov", R"({"title": "From the model"})", "", "From the model"},
        TitleCase{"an empty model title", "a.mov", R"({"title": ""})", "", "a"},
        TitleCase{"an empty corrected title", "a.mov", R"({"title": "From the model"})", R"({"title": ""})", "a"},
        TitleCase{"corrections without a title", "a.mov", R"({"title": "From the model"})", R"({"keywords": []})",
                  "From the model"}));


// A page writes each view straight from its row: the text must be the view's
// own, byte for byte, whatever the columns hold.
struct WrittenViewCase {
  // Shown by PrintTo when a case fails; it plays no part in the check.
  const char* name;
  // SQL values of the columns after the id, in PUBLIC_VIEW_COLUMNS order.
  const char* values;
};
void PrintTo(const WrittenViewCase& c, std::ostream* out) { *out << c.name; }

class WrittenViewTest : public ::testing::TestWithParam<WrittenViewCase> {};

// The expected text comes from the other route, so a new case needs only its column values and no
// hand-written result.
TEST_P(WrittenViewTest, IsTheTextOfTheView) {
  sqlite::Connection db(":memory:");
  // The same list serves for CREATE, INSERT and SELECT, so it holds bare names without types.
  // Columns without a type convert nothing: '7' stays text and X'6869' stays a blob, which the
  // case with unexpected kinds relies on.
  db.execute(std::string("CREATE TABLE clips (") + PUBLIC_VIEW_COLUMNS + ")");
  // The id is fixed and each case supplies the other 19 values; SQLite rejects the statement if
  // the count is wrong.
  db.execute(std::string("INSERT INTO clips (") + PUBLIC_VIEW_COLUMNS + ") VALUES ('0123', " + GetParam().values +
             ")");
  sqlite::Statement row(db, std::string("SELECT ") + PUBLIC_VIEW_COLUMNS + " FROM clips");
  ASSERT_TRUE(row.step());
  // Starting with text already in the string shows that the writer appends and does not overwrite,
  // as it must when a page puts many views into one string.
  std::string written = "[";
  write_public_clip_view(written, row);
  EXPECT_EQ(written, "[" + to_json_text(public_clip_view(row.row())));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenViewTest,
    ::testing::Values(
        WrittenViewCase{"a fresh clip", "'/a/b.mov', '/a', 'b.mov', 'b.mov', 'a', 1, 2, 'f', 'pending', NULL, NULL, "
                                        "NULL, NULL, 0, NULL, NULL, 1700000000.25, 0, NULL"},
        WrittenViewCase{"a described and corrected clip",
                        "'/a/b.mov', '/a', 'b.mov', 'b.mov', 'a', 1, 2, 'f', 'ready', "
                        "'{\"duration\": 12.5, \"width\": 1920, \"codec\": \"h264\"}', '[0.5, 3.0, 6.25]', "
                        "'{\"title\": \"Boats\", \"description\": \"Moored.\", \"keywords\": [\"boat\"], "
                        "\"shot_type\": \"wide\"}', "
                        "'{\"title\": \"Harbour\", \"keywords\": [\"harbour\", {\"deep\": [[]]}]}', "
                        "1, NULL, 4.5, 1e16, 1, 1700000100.5"},
        WrittenViewCase{"corrections that clear the model's texts",
                        "'/a/b.c.mov', '/a', 'b.c.mov', 'b.c.mov', 'a', 1, 2, 'f', 'ready', '{}', '[]', "
                        "'{\"title\": \"Boats\", \"description\": \"Moored.\", \"keywords\": [\"boat\"]}', "
                        "'{\"title\": null, \"description\": null, \"keywords\": null, \"shot_type\": \"close\"}', "
                        "0, NULL, NULL, 1, 0, NULL"},
        WrittenViewCase{"columns of unexpected kinds",
                        "NULL, 5, X'6869', NULL, 7, 1.0, -3, 'f', 2, 5, '\"text\"', '[1, 2]', '7', '2.5', "
                        "X'006869', 1e-05, 'later', '1', 12"},
        WrittenViewCase{"empty texts", "'', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', ''"},
        WrittenViewCase{"text that must be escaped",
                        "'/a/\"Café\" \\ ' || char(1) || char(10) || char(9) || ' 🎬.mov', '/a', 'x', "
                        "'\"Café\" ' || char(127) || ' 🎬.mov', 'Ünder', 1, 2, 'f', 'failed', NULL, NULL, "
                        "'{\"title\": \"\\u00e9t\\u00e9 \\ud83c\\udfac\", \"description\": \"a\\nb\"}', NULL, 0, "
                        "'Probe failed: \"x\"' || char(13), NULL, 1, NULL, NULL"}));

}  // namespace
}  // namespace kestrin::catalog
