// The full inventory: the order of its folders, what it queues and records,
// its pauses and failures, and resuming it.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "media/identity.hpp"
#include "support/lib/eventually.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;
namespace fs = std::filesystem;

// Runs full scans over a temporary folder tree and checks the job, the clip queue and the folder
// table they leave behind. A test lays out files below the root "R", starts or resumes a scan and
// waits for the worker, so that job and tables are read once it has stopped; only the test that
// pauses half way looks at the queue while the scan runs. The catalogue and its data folder are
// made anew for each test, so no job or queue carries over.
class InventoryTest : public ::testing::Test {
 protected:
  // Names the root without creating it: "R" exists only once file() or folder() has made something
  // there, which the test of the missing root relies on.
  std::string root() const { return (data_.folder().path() / "R").string(); }
  // The files are empty, so whatever tells a clip from another file here has to come from its
  // name.
  std::string file(const std::string& relative) {
    return data_.folder().write("R/" + relative, "").string();
  }
  std::string folder(const std::string& relative) { return data_.folder().make_folder("R/" + relative).string(); }

  // Null exclusions still leave rules in force: "Proxies" and "Exports" are excluded below
  // although no test asks for it.
  Json run_inventory(const Json& exclusions = nullptr) {
    catalogue_.start_scan(root(), 100, exclusions, true);
    catalogue_.worker().wait();
    return catalogue_.job();
  }
  // Returns the job as the worker left it, be that a review, another pause or completion.
  Json resume() {
    catalogue_.resume(false);
    catalogue_.worker().wait();
    return catalogue_.job();
  }

  // The queued clips' paths in ascending `seq`.
  std::vector<std::string> queued_paths() {
    std::vector<std::string> paths;
    catalogue_.connect(Access::read, [&](sqlite::Connection& db) {
      for (auto& row : db.query("SELECT c.path FROM scan_queue AS q JOIN clips AS c ON c.id = q.clip_id ORDER BY q.seq"))
        paths.push_back(row["path"].get<std::string>());
    });
    return paths;
  }
  // In `done`, 0 stands for a folder still to be listed, 1 for a listed one and 2 for one left out
  // by the exclusions.
  std::vector<Json> folders() {
    return catalogue_.connect(Access::read, [&](sqlite::Connection& db) {
      return db.query("SELECT path, done FROM scan_folders ORDER BY path");
    });
  }

  DataFolder data_;
  // Declared after data_ because it is built from that folder, and so destroyed before the folder
  // is.
  Catalogue catalogue_{data_.text()};
};

TEST_F(InventoryTest, ListsThePendingFolderWithTheSmallestPathEachTime) {
  // Created in another order than the expected one, so that the order of creation cannot pass for
  // the right result.
  for (const char* name : {"coast-b/v.mov", "Coast 2/v.mov", "Coast/Drone/v.mov", "Coast/v.mov"}) file(name);
  Json job = run_inventory();
  EXPECT_EQ(job["state"], "review");
  // Listing "Coast" adds "Coast/Drone" to the pending folders, but "Coast 2" goes first because a
  // space sorts before a slash. A depth-first walk would swap the two. "coast-b" comes last since
  // capitals sort before small letters.
  EXPECT_EQ(queued_paths(), (std::vector<std::string>{root() + "/Coast/v.mov", root() + "/Coast 2/v.mov",
                                                      root() + "/Coast/Drone/v.mov", root() + "/coast-b/v.mov"}));
}

