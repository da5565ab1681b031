// Matching paths against the route index: literals, clip ids, choices, the
// order of the routes and whole-path matching.
#include "app/http/route_table.hpp"

#include <gtest/gtest.h>

#include "app/http/connection.hpp"

namespace kestrin::app::http {
namespace {

// Records which route answered and with which parameters.
class RouteTableTest : public testing::Test {
 protected:
  // The order of these calls is part of the test: "shadowed" also matches the favourite path but
  // is added after "action".
  void SetUp() override {
    add(Method::get, "/api/state", "state");
    add(Method::get, "/api/clips", "clips");
    add(Method::get, "/api/clips/{clip_id}", "clip");
    add(Method::get, "/media/{clip_id}/{name:frame-0.jpg|frame-4.jpg|preview.mp4}", "media");
    add(Method::get, "/", "index");
    add(Method::post, "/api/clips/{clip_id}/{action:favourite|edit}", "action");
    add(Method::post, "/api/clips/{clip_id}/favourite", "shadowed");
  }
  // The name is captured by value because the handler is called long after add() has returned.
  void add(Method method, const char* pattern, std::string name) {
    table.add(method, pattern, [this, name](RouteCall&) { answered = name; });
  }
  // The name of the route that answers, "" when none does.
  std::string route_for(Method method, std::string_view path) {
    auto match = table.match(method, path);
    if (!match) return "";
    // Clears the name left by an earlier call, so that the result can only come from the handler
    // run below.
    answered.clear();
    // A connection that was never opened: the handlers here write nothing.
    boost::asio::io_context context;
    // The handler needs a RouteCall, and that needs an exchange on a connection; these objects
    // exist only to build one.
    Connection connection(boost::asio::ip::tcp::socket(context), "", [](boost::asio::ip::tcp::socket) {});
    Exchange exchange(connection, HttpRequest{});
    RequestTarget target;
    Json body;
    RouteCall call{exchange, target, match->parameters, body};
    (*match->handler)(call);
    // Copied into the fixture because the match ends with this function, while tests read the
    // parameters afterwards.
    parameters = match->parameters;
    return answered;
  }

  RouteTable table;
  std::string answered;
  PathParameters parameters;
};

constexpr const char* ID = "0123456789abcdef0123";

TEST_F(RouteTableTest, LiteralsMatchTheWholePathOnly) {
  EXPECT_EQ(route_for(Method::get, "/api/state"), "state");
  EXPECT_EQ(route_for(Method::get, "/"), "index");
  // Matching is exact: a trailing slash, a shortened or longer path, other letter case and a
  // missing first slash all find no route.
  for (const char* path : {"/api/state/", "/api/stat", "/api/state/x", "/api", "", "api/state", "/API/STATE", "//"})
    EXPECT_EQ(route_for(Method::get, path), "") << path;
  EXPECT_EQ(route_for(Method::post, "/api/state"), "") << "the method is part of the route";
}

TEST_F(RouteTableTest, ClipIdIsExactlyTwentyLowerCaseHexCharacters) {
  EXPECT_EQ(route_for(Method::get, std::string("/api/clips/") + ID), "clip");
  EXPECT_EQ(parameters["clip_id"], ID);
  // The near misses are upper case, 19 and 21 characters, a "g", a percent sign and no id at all.
  for (const char* id : {"0123456789ABCDEF0123", "0123456789abcdef012", "0123456789abcdef01234",
                         "0123456789abcdef012g", "0123456789abcdef012%", ""})
    EXPECT_EQ(route_for(Method::get, std::string("/api/clips/") + id), "") << id;
}

TEST_F(RouteTableTest, ChoicesAcceptOnlyTheListedTexts) {
  EXPECT_EQ(route_for(Method::get, std::string("/media/") + ID + "/preview.mp4"), "media");
  EXPECT_EQ(parameters["name"], "preview.mp4");
  EXPECT_EQ(parameters["clip_id"], ID);
  for (const char* name : {"frame-5.jpg", "frame-1.jpg", "..", "preview.mp4x", "Preview.mp4", ""})
    EXPECT_EQ(route_for(Method::get, std::string("/media/") + ID + "/" + name), "") << name;
  // Dot segments are not resolved before matching; they are compared as ordinary text and fit no
  // choice.
  EXPECT_EQ(route_for(Method::get, std::string("/media/") + ID + "/../x"), "");
}

TEST_F(RouteTableTest, FirstMatchingRouteAnswers) {
  EXPECT_EQ(route_for(Method::post, std::string("/api/clips/") + ID + "/favourite"), "action");
  EXPECT_EQ(parameters["action"], "favourite");
  // An action outside the listed choices finds no route, although the rest of the path fits.
  EXPECT_EQ(route_for(Method::post, std::string("/api/clips/") + ID + "/open"), "");
}

TEST(RouteTablePatterns, UnknownParameterTypesAndRelativePatternsAreRefused) {
  RouteTable table;
  // A parameter without a list of choices must be of a known kind, as clip_id is; "id" is not, and
  // add() throws at once instead of leaving a route that cannot match.
  EXPECT_THROW(table.add(Method::get, "/api/{id}", [](RouteCall&) {}), std::logic_error);
  EXPECT_THROW(table.add(Method::get, "api/state", [](RouteCall&) {}), std::logic_error);
  PathParameters none;
  // Asking for a parameter that is not there throws, where a std::map would quietly insert an
  // empty value.
  EXPECT_THROW(none["clip_id"], std::logic_error);
}

}  // namespace
}  // namespace kestrin::app::http
