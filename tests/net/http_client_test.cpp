// The system's HTTP client (libcurl on Linux, WinHTTP on Windows) against a
// server of canned answers: redirects only when asked, the request as given,
// the sink's early stop, and failures as IoFailure.
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "net/http_reading.hpp"
#include "support/lib/http/canned_http_server.hpp"
#include "support/lib/http/free_port.hpp"

namespace kestrin::net {
namespace {

using namespace std::chrono_literals;
using testing_support::CannedHttpServer;

// The length is counted from the body, so it always matches what follows. The headers text is
// pasted directly before Content-Length, so it must be empty or end in its own line break, as
// "Location: /second\r\n" does.
std::string answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(Transport, ABodyShorterThanItsAnnouncedLengthFails) {
  // Written out by hand because answer() cannot announce a wrong length. The peer promises 100000
  // bytes and delivers 30000, and the short body must surface as an IoFailure, not as a complete
  // answer with status 200.
  CannedHttpServer server({{"/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" +
                                        std::string(30000, 'b')}});
  Request request;
  request.url = server.url("/cut");
  request.timeout = 10s;
  EXPECT_THROW(fetch(request), IoFailure);
}

TEST(Transport, FollowsRedirectsOnlyWhenAsked) {
  CannedHttpServer server({{"/moved", answer("302 Found", "Location: /second\r\n", "")},
                           {"/second", answer("301 Moved Permanently", "Location: /target\r\n", "")},
                           {"/target", answer("200 OK", "", "arrived")}});
  Request request;
  request.url = server.url("/moved");
  request.timeout = 10s;
  Response direct = fetch(request);
  EXPECT_EQ(direct.status, 302);
  EXPECT_EQ(server.requests().size(), 1u);

  request.follow_redirects = true;
  Response followed = fetch(request);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "arrived");
  // The server's count runs on from the first fetch: one request for the direct 302, then three
  // for the followed chain /moved, /second and /target, which makes four. It also shows that a
  // second hop is followed, not just the first.
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST(Transport, SendsTheHeadersInOrderAndTheBodyWhole) {
  CannedHttpServer server({{"/api/embed", answer("200 OK", "", "{}")}});
  Request request;
  request.url = server.url("/api/embed");
  // No method is set anywhere in this test; the presence of a body is what makes the request a
  // POST. The "end" marker makes a lost tail visible in the comparison below.
  request.body = std::string(300000, 'b') + "end";
  request.headers = {{"Content-Type", "application/json"}, {"X-Kestrin-Token", "t0ken"}};
  EXPECT_EQ(fetch(request).status, 200);
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string sent = server.requests()[0];
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // request begins with exactly this line.
  EXPECT_EQ(sent.rfind("POST /api/embed HTTP/1.1\r\n", 0), 0u) << sent.substr(0, 200);
  size_t type = sent.find("Content-Type: application/json\r\n");
  size_t token = sent.find("X-Kestrin-Token: t0ken\r\n");
  ASSERT_NE(type, std::string::npos);
  ASSERT_NE(token, std::string::npos);
  EXPECT_LT(type, token);
  // The first blank line ends the headers, and the 4 skips its "\r\n\r\n". Comparing all that
  // remains catches missing bytes as well as extra ones.
  EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), *request.body);
}

TEST(Transport, TheSinkStopsTheExchangeAndGetsTheStatus) {
  CannedHttpServer server({{"/big", answer("200 OK", "", std::string(1 << 20, 'x'))},
                           {"/empty", answer("204 No Content", "", "")}});
  Request request;
  request.url = server.url("/big");
  int pieces = 0;
  long seen_status = 0;
  // Returning false from the sink ends the exchange without an error: perform still returns the
  // status. With a body of 1 MiB there is plenty left to deliver, so a count of one shows that no
  // piece follows the refusal.
  EXPECT_EQ(system_http_client().perform(request,
                                         [&](long status, std::string_view piece) {
                                           ++pieces;
                                           seen_status = status;
                                           EXPECT_FALSE(piece.empty());
                                           return false;
                                         }),
            200);
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(seen_status, 200);

  // An empty body reaches the sink not at all.
  request.url = server.url("/empty");
  // The counter is raised before true is returned, so its staying at 1, left from the first
  // exchange, proves that this sink was not called.
  EXPECT_EQ(system_http_client().perform(request, [&](long, std::string_view) { return ++pieces, true; }), 204);
  EXPECT_EQ(pieces, 1);
}

TEST(Transport, UnreachablePeersFailWithTheTransportsText) {
  Request request;
  request.url = "http://127.0.0.1:" + std::to_string(testing_support::free_port()) + "/api/tags";
  request.timeout = 5s;
  try {
    fetch(request);
    FAIL() << "a refused connection gave an answer";
  } catch (const IoFailure& error) {
    // The wording belongs to the system's transport and differs between platforms, so only the
    // presence of some text is checked.
    EXPECT_GT(std::string(error.what()).size(), 5u);
  }
}

}  // namespace
}  // namespace kestrin::net
