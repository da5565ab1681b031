// Favourites and edits, with a model-server stand-in for the embeddings.
#include <gtest/gtest.h>

#include <memory>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "core/errors.hpp"
#include "local_ai/client.hpp"
#include "local_ai/failure_messages.hpp"
#include "media/path_text.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;
using testing::insert_clip;
using testing_support::failure_text;

constexpr const char* CLIP = "0123456789abcdef0123";
// The model's description of the clip. Edits are stored apart from it as overrides, so tests can
// tell which of the two a value came from.
const Json AI = {{"title", "Boats at dusk"},
                 {"description", "Small boats on calm water."},
                 {"keywords", {"boats", "dusk"}},
                 {"shot_type", "aerial"}};

// `count` is a number of pieces, not bytes: 180 times "é" is 360 bytes of UTF-8.
std::string repeated(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// Gives each test its own model server process, data folder and catalogue holding one analysed
// clip. Tests change that clip through the catalogue and then compare the whole stored record, or
// what the server was asked for.
class CurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the client needs the address of the running server, and the catalogue
    // needs the client.
    stand_in = std::make_unique<testing_support::ModelStandInProcess>(KESTRIN_MODEL_STAND_IN);
    client = std::make_shared<const local_ai::Client>(stand_in->address());
    catalogue = std::make_unique<Catalogue>(data.text(), CatalogueTools{client, std::nullopt});
    // The clip starts as "ready" with a description and an embedding, because editing is refused
    // in the other states. The platform's path separator lets "Coast" be recognised as the folder
    // on each system.
    insert_clip(*catalogue, {{"id", CLIP},
                             {"status", "ready"},
                             {"filename", "Harbour at dusk.mov"},
                             {"relative_path", std::string("Coast") + media::path_separator() + "Harbour at dusk.mov"},
                             {"ai", to_json_text(AI)},
                             {"embedding", "[1.0, 0.0]"}});
  }
  Json row() { return catalogue->clip(CLIP); }
  std::vector<Json> embed_requests() const {
    std::vector<Json> found;
    // Keeps the bodies of embedding requests alone, so other calls to the server do not disturb
    // the counts.
    for (auto& request : stand_in->requests())
      if (request["path"] == "/api/embed") found.push_back(request["body"]);
    return found;
  }

  // Members are destroyed in reverse order, so the catalogue goes before the client, the server
  // and the data folder it was built on.
  DataFolder data;
  std::unique_ptr<testing_support::ModelStandInProcess> stand_in;
  std::shared_ptr<const local_ai::Client> client;
  std::unique_ptr<Catalogue> catalogue;
};

Json body(Json title, Json description, Json keywords) {
  Json values = Json::object();
  // A discarded value leaves its key out, while a null is sent as null. The two are separate cases
  // for the checks on an edit.
  if (!title.is_discarded()) values["title"] = std::move(title);
  if (!description.is_discarded()) values["description"] = std::move(description);
  if (!keywords.is_discarded()) values["keywords"] = std::move(keywords);
  return values;
}
// Marks a field as absent; `body` tests for it and does not copy it into the result.
const Json ABSENT = Json(Json::value_t::discarded);

TEST_F(CurationTest, FavouriteTakesOnlyTrueOrFalse) {
  // The numbers 1 and 0 are refused too, although that is how the mark is stored.
  for (const Json& value : {Json(1), Json("true"), Json(nullptr), Json(0), Json::array(), ABSENT}) {
    EXPECT_EQ(failure_text<InvalidInput>([&] { catalogue->favourite(CLIP, value); }),
              "Selection must be true or false.")
        << to_json_text(value.is_discarded() ? Json("absent") : value);
  }
  EXPECT_EQ(row()["favourite"], 0);
  catalogue->favourite(CLIP, false);  // clearing a mark never set
  EXPECT_EQ(row()["favourite"], 0);
  catalogue->favourite(CLIP, true);
  EXPECT_EQ(row()["favourite"], 1);
  // The record holds the number 1; the public view turns it into a JSON true.
  EXPECT_EQ(Catalogue::public_view(row())["favourite"], true);
  catalogue->favourite(CLIP, false);
  EXPECT_EQ(row()["favourite"], 0);
  // The clip is looked up before the value is read.
  EXPECT_EQ(failure_text<NotFound>([&] { catalogue->favourite("ffffffffffffffffffff", "no"); }), "Clip not found");
}

