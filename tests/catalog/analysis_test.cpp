// The analysis loop's rules and the per-clip pipeline, with real FFmpeg on
// generated clips and the model-server stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "core/text.hpp"
#include "local_ai/client.hpp"
#include "local_ai/failure_messages.hpp"
#include "media/identity.hpp"
#include "media/tool_paths.hpp"
#include "support/lib/eventually.hpp"
#include "support/lib/files/clips.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::catalog {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::FfmpegWorkspace;
using testing_support::ModelStandInProcess;
namespace fs = std::filesystem;

// Ends the pause messages for a lost root and for trouble with local AI. Missing tools and a full
// disk have endings of their own.
constexpr const char* PAUSE_TAIL = " Reconnect the source or local AI, then resume.";

class AnalysisTest : public ::testing::Test {
 protected:
  std::string data() const { return workspace_.root() + "/data"; }
  // A sibling of the data folder, so a test can move the footage away while the catalogue stays
  // where it is.
  std::string root() const { return workspace_.root() + "/Footage"; }

  // A real clip copied below the root, registered as the scans do.
  std::string registered_clip(const std::string& relative, const std::string& timecode = "") {
    fs::path target = fs::path(root()) / relative;
    fs::create_directories(target.parent_path());
    const std::string source = timecode.empty() ? "analysis.mp4" : "analysis-timecode.mov";
    fs::copy_file(testing_support::shared_clip(
                      source, {.duration = 1, .width = 160, .height = 120, .rate = "25", .timecode = timecode}),
                  target, fs::copy_options::overwrite_existing);
    // The id comes from _register, as in a scan, and connect hands it on to the caller.
    return catalogue_.connect(Access::write,
                              [&](sqlite::Connection& db) { return catalogue_._register(db, target.string(), root()); });
  }

  // Stores a job over these ids and runs the loop to its end. The loop runs in this call, so a
  // pause that is to be met here must be set before it.
  Json run_list(const std::vector<std::string>& ids, const Json& extra = Json::object()) {
    Json record = {{"state", "running"}, {"ids", ids}, {"index", 0}, {"total", ids.size()},
                   {"done", 0},          {"errors", 0}, {"reused", 0}};
    // The extra fields are written last and so replace the defaults: {"index", 1} starts the job
    // at 1 instead of 0.
    for (const auto& [field, value] : extra.items()) record[field] = value;
    catalogue_.replace_job(record);
    catalogue_._process();
    return catalogue_.job();
  }

  // What was read of the file's own tags (not part of the clip record).
  Json source_tags(const std::string& id) {
    return catalogue_.connect(Access::read, [&](sqlite::Connection& db) {
      return db.query_row("SELECT source_timecode, source_reel FROM clips WHERE id = ?", {id}).value();
    });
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
  // The event is set before the loop starts, yet with no clip left to do the job is finished and
  // not paused.
  catalogue_.pause_event.set();
  Json job = run_list({});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["message"], "Scan complete.");
  EXPECT_TRUE(job["finished"].is_number_float());
}

TEST_F(AnalysisTest, AReadyClipIsCountedAsReusedAndLeftAlone) {
  testing::insert_clip(catalogue_, {{"id", "aaaaaaaaaaaaaaaaaaaa"}, {"status", "ready"}});
  // The whole record is kept, so that a change to any of its fields shows in the comparison after
  // the run.
  Json before = catalogue_.clip("aaaaaaaaaaaaaaaaaaaa");
  Json job = run_list({"aaaaaaaaaaaaaaaaaaaa"});
  EXPECT_EQ(job["state"], "complete");
  // The index counts the clips that are passed, whether analysed, reused or failed, so it moves on
  // here although done stays 0.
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
  // The index still points at this clip, so a resumed scan begins with it.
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
  // Metadata, description and embedding are stored as JSON text, so each has to be parsed before
  // its fields can be read.
  EXPECT_EQ(parse_json(clip["metadata"].get<std::string>())["width"], 160);
  // Five times spread evenly over a clip of one second: from 0.05 to 0.95 in steps of 0.225. The
  // stored text is compared, so its rounding and spacing count as well.
  EXPECT_EQ(clip["frame_times"], "[0.05, 0.275, 0.5, 0.725, 0.95]");
  EXPECT_TRUE(parse_json(clip["ai"].get<std::string>())["title"].is_string());
  EXPECT_EQ(parse_json(clip["embedding"].get<std::string>()).size(), 768u);
  // Read, and the file carries none.
  EXPECT_EQ(source_tags(id), (Json{{"source_timecode", ""}, {"source_reel", ""}}));
  // One picture for each of the five frame times, numbered from 0.
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(fs::exists(catalogue_.cache(clip) / ("frame-" + std::to_string(i) + ".jpg")));
}

