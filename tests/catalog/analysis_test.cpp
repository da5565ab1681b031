// The analysis loop's rules and the per-clip pipeline, with real FFmpeg on
// generated clips and the model-server stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "core/text.hpp"
#include "local_ai/client.hpp"
#include "local_ai/failure_messages.hpp"
#include "media/identity.hpp"
#include "media/tool_paths.hpp"
#include "support/lib/files/clips.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::catalog {
namespace {

using testing_support::FfmpegWorkspace;
using testing_support::ModelStandInProcess;
namespace fs = std::filesystem;

constexpr const char* PAUSE_TAIL = " Reconnect the source or local AI, then resume.";

class AnalysisTest : public ::testing::Test {
 protected:
  std::string data() const { return workspace_.root() + "/data"; }
  std::string root() const { return workspace_.root() + "/Footage"; }

  // A real clip copied below the root, registered as the scans do.
  std::string registered_clip(const std::string& relative) {
    fs::path target = fs::path(root()) / relative;
    fs::create_directories(target.parent_path());
    fs::copy_file(testing_support::shared_clip("analysis.mp4", {.duration = 1, .width = 160, .height = 120}), target,
                  fs::copy_options::overwrite_existing);
    return catalogue_.connect(Access::write,
                              [&](sqlite::Connection& db) { return catalogue_._register(db, target.string(), root()); });
  }

  Json run_list(const std::vector<std::string>& ids, const Json& extra = Json::object()) {
    Json record = {{"state", "running"}, {"ids", ids}, {"index", 0}, {"total", ids.size()},
                   {"done", 0},          {"errors", 0}, {"reused", 0}};
    for (const auto& [field, value] : extra.items()) record[field] = value;
    catalogue_.replace_job(record);
    catalogue_._process();
    return catalogue_.job();
  }

  size_t requests_to(const std::string& path) const {
    size_t count = 0;
    for (const auto& request : model_.requests()) count += request["path"] == path;
    return count;
  }

  FfmpegWorkspace workspace_;
  ModelStandInProcess model_{KESTRIN_MODEL_STAND_IN};
  Catalogue catalogue_{data(),
                       {std::make_shared<const local_ai::Client>(model_.address()),
                        media::ToolPaths::in_workspace(workspace_.root())}};
};

TEST_F(AnalysisTest, AnEmptyListCompletesAtOnceEvenWhenAPauseIsAsked) {
  catalogue_.pause_event.set();
  Json job = run_list({});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["message"], "Scan complete.");
  EXPECT_TRUE(job["finished"].is_number_float());
}

TEST_F(AnalysisTest, AReadyClipIsCountedAsReusedAndLeftAlone) {
  testing::insert_clip(catalogue_, {{"id", "aaaaaaaaaaaaaaaaaaaa"}, {"status", "ready"}});
  Json before = catalogue_.clip("aaaaaaaaaaaaaaaaaaaa");
  Json job = run_list({"aaaaaaaaaaaaaaaaaaaa"});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["index"], 1);
  EXPECT_EQ(job["reused"], 1);
  EXPECT_EQ(job["done"], 0);
  EXPECT_EQ(catalogue_.clip("aaaaaaaaaaaaaaaaaaaa"), before);
  EXPECT_EQ(requests_to("/api/generate") + requests_to("/api/embed"), 0u);
}

TEST_F(AnalysisTest, APauseStopsBeforeTheNextClipWithoutPassingIt) {
  std::string id = registered_clip("A/a.mp4");
  catalogue_.pause_event.set();
  Json job = run_list({id});
  EXPECT_EQ(job["state"], "paused");
  EXPECT_EQ(job["message"], "Paused. Completed clips are saved.");
  EXPECT_EQ(job["index"], 0);
  EXPECT_EQ(catalogue_.clip(id)["status"], "pending");
}

