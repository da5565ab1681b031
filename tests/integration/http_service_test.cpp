// The loopback service as a browser or a hostile page meets it: guard,
// header set, POST body rules and the HTTP layer's own refusals.
#include <gtest/gtest.h>

#include <thread>

#include "media/scan_rules.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/shared_fixture_suite.hpp"

namespace kestrin::testing_support {
namespace {

// SharedFixtureSuite takes this as a template argument, so it must stay a plain function without
// parameters.
std::unique_ptr<KestrinInstance> start_http_service() { return std::make_unique<KestrinInstance>(); }

// One instance for the whole suite.
class HttpService : public SharedFixtureSuite<KestrinInstance, start_http_service> {
 protected:
  // What one test changes, the next one meets. StateHasEveryMemberInOrder wants zero totals, an
  // idle job and closing false, so a test added here must not catalogue clips, leave a job running
  // or quit the service.
  static KestrinInstance& instance() { return shared(); }
  static int port() { return instance().port(); }
  static std::string host() { return "127.0.0.1:" + std::to_string(port()); }
};

TEST_F(HttpService, EveryAnswerCarriesTheHeaderSetInOrder) {
  // The comparison below is of the whole list, so an additional, missing or moved header fails as
  // well.
  const std::vector<std::string> expected{"Server", "Date", "Content-Type", "Content-Length", "Cache-Control",
                                          "X-Content-Type-Options", "Referrer-Policy", "Content-Security-Policy"};
  // A known route, an unknown one and one with a query: refusals must carry the same set as
  // successes.
  for (const char* target : {"/api/state", "/no/such/route", "/api/state?x=1"}) {
    RawResponse answer = http_get(port(), target);
    EXPECT_EQ(answer.header_names(), expected) << target;
    EXPECT_EQ(answer.status_line.substr(0, 9), "HTTP/1.0 ");
    // rfind from position 0 can match only at the very start, which makes this a prefix test; text
    // after the version may vary.
    EXPECT_EQ(answer.header("Server")->rfind("Kestrin/0.2.1", 0), 0u);
    EXPECT_EQ(answer.header("Cache-Control"), "no-store");
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(answer.header("Content-Security-Policy"),
              "default-src 'self'; img-src 'self' data:; media-src 'self'; style-src 'self'; script-src 'self'; "
              "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'");
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
    EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
  }
  RawResponse page = http_get(port(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html");
  // The page comes from a file, and a file answer adds one header at the end of the common set.
  std::vector<std::string> with_ranges = expected;
  with_ranges.push_back("Accept-Ranges");
  EXPECT_EQ(page.header_names(), with_ranges);
}

TEST_F(HttpService, StateHasEveryMemberInOrder) {
  Json state = http_get(port(), "/api/state").json();
  std::vector<std::string> names;
  // The names are collected as the object yields them, so the check below covers their order as
  // well as their presence.
  for (const auto& [key, value] : state.items()) names.push_back(key);
  EXPECT_EQ(names, (std::vector<std::string>{"counts", "totals", "locations", "roots", "job", "cache", "app", "version",
                                             "workspace", "closing", "setup", "token", "default_root", "exclusions",
                                             "offline"}));
  EXPECT_EQ(state["app"], "Kestrin");
  EXPECT_EQ(state["version"], "0.2.1");
  EXPECT_EQ(state["workspace"], instance().workspace().text());
  EXPECT_EQ(state["closing"], false);
  // Comparing the text instead of the parsed value fixes the order of the members too.
  EXPECT_EQ(to_json_text(state["setup"]), R"({"state": "idle", "message": ""})");
  EXPECT_EQ(to_json_text(state["job"]), R"({"state": "idle"})");
  EXPECT_EQ(to_json_text(state["totals"]), R"({"total": 0, "bytes": 0, "favourites": 0, "seconds": 0})");
  EXPECT_EQ(state["token"].get<std::string>().size(), 43u);
  // Compared with the list the scanner's rules supply, so a change to those defaults needs no edit
  // here.
  EXPECT_EQ(state["exclusions"], Json(media::default_exclusions()));
  EXPECT_EQ(to_json_text(state["cache"]),
            R"({"frames_bytes": 0, "preview_bytes": 0, "preview_count": 0, "preview_limit_gb": 20})");
}

TEST_F(HttpService, GuardRefusesForeignHostsOriginsAndTokens) {
  const std::string token = instance().token();
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string error;
  };
  // Each header passed in must bring its own CRLF; the one added here is the blank line that ends
  // the head.
  auto get = [&](const std::string& headers) { return "GET /api/state HTTP/1.1\r\n" + headers + "\r\n"; };
  // No route has this name, so a request that gets past the guard ends in 404 "Not found". That
  // tells it apart from the guard's 403 and leaves the shared instance unchanged.
  auto post = [&](const std::string& headers) {
    return "POST /api/nothing HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n" + headers +
           "\r\n{}";
  };
  const std::string port_text = std::to_string(port());
  // Each refused case breaks one thing, or its message shows which check came first. The foreign
  // host sends the valid token, so only its host can be the cause. The host must match in full,
  // port and letter case included. An empty Origin counts as none, whereas the text "null" is a
  // foreign origin.
  const Case cases[] = {
      {"localhost is accepted", get("Host: localhost:" + port_text + "\r\n"), 200, ""},
      {"no host", get(""), 403, "Invalid local host"},
      {"host without port", get("Host: 127.0.0.1\r\n"), 403, "Invalid local host"},
      {"other port", get("Host: 127.0.0.1:1\r\n"), 403, "Invalid local host"},
      {"letter case", get("Host: LOCALHOST:" + port_text + "\r\n"), 403, "Invalid local host"},
      {"null origin", get("Host: " + host() + "\r\nOrigin: null\r\n"), 403, "Cross-origin access is not allowed"},
      {"foreign origin", get("Host: " + host() + "\r\nOrigin: http://evil.example\r\n"), 403,
       "Cross-origin access is not allowed"},
      {"empty origin", get("Host: " + host() + "\r\nOrigin: \r\n"), 200, ""},
      {"POST from a foreign host", post("Host: evil.example\r\nX-Kestrin-Token: " + token + "\r\n"), 403,
       "Invalid local host"},
      {"POST without token", post("Host: " + host() + "\r\n"), 403, "Refresh Kestrin before trying again"},
      {"POST with an old token", post("Host: " + host() + "\r\nX-Kestrin-Token: old\r\n"), 403,
       "Refresh Kestrin before trying again"},
      {"POST with the token", post("Host: " + host() + "\r\nX-Kestrin-Token: " + token + "\r\n"), 404, "Not found"},
  };
  for (const auto& c : cases) {
    RawResponse answer = raw_exchange(port(), c.request);
    EXPECT_EQ(answer.status, c.status) << c.what;
    // An empty text marks the accepted cases, whose answer is the state and has no error to
    // compare.
    if (!c.error.empty()) {
      EXPECT_EQ(answer.json()["error"], c.error) << c.what;
    }
  }
}

TEST_F(HttpService, PostBodyRulesComeBeforeTheGuard) {
  const std::string token = instance().token();
  struct Case {
    const char* what;
    Headers headers;
    std::string body;
    int status;
    std::string error;  // empty: only the status is fixed
  };
  // Passes both the body rules and the guard, so a case built on it can fail only through its
  // body.
  const Headers json{{"Content-Type", "application/json"}, {"X-Kestrin-Token", token}};
  auto with = [&](Headers extra) {
    Headers all = json;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // The first case has a wrong host and no token, yet gets 400 about its size and not the guard's
  // 403: this is what proves the order. The length cases lack a content type as well, so the
  // length is judged before the media type. A length of 0 is read as {}, and so reaches the route
  // lookup and its 404.
  const Case cases[] = {
      {"too large", {{"Content-Length", "20001"}, {"Host", "evil"}}, "", 400, "Request is too large"},
      {"negative", {{"Content-Length", "-1"}}, "", 400, "Request is too large"},
      {"not a number", {{"Content-Length", "ten"}}, "", 400, ""},
      {"media type with charset", with({}), "{}", 404, "Not found"},
      {"no body at all counts as {}", {{"Content-Type", "application/json"}, {"X-Kestrin-Token", token},
                                       {"Content-Length", "0"}}, "", 404, "Not found"},
      {"upper-case media type",
       {{"Content-Type", "Application/JSON"}, {"X-Kestrin-Token", token}}, "{}", 400, "Expected JSON request"},
      {"text/plain", {{"Content-Type", "text/plain"}, {"X-Kestrin-Token", token}}, "{}", 400,
       "Expected JSON request"},
      {"no content type", {{"X-Kestrin-Token", token}}, "{}", 400, "Expected JSON request"},
      {"array", with({}), "[]", 400, "Expected a JSON object"},
      {"not JSON", with({}), "{nope", 400, ""},
  };
  for (const auto& c : cases) {
    Headers headers = c.headers;
    bool host_given = false;
    // A case may bring its own Host. The default is then left out, because a second Host would be
    // a fault of its own and hide the one under test.
    for (const auto& h : headers) host_given |= h.first == "Host";
    std::string request = "POST /api/nothing HTTP/1.1\r\n";
    if (!host_given) request += "Host: " + host() + "\r\n";
    bool length_given = false;
    for (const auto& [name, value] : headers) {
      request += name + ": " + value + "\r\n";
      length_given |= name == "Content-Length";
    }
    // Added only when the case gives no length itself: a repeated Content-Length is refused with
    // its own message, even when both values agree.
    if (!length_given) request += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
    RawResponse answer = raw_exchange(port(), request + "\r\n" + c.body);
    EXPECT_EQ(answer.status, c.status) << c.what;
    Json body = answer.json();
    // ASSERT leaves the whole test, so the cases after a failing one are not run.
    ASSERT_TRUE(body.contains("error")) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(body["error"], c.error) << c.what;
    }
  }
  // "application/json; charset=utf-8" is JSON too.
  RawResponse charset = http_post(port(), "/api/nothing", "{}",
                                  {{"Content-Type", "application/json; charset=utf-8"}, {"X-Kestrin-Token", token}});
  // 404 is the sign of success here: the media type, the body and the token were all accepted, and
  // only the route is unknown.
  EXPECT_EQ(charset.status, 404);
}

TEST_F(HttpService, BodyCutShortByTheClientIsReadAsSent) {
  // The client closes after 2 of the announced 10 bytes: the 2 bytes are the body.
  std::string request = "POST /api/nothing HTTP/1.1\r\nHost: " + host() + "\r\nX-Kestrin-Token: " +
                        instance().token() + "\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n{}";
  // The last argument ends the client's sending side after the request, while the answer can still
  // be read. Without it the service would go on waiting for the other 8 bytes.
  RawResponse answer = raw_exchange(port(), request, true);
  // The two bytes were parsed as an empty object; text that is no JSON would have given 400.
  EXPECT_EQ(answer.status, 404);
}

TEST_F(HttpService, HttpLayerRefusesOtherMethodsAndMalformedRequests) {
  RawResponse put = raw_exchange(port(), "PUT /api/state HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_EQ(put.status, 501);
  // The service puts this header on its own answers, so its absence shows that the HTTP layer
  // refused before the service was asked.
  EXPECT_FALSE(put.header("Content-Security-Policy"));
  RawResponse garbage = raw_exchange(port(), "this is not http\r\n\r\n");
  EXPECT_EQ(garbage.status, 400);
  EXPECT_FALSE(garbage.header("Content-Security-Policy"));
}

// Framing the HTTP layer refuses itself, without the service's header set.
TEST_F(HttpService, HttpLayerRefusesHeadsItCannotFrame) {
  const std::string line = "GET /api/state HTTP/1.1\r\n", host_line = "Host: " + host() + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"version too long to be a number", "GET /api/state HTTP/99999999999.1\r\n" + host_line + "\r\n", 400},
      {"version with a leading zero", "GET /api/state HTTP/01.1\r\n" + host_line + "\r\n", 400},
      {"minor version of many digits", "GET /api/state HTTP/1.99999\r\n" + host_line + "\r\n", 400},
      {"version 2", "GET /api/state HTTP/2.0\r\n" + host_line + "\r\n", 505},
      {"version of letters", "GET /api/state HTTP/one\r\n" + host_line + "\r\n", 400},
      {"head over 64 KiB", line + host_line + "X-Fill: " + std::string(70000, 'a') + "\r\n\r\n", 431},
      {"request line over 64 KiB", "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"head ended by LF CR LF", line + "Host: " + host() + "\n\r\n", 400},
      {"head ended by bare CRs", line + "Host: " + host() + "\r\r", 400},
      {"bare LF line ends", "GET /api/state HTTP/1.1\nHost: " + host() + "\n\n", 400},
      {"space before the colon", line + "Host : " + host() + "\r\n\r\n", 400},
      {"chunked body without length",
       "POST /api/quit HTTP/1.1\r\n" + host_line + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 501},
      {"chunked body with length",
       "POST /api/quit HTTP/1.1\r\n" + host_line + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}", 501},
  };
  for (const auto& c : cases) {
    RawResponse answer = raw_exchange(port(), c.request);
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_FALSE(answer.header("Content-Security-Policy")) << c.what;
  }
  // The refusals must cost the service nothing: an ordinary request straight after them is still
  // answered.
  EXPECT_EQ(http_get(port(), "/api/state").status, 200) << "the service serves on";
}

// Headers that must come once, and Content-Length's strict form: the
// service's own answers, with its messages.
// The answer is read after the whole request was sent, as a simple client
// does: the connection is drained after the answer, not reset under it.
TEST_F(HttpService, AClientStillSendingAHugeHeadReadsTheRefusal) {
  // Each fill line has 1010 bytes, so some 16,600 of them make up the 16 MiB. That is far beyond
  // the 64 KiB limit and more than socket buffers usually take in, so the client is still writing
  // when the refusal is decided.
  std::string head = "GET /api/state HTTP/1.1\r\nHost: " + host() + "\r\n";
  while (head.size() < (16u << 20)) head += "X-Fill: " + std::string(1000, 'a') + "\r\n";
  RawResponse answer = raw_exchange(port(), head + "\r\n");
  // Closing a TCP socket with unread input can reset the connection and discard the answer before
  // the client reads it. The 431 arrives only if the service goes on taking in the rest.
  EXPECT_EQ(answer.status, 431) << answer.status_line;
}

TEST_F(HttpService, RepeatedHeadersAndLenientLengthsAreRefused) {
  const std::string token = instance().token();
  const std::string host_line = "Host: " + host() + "\r\n";
  // Adds no Content-Length, so each case must supply its own among the headers; the default body
  // {} matches a length of 2.
  auto post = [&](const std::string& headers, const std::string& body = "{}") {
    return "POST /api/nothing HTTP/1.1\r\n" + headers + "Content-Type: application/json\r\n\r\n" + body;
  };
  // Puts a valid host and token first, so that any further one in a case is the second.
  auto with_token = [&](const std::string& headers) { return host_line + "X-Kestrin-Token: " + token + "\r\n" + headers; };
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string error;  // "*": a description of the bad value
  };
  // In the cases with a second origin, host or token the first value alone would pass, so the
  // refusal shows that later ones count. Two lengths are refused even when they agree. The bytes
  // C2 A0 are a no-break space in UTF-8, which is not trimmed as spaces and tabs are. Its literal
  // is split before the 2 because a hex escape takes in every hex digit that follows: \xa02 would
  // be one escape, too large for a char.
  const Case cases[] = {
      {"empty origin, then a foreign one",
       "GET /api/state HTTP/1.1\r\n" + host_line + "Origin: \r\nOrigin: http://evil.example\r\n\r\n", 403,
       "Cross-origin access is not allowed"},
      {"second host", "GET /api/state HTTP/1.1\r\n" + host_line + "Host: evil.example\r\n\r\n", 403,
       "Invalid local host"},
      {"second token", post(with_token("X-Kestrin-Token: old\r\nContent-Length: 2\r\n")), 403,
       "Refresh Kestrin before trying again"},
      {"lengths that disagree", post(with_token("Content-Length: 2\r\nContent-Length: 20\r\n")), 400,
       "Content-Length is given more than once."},
      {"lengths that agree", post(with_token("Content-Length: 2\r\nContent-Length: 2\r\n")), 400,
       "Content-Length is given more than once."},
      {"signed length", post(with_token("Content-Length: +2\r\n")), 400, "*"},
      {"no-break spaces around", post(with_token("Content-Length: \xc2\xa0" "2\xc2\xa0\r\n")), 400, "*"},
      {"negative length", post(with_token("Content-Length: -1\r\n")), 400, "Request is too large"},
      {"spaces and tabs around", post(with_token("Content-Length: \t 2 \t\r\n")), 404, "Not found"},
  };
  for (const auto& c : cases) {
    RawResponse answer = raw_exchange(port(), c.request);
    EXPECT_EQ(answer.status, c.status) << c.what;
    // The reverse of the framing test: these heads can be read, so the service itself refuses
    // them, with its full header set.
    EXPECT_TRUE(answer.header("Content-Security-Policy")) << c.what;
    std::string error = answer.json()["error"];
    // Only the start of this message is fixed; what follows may differ with the value.
    if (c.error == "*") {
      EXPECT_EQ(error.rfind("Content-Length must be a whole number", 0), 0u) << c.what << ": " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.what;
    }
  }
}

TEST_F(HttpService, ContinueIsSentOnlyToRequestsThatPassTheGuard) {
  // Ends with the blank line, so Host and token must be placed in front of it.
  const std::string head_end = "Content-Type: application/json\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n";
  // From a foreign host: the refusal, with no invitation to send the body.
  RawResponse foreign = raw_exchange(
      port(), "POST /api/nothing HTTP/1.1\r\nHost: evil.example\r\nX-Kestrin-Token: " + instance().token() + "\r\n" +
                  head_end + "{}");
  // An invitation would come on the wire ahead of this status.
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.json()["error"], "Invalid local host");
  RawResponse no_token =
      raw_exchange(port(), "POST /api/nothing HTTP/1.1\r\nHost: " + host() + "\r\n" + head_end + "{}");
  EXPECT_EQ(no_token.status, 403);

