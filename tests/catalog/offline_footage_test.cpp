// Offline and moved footage through real scans of a temporary tree: files that
// vanish are marked offline and come back, a vanished share marks nothing,
// moved files take over their old entries, ambiguous content takes nothing,
// and the clean-up of offline clips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "core/errors.hpp"
#include "media/content_fingerprint.hpp"
#include "media/identity.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

// The two ways to scan, told apart by the last argument of start_scan. The tests of moved and
// missing files run once with each.
enum class ScanKind { sample, inventory };

std::string PrintToString(ScanKind kind) { return kind == ScanKind::sample ? "sample" : "inventory"; }

class OfflineFootageTest : public ::testing::TestWithParam<ScanKind> {
 protected:
  // The scanned root is a folder inside the temporary one, so a test can move files beside it, out
  // of the scan's sight but on the same disk.
  fs::path root_path() const { return data_.folder().path() / "R"; }
  std::string root() const { return root_path().string(); }
  std::string path_of(const std::string& relative) const { return (root_path() / relative).string(); }
  // Each file's content is its own unless given: its name, padded.
  std::string write(const std::string& relative, std::optional<std::string> content = std::nullopt) {
    // The default content contains the relative path, so two files written without content of
    // their own cannot be taken for each other.
    return data_.folder().write("R/" + relative, content ? *content : "footage of " + relative).string();
  }

  // Runs a whole scan: it returns the job only after the worker has finished, so a test can check
  // the catalogue right away.
  Json scan(ScanKind kind, const Json& exclusions = nullptr) {
    // An inventory waits in review, or paused, until it is ended.
    const std::string state = catalogue_.job().value("state", "");
    if (state == "review" || state == "paused") catalogue_.end_scan();
    catalogue_.start_scan(root(), 500, exclusions, kind == ScanKind::inventory);
    catalogue_.worker().wait();
    return catalogue_.job();
  }
  // Uses the kind of the running test instance. Tests without a parameter have to name the kind
  // themselves, because GetParam works only inside a parameterized test.
  Json scan(const Json& exclusions = nullptr) { return scan(GetParam(), exclusions); }

  // What an analysis and the user leave on a clip: ready, described and
  // embedded, a favourite with corrections, its content known and two stills
  // in its cache folder.
  void analyse(const std::string& relative) {
    // Call this after a scan and while the file is still in place: the update finds the clip by
    // its path, and both fingerprints are taken from the file.
    const std::string path = path_of(relative);
    const media::FileState state = media::fingerprint(path);
    catalogue_.connect(Access::write, [&](sqlite::Connection& db) {
      db.execute(
          "UPDATE clips SET status = 'ready', metadata = '{\"duration\": 4.0}', frame_times = '[1, 2, 3, 4, 5]', "
          "ai = '{\"title\": \"Waves\", \"description\": \"Waves at dusk\", \"keywords\": [\"sea\"], "
          "\"shot_type\": \"wide\"}', embedding = '[1.0, 0.0]', overrides = '{\"title\": \"My waves\"}', "
          "favourite = 1, seconds = 2.5, source_timecode = '01:00:00:00', source_reel = 'A001', "
          "content_fingerprint = ? WHERE path = ?",
          {media::content_fingerprint(path, state.size), path});
    });
    // The cache folder is named after the fingerprint of the file's state, so a clip whose
    // fingerprint changes needs its stills in another folder.
    const fs::path cache = data_.path() / "cache" / state.fingerprint;
    fs::create_directories(cache);
    // The folder's write takes a path relative to the temporary folder, hence the conversion.
    data_.folder().write(fs::relative(cache / "frame-0.jpg", data_.folder().path()).string(), "still 0");
    data_.folder().write(fs::relative(cache / "preview.mp4", data_.folder().path()).string(), "preview");
  }

