// The clip actions through the real binary: favourite, edit with the model
// stand-in, reveal and open with the desktop's programs replaced by recording
// stand-ins on a session bus of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "catalogue_workspace.hpp"
#include "local_ai/failure_messages.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/stand_ins/desktop_stand_ins.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::testing_support {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;
using Calls = std::vector<std::vector<std::string>>;

// Has the form of a clip id, so the request gets as far as the search for the clip.
constexpr const char* UNKNOWN = "ffffffffffffffffffff";
constexpr const char* UNAVAILABLE = "The original is unavailable. Reconnect the NAS and try again.";

class ClipActions : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(system_ffmpeg_available()) << "ffmpeg and ffprobe must be on PATH";
    stand_in = std::make_unique<ModelStandInProcess>(KESTRIN_MODEL_STAND_IN);
    bus = std::make_unique<PrivateSessionBus>(bus_folder.text() + "/bus");
    // Both programs keep running after they are called until they are released, which lets a test
    // see that the answer came before they ended.
    programs.add("gdbus", 0, true);
    programs.add("xdg-open", 0, true);
  }
  // Lets programs that are still held finish before the fixture is taken down.
  void TearDown() override { programs.release(); }

  // A session with a bus and the stand-ins first on PATH, or none at all.
  Environment desktop(bool available) const {
    const char* path = std::getenv("PATH");
    // The session variables of the machine are removed, so that a test neither depends on the
    // developer's desktop nor opens windows there. XDG_RUNTIME_DIR points to a folder of the test
    // because a session bus can also be found through it.
    Environment environment{{"KESTRIN_MODEL_PORT", std::to_string(stand_in->port())},
                            {"DISPLAY", std::nullopt},
                            {"WAYLAND_DISPLAY", std::nullopt},
                            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                            {"XDG_RUNTIME_DIR", runtime.text()},
                            {"PATH", programs.folder() + ":" + (path ? path : "/usr/bin:/bin")}};
    if (available) environment["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    return environment;
  }
  void start(bool with_desktop = true) {
    // Handed to the instance, which supplies the folder, so that the clips and rows are in place
    // when kestrin opens its catalogue.
    auto lay_out = [&](const TemporaryFolder& folder) {
      workspace = std::make_unique<CatalogueWorkspace>(folder);
      // Spaces, both kinds of quotes and letters outside ASCII make the reveal test show how a
      // path is escaped.
      clip = workspace->add_clip("Ufer 'Nord' \"S\u00fcd\"/M\u00f6we 1.mp4");
      gone = workspace->add_clip("gone.mp4");
      // Removed after its row was written: the clip stays in the catalogue while its source is
      // missing.
      fs::remove(gone["path"].get<std::string>());
      pending = workspace->add_clip("pending.mp4");
      // The file and its row are complete, so the status alone is what makes an edit of this clip
      // fail.
      workspace->execute("UPDATE clips SET status = 'pending' WHERE id = ?", {pending["id"]});
    };
    instance = std::make_unique<KestrinInstance>(std::vector<std::string>{"--no-window"}, desktop(with_desktop),
                                                 lay_out);
  }
  RawResponse act(const Json& row, const std::string& action, const std::string& body = "{}") {
    return act_on(row["id"].get<std::string>(), action, body);
  }
  RawResponse act_on(const std::string& id, const std::string& action, const std::string& body = "{}") {
    return post_json(instance->port(), "/api/clips/" + id + "/" + action, instance->token(), body);
  }
  int embed_requests() const {
    int count = 0;
    for (auto& request : stand_in->requests()) count += request["path"] == "/api/embed";
    return count;
  }

  std::unique_ptr<ModelStandInProcess> stand_in;
  TemporaryFolder bus_folder;
  TemporaryFolder runtime;
  std::unique_ptr<PrivateSessionBus> bus;
  RecordingPrograms programs;
  std::unique_ptr<CatalogueWorkspace> workspace;
  std::unique_ptr<KestrinInstance> instance;
  Json clip, gone, pending;
};