TEST_F(CurationTest, EditChecksEachFieldInOrderAtItsLimits) {
  const std::string title_message = "Enter a title of 1\u2013180 characters.";
  const std::string description_message = "Description must be at most 1,600 characters.";
  const std::string keywords_message = "Use up to 30 keywords, each at most 60 characters.";
  const Json keywords_30_of_60 = Json(std::vector<std::string>(30, repeated("k", 60)));
  struct Case {
    const char* name;
    Json values;
    std::string message;  // "" when accepted
  };
  // Lengths are counted in characters and before trimming: 179 letters with a space each side make
  // 181 and fail, while 178 make 180 and pass. A title of three spaces fails because it is blank
  // once trimmed. Where both title and keywords are wrong, the title's message must win, which
  // fixes the order of the checks.
  const Case cases[] = {
      {"title of spaces", body("   ", "", Json::array()), title_message},
      {"title of 181", body(repeated("t", 181), "", Json::array()), title_message},
      {"179 and a space each side", body(" " + repeated("t", 179) + " ", "", Json::array()), title_message},
      {"178 and a space each side", body(" " + repeated("t", 178) + " ", "", Json::array()), ""},
      {"180 letters of two bytes", body(repeated("\u00e9", 180), "", Json::array()), ""},
      {"181 letters beyond the BMP", body(repeated("\U0001F30A", 181), "", Json::array()), title_message},
      {"title missing", body(ABSENT, "", Json::array()), title_message},
      {"title a number", body(5, "", Json::array()), title_message},
      {"blank title before 40 keywords", body("", "", Json(std::vector<std::string>(40, "k"))), title_message},
      {"description missing", body("Harbour", ABSENT, Json::array()), description_message},
      {"description of 1601", body("Harbour", repeated("d", 1601), Json::array()), description_message},
      {"1599 and a space each side", body("Harbour", " " + repeated("d", 1599) + " ", Json::array()),
       description_message},
      {"description of 1600", body("Harbour", repeated("d", 1600), Json::array()), ""},
      {"description null", body("Harbour", nullptr, Json::array()), description_message},
      {"keywords missing", body("Harbour", "", ABSENT), keywords_message},
      {"keywords as one text", body("Harbour", "", "boats, dusk"), keywords_message},
      {"31 keywords", body("Harbour", "", Json(std::vector<std::string>(31, "k"))), keywords_message},
      {"a keyword of 61", body("Harbour", "", {"boats", repeated("k", 61)}), keywords_message},
      {"a keyword that is a number", body("Harbour", "", {"boats", 7}), keywords_message},
      {"10,000 keywords", body("Harbour", "", Json(std::vector<std::string>(10000, ""))), keywords_message},
      {"30 keywords of 60", body("Harbour", "", keywords_30_of_60), ""},
      {"no keywords", body("Harbour", "", Json::array()), ""},
  };
  // The cases share one clip, so an accepted edit remains in place for those after it. Each
  // accepted case must therefore store something different from the accepted case before it, or
  // the check for changed overrides would fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json before = row();
    if (c.message.empty()) {
      EXPECT_NO_THROW(catalogue->edit(CLIP, c.values));
      EXPECT_NE(row()["overrides"], before["overrides"]);
    } else {
      EXPECT_EQ(failure_text<InvalidInput>([&] { catalogue->edit(CLIP, c.values); }), c.message);
      // Compares the full record, so a refused edit may not even move the `updated` time.
      EXPECT_EQ(row(), before);
    }
  }
}

TEST_F(CurationTest, EditStoresTrimmedTextsKeywordsAsSentAndTheEmbeddingOfTheNewSearchText) {
  const Json before = row();
  // Spaces, an empty entry, a duplicate and mixed case are all included, to show that keywords are
  // stored exactly as sent while the title and description are trimmed.
  const Json keywords = {"  Boat ", "", "boat", "boat", "Harbour Lights"};
  catalogue->edit(CLIP, {{"title", "  Harbour lights \n"},
                         {"description", "\tBoats come home. "},
                         {"keywords", keywords},
                         {"shot_type", "ground"},
                         {"extra", 1}});
  const Json after = row();
  // The stored text contains neither `shot_type` nor `extra`, so fields beyond the three editable
  // ones are dropped without an error.
  EXPECT_EQ(after["overrides"],
            R"({"title": "Harbour lights", "description": "Boats come home.", "keywords": ["  Boat ", "", "boat", )"
            R"("boat", "Harbour Lights"]})");
  // The model's own description stays untouched beneath the edit.
  EXPECT_EQ(after["ai"], before["ai"]);
  EXPECT_GT(after["updated"].get<double>(), before["updated"].get<double>());

  // The clip's search text with the overrides laid over the model's
  // description, embedded as a clip's text (not a query).
  const std::string text = Catalogue::search_text(after);
  EXPECT_EQ(text, "Harbour lights\nBoats come home.\n  Boat , , boat, boat, Harbour Lights\nFolder context: Coast\n"
                  "Original filename: Harbour at dusk.mov");
  // Taken before the test calls `embed` itself further down, which would add a second request to
  // the server's list.
  auto sent = embed_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["input"], "title: Footage | text: " + text);
  EXPECT_EQ(after["embedding"], to_json_text(Json(client->embed(text))));

  Json view = Catalogue::public_view(after);
  EXPECT_EQ(view["title"], "Harbour lights");
  EXPECT_EQ(view["description"], "Boats come home.");
  EXPECT_EQ(view["keywords"], keywords);
  EXPECT_EQ(view["shot_type"], "aerial");  // the model's; overrides carry none
}