  std::optional<Json> clip_at(const std::string& relative) {
    return catalogue_.connect(Access::read, [&](sqlite::Connection& db) {
      return db.query_row("SELECT * FROM clips WHERE path = ?", {path_of(relative)});
    });
  }
  // Throws for a missing clip, so the test fails with the path's name instead of reading an empty
  // result.
  Json at(const std::string& relative) {
    auto clip = clip_at(relative);
    if (!clip) throw std::runtime_error("no clip at " + relative);
    return *clip;
  }
  // "<relative path> <offline>" of every clip, in path order.
  std::vector<std::string> catalogued() {
    std::vector<std::string> rows;
    catalogue_.connect(Access::read, [&](sqlite::Connection& db) {
      for (auto& row : db.query("SELECT relative_path, offline FROM clips ORDER BY relative_path"))
        rows.push_back(row["relative_path"].get<std::string>() + (row["offline"] == 1 ? " offline" : ""));
    });
    return rows;
  }

  DataFolder data_;
  // Scans refuse to analyse without the tools; the files here are no video,
  // so each analysed one fails as such and the scan goes on.
  testing_support::FfmpegWorkspace tools_;
  // Declared last because it is built from the data folder and the tools, and so that it is
  // destroyed before them.
  Catalogue catalogue_{data_.text(), {nullptr, media::ToolPaths::in_workspace(tools_.root())}};
};

TEST_P(OfflineFootageTest, ARenamedFolderTakesItsClipsAlongWithoutDuplicates) {
  write("Coast/a.mov");
  write("Coast/Drone/b.mov");
  write("City/c.mov");
  scan();
  analyse("Coast/a.mov");
  analyse("Coast/Drone/b.mov");
  // A copy from before the move: the old fingerprint is needed later to look for the old cache
  // folder.
  const Json old_a = at("Coast/a.mov");

  // A rename changes the paths and leaves content, sizes and modification times as they were.
  fs::rename(root_path() / "Coast", root_path() / "Shore");
  // In a sample scan the job must report two clips reused, the moved pair. City/c.mov was not
  // analysed before and does not count.
  Json job = scan();

  // The order is by bytes, so the capital D of Drone comes before the small a. Three rows also
  // mean that no old entry stayed behind beside its new one.
  EXPECT_THAT(catalogued(), ElementsAre("City/c.mov", "Shore/Drone/b.mov", "Shore/a.mov"));
  for (const char* relative : {"Shore/a.mov", "Shore/Drone/b.mov"}) {
    SCOPED_TRACE(relative);
    Json clip = at(relative);
    EXPECT_EQ(clip["status"], "ready");
    EXPECT_EQ(clip["favourite"], 1);
    EXPECT_EQ(clip["overrides"], "{\"title\": \"My waves\"}");
    EXPECT_EQ(clip["embedding"], "[1.0, 0.0]");
    EXPECT_EQ(clip["ai"], old_a["ai"]);
    EXPECT_EQ(clip["source_timecode"], "01:00:00:00");
    EXPECT_EQ(clip["source_reel"], "A001");
    EXPECT_EQ(clip["offline"], 0);
    const fs::path cache = data_.path() / "cache" / clip["fingerprint"].get<std::string>();
    // The stills must be found under the clip's present fingerprint, with their content unchanged.
    EXPECT_EQ(testing_support::read_file(cache / "frame-0.jpg"), "still 0");
    EXPECT_EQ(testing_support::read_file(cache / "preview.mp4"), "preview");
  }
  // The cache folder was moved, not copied: the old one is gone.
  EXPECT_FALSE(fs::exists(data_.path() / "cache" / old_a["fingerprint"].get<std::string>()));
  EXPECT_EQ(catalogue_.state()["offline"], 0);
  // Taken over, not analysed again.
  if (GetParam() == ScanKind::sample) EXPECT_EQ(job["reused"], 2) << to_json_text(job);
  else EXPECT_EQ(job["state"], "review");
}