TEST_F(AnalysisTest, TheFilesOwnTimecodeIsStoredWithItsMetadataAndGoesWithAChange) {
  std::string id = registered_clip("Coast/camera.mov", "10:00:00:00");
  run_list({id});
  EXPECT_EQ(source_tags(id)["source_timecode"], "10:00:00:00");
  // The source changes: what was read of it goes with the rest.
  fs::path file = fs::path(root()) / "Coast/camera.mov";
  // One byte more is enough for registration to see a changed source.
  fs::resize_file(file, fs::file_size(file) + 1);
  catalogue_.connect(Access::write,
                     [&](sqlite::Connection& db) { return catalogue_._register(db, file.string(), root()); });
  // Null says that the tags have not been read since the change, where an empty text would say
  // that they were read and that there were none.
  EXPECT_TRUE(source_tags(id)["source_timecode"].is_null());
}

TEST_F(AnalysisTest, StoredWorkIsUsedAgainAndOverridesAreEmbedded) {
  std::string id = registered_clip("Coast/wave.mp4");
  run_list({id});
  // Back to sampled with the description kept, and a title of the user's.
  catalogue_.connect(Access::write, [&](sqlite::Connection& db) {
    // Only the status goes back. Frames, metadata and description stay in the record, so the
    // embedding is the one step left to do.
    db.execute("UPDATE clips SET status = 'sampled', overrides = '{\"title\": \"Gulls over the pier\"}' WHERE id = ?",
               {id});
  });
  // Recording starts after the first run, so the lists of calls hold what the second run started
  // and nothing else.
  workspace_.record_calls("ffprobe");
  workspace_.record_calls("ffmpeg");
  // Taken before the second run: the same count afterwards means that no new description was asked
  // for.
  size_t described = requests_to("/api/generate");
  Json job = run_list({id});
  EXPECT_EQ(job["done"], 1);
  EXPECT_EQ(catalogue_.clip(id)["status"], "ready");
  EXPECT_TRUE(workspace_.calls("ffprobe").empty());
  EXPECT_TRUE(workspace_.calls("ffmpeg").empty());
  EXPECT_EQ(requests_to("/api/generate"), described);
  // The embedding is the last thing asked for, so the last request carries the text that was
  // embedded.
  std::string input = model_.requests().back()["body"]["input"].get<std::string>();
  // rfind with position 0 looks at the start of the text only, which makes this a test for a
  // prefix. The text begins with the user's title, not the model's.
  EXPECT_EQ(input.rfind("title: Footage | text: Gulls over the pier\n", 0), 0u) << input;
}

TEST_F(AnalysisTest, AChangedFileIsMarkedAndTheScanGoesOn) {
  std::string changed = registered_clip("A/changed.mp4");
  std::string fine = registered_clip("B/fine.mp4");
  // Written after registration, so the file no longer matches what the catalogue noted about it.
  std::ofstream(root() + "/A/changed.mp4", std::ios::app) << "more";
  Json job = run_list({changed, fine});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["message"], "Scan finished with errors. You can retry failed clips.");
  EXPECT_EQ(job["errors"], 1);
  EXPECT_EQ(job["done"], 1);
  // A failed clip is passed like a finished one: one error and one done make an index of 2.
  EXPECT_EQ(job["index"], 2);
  Json clip = catalogue_.clip(changed);
  EXPECT_EQ(clip["status"], "error");
  EXPECT_EQ(clip["error"], "The source changed after discovery. Scan this folder again.");
  EXPECT_EQ(catalogue_.clip(fine)["status"], "ready");
}