TEST_F(ClipActions, AClipThatIsNotCataloguedIsNotFoundWhateverTheActionAndItsBody) {
  start();
  for (const char* action : {"favourite", "edit", "reveal", "open", "preview"}) {
    // The body is wrong for favourite and for edit, so a 404 instead of a 400 shows that the clip
    // is looked up before the body is judged.
    RawResponse answer = act_on(UNKNOWN, action, R"({"value": "no", "title": 5, "keywords": "x"})");
    EXPECT_EQ(answer.status, 404) << action;
    EXPECT_EQ(answer.json()["error"], "Clip not found") << action;
  }
  std::string upper = clip["id"];
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // None of these matches a route: an unknown action, an id in capitals, an id one character too
  // long and a closing slash. That is why the message is "Not found" and not "Clip not found".
  for (const auto& [id, action] : {std::pair<std::string, std::string>{clip["id"], "delete"},
                                   {upper, "favourite"},
                                   {clip["id"].get<std::string>() + "0", "favourite"},
                                   {clip["id"].get<std::string>(), "favourite/"}}) {
    RawResponse answer = act_on(id, action, R"({"value": true})");
    EXPECT_EQ(answer.status, 404) << id << "/" << action;
    EXPECT_EQ(answer.json()["error"], "Not found") << id << "/" << action;
  }
  EXPECT_TRUE(programs.calls("gdbus").empty());
}

TEST_F(ClipActions, FavouriteTakesTrueOrFalse) {
  start();
  // Reads the total back through the state route, so the test sees a stored change and not just
  // the answer "ok".
  auto favourites = [&] { return http_get(instance->port(), "/api/state").json()["totals"]["favourites"]; };
  // 1 and "true" are not converted to a boolean, and a missing value is refused like a null.
  for (const char* body : {R"({"value": 1})", R"({"value": "true"})", R"({"value": null})", "{}"}) {
    RawResponse refused = act(clip, "favourite", body);
    EXPECT_EQ(refused.status, 400) << body;
    EXPECT_EQ(refused.json()["error"], "Selection must be true or false.") << body;
  }
  EXPECT_EQ(act(clip, "favourite", R"({"value": true})").body, R"({"ok": true})");
  EXPECT_EQ(favourites(), 1);
  EXPECT_EQ(act(clip, "favourite", R"({"value": false})").body, R"({"ok": true})");
  EXPECT_EQ(favourites(), 0);
}