TEST_P(OfflineFootageTest, ADeletedFileGoesOfflineKeepingEverythingAndComesBackWhenRestored) {
  const std::string a = write("Coast/a.mov");
  write("Coast/b.mov");
  scan();
  analyse("Coast/a.mov");
  const Json before = at("Coast/a.mov");
  // Remembered so that the file can return with the same modification time and count as unchanged.
  const auto modified = fs::last_write_time(a);
  // Moved out of the root, the file is gone as far as the scan can tell, but its content is kept
  // for the return.
  fs::rename(a, data_.folder().path() / "aside.mov");

  scan();
  Json gone = at("Coast/a.mov");
  EXPECT_EQ(gone["offline"], 1);
  // The time stays that of the last scan that found the file; a scan that misses it must not
  // advance it.
  EXPECT_EQ(gone["last_seen"], before["last_seen"]);
  for (const char* kept : {"status", "ai", "embedding", "overrides", "favourite", "fingerprint"})
    EXPECT_EQ(gone[kept], before[kept]) << kept;
  EXPECT_EQ(at("Coast/b.mov")["offline"], 0);
  Json state = catalogue_.state();
  EXPECT_EQ(state["offline"], 1);
  // An offline clip is still part of the catalogue and counts in the total.
  EXPECT_EQ(state["totals"]["total"], 2);

  fs::rename(data_.folder().path() / "aside.mov", a);
  fs::last_write_time(a, modified);
  scan();
  Json back = at("Coast/a.mov");
  EXPECT_EQ(back["offline"], 0);
  // Being found again advances the time, unlike the scan that missed the file.
  EXPECT_GT(back["last_seen"].get<double>(), before["last_seen"].get<double>());
  EXPECT_EQ(back["status"], "ready");
  EXPECT_EQ(back["favourite"], 1);
  EXPECT_EQ(catalogue_.state()["offline"], 0);
}

TEST_P(OfflineFootageTest, AFolderGoneWithItsFilesTakesThemAllOffline) {
  write("Coast/Drone/a.mov");
  write("Coast/b.mov");
  write("City/c.mov");
  scan();
  // The folders go as well as the files, so the scan cannot list them and has to conclude from the
  // parent that their clips are gone.
  fs::remove_all(root_path() / "Coast");
  scan();
  // Clips at both depths below the missing folder are offline, and the one in the other folder is
  // not.
  EXPECT_THAT(catalogued(), ElementsAre("City/c.mov", "Coast/Drone/a.mov offline", "Coast/b.mov offline"));
}

TEST_P(OfflineFootageTest, AShareThatIsNotThereMarksNothingOffline) {
  write("Coast/a.mov");
  write("b.mov");
  scan();
  const std::vector<std::string> before = catalogued();

  // Unmounted: the mount point stays behind, empty.
  fs::rename(root_path(), data_.folder().path() / "elsewhere");
  // A root that can be listed but holds nothing looks the same as one whose files were all
  // deleted. The scan must take it for a missing share and leave the clips alone.
  fs::create_directory(root_path());
  scan();
  EXPECT_EQ(catalogued(), before);

  // Gone altogether: the scan stops as it always did.
  fs::remove(root_path());
  Json job = scan();
  // Both kinds stop without a root but end in different states: a sample scan fails, and an
  // inventory pauses.
  EXPECT_EQ(job["state"], GetParam() == ScanKind::sample ? "failed" : "paused");
  EXPECT_EQ(catalogued(), before);
  EXPECT_EQ(catalogue_.state()["offline"], 0);
}

TEST_P(OfflineFootageTest, FoldersTheScanDoesNotListSayNothing) {
  write("Proxies/p.mov");
  write("Coast/a.mov");
  // An explicit empty list instead of the null default, so that nothing is excluded and Proxies
  // enters the catalogue first.
  scan(Json::array());
  // Excluded now: never listed, so its clip is not known to be gone.
  fs::remove(root_path() / "Proxies" / "p.mov");
  scan(Json::array({"Proxies"}));
  // The clip of the deleted file is not marked offline, because this scan did not look into its
  // folder.
  EXPECT_THAT(catalogued(), ElementsAre("Coast/a.mov", "Proxies/p.mov"));
}