TEST_F(AnalysisTest, AScanInWhichEveryClipFailedIsNoPlainSuccess) {
  std::vector<std::string> ids = {registered_clip("A/one.mp4"), registered_clip("B/two.mp4")};
  // Both files grow after they were registered, so each fails as changed and none is left to
  // succeed.
  for (const char* name : {"/A/one.mp4", "/B/two.mp4"}) std::ofstream(root() + name, std::ios::app) << "more";
  Json job = run_list(ids);
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["message"], "Scan finished, but every clip failed. Open a failed clip's details to see why, then retry.");
  EXPECT_EQ(job["errors"], 2);
}

TEST_F(AnalysisTest, ToolsGoneFromTheWorkspacePauseTheScanWithoutMarkingTheClip) {
  std::string id = registered_clip("A/a.mp4");
  // Every clip would fail without ffprobe, so the scan stops at the first one and leaves its index
  // and status as they were.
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
  // The root has to exist. A root that is gone pauses the scan, and then no error would be stored
  // with the clip.
  fs::create_directories(root());
  // The record is inserted directly, with no file behind it. The byte 0xff at the end of the name
  // is what makes the path invalid as UTF-8.
  testing::insert_clip(catalogue_,
                       {{"id", "bbbbbbbbbbbbbbbbbbbb"}, {"path", root() + "/" + name + "\xff.mov"}, {"root", root()}});
  Json job = run_list({"bbbbbbbbbbbbbbbbbbbb"});
  EXPECT_EQ(job["errors"], 1);
  std::string error = catalogue_.clip("bbbbbbbbbbbbbbbbbbbb")["error"].get<std::string>();
  // Counts characters and not bytes. A cut after 1500 bytes would leave far fewer, since the
  // name's letters take two bytes each.
  EXPECT_EQ(code_point_count(error), 1500u);
  EXPECT_EQ(error.rfind("This path cannot be stored as text: ", 0), 0u);
}

TEST_F(AnalysisTest, ALostRootPausesWithoutMarkingTheClip) {
  std::string id = registered_clip("A/a.mp4");
  // The clip's file is gone together with its root. That is treated as a disconnected source and
  // not as a failure of the clip, so nothing is marked.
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
  // Stopped before the scan begins. Sampling the frames needs no model, so that step still
  // completes and is stored before the first request fails.
  model_.stop();
  Json job = run_list({id});
  EXPECT_EQ(job["state"], "paused");
  EXPECT_EQ(job["message"], "Scan paused: " + local_ai::unavailable_message() + PAUSE_TAIL);
  EXPECT_EQ(job["phase"], "");
  EXPECT_EQ(job["index"], 0);
  Json clip = catalogue_.clip(id);
  // The status records how far the clip came, so a resumed scan need not sample it again.
  EXPECT_EQ(clip["status"], "sampled");
  EXPECT_TRUE(clip["error"].is_null());
}

TEST_F(AnalysisTest, QueueModeTakesTheEntriesAfterTheCursorInSeqOrder) {
  // The three ids are queued in an order that differs from their alphabetical order, so a queue
  // read by id would show in the cursor.
  for (const char* id : {"cccccccccccccccccccc", "aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbb"})
    testing::insert_clip(catalogue_, {{"id", id}, {"status", "ready"}});
  catalogue_.connect(Access::write, [](sqlite::Connection& db) {
    db.execute("INSERT INTO scan_queue (seq, clip_id) VALUES (5, 'cccccccccccccccccccc')");
    db.execute("INSERT INTO scan_queue (seq, clip_id) VALUES (9, 'aaaaaaaaaaaaaaaaaaaa')");
    db.execute("INSERT INTO scan_queue (seq, clip_id) VALUES (12, 'bbbbbbbbbbbbbbbbbbbb')");
  });
  // Cursor 5 and index 1 say that the first entry has been passed. Entries 9 and 12 remain, so the
  // index goes from 1 to 3, two clips are reused and the cursor ends at 12.
  Json job = run_list({}, {{"full", true}, {"cursor", 5}, {"index", 1}});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["cursor"], 12);
  EXPECT_EQ(job["index"], 3);
  EXPECT_EQ(job["reused"], 2);
}