  // From the page: the body is asked for, then answered.
  RawConversation page(port());
  // Only the head is sent. The body waits for the invitation, as with a client that honours
  // Expect.
  page.send("POST /api/nothing HTTP/1.1\r\nHost: " + host() + "\r\nX-Kestrin-Token: " + instance().token() + "\r\n" +
            head_end);
  // The whole interim answer is compared, so it must carry no headers. It says HTTP/1.1, although
  // the final answers say HTTP/1.0.
  EXPECT_EQ(page.receive_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  page.send("{}");
  RawResponse answer = page.answer();
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.json()["error"], "Not found");
}

TEST_F(HttpService, ClientsThatHangUpDoNotDisturbTheService) {
  // The blank line is missing, so each of these clients stops sending in the middle of its head.
  for (int i = 0; i < 20; ++i) raw_exchange(port(), "GET / HTTP/1.1\r\nHost: " + host() + "\r\n", true);
  std::vector<std::thread> clients;
  // port() is static, so the lambda captures nothing. These answers are not checked; the request
  // after the joins decides.
  for (int i = 0; i < 16; ++i) clients.emplace_back([] { http_get(port(), "/api/state"); });
  for (auto& client : clients) client.join();
  EXPECT_EQ(http_get(port(), "/api/state").status, 200);
}

TEST_F(HttpService, BackupsWithinOneSecondGetDistinctNames) {
  // Nothing waits between the two requests, so they normally fall within one second, when a name
  // made from the time to the second alone would be the same twice.
  RawResponse first = post_json(port(), "/api/backup", instance().token());
  RawResponse second = post_json(port(), "/api/backup", instance().token());
  // The paths are read from these answers, so the test cannot usefully go on without both.
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_EQ(second.status, 200) << second.body;
  std::string a = first.json()["path"], b = second.json()["path"];
  EXPECT_NE(a, b);
  for (const auto& path : {a, b}) {
    EXPECT_EQ(std::filesystem::path(path).parent_path(), instance().workspace().path() / "data" / "backups");
    // A SQLite database starts with this text and a zero byte; the 15 characters leave the zero
    // out.
    EXPECT_EQ(read_file(path).substr(0, 15), "SQLite format 3");
  }
}

}  // namespace
}  // namespace kestrin::testing_support