TEST_P(OfflineFootageTest, TwoFilesWithTheContentOfOneOfflineClipTakeNothing) {
  write("Coast/a.mov");
  scan();
  analyse("Coast/a.mov");
  // Read before the file is removed, so that both new files get exactly the content the offline
  // clip had.
  const std::string content = testing_support::read_file(path_of("Coast/a.mov"));
  fs::remove(path_of("Coast/a.mov"));
  write("X/a.mov", content);
  write("Y/copy.mov", content);

  scan();
  // Either file could be the moved one, so the old entry stays offline and both files get entries
  // of their own.
  EXPECT_THAT(catalogued(), ElementsAre("Coast/a.mov offline", "X/a.mov", "Y/copy.mov"));
  EXPECT_EQ(at("Coast/a.mov")["favourite"], 1);
  for (const char* found : {"X/a.mov", "Y/copy.mov"}) {
    // The user's marks must not spread to the new entries: they start with no favourite and no
    // corrections.
    EXPECT_EQ(at(found)["favourite"], 0) << found;
    EXPECT_TRUE(at(found)["overrides"].is_null()) << found;
  }
}

TEST_P(OfflineFootageTest, OneFileWithTheContentOfTwoOfflineClipsTakesNothing) {
  write("Coast/a.mov", "the same footage");
  write("City/a.mov", "the same footage");
  scan();
  analyse("Coast/a.mov");
  analyse("City/a.mov");
  fs::remove_all(root_path() / "Coast");
  // The renamed file is then replaced by a newly written one with the same content. That content
  // fits both offline clips, so it cannot say which of them moved.
  fs::rename(root_path() / "City", root_path() / "Town");
  fs::remove(path_of("Town/a.mov"));
  write("Town/a.mov", "the same footage");

  scan();
  EXPECT_THAT(catalogued(), ElementsAre("City/a.mov offline", "Coast/a.mov offline", "Town/a.mov"));
}

TEST_P(OfflineFootageTest, AFileOfTheSameSizeButOtherContentTakesNothing) {
  // Both contents are 11 bytes long, so the size alone would suggest a move and only the content
  // tells them apart.
  write("Coast/a.mov", "footage one");
  scan();
  analyse("Coast/a.mov");
  fs::remove(path_of("Coast/a.mov"));
  write("Shore/a.mov", "footage two");
  scan();
  EXPECT_THAT(catalogued(), ElementsAre("Coast/a.mov offline", "Shore/a.mov"));
}

// Each parameterized test above runs once per kind, with the kind's name as the ending of the
// test's name.
INSTANTIATE_TEST_SUITE_P(BothScans, OfflineFootageTest, ::testing::Values(ScanKind::sample, ScanKind::inventory),
                         [](const auto& info) { return PrintToString(info.param); });

// The clean-up of offline clips.
class OfflineCleanUpTest : public OfflineFootageTest {
 protected:
  // Five clips are catalogued, then three of their files are deleted and the tree is scanned
  // again. That leaves two offline clips in Coast and one in City, while City/d.mov and Farm/e.mov
  // are still there. Only Coast/a.mov has stills and an analysis.
  void SetUp() override {
    for (const char* relative : {"Coast/a.mov", "Coast/b.mov", "City/c.mov", "City/d.mov", "Farm/e.mov"})
      write(relative);
    scan(ScanKind::inventory);
    analyse("Coast/a.mov");
    for (const char* relative : {"Coast/a.mov", "Coast/b.mov", "City/c.mov"}) fs::remove(path_of(relative));
    scan(ScanKind::inventory);
  }
};

// Farm is not listed, because its only clip is not offline.
TEST_F(OfflineCleanUpTest, ListsTheOfflineClipsByLocation) {
  EXPECT_EQ(catalogue_.offline_clips(), Json::parse(R"({"total": 3, "locations": [
      {"location": "City", "count": 1}, {"location": "Coast", "count": 2}]})"));
}

