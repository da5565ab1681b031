// POST /api/browse-folder through the real binary, with a recording stand-in
// for the desktop's folder chooser first on PATH.
#include <gtest/gtest.h>

#include <future>

#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/stand_ins/dialog_stand_in.hpp"

namespace kestrin::testing_support {
namespace {

class BrowseFolderRoute : public ::testing::Test {
 protected:
  BrowseFolderRoute()
      : instance({"--no-window"},
                 {{"PATH", zenity.path_with_it()}, {"DISPLAY", ":7"}, {"WAYLAND_DISPLAY", std::nullopt}}) {}
  RawResponse browse(const std::string& body = "{}") {
    return post_json(instance.port(), "/api/browse-folder", instance.token(), body);
  }
  DialogStandIn zenity;
  KestrinInstance instance;
};

TEST_F(BrowseFolderRoute, AnswersTheChosenFolderOrACancel) {
  zenity.answer(DialogStandIn::Mode::choose, "/mnt/footage/2024");
  RawResponse chosen = browse(R"({"initial": " /mnt/footage "})");
  EXPECT_EQ(chosen.status, 200);
  EXPECT_EQ(chosen.body, R"({"path": "/mnt/footage/2024", "cancelled": false})");
  // The space around the initial folder in the request has been trimmed, and the slash for zenity
  // added, by the time the chooser starts.
  EXPECT_EQ(zenity.calls().at(0).back(), "--filename=/mnt/footage/");

  // A cancel is a success with a null path, so the page can tell it from the status 400 of a
  // chooser that failed.
  zenity.answer(DialogStandIn::Mode::cancel);
  RawResponse cancelled = browse();
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body, R"({"path": null, "cancelled": true})");

  zenity.answer(DialogStandIn::Mode::fail);
  RawResponse failed = browse();
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.json()["error"], "The folder picker could not be opened. You can still paste a folder path.");
}

TEST_F(BrowseFolderRoute, InitialOfAnyWrongKindIsRefused) {
  for (const char* body : {R"({"initial": null})", R"({"initial": 3})", R"({"initial": ["/x"]})",
                           R"({"initial": "/a\u0000b"})"}) {
    // In the last body the NUL is written as a JSON escape, so it appears in the text when the
    // body is parsed.
    RawResponse refused = browse(body);
    EXPECT_EQ(refused.status, 400) << body;
    EXPECT_EQ(refused.json()["error"], "Invalid starting folder") << body;
  }
  // (Text beyond the length limit cannot arrive here: the body limit comes first.)
  EXPECT_TRUE(zenity.calls().empty());
}

TEST_F(BrowseFolderRoute, ASecondRequestWhileADialogIsOpenIsRefusedAtOnce) {
  zenity.answer(DialogStandIn::Mode::hold, "/mnt/footage/held");
  // The request does not return while the dialog is held, so it runs on another thread and leaves
  // this one free to send the second.
  auto first = std::async(std::launch::async, [&] { return browse(); });
  // Makes sure that the first request is the one holding the dialog before the second is sent.
  ASSERT_TRUE(zenity.wait_until_open());
  RawResponse second = browse();
  EXPECT_EQ(second.status, 400);
  EXPECT_EQ(second.json()["error"], "A folder picker is already open. Select a folder or cancel that window first.");
  // Other requests are served meanwhile.
  EXPECT_EQ(http_get(instance.port(), "/api/state").status, 200);
  // A wait of zero just asks whether the answer is there. The timeout shows that the first request
  // was still pending while the others were answered.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  zenity.release();
  EXPECT_EQ(first.get().body, R"({"path": "/mnt/footage/held", "cancelled": false})");
  // One recorded start for two requests: the refused one did not reach the chooser.
  EXPECT_EQ(zenity.calls().size(), 1u);
}

TEST(BrowseFolderRouteWithoutADesktop, InvitesTheUserToPasteAPath) {
  // Both display variables are taken away, so the answer does not depend on whether the machine
  // running the test has a desktop or a chooser.
  KestrinInstance instance({"--no-window"}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  RawResponse refused = post_json(instance.port(), "/api/browse-folder", instance.token(), "{}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["error"], "Folder browsing is available on Windows. You can still paste a folder path.");
}

}  // namespace
}  // namespace kestrin::testing_support
