// Near-duplicates on real generated clips: one shot in five versions (sizes,
// codecs, bit rates, mirrored, trimmed), another in two, and unrelated
// footage, analysed as a scan does; and an older catalogue gaining hashes
// from the stills it has cached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "local_ai/client.hpp"
#include "media/still_hash.hpp"
#include "support/lib/files/clip_versions.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::catalog {
namespace {

using testing_support::FfmpegWorkspace;
using testing_support::ModelStandInProcess;
using testing_support::Shot;
using testing_support::Version;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

// Slow pans over still pictures, as most stock shots move.
const Shot DUNES = testing_support::panned_picture(
    "life=size=48x27:rate=25:mold=0:ratio=0.4:seed=11:life_color=#c8d0a0:death_color=#203040,"
    "scale=1280:720:flags=bicubic",
    30, 10, 5);
const Shot BARS{"smptehdbars=size=640x360:rate=25", 3};
const Shot OTHERS[] = {testing_support::panned_picture(
                           "cellauto=size=24x14:rate=25:rule=30:random_fill_ratio=0.5:seed=3,scale=1280:720", 20, 0, 3),
                       testing_support::panned_picture("sierpinski=size=1280x720:rate=25:type=carpet:seed=4", 0, 20, 3),
                       testing_support::panned_picture("mandelbrot=size=1280x720:rate=25", 25, 25, 3)};

class Duplicates : public ::testing::Test {
 protected:
  std::string root() const { return workspace_.root() + "/Footage"; }

  // Makes, registers and analyses one clip; returns its id.
  std::string analysed(const std::string& relative, const Shot& shot, const Version& version) {
    const fs::path file = fs::path(root()) / relative;
    fs::create_directories(file.parent_path());
    testing_support::make_version(workspace_.tool("ffmpeg"), shot, version, file.string());
    const std::string id = catalogue_.connect(
        Access::write, [&](sqlite::Connection& db) { return catalogue_._register(db, file.string(), root()); });
    catalogue_.process_clip(catalogue_.clip(id));
    return id;
  }

  static std::vector<std::string> ids(const Json& clips) {
    std::vector<std::string> found;
    for (const auto& clip : clips) found.push_back(clip.at("id").get<std::string>());
    return found;
  }