TEST_F(AnalysisTest, AClipIsAnalysedToReadyWithEveryStepStored) {
  std::string id = registered_clip("Coast/wave.mp4");
  Json job = run_list({id});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["done"], 1);
  EXPECT_EQ(job["current"], "");
  EXPECT_EQ(job["phase"], "");
  Json clip = catalogue_.clip(id);
  EXPECT_EQ(clip["status"], "ready");
  EXPECT_TRUE(clip["error"].is_null());
  EXPECT_TRUE(clip["seconds"].is_number_float());
  EXPECT_EQ(parse_json(clip["metadata"].get<std::string>())["width"], 160);
  EXPECT_EQ(clip["frame_times"], "[0.05, 0.275, 0.5, 0.725, 0.95]");
  EXPECT_TRUE(parse_json(clip["ai"].get<std::string>())["title"].is_string());
  EXPECT_EQ(parse_json(clip["embedding"].get<std::string>()).size(), 256u);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(fs::exists(catalogue_.cache(clip) / ("frame-" + std::to_string(i) + ".jpg")));
}

TEST_F(AnalysisTest, StoredWorkIsUsedAgainAndOverridesAreEmbedded) {
  std::string id = registered_clip("Coast/wave.mp4");
  run_list({id});
  // Back to sampled with the description kept, and a title of the user's.
  catalogue_.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute("UPDATE clips SET status = 'sampled', overrides = '{\"title\": \"Gulls over the pier\"}' WHERE id = ?",
               {id});
  });
  workspace_.record_calls("ffprobe");
  workspace_.record_calls("ffmpeg");
  size_t described = requests_to("/api/generate");
  Json job = run_list({id});
  EXPECT_EQ(job["done"], 1);
  EXPECT_EQ(catalogue_.clip(id)["status"], "ready");
  EXPECT_TRUE(workspace_.calls("ffprobe").empty());
  EXPECT_TRUE(workspace_.calls("ffmpeg").empty());
  EXPECT_EQ(requests_to("/api/generate"), described);
  std::string input = model_.requests().back()["body"]["input"].get<std::string>();
  EXPECT_EQ(input.rfind("title: Footage | text: Gulls over the pier\n", 0), 0u) << input;
}

TEST_F(AnalysisTest, AChangedFileIsMarkedAndTheScanGoesOn) {
  std::string changed = registered_clip("A/changed.mp4");
  std::string fine = registered_clip("B/fine.mp4");
  std::ofstream(root() + "/A/changed.mp4", std::ios::app) << "more";
  Json job = run_list({changed, fine});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["message"], "Scan finished with errors. You can retry failed clips.");
  EXPECT_EQ(job["errors"], 1);
  EXPECT_EQ(job["done"], 1);
  EXPECT_EQ(job["index"], 2);
  Json clip = catalogue_.clip(changed);
  EXPECT_EQ(clip["status"], "error");
  EXPECT_EQ(clip["error"], "The source changed after discovery. Scan this folder again.");
  EXPECT_EQ(catalogue_.clip(fine)["status"], "ready");
}

TEST_F(AnalysisTest, AScanInWhichEveryClipFailedIsNoPlainSuccess) {
  std::vector<std::string> ids = {registered_clip("A/one.mp4"), registered_clip("B/two.mp4")};
  for (const char* name : {"/A/one.mp4", "/B/two.mp4"}) std::ofstream(root() + name, std::ios::app) << "more";
  Json job = run_list(ids);
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["message"], "Scan finished, but every clip failed. Open a failed clip's details to see why, then retry.");
  EXPECT_EQ(job["errors"], 2);
}

TEST_F(AnalysisTest, ToolsGoneFromTheWorkspacePauseTheScanWithoutMarkingTheClip) {
  std::string id = registered_clip("A/a.mp4");
  workspace_.remove_tool("ffprobe");
  Json job = run_list({id});
  EXPECT_EQ(job["state"], "paused");
  EXPECT_EQ(job["message"], "Scan paused: " + media::tools_missing_message());
  EXPECT_EQ(job["index"], 0);
  EXPECT_EQ(job["errors"], 0);
  EXPECT_EQ(catalogue_.clip(id)["status"], "pending");
}

