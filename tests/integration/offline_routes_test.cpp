// The routes of offline footage through the real binary: the `offline`
// filter of GET /api/clips (absent: every clip, as before), the public view's
// `offline` and `last_seen`, the summary's count, and the clean-up's list and
// removal with its backup; an offline clip's kept stills are still served.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kestrin_with_clips.hpp"

namespace kestrin::testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Coast holds one offline and one online clip, so a clean-up of Coast that went by location alone
// would be caught removing the online one. Woods holds a single offline clip, which must survive
// that clean-up.
const std::string OFFLINE_HARBOUR = "0123456789abcdef0001";  // Coast
const std::string ONLINE_WAVES = "0123456789abcdef0002";     // Coast
const std::string OFFLINE_FOREST = "0123456789abcdef0003";   // Woods

// Every title contains "harbour", so that a search for it is expected to find all the rows and
// only the offline filter makes a difference. The last_seen value ends in .25, which a double
// holds exactly, so it can be compared for equality after its way through the database and JSON.
Json footage_clip_row(const std::string& id, const std::string& location, bool offline) {
  Json ai{{"title", "harbour " + id}, {"description", ""}, {"keywords", Json::array()}, {"shot_type", "aerial"}};
  Json row = scored_clip_columns(id, location, ai, 1.0);
  row["status"] = "ready";
  row["offline"] = offline ? 1 : 0;
  row["last_seen"] = 1700000100.25;
  return row;
}

// The program is started anew with the three rows for each test, so the removal in one test cannot
// change what another one sees.
class OfflineRoutes : public ::testing::Test {
 protected:
  RawResponse get(const std::string& target) { return kestrin_.get(target); }
  RawResponse post(const std::string& target, const std::string& body) {
    return post_json(kestrin_.port(), target, kestrin_.token(), body);
  }
  // Returns the ids in the order of the answer; tests that do not care about order compare them
  // unordered. The status is checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  std::vector<std::string> ids(const std::string& target) {
    RawResponse answer = get(target);
    EXPECT_EQ(answer.status, 200) << target;
    std::vector<std::string> found;
    // The parsed body needs a name: looping directly over a member of the temporary from json()
    // would read it after its destruction.
    const Json body = answer.json();
    for (const auto& clip : body["clips"]) found.push_back(clip["id"].get<std::string>());
    return found;
  }

  KestrinWithClips kestrin_{{footage_clip_row(OFFLINE_HARBOUR, "Coast", true),
                             footage_clip_row(ONLINE_WAVES, "Coast", false),
                             footage_clip_row(OFFLINE_FOREST, "Woods", true)}};
};

TEST_F(OfflineRoutes, TheFilterHidesOrShowsOfflineClipsInBrowseAndSearch) {
  // The empty prefix browses and the other one searches. Its trailing & lets the next parameter be
  // appended, giving for example "q=harbour&offline=hide".
  for (const std::string q : {"", "q=harbour&"}) {
    SCOPED_TRACE(q);
    EXPECT_THAT(ids("/api/clips?" + q), UnorderedElementsAre(OFFLINE_HARBOUR, ONLINE_WAVES, OFFLINE_FOREST));
    EXPECT_THAT(ids("/api/clips?" + q + "offline="),
                UnorderedElementsAre(OFFLINE_HARBOUR, ONLINE_WAVES, OFFLINE_FOREST));
    EXPECT_THAT(ids("/api/clips?" + q + "offline=hide"), ElementsAre(ONLINE_WAVES));
    EXPECT_THAT(ids("/api/clips?" + q + "offline=only"), UnorderedElementsAre(OFFLINE_HARBOUR, OFFLINE_FOREST));
    // Both filters apply together: two clips are offline, but only one of them is in Woods.
    EXPECT_THAT(ids("/api/clips?" + q + "offline=only&location=Woods"), ElementsAre(OFFLINE_FOREST));
    // The total counts what is left after filtering, so it is 1 here and not 3.
    EXPECT_EQ(get("/api/clips?" + q + "offline=hide").json()["total"], 1);
  }
  // An unknown value is refused, while the empty value above means the same as no filter.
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
  // Offline clips are also part of the overall total: 2 of the 3 are offline.
  EXPECT_EQ(state["offline"], 2);
  EXPECT_EQ(state["totals"]["total"], 3);
}

TEST_F(OfflineRoutes, TheCleanUpListsByLocationAndRemovesTheChosenAfterABackup) {
  // Coast counts 1 although it has two clips, since the online one is not a candidate for the
  // clean-up.
  EXPECT_EQ(get("/api/offline").json(), Json::parse(R"({"total": 2, "locations": [
      {"location": "Coast", "count": 1}, {"location": "Woods", "count": 1}]})"));

  RawResponse removed = post("/api/offline/remove", R"({"locations": ["Coast"]})");
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(removed.json()["removed"], 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(removed.json()["backup"].get<std::string>()));
  // The online clip shares the removed location and stays.
  EXPECT_THAT(ids("/api/clips"), UnorderedElementsAre(ONLINE_WAVES, OFFLINE_FOREST));
  EXPECT_EQ(get("/api/clips/" + OFFLINE_HARBOUR).status, 404);
  EXPECT_EQ(get("/api/state").json()["offline"], 1);

  // The list is missing, is a string, or holds something other than strings. The last body also
  // names the valid "Woods", yet the request is refused as a whole: the total checked after the
  // loop is still 1.
  for (const char* body : {R"({})", R"({"locations": "Woods"})", R"({"locations": ["Woods", 3]})"}) {
    RawResponse refused = post("/api/offline/remove", body);
    EXPECT_EQ(refused.status, 400) << body;
    EXPECT_EQ(refused.json(), (Json{{"error", "Choose the locations to clean up."}})) << body;
  }
  EXPECT_EQ(get("/api/offline").json()["total"], 1);
}

// Offline clips keep their stills, and the page shows them on their cards.
TEST_F(OfflineRoutes, AnOfflineClipsStillsAreServed) {
  // The cache folder is named by the fingerprint while the URL carries the id. Building the row
  // again with the same arguments gives the fingerprint stored for this clip.
  const std::string fingerprint = footage_clip_row(OFFLINE_HARBOUR, "Coast", true)["fingerprint"];
  const std::filesystem::path cache = kestrin_.data_folder() / "cache" / fingerprint;
  std::filesystem::create_directories(cache);
  const std::string still = "\xFF\xD8\xFF\xE0 kept still";
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the request. Binary mode keeps them unchanged for the exact comparison below.
  std::ofstream(cache / "frame-2.jpg", std::ios::binary) << still;

  RawResponse answer = get("/media/" + OFFLINE_HARBOUR + "/frame-2.jpg");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(answer.body, still);
}

}  // namespace
}  // namespace kestrin::testing_support