TEST_F(InventoryTest, QueuesVideoFilesRecordsFoldersAndSkipsLinks) {
  file("A/CLIP.MOV");
  file("A/notes.txt");
  file("A/line\nbreak.mp4");
  file("A/Proxies/small.mov");
  file("B/b.mxf");
  file("top.mp4");
  // Followed links would reach B/b.mxf again and raise the total above 4.
  fs::create_symlink(root() + "/B/b.mxf", root() + "/A/link.mov");
  fs::create_directory_symlink(root() + "/B", root() + "/A/linked folder");

  Json job = run_inventory();
  EXPECT_EQ(job["state"], "review");
  EXPECT_EQ(job["stage"], "analysis");
  EXPECT_EQ(job["message"], "Inventory ready. Review the folders before starting analysis.");
  EXPECT_EQ(job["current"], "");
  EXPECT_EQ(job["phase"], "");
  // The four are CLIP.MOV, the name with the line break, b.mxf and top.mp4. The text file, the
  // clip in Proxies and both links do not count.
  EXPECT_EQ(job["total"], 4);
  EXPECT_EQ(job["discovered"], 4);
  EXPECT_EQ(job["excluded_folders"], 1);
  // Clips are grouped by their first folder below the root; top.mp4 lies in the root itself and is
  // counted under the root's own name, "R".
  EXPECT_EQ(to_json_text(job["inventory"]),
            R"([{"location": "A", "count": 2, "ready": 0}, {"location": "B", "count": 1, "ready": 0}, )"
            R"({"location": "R", "count": 1, "ready": 0}])");
  std::set<std::string> queued;
  for (auto& path : queued_paths()) queued.insert(path);
  EXPECT_EQ(queued, (std::set<std::string>{root() + "/A/CLIP.MOV", root() + "/A/line\nbreak.mp4",
                                           root() + "/B/b.mxf", root() + "/top.mp4"}));
  // The excluded Proxies folder is recorded too, marked 2, while the linked folder has no row at
  // all.
  EXPECT_EQ(to_json_text(Json(folders())),
            to_json_text(Json::array({{{"path", root()}, {"done", 1}},
                                      {{"path", root() + "/A"}, {"done", 1}},
                                      {{"path", root() + "/A/Proxies"}, {"done", 2}},
                                      {{"path", root() + "/B"}, {"done", 1}}})));
}

TEST_F(InventoryTest, LeavesOutWhatAMacLeavesOnAShareAndWhatIsNoRegularFile) {
  file("Coast/wave.mov");
  // wave.mov's AppleDouble companion; a clip merely named with the prefix stays.
  data_.folder().write("R/Coast/._wave.mov", std::string("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ", 24));
  // The length is passed because the bytes begin with zeros, which would end a plain C string. The
  // literal is split because the "f" after \x18 would be read as another hex digit.
  data_.folder().write("R/Coast/._named so.mp4", std::string("\x00\x00\x00\x18" "ftypmp42", 12));
  for (const char* name : {".Trashes/501/old.mov", ".Spotlight-V100/Store-V2/x.mp4", ".fseventsd/y.mp4",
                           ".TemporaryItems/folders.501/z.mp4"})
    file(name);
  // A pipe named like a clip would hold the probe until its time-out.
  ASSERT_EQ(mkfifo((root() + "/Coast/pipe.mp4").c_str(), 0600), 0);

  Json job = run_inventory();
  EXPECT_EQ(job["state"], "review");
  std::set<std::string> queued;
  for (auto& path : queued_paths()) queued.insert(path);
  EXPECT_EQ(queued, (std::set<std::string>{root() + "/Coast/._named so.mp4", root() + "/Coast/wave.mov"}));
  // Only the four top folders count: an excluded folder is not entered, so "501" or "Store-V2"
  // below it is never met.
  EXPECT_EQ(job["excluded_folders"], 4);
}

TEST_F(InventoryTest, AnEmptyRootGoesToReviewAndResumingCompletesAtOnce) {
  folder("");
  Json job = run_inventory();
  EXPECT_EQ(job["state"], "review");
  EXPECT_EQ(job["total"], 0);
  EXPECT_EQ(job["inventory"], Json::array());
  // Resuming a job in review goes on to the analysis, which ends at once with an empty queue.
  job = resume();
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["message"], "Scan complete.");
}

TEST_F(InventoryTest, AMissingRootPausesAndAnExcludedOneFails) {
  Json job = run_inventory();
  EXPECT_EQ(job["state"], "paused");
  EXPECT_EQ(job["message"], "The source folder is unavailable. Reconnect the NAS and resume.");
  EXPECT_EQ(job["stage"], "discovery");

  // Creating the root stands for the share coming back; the same paused job then goes on.
  folder("");
  job = resume();
  EXPECT_EQ(job["state"], "review") << "the share came back";

  catalogue_.end_scan();
  // The rules apply to the selected folder as well as to what lies below it, and here the job
  // fails instead of pausing.
  catalogue_.start_scan(folder("Exports/Day 1"), 100, nullptr, true);
  catalogue_.worker().wait();
  job = catalogue_.job();
  EXPECT_EQ(job["state"], "failed");
  EXPECT_EQ(job["message"], "The selected folder is excluded by your scan rules.");
}