TEST_F(AnalysisTest, AClipIdWithoutARecordFailsTheScan) {
  // With no record there is no clip to mark as failed, so the job itself fails instead of counting
  // an error and going on.
  Json job = run_list({"dddddddddddddddddddd"});
  EXPECT_EQ(job["state"], "failed");
  EXPECT_EQ(job["message"], "Clip not found");
  EXPECT_EQ(job["current"], "");
}


// What the model server's answers mean for the scan: a refusal of one clip's
// input or an unusable answer fails that clip and the scan goes on; a server
// that cannot serve any clip (no model, broken answers) pauses it, and
// nothing it sent is stored.
struct ServerAnswerCase {
  // Also used as the end of the test's name, where GoogleTest allows only letters, digits and
  // underscores.
  const char* name;
  Json control;
  bool pauses;
  // The start of the clip's error, or, for a pause, of the text after "Scan paused: ".
  std::string text_start;
};

// GoogleTest finds this by argument lookup and prints the name. Without it a failure would show
// the bytes of the struct.
void PrintTo(const ServerAnswerCase& c, std::ostream* out) { *out << c.name; }

class ModelServerAnswer : public AnalysisTest, public ::testing::WithParamInterface<ServerAnswerCase> {};

TEST_P(ModelServerAnswer, FailsTheClipOrPausesTheScan) {
  // Two clips tell the outcomes apart: a scan that goes on reaches index 2, a paused one stays at
  // 0.
  std::string first = registered_clip("A/a.mp4");
  std::string second = registered_clip("B/b.mp4");
  // The setting stays in force for the whole run, so both clips get the same answer and a scan
  // that goes on counts two errors.
  model_.control(GetParam().control);
  Json job = run_list({first, second});
  Json clip = catalogue_.clip(first);
  // Holds for both outcomes: whether the clip fails or the scan pauses, no embedding is stored.
  EXPECT_TRUE(clip["embedding"].is_null());
  if (GetParam().pauses) {
    EXPECT_EQ(job["state"], "paused");
    EXPECT_EQ(job["message"].get<std::string>().rfind("Scan paused: " + GetParam().text_start, 0), 0u)
        << job["message"];
    EXPECT_EQ(job["index"], 0);
    EXPECT_EQ(job["errors"], 0);
    // The pause may come at the description or at the embedding, so the clip's status can differ
    // between the cases. Only the error status is ruled out.
    EXPECT_NE(clip["status"], "error");
  } else {
    EXPECT_EQ(job["state"], "complete");
    EXPECT_EQ(job["index"], 2);
    EXPECT_EQ(job["errors"], 2);
    EXPECT_EQ(clip["status"], "error");
    EXPECT_EQ(clip["error"].get<std::string>().rfind(GetParam().text_start, 0), 0u) << clip["error"];
  }
}