TEST_F(CurationTest, OnlyAReadyClipCanBeEdited) {
  for (const char* status : {"pending", "sampled", "error"}) {
    // Sets the status straight in the database, which avoids running an analysis to reach each
    // state.
    catalogue->connect(Access::write, [&](sqlite::Connection& db) {
      db.execute("UPDATE clips SET status = ? WHERE id = ?", {status, CLIP});
    });
    const Json before = row();
    EXPECT_EQ(failure_text<InvalidInput>([&] { catalogue->edit(CLIP, body("Harbour", "", Json::array())); }),
              "Wait until this clip has finished analysis before editing its description.")
        << status;
    EXPECT_EQ(row(), before);
  }
  // The empty object would fail the field checks as well, so this also shows that the clip is
  // looked up first.
  EXPECT_EQ(failure_text<NotFound>([&] { catalogue->edit("ffffffffffffffffffff", Json::object()); }),
            "Clip not found");
}

TEST_F(CurationTest, AFailedEmbeddingLeavesTheClipExactlyAsItWas) {
  struct Case {
    const char* name;
    Json control;  // null: the model server is stopped
    std::string message;
  };
  // The stopped server has to come last, because the loop does not start it again.
  const Case cases[] = {
      {"error status", {{"fail", "error-status"}, {"error_status", 503}, {"error_body", "overloaded"}},
       "Local AI returned 503: overloaded"},
      {"unusable vector", {{"fail", "embed-zeros"}}, "Invalid search embedding"},
      {"server stopped", nullptr, local_ai::unavailable_message()},
  };
  // Taken once before the loop: none of the three failures may change the record, so each is
  // compared with the same starting state.
  const Json before = row();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.control.is_null()) stand_in->stop();
    else stand_in->control(c.control);
    try {
      catalogue->edit(CLIP, body("A better title", "Better.", {"better"}));
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "the edit went through";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), c.message);
    }
    EXPECT_EQ(row(), before);
    EXPECT_EQ(Catalogue::public_view(row())["title"], "Boats at dusk");
  }
}

TEST_F(CurationTest, TheFavouriteMarkSurvivesARescanThatChangesTheFingerprintAndTheEditDoesNot) {
  catalogue->favourite(CLIP, true);
  // The edit has to come before the update below, which sets the status to "pending", where edits
  // are refused.
  catalogue->edit(CLIP, body("Harbour lights", "", {"boats"}));
  // What registration does to a clip whose file changed.
  catalogue->connect(Access::write, [&](sqlite::Connection& db) {
    // The statement does not name `favourite`, so the mark keeps its value, while the edit is lost
    // with `overrides` set to NULL.
    db.execute("UPDATE clips SET fingerprint = 'fedcbafedcbafedcbafedcba', size = 2000, status = 'pending', "
               "metadata = NULL, frame_times = NULL, ai = NULL, embedding = NULL, overrides = NULL, error = NULL, "
               "seconds = NULL WHERE id = ?",
               {CLIP});
  });
  Json view = Catalogue::public_view(row());
  EXPECT_EQ(view["favourite"], true);
  // With both the model's description and the overrides gone, the title falls back to the filename
  // without its extension.
  EXPECT_EQ(view["title"], "Harbour at dusk");
  // The NULL column appears in the public view as an empty object, not as null.
  EXPECT_EQ(view["overrides"], Json::object());
}

}  // namespace
}  // namespace kestrin::catalog
