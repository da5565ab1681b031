// The routes of offline footage through the real binary: the `offline`
// filter of GET /api/clips (absent: every clip, as before), the public view's
// `offline` and `last_seen`, the summary's count, and the clean-up's list and
// removal with its backup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/catalogue.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

const std::string OFFLINE_HARBOUR = "0123456789abcdef0001";  // Coast
const std::string ONLINE_WAVES = "0123456789abcdef0002";     // Coast
const std::string OFFLINE_FOREST = "0123456789abcdef0003";   // Woods

void add_footage_clip(catalog::Catalogue& catalogue, const std::string& id, const std::string& location, bool offline) {
  Json ai{{"title", "harbour " + id}, {"description", ""}, {"keywords", Json::array()}, {"shot_type", "aerial"}};
  catalogue.connect(catalog::Access::write, [&](catalog::sqlite::Connection& db) {
    db.execute(
        "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, "
        "status, updated, ai, embedding, offline, last_seen) VALUES (?, ?, '/footage', ?, ?, ?, 1000, 1, "
        "'abcdefabcdefabcdefabcdef', 'ready', 1700000000.5, ?, '[1.0, 0.0]', ?, 1700000100.25)",
        {id, "/footage/" + location + "/" + id + ".mov", location + "/" + id + ".mov", id + ".mov", location,
         to_json_text(ai), offline ? 1 : 0});
  });
}

class OfflineRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = std::make_unique<ModelStandInProcess>(KESTRIN_MODEL_STAND_IN);
    model_->control({{"embed_reply", {{"embeddings", {{1, 0}}}}}});
    {
      catalog::Catalogue catalogue(workspace_.text() + "/data");
      add_footage_clip(catalogue, OFFLINE_HARBOUR, "Coast", true);
      add_footage_clip(catalogue, ONLINE_WAVES, "Coast", false);
      add_footage_clip(catalogue, OFFLINE_FOREST, "Woods", true);
    }
    instance_ = std::make_unique<KestrinInstance>(
        std::vector<std::string>{"--no-window"},
        std::map<std::string, std::optional<std::string>>{{"KESTRIN_WORKSPACE", workspace_.text()},
                                           {"KESTRIN_MODEL_PORT", std::to_string(model_->port())}});
  }

  RawResponse get(const std::string& target) { return http_get(instance_->port(), target); }
  RawResponse post(const std::string& target, const std::string& body) {
    return post_json(instance_->port(), target, instance_->token(), body);
  }
  std::vector<std::string> ids(const std::string& target) {
    RawResponse answer = get(target);
    EXPECT_EQ(answer.status, 200) << target;
    std::vector<std::string> found;
    const Json body = answer.json();
    for (const auto& clip : body["clips"]) found.push_back(clip["id"].get<std::string>());
    return found;
  }

  TemporaryFolder workspace_;
  std::unique_ptr<ModelStandInProcess> model_;
  std::unique_ptr<KestrinInstance> instance_;
};

TEST_F(OfflineRoutes, TheFilterHidesOrShowsOfflineClipsInBrowseAndSearch) {
  for (const std::string q : {"", "q=harbour&"}) {
    SCOPED_TRACE(q);
    EXPECT_THAT(ids("/api/clips?" + q), UnorderedElementsAre(OFFLINE_HARBOUR, ONLINE_WAVES, OFFLINE_FOREST));
    EXPECT_THAT(ids("/api/clips?" + q + "offline="),
                UnorderedElementsAre(OFFLINE_HARBOUR, ONLINE_WAVES, OFFLINE_FOREST));
    EXPECT_THAT(ids("/api/clips?" + q + "offline=hide"), ElementsAre(ONLINE_WAVES));
    EXPECT_THAT(ids("/api/clips?" + q + "offline=only"), UnorderedElementsAre(OFFLINE_HARBOUR, OFFLINE_FOREST));
    EXPECT_THAT(ids("/api/clips?" + q + "offline=only&location=Woods"), ElementsAre(OFFLINE_FOREST));
    EXPECT_EQ(get("/api/clips?" + q + "offline=hide").json()["total"], 1);
  }
  RawResponse refused = get("/api/clips?offline=yes");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json(), (Json{{"error", "offline must be hide or only, not 'yes'."}}));
}

TEST_F(OfflineRoutes, TheViewAndTheSummarySayWhatIsOffline) {
  Json harbour = get("/api/clips/" + OFFLINE_HARBOUR).json();
  EXPECT_EQ(harbour["offline"], true);
  EXPECT_EQ(harbour["last_seen"], 1700000100.25);
  EXPECT_EQ(get("/api/clips/" + ONLINE_WAVES).json()["offline"], false);
  Json state = get("/api/state").json();
  EXPECT_EQ(state["offline"], 2);
  EXPECT_EQ(state["totals"]["total"], 3);
}

TEST_F(OfflineRoutes, TheCleanUpListsByLocationAndRemovesTheChosenAfterABackup) {
  EXPECT_EQ(get("/api/offline").json(), Json::parse(R"({"total": 2, "locations": [
      {"location": "Coast", "count": 1}, {"location": "Woods", "count": 1}]})"));

  RawResponse removed = post("/api/offline/remove", R"({"locations": ["Coast"]})");
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(removed.json()["removed"], 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(removed.json()["backup"].get<std::string>()));
  EXPECT_THAT(ids("/api/clips"), UnorderedElementsAre(ONLINE_WAVES, OFFLINE_FOREST));
  EXPECT_EQ(get("/api/clips/" + OFFLINE_HARBOUR).status, 404);
  EXPECT_EQ(get("/api/state").json()["offline"], 1);

  for (const char* body : {R"({})", R"({"locations": "Woods"})", R"({"locations": ["Woods", 3]})"}) {
    RawResponse refused = post("/api/offline/remove", body);
    EXPECT_EQ(refused.status, 400) << body;
    EXPECT_EQ(refused.json(), (Json{{"error", "Choose the locations to clean up."}})) << body;
  }
  EXPECT_EQ(get("/api/offline").json()["total"], 1);
}

}  // namespace
}  // namespace kestrin::testing_support
