/*
 * Feeds literal text to the request head parser and the target splitter and compares what comes
 * back. A head yields either a parsed request or a refusal status, so the tests check both fields
 * of the result. The target is left undecoded by the head parser and is taken apart separately by
 * split_target().
 */
#include <gtest/gtest.h>

#include "app/http/request.hpp"
#include "app/http/request_target.hpp"

namespace kestrin::app::http {
namespace {

TEST(RequestHead, ReadsRequestLineAndHeaders) {
  HeadParse parsed = parse_request_head(
      "POST /api/scan?x=1 HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Type:  application/json\r\nX-Long: a\r\n b\r\n\r\n");
  ASSERT_TRUE(parsed.request);
  EXPECT_EQ(parsed.request->method, "POST");
  EXPECT_EQ(parsed.request->target, "/api/scan?x=1");
  // The name is looked up without regard to letter case, and both spaces before the value are
  // dropped.
  EXPECT_EQ(parsed.request->header("content-type"), "application/json");
  // A line that starts with a space continues the header above it: "a" and " b" join with one
  // space.
  EXPECT_EQ(parsed.request->header("X-Long"), "a b");
  EXPECT_EQ(parsed.request->header("Missing"), std::nullopt);
}

TEST(RequestHead, RefusesWhatIsNotHttp) {
  struct Case { std::string head; int status; };
  const Case cases[] = {
      {"PUT / HTTP/1.1\r\n\r\n", 501},
      {"get / HTTP/1.1\r\n\r\n", 501},
      {"HEAD / HTTP/1.0\r\n\r\n", 501},
      {"GET /\r\n\r\n", 400},
      {"GET / HTTP/1.1 extra\r\n\r\n", 400},
      {"GET / FTP/1.0\r\n\r\n", 400},
      {"GET / HTTP/x.y\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 505},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"GET " + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n", 414},
  };
  for (const auto& c : cases) {
    HeadParse parsed = parse_request_head(c.head);
    // Only 40 characters go into the failure text, which keeps the 70000-byte target out of it.
    EXPECT_FALSE(parsed.request) << c.head.substr(0, 40);
    EXPECT_EQ(parsed.refusal_status, c.status) << c.head.substr(0, 40);
  }
  std::string many = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 101; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(parse_request_head(many + "\r\n").refusal_status, 431);
}

TEST(RequestHead, EmptyRequestLineGetsNoAnswer) {
  // Status 0 beside an absent request means there is no status to answer with.
  HeadParse parsed = parse_request_head("\r\n");
  EXPECT_FALSE(parsed.request);
  EXPECT_EQ(parsed.refusal_status, 0);
}

TEST(RequestTarget, PathAsSentAndQueryAsFormData) {
  RequestTarget t = split_target("/api/clips%2F?q=harbour+at%20dusk&q=second&empty=&flag&bad=%zz%&utf=%C3%A9&inv=%FF");
  EXPECT_EQ(t.path, "/api/clips%2F");
  EXPECT_EQ(t.query["q"], "harbour at dusk");
  EXPECT_EQ(t.query["empty"], "");
  EXPECT_EQ(t.query["flag"], "");
  EXPECT_EQ(t.query["bad"], "%zz%");
  EXPECT_EQ(t.query["utf"], "\xc3\xa9");
  EXPECT_EQ(t.query["inv"], "\xef\xbf\xbd");
  EXPECT_EQ(split_target("/").query.size(), 0u);
  EXPECT_EQ(split_target("/x?").path, "/x");
}

}  // namespace
}  // namespace kestrin::app::http
