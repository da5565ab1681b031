// Previews through the real binary: requested, watched while FFmpeg encodes,
// streamed with ranges, refused while another clip encodes, and waited for
// when the program quits; the media route; the cache budget.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "catalogue_workspace.hpp"
#include "platform/process.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"

namespace kestrin::testing_support {
namespace {

namespace fs = std::filesystem;

// Bodies are compared as text in these tests, so key order and spacing are part of what is
// checked.
constexpr const char* BUSY =
    R"({"error": "Another preview is being prepared. Try again shortly.", "code": "preview_busy"})";

// The program runs with a real FFmpeg that a test can hold at a gate, which makes the "working"
// state observable without relying on timing. Usual order in a test: start(), request_preview(),
// wait_for_ffmpeg_starts(), checks, open_gate(), then settled_preview_status(). Both pointers are
// null until start() has run.
class PreviewRoutes : public testing::Test {
 protected:
  // Starts kestrin on a workspace that `lay_out` prepared.
  void start(const std::function<void(CatalogueWorkspace&)>& lay_out) {
    ASSERT_TRUE(system_ffmpeg_available()) << "ffmpeg and ffprobe must be on PATH";
    // The instance supplies the folder, so the workspace can only be built inside this callback.
    // Clips, files and FFmpeg replacements laid out there are in place before the tests send their
    // first request.
    instance = std::make_unique<KestrinInstance>(std::vector<std::string>{"--no-window"},
                                                 std::map<std::string, std::optional<std::string>>{},
                                                 [&](const TemporaryFolder& folder) {
                                                   workspace = std::make_unique<CatalogueWorkspace>(folder);
                                                   lay_out(*workspace);
                                                 });
  }
  int port() const { return instance->port(); }
  // The answer only says whether the request was accepted. How the encoding went is learned from
  // status_of().
  RawResponse request_preview(const Json& row) {
    return post_json(port(), "/api/clips/" + row["id"].get<std::string>() + "/preview", instance->token());
  }
  RawResponse status_of(const Json& row) { return http_get(port(), "/api/preview/" + row["id"].get<std::string>()); }
  // Needs the row returned by add_clip(), from which the workspace works out the clip's cache
  // folder.
  fs::path preview_of(const Json& row) const { return fs::path(workspace->cache(row)) / "preview.mp4"; }