TEST_F(ClipActions, AnEditIsStoredWithItsEmbeddingAndABadOneChangesNothing) {
  start();
  const std::string title_message = "Enter a title of 1\u2013180 characters.";
  struct Case {
    const char* name;
    std::string body;
    const Json& row;
    std::string message;  // "" for any message: the reader's own words
  };
  const std::string huge = R"({"title": ")" + std::string(1'000'000, 't') + R"(", "description": "", "keywords": []})";
  std::string many_keywords = R"({"title": "t", "description": "", "keywords": [)";
  // The first keyword takes 3 bytes and each of the other 9999 takes 5, so the list has 49998
  // bytes. That is already over the size limit, so the message is about the size and not about the
  // number of keywords.
  for (int i = 0; i < 10000; ++i) many_keywords += i ? R"(, "k")" : R"("k")";
  many_keywords += "]}";
  const Case cases[] = {
      {"a lone surrogate", R"({"title": "\ud800", "description": "", "keywords": []})", clip, ""},
      {"a megabyte", huge, clip, "Request is too large"},
      {"10,000 keywords", many_keywords, clip, "Request is too large"},
      {"wrong types", R"({"title": 5, "description": [], "keywords": {}})", clip, title_message},
      {"keywords as a text", R"({"title": "t", "description": "", "keywords": "a, b"})", clip,
       "Use up to 30 keywords, each at most 60 characters."},
      {"not yet analysed", R"({"title": "t", "description": "", "keywords": []})", pending,
       "Wait until this clip has finished analysis before editing its description."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json before = workspace->row(c.row["id"]);
    RawResponse refused = act(c.row, "edit", c.body);
    EXPECT_EQ(refused.status, 400);
    if (c.message.empty()) EXPECT_FALSE(refused.json()["error"].get<std::string>().empty());
    else EXPECT_EQ(refused.json()["error"], c.message);
    // The whole row is compared, so a refused edit may not touch any column, not just the title.
    EXPECT_EQ(workspace->row(c.row["id"]), before);
  }
  // All the refusals above come before the model is asked for an embedding.
  EXPECT_EQ(embed_requests(), 0);

  EXPECT_EQ(act(clip, "edit", R"({"title": " M\u00f6we at noon ", "description": "", "keywords": [" gull "]})").body,
            R"({"ok": true})");
  Json edited = workspace->row(clip["id"]);
  EXPECT_EQ(edited["overrides"], R"({"title": "M\u00f6we at noon", "description": "", "keywords": [" gull "]})");
  EXPECT_EQ(embed_requests(), 1);

  // Without the model no embedding can be made. The edit must then fail as a whole and leave the
  // previous one in place, or the text and its embedding would no longer belong together.
  stand_in->stop();
  RawResponse down = act(clip, "edit", R"({"title": "Another", "description": "", "keywords": []})");
  EXPECT_EQ(down.status, 400);
  EXPECT_EQ(down.json()["error"], local_ai::unavailable_message());
  EXPECT_EQ(workspace->row(clip["id"]), edited);
}

TEST_F(ClipActions, RevealAndOpenStartTheDesktopsProgramsAndAnswerWithoutWaiting) {
  start();
  EXPECT_EQ(act(clip, "reveal").body, R"({"ok": true})");
  // The answer does not wait for the program, so its call may not be recorded yet and has to be
  // waited for.
  ASSERT_TRUE(programs.wait_for_calls("gdbus", 1));
  EXPECT_EQ(programs.finished("gdbus"), 0u);  // answered while the program still runs
  const std::string path = clip["path"];
  const std::string root = workspace->footage();
  EXPECT_EQ(programs.calls("gdbus"),
            (Calls{{"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                    "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                    "['file://" + root + "/Ufer%20%27Nord%27%20%22S%C3%BCd%22/M%C3%B6we%201.mp4']", ""}}));

  EXPECT_EQ(act(clip, "open").body, R"({"ok": true})");
  ASSERT_TRUE(programs.wait_for_calls("xdg-open", 1));
  EXPECT_EQ(programs.finished("xdg-open"), 0u);
  // xdg-open gets the plain path, without the escaping that the file manager's call needs.
  EXPECT_EQ(programs.calls("xdg-open"), (Calls{{path}}));

  // A source that is gone, or that is now a folder, is refused before
  // anything starts.
  fs::path folder_now = fs::path(root) / "pending.mp4";
  fs::remove(folder_now);
  // Something still exists at the path of this clip, so a check for mere existence would let it
  // through.
  fs::create_directories(folder_now);
  for (const Json* row : {&gone, &pending}) {
    for (const char* action : {"reveal", "open"}) {
      RawResponse refused = act(*row, action);
      EXPECT_EQ(refused.status, 400) << action;
      EXPECT_EQ(refused.json()["error"], UNAVAILABLE) << action;
    }
  }
  // Still the one call from above for each program: the four refused requests started nothing.
  EXPECT_EQ(programs.calls("gdbus").size(), 1u);
  EXPECT_EQ(programs.calls("xdg-open").size(), 1u);
}

TEST_F(ClipActions, WithoutADesktopRevealAndOpenSaySoAfterTheFileCheck) {
  start(false);
  // The missing file is reported even though there is no desktop either, so the file is checked
  // first.
  EXPECT_EQ(act(gone, "reveal").json()["error"], UNAVAILABLE);
  RawResponse reveal = act(clip, "reveal");
  EXPECT_EQ(reveal.status, 400);
  EXPECT_EQ(reveal.json()["error"],
            "Kestrin runs without a desktop session here (no display and no session bus), so it cannot show the file "
            "in a file manager.");
  RawResponse open = act(clip, "open");
  EXPECT_EQ(open.status, 400);
  EXPECT_EQ(open.json()["error"],
            "Kestrin runs without a desktop session here (no display and no session bus), so it cannot open the file "
            "in an application.");
  EXPECT_TRUE(programs.calls("gdbus").empty());
  EXPECT_TRUE(programs.calls("xdg-open").empty());
}

}  // namespace
}  // namespace kestrin::testing_support