  FfmpegWorkspace workspace_;
  ModelStandInProcess model_{KESTRIN_MODEL_STAND_IN};
  Catalogue catalogue_{workspace_.root() + "/data",
                       {std::make_shared<const local_ai::Client>(model_.address()),
                        media::ToolPaths::in_workspace(workspace_.root())}};
};

TEST_F(Duplicates, VersionsOfAShotFormOneGroupWithTheLargestPictureAsKeeper) {
  std::map<std::string, std::string> id;
  id["master"] = analysed("Masters/dunes.mov", DUNES, {.width = 960, .height = 540, .quality = "18",
                                                       .container = "mov"});
  id["mpeg4"] = analysed("Web/dunes-mpeg4.avi", DUNES, {.codec = "mpeg4", .quality = "6", .container = "avi"});
  id["small"] = analysed("Web/dunes-small.mp4", DUNES, {.width = 480, .height = 270, .quality = "35"});
  id["mirrored"] = analysed("Web/dunes-flop.mp4", DUNES, {.mirrored = true});
  id["trimmed"] = analysed("Web/dunes-cut.mp4", DUNES, {.trim_start = 0.4, .trim_end = 0.35});
  // The same picture size: the higher bit rate keeps.
  id["bars-fine"] = analysed("Web/bars-fine.mp4", BARS, {.quality = "12"});
  id["bars-rough"] = analysed("Masters/bars-rough.mp4", BARS, {.quality = "40"});
  for (int i = 0; i < 3; ++i) analysed("Web/other-" + std::to_string(i) + ".mp4", OTHERS[i], {});

  Json found = catalogue_.duplicates();
  ASSERT_EQ(found["total"], 2) << found.dump(1);
  ASSERT_EQ(found["groups"].size(), 2u);
  // Ordered by the keeper's browse position: Masters/dunes.mov, then Web/bars-fine.mp4.
  const Json& dunes = found["groups"][0];
  EXPECT_EQ(dunes["keeper"], id["master"]);
  EXPECT_THAT(ids(dunes["clips"]),
              ElementsAre(id["master"], id["trimmed"], id["mirrored"], id["mpeg4"], id["small"]));
  const Json& bars = found["groups"][1];
  EXPECT_EQ(bars["keeper"], id["bars-fine"]);
  EXPECT_THAT(ids(bars["clips"]), ElementsAre(id["bars-rough"], id["bars-fine"]));
  // Public views: the stored hashes stay inside.
  EXPECT_FALSE(dunes["clips"][0].contains("still_hashes"));
  EXPECT_TRUE(dunes["clips"][0]["metadata"].contains("width"));

  // Within one location only its own versions count.
  Json web = catalogue_.duplicates("Web");
  ASSERT_EQ(web["total"], 1);
  EXPECT_THAT(ids(web["groups"][0]["clips"]),
              UnorderedElementsAre(id["trimmed"], id["mirrored"], id["mpeg4"], id["small"]));
  EXPECT_EQ(catalogue_.duplicates("Nowhere"), (Json{{"groups", Json::array()}, {"total", 0}}));
}

// Smooth colour fields carry little but their broad shapes, and one field
// in other colours keeps those shapes: the versions of a field, a graded
// one among them, must still group, and the recoloured field and another
// field stay out.
TEST_F(Duplicates, VersionsOfASmoothColourFieldGroupWithoutFieldsThatOnlyLookAlike) {
  auto field = [](int seed, const std::string& colours) {
    return testing_support::panned_picture("gradients=size=1280x720:rate=25:n=5:seed=" + std::to_string(seed) + ":" +
                                               colours,
                                           25, 10, 4);
  };
  const std::string colours = "c0=0x1d3557:c1=0xf4a261:c2=0x2a9d8f:c3=0xe9c46a:c4=0x6d2e46";
  const Shot dusk = field(7, colours);
  std::map<std::string, std::string> id;
  id["master"] = analysed("Masters/dusk.mov", dusk, {.width = 960, .height = 540, .quality = "18",
                                                     .container = "mov"});
  id["mpeg4"] = analysed("Web/dusk-mpeg4.avi", dusk, {.width = 426, .height = 240, .codec = "mpeg4",
                                                      .quality = "8", .container = "avi"});
  id["rough"] = analysed("Web/dusk-rough.mp4", dusk, {.quality = "40"});
  id["mirrored"] = analysed("Web/dusk-flop.mp4", dusk, {.mirrored = true});
  id["trimmed"] = analysed("Web/dusk-cut.mp4", dusk, {.trim_start = 0.4, .trim_end = 0.3});
  id["graded"] = analysed("Web/dusk-graded.mp4", dusk,
                          {.grade = "eq=contrast=1.15:gamma=1.1:saturation=1.3,colorbalance=rs=0.08:bs=-0.08"});
  analysed("Web/recoloured.mp4", field(7, "c0=0x8ab17d:c1=0x264653:c2=0xe76f51:c3=0xf1faee:c4=0x457b9d"), {});
  analysed("Web/other-field.mp4", field(8, colours), {});

  Json found = catalogue_.duplicates();
  ASSERT_EQ(found["total"], 1) << found.dump(1);
  EXPECT_EQ(found["groups"][0]["keeper"], id["master"]);
  EXPECT_THAT(ids(found["groups"][0]["clips"]),
              UnorderedElementsAre(id["master"], id["mpeg4"], id["rough"], id["mirrored"], id["trimmed"],
                                   id["graded"]));
}

// The stored hashes of clip `id` (the clip record does not carry them).
Json still_hashes_of(Catalogue& catalogue, const std::string& id) {
  return catalogue.connect(Access::read, [&](sqlite::Connection& db) {
    return db.query_row("SELECT still_hashes FROM clips WHERE id = ?", {id}).value()["still_hashes"];
  });
}

TEST_F(Duplicates, AnOlderCatalogueGainsHashesFromItsCachedStillsAfterACopy) {
  const std::string a = analysed("Masters/dunes.mov", DUNES, {});
  const std::string b = analysed("Web/dunes.mp4", DUNES, {.width = 320, .height = 180});
  const std::string c = analysed("Web/bars.mp4", BARS, {});
  const Json stored = still_hashes_of(catalogue_, a);
  ASSERT_TRUE(stored.is_string());
  // Catalogue c's stills are gone from the cache: it can only wait for its next analysis.
  fs::remove_all(catalogue_.cache(catalogue_.clip(c)));
  const std::string data = catalogue_.data().string();

  // The catalogue as it was before hashes: the column removed and the
  // first version's number.
  {
    sqlite::Connection db((catalogue_.db_path()).string());
    db.execute("ALTER TABLE clips DROP COLUMN still_hashes");
    db.execute("PRAGMA user_version = 2");
  }
  // No tool may run: the analysis is not repeated.
  workspace_.remove_tool("ffmpeg");
  workspace_.remove_tool("ffprobe");
  Catalogue reopened(data, {std::make_shared<const local_ai::Client>(model_.address()),
                            media::ToolPaths::in_workspace(workspace_.root())});
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(fs::path(data) / "backups"))
    copies.push_back(entry.path().filename().string());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].rfind("before-schema-", 0), 0u) << copies[0];
  {
    sqlite::Connection copy((fs::path(data) / "backups" / copies[0]).string(), false);
    EXPECT_EQ(copy.query_value("SELECT COUNT(*) FROM pragma_table_info('clips') WHERE name = 'still_hashes'"), 0);
  }

  EXPECT_EQ(still_hashes_of(reopened, a), stored);
  EXPECT_TRUE(still_hashes_of(reopened, b).is_string());
  EXPECT_TRUE(still_hashes_of(reopened, c).is_null());
  EXPECT_EQ(reopened.clip(a)["status"], "ready");
  Json found = reopened.duplicates();
  ASSERT_EQ(found["total"], 1);
  EXPECT_THAT(ids(found["groups"][0]["clips"]), ElementsAre(a, b));
  // Opening it again changes nothing and copies nothing.
  Catalogue again(data, {});
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(data) / "backups"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kestrin::catalog