  std::unique_ptr<CatalogueWorkspace> workspace;
  std::unique_ptr<KestrinInstance> instance;
};

TEST_F(PreviewRoutes, ARequestedPreviewGoesFromWorkingToReadyAndStreamsWithRanges) {
  Json clip;
  start([&](CatalogueWorkspace& w) {
    clip = w.add_clip("Coast/Harbour at dusk.mp4", true);
    w.gate_ffmpeg();
  });
  // A clip never asked for is neither ready nor working, and that is not an error.
  EXPECT_EQ(status_of(clip).body, R"({"ready": false, "working": false, "error": ""})");
  EXPECT_EQ(request_preview(clip).body, R"({"ok": true})");
  ASSERT_TRUE(workspace->wait_for_ffmpeg_starts(1));
  EXPECT_EQ(status_of(clip).body, R"({"ready": false, "working": true, "error": ""})");
  EXPECT_EQ(request_preview(clip).body, R"({"ok": true})");  // already working: nothing new starts

  workspace->open_gate();
  EXPECT_EQ(to_json_text(settled_preview_status(port(), clip["id"])),
            R"({"ready": true, "working": false, "error": ""})");
  EXPECT_TRUE(workspace->wait_for_ffmpeg_starts(1));
  // Read only after the status has settled, so these are the finished bytes against which the
  // streamed ones are compared.
  const std::string bytes = read_file(preview_of(clip));
  // The range below asks for 100 bytes, so the file must be longer than that for the answer to be
  // a true part.
  ASSERT_GT(bytes.size(), 100u);

  // The modification time decides which previews are evicted first. It is taken before streaming
  // to show that merely serving a file does not move it in that order.
  const auto age = fs::last_write_time(preview_of(clip));
  const std::string media = "/media/" + clip["id"].get<std::string>();
  RawResponse part = http_get(port(), media + "/preview.mp4", {{"Range", "bytes=0-99"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("Content-Type"), "video/mp4");
  // Both ends of a range are inclusive, so 0-99 is 100 bytes; the number after the slash is the
  // size of the whole file.
  EXPECT_EQ(part.header("Content-Range"), "bytes 0-99/" + std::to_string(bytes.size()));
  EXPECT_EQ(part.body, bytes.substr(0, 100));
  RawResponse whole = http_get(port(), media + "/preview.mp4");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, bytes);
  EXPECT_EQ(fs::last_write_time(preview_of(clip)), age) << "serving a preview changed its age";

  RawResponse frame = http_get(port(), media + "/frame-2.jpg");
  EXPECT_EQ(frame.status, 200);
  EXPECT_EQ(frame.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(frame.body, read_file(fs::path(workspace->cache(clip)) / "frame-2.jpg"));

  // A cached preview is answered as ready, and made the newest again.
  fs::last_write_time(preview_of(clip), age - std::chrono::hours(1));
  EXPECT_EQ(request_preview(clip).body, R"({"ok": true, "ready": true})");
  // The file was set back to 60 minutes before its old time. Left alone it would fail this check,
  // while any refresh to the present passes; the minute of slack avoids depending on exact clock
  // steps.
  EXPECT_GT(fs::last_write_time(preview_of(clip)), age - std::chrono::minutes(1));
  EXPECT_EQ(http_get(port(), "/api/state").json()["cache"]["preview_count"], 1);
}

TEST_F(PreviewRoutes, AnotherClipIsRefusedWhileOneEncodes) {
  Json first, second;
  start([&](CatalogueWorkspace& w) {
    first = w.add_clip("first.mp4");
    second = w.add_clip("second.mp4");
    w.gate_ffmpeg();
  });
  EXPECT_EQ(request_preview(first).body, R"({"ok": true})");
  // From here on FFmpeg is known to be held at the gate, so the refusal cannot be missed because
  // the first encoding ended early.
  ASSERT_TRUE(workspace->wait_for_ffmpeg_starts(1));
  RawResponse refused = request_preview(second);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body, BUSY);
  // Only other clips are refused; asking again for the one being encoded is accepted.
  EXPECT_EQ(request_preview(first).body, R"({"ok": true})");
  // A refusal leaves no trace in the status of the refused clip, neither as work nor as an error.
  EXPECT_EQ(status_of(second).body, R"({"ready": false, "working": false, "error": ""})");

  workspace->open_gate();
  // The second clip can only be accepted once the first has settled, so this wait must come before
  // the next request.
  EXPECT_EQ(settled_preview_status(port(), first["id"])["ready"], true);
  EXPECT_EQ(request_preview(second).body, R"({"ok": true})");
  EXPECT_EQ(settled_preview_status(port(), second["id"])["ready"], true);
}

TEST_F(PreviewRoutes, AFailureShowsAsTheErrorUntilTheNextAcceptedRequestClearsIt) {
  Json unsampled, vanished, changed, failing, empty;
  start([&](CatalogueWorkspace& w) {
    unsampled = w.add_clip("unsampled.mp4");
    // Clearing the metadata turns an ordinary clip into one that counts as not sampled.
    w.execute("UPDATE clips SET metadata = NULL WHERE id = ?", {unsampled["id"]});
    vanished = w.add_clip("vanished.mp4");
    fs::remove(vanished["path"].get<std::string>());
    changed = w.add_clip("changed.mp4");
    // The file is now two hours newer than when its row was made, which is how the change of the
    // source is noticed.
    fs::last_write_time(changed["path"].get<std::string>(), fs::file_time_type::clock::now() + std::chrono::hours(2));
    failing = w.add_clip("failing.mp4");
    // An empty preview is not a cached one, though the status calls it ready.
    empty = w.add_clip("empty.mp4");
    fs::create_directories(w.cache(empty));
    // Creates the file with no content; the temporary stream closes it at once.
    std::ofstream(fs::path(w.cache(empty)) / "preview.mp4");
    // From now on every FFmpeg run fails and says so on standard error. Clips expected to report
    // another message must therefore have been turned down before their encoding got that far.
    w.replace_ffmpeg("echo 'Conversion failed!' >&2\nexit 1");
  });
  // The rows are held by reference; they belong to the test body and outlive the array.
  struct Case {
    const Json& row;
    std::string error;
  };
  const Case cases[] = {
      {unsampled, "This clip has not been sampled yet."},
      {vanished, "No such file or directory"},  // the system's own words
      {changed, "Source changed. Rescan before creating a preview."},
      {failing, "Conversion failed!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row["filename"].get<std::string>());
    // The request is accepted even when it is bound to fail; the reason appears later in the
    // status.
    EXPECT_EQ(request_preview(c.row).body, R"({"ok": true})");
    Json status = settled_preview_status(port(), c.row["id"]);
    EXPECT_EQ(status["ready"], false);
    // Only the beginning is compared, because a message may go on after the expected words, for
    // instance with a path. A shorter message simply differs, as substr from 0 does not throw.
    EXPECT_EQ(status["error"].get<std::string>().substr(0, c.error.size()), c.error) << status;
  }

  EXPECT_EQ(status_of(empty).json()["ready"], true);
  // The status goes by the file's existence, whereas the request wants content: the answer lacks
  // "ready" and a new encoding starts, which then fails.
  EXPECT_EQ(request_preview(empty).body, R"({"ok": true})");
  EXPECT_EQ(settled_preview_status(port(), empty["id"])["error"], "Conversion failed!");

  // Takes the place of the failing script, so that the same clip can now succeed once the gate
  // opens.
  workspace->gate_ffmpeg();
  EXPECT_EQ(request_preview(failing).body, R"({"ok": true})");
  // The old error is gone as soon as the new request is accepted, before the encoding has had any
  // result.
  EXPECT_EQ(status_of(failing).body, R"({"ready": false, "working": true, "error": ""})");
  workspace->open_gate();
  EXPECT_EQ(to_json_text(settled_preview_status(port(), failing["id"])),
            R"({"ready": true, "working": false, "error": ""})");
}

TEST_F(PreviewRoutes, MediaAndPreviewPathsThatAreNotTheirs) {
  Json clip, bare;
  start([&](CatalogueWorkspace& w) {
    clip = w.add_clip("clip.mp4", true);
    bare = w.add_clip("bare.mp4");
  });
  const std::string id = clip["id"];
  std::string upper = id;
  // The cast to unsigned char is required, since std::toupper is undefined for negative char
  // values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string target;
    int status;
    std::string error;
  };
  // All of these are 404, and the message tells them apart. "Not found" is a path of the wrong
  // form: an unknown file name, an id in capitals or one digit short, or a way out of the folder,
  // plain or as %2e%2e. "Clip not found" is a well-formed id without a clip. "Preview is not
  // available yet" is a known clip whose file is missing.
  const Case cases[] = {
      {"/media/" + id + "/frame-5.jpg", 404, "Not found"},
      {"/media/" + id + "/../x", 404, "Not found"},
      {"/media/" + id + "/%2e%2e/catalogue.sqlite3", 404, "Not found"},
      {"/media/" + id + "/frame-0.jpg/", 404, "Not found"},
      {"/media/" + id + "/preview.tmp.mp4", 404, "Not found"},
      {"/media/" + upper + "/frame-0.jpg", 404, "Not found"},
      {"/media/" + id.substr(1) + "/frame-0.jpg", 404, "Not found"},
      {"/media/ffffffffffffffffffff/frame-0.jpg", 404, "Clip not found"},
      {"/media/" + bare["id"].get<std::string>() + "/frame-3.jpg", 404, "Preview is not available yet"},
      {"/media/" + id + "/preview.mp4", 404, "Preview is not available yet"},
      {"/api/preview/ffffffffffffffffffff", 404, "Clip not found"},
      {"/api/preview/" + upper, 404, "Not found"},
  };
  for (const auto& c : cases) {
    RawResponse answer = http_get(port(), c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.json()["error"], c.error) << c.target;
  }
  // The still exists, so the 416 is due to the header alone: a list of several ranges is not
  // served.
  RawResponse bad_range = http_get(port(), "/media/" + id + "/frame-0.jpg", {{"Range", "bytes=0-1,5-6"}});
  EXPECT_EQ(bad_range.status, 416);
  RawResponse unknown = post_json(port(), "/api/clips/ffffffffffffffffffff/preview", instance->token());
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json()["error"], "Clip not found");
}

TEST_F(PreviewRoutes, QuittingWaitsForTheEncodingToFinish) {
  Json clip;
  start([&](CatalogueWorkspace& w) {
    clip = w.add_clip("clip.mp4");
    w.gate_ffmpeg();
  });
  EXPECT_EQ(request_preview(clip).body, R"({"ok": true})");
  ASSERT_TRUE(workspace->wait_for_ffmpeg_starts(1));
  // The quit is answered at once although the encoding is still held at the gate.
  EXPECT_EQ(post_json(port(), "/api/quit", instance->token()).body, R"({"ok": true})");
  // While it waits, the program goes on answering requests and reports that it is closing.
  EXPECT_EQ(http_get(port(), "/api/state").json()["closing"], true);
  EXPECT_TRUE(instance->run().running());

  // The gate has to open before the wait below, because the held encoding is what keeps the
  // program from exiting.
  workspace->open_gate();
  EXPECT_EQ(instance->run().wait(), 0);
  // The preview is published only once FFmpeg has finished, by the process
  // that waited for it.
  ASSERT_TRUE(fs::exists(preview_of(clip)));
  auto probe = platform::run_process({find_on_path("ffprobe"), "-v", "error", "-show_entries", "format=duration",
                                      "-of", "csv=p=0", preview_of(clip).string()},
                                     std::chrono::seconds(60));
  EXPECT_EQ(probe.exit_code, 0) << probe.error_output;
  // A readable duration of more than 1.5 seconds shows that the published file is a usable video
  // and not merely present. std::stod would throw if ffprobe printed no number.
  EXPECT_GT(std::stod(probe.standard_output), 1.5);
}

TEST_F(PreviewRoutes, TheBudgetRouteStoresWholeGigabytesAndEvictsAtOnce) {
  // Gives a file a large size without writing that much data. The time is set last, since creating
  // and resizing the file would change it again.
  auto sparse = [](const fs::path& file, std::uintmax_t size, int hours_ago) {
    fs::create_directories(file.parent_path());
    std::ofstream{file};
    fs::resize_file(file, size);
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(hours_ago));
  };
  fs::path cache, outside;
  start([&](CatalogueWorkspace& w) {
    cache = fs::path(w.data()) / "cache";
    // Lies beside the data folder, so nothing in it belongs to the cache even when a link inside
    // the cache leads there.
    outside = fs::path(w.data()).parent_path() / "elsewhere";
    // The ages of 5, 4 and 3 hours fix the order of eviction: a, then b, then c.
    sparse(cache / "a" / "preview.mp4", 400'000'000, 5);
    sparse(cache / "b" / "preview.mp4", 400'000'000, 4);
    sparse(cache / "c" / "preview.mp4", 400'000'000, 3);
    // Older than all, yet never deleted: a link, and a folder that leads out.
    sparse(outside / "linked.mp4", 300'000'000, 9);
    fs::create_directories(cache / "linked");
    fs::create_symlink(outside / "linked.mp4", cache / "linked" / "preview.mp4");
    sparse(outside / "folder" / "preview.mp4", 300'000'000, 9);
    fs::create_symlink(outside / "folder", cache / "leading-out");
  });
  // Out of range are 0, 101 and -1; others are not numbers or have a fraction. Even 20.0 and 1e1
  // are refused, although their values are whole, because the number must be written as an
  // integer.
  for (const char* gb : {"0", "101", "20.5", "true", "\"20\"", "null", "1e1", "20.0", "-1", "[1]"}) {
    RawResponse refused =
        post_json(port(), "/api/cache-budget", instance->token(), std::string(R"({"gb": )") + gb + "}");
    EXPECT_EQ(refused.status, 400) << gb;
    EXPECT_EQ(refused.json()["error"], "Choose a playback cache budget from 1 to 100 GB.") << gb;
  }
  EXPECT_EQ(post_json(port(), "/api/cache-budget", instance->token(), "{}").status, 400);
  // None of the refused requests changed the budget, which still stands at 20.
  EXPECT_EQ(http_get(port(), "/api/state").json()["cache"]["preview_limit_gb"], 20);