TEST_F(InventoryTest, AFolderThatVanishedPausesUntilTheScanIsEnded) {
  file("A/a.mov");
  run_inventory();
  // A folder found earlier that is gone by the time it is listed.
  catalogue_.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute("INSERT INTO scan_folders (path, done) VALUES (?, 0)", {root() + "/Gone"});
  });
  // The job is put back to a paused discovery, since the finished one in review would resume with
  // the analysis and never list the new folder.
  catalogue_.replace_job({{"state", "paused"}, {"root", root()}, {"full", true}, {"stage", "discovery"},
                          {"exclusions", Json::array()}});
  // Two rounds show that the failed folder stays pending: the second resume meets it again and
  // pauses with the same message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Json job = resume();
    EXPECT_EQ(job["state"], "paused");
    EXPECT_EQ(job["message"], "Could not finish " + root() + "/Gone: No such file or directory: '" + root() +
                                  "/Gone'. Check access and resume, or end this scan and adjust its exclusions.");
    EXPECT_EQ(job["current"], "");
    EXPECT_EQ(job["phase"], "Finding video files");
  }
  catalogue_.end_scan();
  EXPECT_EQ(catalogue_.job()["state"], "cancelled");
  EXPECT_EQ(queued_paths(), std::vector<std::string>{root() + "/A/a.mov"}) << "the queue stays";
}

TEST_F(InventoryTest, PausedHalfWayThroughAFolderAndResumedQueuesEachFileOnce) {
  const int files = 1000;
  for (int i = 0; i < files; ++i) file("Big/clip_" + std::to_string(i) + ".mov");
  catalogue_.start_scan(root(), 100, nullptr, true);
  auto queued = [&] {
    return catalogue_.connect(Access::read, [](sqlite::Connection& db) {
      return db.query_value("SELECT COUNT(*) FROM scan_queue").get<std::int64_t>();
    });
  };
  // 200 queued rows show that the listing is under way, with most of the 1000 files still to come.
  testing_support::eventually([&] { return queued() >= 200; }, std::chrono::seconds(60));
  catalogue_.pause();
  catalogue_.worker().wait();
  Json job = catalogue_.job();
  // Everything below needs a scan stopped half way, so the test ends here if the worker was faster
  // than the pause.
  ASSERT_EQ(job["state"], "paused") << "the folder was finished before the pause";
  EXPECT_EQ(job["message"], "Inventory paused. Resume to continue.");
  EXPECT_EQ(job["phase"], "Finding video files");
  std::vector<std::string> before = queued_paths();
  EXPECT_LT(before.size(), static_cast<size_t>(files));

  job = resume();
  EXPECT_EQ(job["state"], "review");
  EXPECT_EQ(job["total"], files);
  std::vector<std::string> after = queued_paths();
  ASSERT_EQ(after.size(), static_cast<size_t>(files));
  // The earlier queue must be the exact beginning of the new one: resuming may add at the end but
  // not renumber.
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + static_cast<long>(before.size())), before)
      << "files queued before the pause keep their place";
  // A set drops duplicates, so equal sizes mean that no file was queued twice when its folder was
  // listed again.
  EXPECT_EQ(std::set<std::string>(after.begin(), after.end()).size(), after.size());
}

TEST_F(InventoryTest, AThousandLevelsDeepNeedNoRecursion) {
  // One mkdir per level: each call stays far below the system's path limit.
  std::string path = folder("");
  for (int level = 0; level < 1000; ++level) {
    path += "/d";
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << level;
  }
  std::ofstream(path + "/deep.mov").put('x');
  Json job = run_inventory();
  EXPECT_EQ(job["state"], "review");
  EXPECT_EQ(job["total"], 1);
  // The root and its 1000 nested folders.
  EXPECT_EQ(folders().size(), 1001u);
}

// Legacy Latin-1 names on a NAS share: each such file or folder is left out
// with a warning naming its folder, and the inventory goes on.
TEST_F(InventoryTest, NamesThatAreNoUtf8AreSkippedWithAWarningAndTheRestIsQueued) {
  file("A/good.mov");
  file("A/bad\xff.mov");
  // No video file, so its bad name brings no warning.
  file("A/notes\xff.txt");
  file("Caf\xe9/inside.mov");
  Json job = run_inventory();
  EXPECT_EQ(job["state"], "review");
  EXPECT_EQ(queued_paths(), (std::vector<std::string>{root() + "/A/good.mov"}));
  // The folder's warning comes first because the root is listed before "A". Each invalid byte is
  // shown as the replacement character U+FFFD, which keeps the warning itself valid text.
  EXPECT_EQ(job["warnings"],
            Json::array({"Skipped the folder \"Caf\xef\xbf\xbd\" in " + root() +
                             ": its name is not valid Unicode text. Rename it to catalogue it.",
                         "Skipped the file \"bad\xef\xbf\xbd.mov\" in " + root() +
                             "/A: its name is not valid Unicode text. Rename it to catalogue it."}));
}

}  // namespace
}  // namespace kestrin::catalog