// The first three cases fail the clip and the other four pause the scan. Among the refusals the
// status makes the difference: 400 concerns one clip's input, while 404 for the model and 500
// would meet every clip.
INSTANTIATE_TEST_SUITE_P(
    Answers, ModelServerAnswer,
    ::testing::Values(
        ServerAnswerCase{"picture_refused", {{"fail", "error-status"}, {"error_status", 400},
                                              {"error_body", "image: unknown format"}, {"scope", {"/api/generate"}}},
                         false, "Local AI returned 400: image: unknown format"},
        ServerAnswerCase{"nan_embedding_refused", {{"fail", "embed-nan"}}, false,
                         "Local AI returned 400: failed to encode response"},
        ServerAnswerCase{"description_cut_off", {{"fail", "cut-off"}}, false, "AI returned a description cut off"},
        ServerAnswerCase{"model_missing", {{"models", {"embeddinggemma:latest"}}}, true,
                         "Local AI returned 404: model \"gemma3:4b\" not found"},
        ServerAnswerCase{"server_error", {{"fail", "error-status"}, {"error_body", "out of memory"}}, true,
                         "Local AI returned 500: out of memory"},
        ServerAnswerCase{"huge_embedding_reply", {{"fail", "huge-reply"}, {"scope", {"/api/embed"}}}, true,
                         "Local AI sent an answer larger than 16 MiB"},
        ServerAnswerCase{"embedding_too_long",
                         {{"embed_reply", {{"embeddings", {std::vector<double>(8193, 0.01)}}}}}, true,
                         "Local AI returned an embedding of 8193 numbers"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalysisTest, AnEmbeddingOfAnotherLengthThanTheCatalogueHasPausesAndIsNotStored) {
  testing::insert_clip(catalogue_, {{"id", "aaaaaaaaaaaaaaaaaaaa"}, {"status", "ready"},
                                    {"embedding", "[0.5, 0.5, 0.5, 0.5]"}});
  std::string id = registered_clip("A/a.mp4");
  Json job = run_list({id});
  EXPECT_EQ(job["state"], "paused");
  EXPECT_EQ(job["message"],
            "Scan paused: Local AI returned an embedding of 768 numbers where the catalogue's have 4. Use the "
            "embedding model the catalogue was built with." + std::string(PAUSE_TAIL));
  EXPECT_TRUE(catalogue_.clip(id)["embedding"].is_null());
}

// Pause and quit do not wait for a model request: it is given up, the clip
// keeps what it had before it was asked, and resuming describes it.
class AbandonedRequest : public AnalysisTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AbandonedRequest, PausesAtOnceAndTheClipIsAnalysedOnResume) {
  std::string id = registered_clip("A/a.mp4");
  model_.control({{"fail", GetParam()}, {"trickle_ms", 1000}, {"scope", {"/api/generate"}}});
  // Stored by hand instead of through run_list, which would not return before the loop has ended
  // and so leave no moment to ask for the pause.
  catalogue_.replace_job({{"state", "running"}, {"ids", {id}}, {"index", 0}, {"total", 1},
                          {"done", 0}, {"errors", 0}, {"reused", 0}});
  // If an assertion below ends the test early, the future's destructor still waits for the loop,
  // so the loop never outlives the catalogue.
  auto run = std::async(std::launch::async, [&] { catalogue_._process(); });
  // The pause has to arrive while the model is being asked. Set any earlier, it could stop the
  // loop before the clip and leave the request untested.
  ASSERT_TRUE(model_.wait_for_requests(1, 60s));
  catalogue_.pause_event.set();
  // The limit covers giving up the request. The job is read only after the loop has returned.
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  Json job = catalogue_.job();
  EXPECT_EQ(job["state"], "paused");
  EXPECT_EQ(job["message"],
            "Paused. The local AI request for A/a.mp4 was stopped; that clip is analysed again on resume. "
            "Completed clips are saved.");
  EXPECT_EQ(job["index"], 0);
  Json clip = catalogue_.clip(id);
  EXPECT_EQ(clip["status"], "sampled");
  EXPECT_TRUE(clip["error"].is_null());
  // Either form of an absent description will do. What matters is that nothing of the abandoned
  // answer was kept.
  EXPECT_TRUE(clip["ai"].is_null() || clip["ai"] == "");

  model_.control({{"fail", "none"}});
  // The event stays set after a pause. Left as it is, it would stop the resumed loop before its
  // first clip.
  catalogue_.pause_event.clear();
  // Only the state changes. The ids and the index of the paused job are kept, so the loop takes up
  // the same clip.
  catalogue_.update_job({{"state", "running"}});
  catalogue_._process();
  EXPECT_EQ(catalogue_.job()["state"], "complete");
  EXPECT_EQ(catalogue_.clip(id)["status"], "ready");
}

INSTANTIATE_TEST_SUITE_P(Answers, AbandonedRequest, ::testing::Values("hang", "trickle"));

TEST_F(AnalysisTest, AFullDiskPausesKeepsTheQueueAndLeavesNoTemporaryFiles) {
  std::string first = registered_clip("A/a.mp4");
  std::string second = registered_clip("B/b.mp4");
  // FFmpeg on a full disk: part of the frame written, then the write fails.
  workspace_.replace_tool("ffmpeg", R"(for last; do :; done
printf 'partial' > "$last"
echo "[out#0/image2 @ 0x55d0] Error writing trailer of $last: No space left on device" >&2
exit 1)");
  // The script's loop leaves its last argument, the output path, in $last. It writes a few bytes
  // there, reports the full disk in FFmpeg's words and fails.
  Json job = run_list({first, second});
  EXPECT_EQ(job["state"], "paused");
  std::string message = job["message"].get<std::string>();
  EXPECT_EQ(message.rfind("Scan paused: the disk is full where the catalogue and its frames are kept (" + data() +
                              "). Free some space there, then resume.",
                          0),
            0u)
      << message;
  EXPECT_EQ(job["index"], 0);
  EXPECT_EQ(job["errors"], 0);
  EXPECT_EQ(catalogue_.clip(first)["status"], "pending");
  // Looks through the whole cache, since the partly written frame has to be removed when the scan
  // pauses and not left for a later run.
  for (const auto& entry : fs::recursive_directory_iterator(data() + "/cache"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();

  // Space is back: resuming finishes the scan.
  workspace_.record_calls("ffmpeg");
  // From here on ffmpeg works again, in place of the failing script. The stored job is resumed
  // from index 0, so both clips are done in this run.
  catalogue_.update_job({{"state", "running"}});
  catalogue_._process();
  job = catalogue_.job();
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["done"], 2);
  EXPECT_EQ(catalogue_.clip(second)["status"], "ready");
}

// The scan's own record meets the full disk too (SQLite refusing the write
// of the job's progress): the scan pauses all the same, in memory when it
// cannot be stored, and resumes once there is room.
TEST_F(AnalysisTest, AFullDiskAtTheJobsOwnWritePausesTheScan) {
  std::string first = registered_clip("A/a.mp4");
  // A second connection to the catalogue's own database file, so that its tables can be changed
  // from outside the catalogue.
  sqlite::Connection db((fs::path(data()) / "catalogue.sqlite3").string());
  // The catalogue uses the same file. Without a timeout SQLite would report a lock at once instead
  // of waiting for it.
  db.set_busy_timeout(std::chrono::seconds(15));
  // Has to come before the triggers, which refuse this write as well.
  catalogue_.replace_job(
      {{"state", "running"}, {"ids", Json::array({first})}, {"index", 0}, {"total", 1}, {"done", 0}});
  // Triggers are part of the schema and so act on the catalogue's connections too. Reads of
  // settings still work, but an insert or update there fails with the text SQLite uses for a full
  // disk.
  for (const char* change : {"INSERT", "UPDATE"})
    db.execute(std::string("CREATE TRIGGER full_disk_") + change + " BEFORE " + change +
               " ON settings BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  catalogue_._process();
  Json job = catalogue_.job();
  // The stored record could not be changed, so the paused state has to come from memory.
  EXPECT_EQ(job["state"], "paused");
  EXPECT_EQ(job["message"].get<std::string>().rfind(
                "Scan paused: the disk is full where the catalogue and its frames are kept (" + data() + ").", 0),
            0u)
      << job["message"];
  EXPECT_EQ(job["index"], 0);

  // Dropped before the job is updated, since that update writes to the same table.
  for (const char* change : {"INSERT", "UPDATE"}) db.execute(std::string("DROP TRIGGER full_disk_") + change);
  catalogue_.update_job({{"state", "running"}});
  catalogue_._process();
  job = catalogue_.job();
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(catalogue_.clip(first)["status"], "ready");
}

}  // namespace
}  // namespace kestrin::catalog