  // Eviction is done by the time the answer arrives, so the files can be checked without waiting.
  EXPECT_EQ(post_json(port(), "/api/cache-budget", instance->token(), R"({"gb": 1})").body, R"({"ok": true})");
  // 1.8 GB counted, 0.8 GB over: the two oldest real previews go.
  EXPECT_FALSE(fs::exists(cache / "a" / "preview.mp4"));
  // Removing a brings 1.8 GB down to 1.4, and removing b to 1.0. That is no longer over the
  // budget, so c stays.
  EXPECT_FALSE(fs::exists(cache / "b" / "preview.mp4"));
  EXPECT_TRUE(fs::exists(cache / "c" / "preview.mp4"));
  // At 9 hours the linked files are the oldest, so going by age alone would have taken them first.
  EXPECT_TRUE(fs::is_symlink(cache / "linked" / "preview.mp4"));
  EXPECT_TRUE(fs::exists(outside / "linked.mp4"));
  EXPECT_TRUE(fs::exists(outside / "folder" / "preview.mp4"));
  Json stats = http_get(port(), "/api/state").json()["cache"];
  EXPECT_EQ(stats["preview_limit_gb"], 1);
  // The statistics also count what is reached through links: c with 400 MB and the two linked
  // previews with 300 MB each, which makes the 1,000,000,000 bytes below.
  EXPECT_EQ(stats["preview_count"], 3);
  EXPECT_EQ(stats["preview_bytes"], 1'000'000'000);
}

}  // namespace
}  // namespace kestrin::testing_support
