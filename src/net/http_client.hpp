#pragma once
// The program's one HTTP client: the model server on the loopback address,
// runtime downloads and the running-instance probe all go through it. Each
// system has its own implementation behind this interface (libcurl on Linux,
// WinHTTP on Windows).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/manual_reset_event.hpp"

namespace kestrin::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string url;
  // A POST with this body when present; a GET without a body otherwise.
  std::optional<std::string> body;
  // Sent in this order, and nothing else of the caller's choosing.
  Headers headers;
  // Bounds connecting and every later wait for the peer (sending, the status
  // line, each read of the body).
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
  // Bounds the whole exchange when present, however the bytes arrive: an
  // answer still coming in then is abandoned like a wait past the time-out.
  // Downloads that may rightly take long have none.
  std::optional<std::chrono::milliseconds> exchange_limit;
  // Ends the exchange as soon as this event is set (checked before it
  // begins, and within a second while it runs), failing with Abandoned.
  const ManualResetEvent* abandon_when = nullptr;
  // Downloads follow redirects and honour the system's proxy settings; the
  // loopback exchanges do neither, so an answer always comes from the address
  // asked.
  bool follow_redirects = false;
  bool use_system_proxy = false;
};

// The exchange was given up because its `abandon_when` event was set.
class Abandoned : public IoFailure {
 public:
  Abandoned() : IoFailure("The request was abandoned.") {}
};

// Gets the final status with each piece of the body as it arrives; returns
// false to stop reading there (the connection is then closed).
using BodySink = std::function<bool(long status, std::string_view piece)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends the request and hands the body to `sink` piece by piece. Returns
  // the final status (also when the sink stopped early, and for a body that
  // is empty, which the sink never sees). An error status is no failure here.
  // Fails with IoFailure carrying the transport's own description when the
  // peer cannot be reached, the connection breaks, a wait runs past the
  // time-out or the exchange past its limit, and with Abandoned when the
  // request's event is set.
  virtual long perform(const Request& request, const BodySink& sink) = 0;
};

// The implementation of this system; safe to use from any thread.
HttpClient& system_http_client();

}  // namespace kestrin::net