TEST_F(AnalysisTest, AFailureTextIsStoredAsItsFirst1500Characters) {
  // A path that is no UTF-8 fails the fingerprint with a message that quotes
  // it: over two thousand characters, most of them of two bytes.
  std::string name;
  for (int i = 0; i < 2000; ++i) name += "\xc3\xa9";
  fs::create_directories(root());
  testing::insert_clip(catalogue_,
                       {{"id", "bbbbbbbbbbbbbbbbbbbb"}, {"path", root() + "/" + name + "\xff.mov"}, {"root", root()}});
  Json job = run_list({"bbbbbbbbbbbbbbbbbbbb"});
  EXPECT_EQ(job["errors"], 1);
  std::string error = catalogue_.clip("bbbbbbbbbbbbbbbbbbbb")["error"].get<std::string>();
  EXPECT_EQ(code_point_count(error), 1500u);
  EXPECT_EQ(error.rfind("This path cannot be stored as text: ", 0), 0u);
}

TEST_F(AnalysisTest, ALostRootPausesWithoutMarkingTheClip) {
  std::string id = registered_clip("A/a.mp4");
  fs::rename(root(), root() + " (unmounted)");
  Json job = run_list({id});
  EXPECT_EQ(job["state"], "paused");
  EXPECT_EQ(job["message"], std::string("Scan paused: No such file or directory") + PAUSE_TAIL);
  EXPECT_EQ(job["index"], 0);
  EXPECT_EQ(job["errors"], 0);
  EXPECT_EQ(catalogue_.clip(id)["status"], "pending");
  EXPECT_TRUE(catalogue_.clip(id)["error"].is_null());
}

TEST_F(AnalysisTest, LocalAiGoneAfterTheFramesPausesWithTheClipSampled) {
  std::string id = registered_clip("A/a.mp4");
  model_.stop();
  Json job = run_list({id});
  EXPECT_EQ(job["state"], "paused");
  EXPECT_EQ(job["message"], "Scan paused: " + local_ai::unavailable_message() + PAUSE_TAIL);
  EXPECT_EQ(job["phase"], "");
  EXPECT_EQ(job["index"], 0);
  Json clip = catalogue_.clip(id);
  EXPECT_EQ(clip["status"], "sampled");
  EXPECT_TRUE(clip["error"].is_null());
}

TEST_F(AnalysisTest, QueueModeTakesTheEntriesAfterTheCursorInSeqOrder) {
  for (const char* id : {"cccccccccccccccccccc", "aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbb"})
    testing::insert_clip(catalogue_, {{"id", id}, {"status", "ready"}});
  catalogue_.connect(Access::write, [](sqlite::Connection& db) {
    db.execute("INSERT INTO scan_queue (seq, clip_id) VALUES (5, 'cccccccccccccccccccc')");
    db.execute("INSERT INTO scan_queue (seq, clip_id) VALUES (9, 'aaaaaaaaaaaaaaaaaaaa')");
    db.execute("INSERT INTO scan_queue (seq, clip_id) VALUES (12, 'bbbbbbbbbbbbbbbbbbbb')");
  });
  Json job = run_list({}, {{"full", true}, {"cursor", 5}, {"index", 1}});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["cursor"], 12);
  EXPECT_EQ(job["index"], 3);
  EXPECT_EQ(job["reused"], 2);
}

TEST_F(AnalysisTest, AClipIdWithoutARecordFailsTheScan) {
  Json job = run_list({"dddddddddddddddddddd"});
  EXPECT_EQ(job["state"], "failed");
  EXPECT_EQ(job["message"], "Clip not found");
  EXPECT_EQ(job["current"], "");
}

}  // namespace
}  // namespace kestrin::catalog