TEST_F(OfflineCleanUpTest, RemovesTheChosenLocationsOfflineClipsAfterABackup) {
  const Json a = at("Coast/a.mov");
  const fs::path stills = data_.path() / "cache" / a["fingerprint"].get<std::string>() / "frame-0.jpg";

  // Coast has two offline clips, Farm has a clip that is not offline, and Nowhere has none at all.
  // The last two are accepted and remove nothing, so the count is 2.
  Json result = catalogue_.remove_offline_clips({"Coast", "Farm", "Nowhere"});

  EXPECT_EQ(result["removed"], 2);
  EXPECT_THAT(catalogued(), ElementsAre("City/c.mov offline", "City/d.mov", "Farm/e.mov"));
  // The backup was taken before: it still holds them.
  ASSERT_TRUE(result["backup"].is_string());
  sqlite::Connection copy(result["backup"].get<std::string>(), false);
  // Three, with the two just removed: the copy shows the catalogue as it was before the removal.
  EXPECT_EQ(copy.query_value("SELECT COUNT(*) FROM clips WHERE offline = 1"), 3);
  // No file is touched: the remaining footage and the removed clip's stills.
  EXPECT_TRUE(fs::exists(path_of("City/d.mov")));
  EXPECT_TRUE(fs::exists(stills));
  EXPECT_EQ(catalogue_.offline_clips()["total"], 1);
  // No entry of the scan queue may refer to a clip that no longer exists.
  EXPECT_EQ(catalogue_.connect(Access::read, [](sqlite::Connection& db) {
    return db.query_value("SELECT COUNT(*) FROM scan_queue WHERE clip_id NOT IN (SELECT id FROM clips)");
  }), 0);
}

// An empty choice means no location, not every location.
TEST_F(OfflineCleanUpTest, NoLocationsRemoveNothing) {
  EXPECT_EQ(catalogue_.remove_offline_clips({})["removed"], 0);
  EXPECT_EQ(catalogue_.offline_clips()["total"], 3);
}

TEST_F(OfflineCleanUpTest, IsRefusedWhileAScanWorkerRuns) {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;  // guarded by mutex
  // Keeps a worker busy until the test releases it, so the clean-up is certain to meet a running
  // one. The worker uses this test's local variables by reference and must have ended before they
  // go.
  catalogue_.start_worker([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return released; });
  });
  try {
    catalogue_.remove_offline_clips({"Coast"});
    // Records the failure without leaving the test. An early return here would skip the release
    // below and leave the worker waiting.
    ADD_FAILURE() << "the clean-up ran beside a scan worker";
  } catch (const InvalidInput& refusal) {
    EXPECT_STREQ(refusal.what(), "Wait for the current operation to finish.");
  }
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  // The worker has to finish before the mutex and the condition it uses are destroyed.
  catalogue_.worker().wait();
  EXPECT_EQ(catalogue_.offline_clips()["total"], 3);
  // The refusal comes before the backup step, so a refused clean-up leaves no file behind.
  EXPECT_TRUE(data_.backup_names().empty());
}

TEST_F(OfflineCleanUpTest, APausedSampleScanForgetsTheRemovedClipsAndCanStillResume) {
  // A sample scan whose list holds two offline clips, paused after the first.
  const std::string a = at("Coast/a.mov")["id"], b = at("Coast/b.mov")["id"], d = at("City/d.mov")["id"];
  // The job is set by hand: of the list a, d, b, the first is done and d is next.
  catalogue_.update_job(
      {{"state", "paused"}, {"stage", "analysis"}, {"full", false}, {"ids", {a, d, b}}, {"index", 1}, {"total", 3}});
  catalogue_.remove_offline_clips({"Coast"});
  Json job = catalogue_.job();
  EXPECT_EQ(job["ids"], Json::array({d}));
  // The removed clip a stood before the index, so the index drops from 1 to 0 and still points at
  // d. Clip b stood after it and only shortens the list.
  EXPECT_EQ(job["index"], 0);
  EXPECT_EQ(job["total"], 1);
}

}  // namespace
}  // namespace kestrin::catalog
