// The HTTP client on libcurl.
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "core/errors.hpp"
#include "net/http_client.hpp"

namespace kestrin::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long MAX_REDIRECTS = 10;

// State that perform shares with its libcurl callbacks through their user pointer. They run inside
// curl_easy_perform, so it can live on perform's stack. The three flags record why a callback
// ended the transfer, which libcurl's result code alone cannot tell.
struct Transfer {
  CURL* handle = nullptr;
  std::chrono::milliseconds timeout{};
  Clock::time_point last_activity = Clock::now();
  curl_off_t downloaded = 0;
  curl_off_t uploaded = 0;
  bool timed_out = false;
  bool stopped_by_sink = false;
  bool abandoned = false;
  const BodySink* sink = nullptr;
  const ManualResetEvent* abandon_when = nullptr;

  // Whether the exchange is to be given up now; remembers it.
  bool abandon_now() {
    // Once seen, the request to give up stays recorded even if the event is reset before perform
    // looks at it.
    if (abandon_when && abandon_when->is_set()) abandoned = true;
    return abandoned;
  }
};

void ensure_global_init() {
  // libcurl's global set-up is not safe to race with other threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t on_header(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->last_activity = Clock::now();
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->last_activity = Clock::now();
  // Tested before the sink is called, so it gets no further data once the exchange is abandoned.
  if (transfer->abandon_now()) return 0;
  long status = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
  if (!(*transfer->sink)(status, std::string_view(data, size * count))) {
    transfer->stopped_by_sink = true;
    return 0;  // makes libcurl end the transfer
  }
  return size * count;
}

// Called at least once a second while a transfer waits: ends it when the peer
// has been silent for longer than the time-out, or when it is abandoned.
int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->abandon_now()) return 1;
  auto now = Clock::now();
  // Counters that moved restart the silence limit, so a slow transfer may take far longer than the
  // time-out in all. With 5000 ms, it ends at the first call more than 5 seconds after the last
  // activity.
  if (downloaded != transfer->downloaded || uploaded != transfer->uploaded) {
    transfer->downloaded = downloaded;
    transfer->uploaded = uploaded;
    transfer->last_activity = now;
  }
  if (now - transfer->last_activity > transfer->timeout) {
    transfer->timed_out = true;
    return 1;
  }
  return 0;
}

struct HandleCloser {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListCloser {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Holds no fields: each call has its own handle and Transfer, so calls share no connection or
// state beyond libcurl's global set-up.
class CurlHttpClient final : public HttpClient {
 public:
  long perform(const Request& request, const BodySink& sink) override {
    if (request.abandon_when && request.abandon_when->is_set()) throw Abandoned();
    ensure_global_init();
    std::unique_ptr<CURL, HandleCloser> handle(curl_easy_init());
    if (!handle) throw IoFailure("Cannot set up an HTTP connection.");
    CURL* curl = handle.get();

    Transfer transfer;
    transfer.handle = curl;
    transfer.timeout = request.timeout;
    transfer.sink = &sink;
    transfer.abandon_when = request.abandon_when;

    curl_slist* raw_headers = nullptr;
    for (const auto& [name, value] : request.headers)
      raw_headers = curl_slist_append(raw_headers, (name + ": " + value).c_str());
    // Large bodies (five frames) would otherwise wait for a "100 Continue".
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    // libcurl does not copy the list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, HeaderListCloser> headers(raw_headers);

    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // Left alone, libcurl takes a proxy from environment variables such as http_proxy; the
    // asterisk exempts every host.
    if (!request.use_system_proxy) {
      curl_easy_setopt(curl, CURLOPT_PROXY, "");
      curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Caps the whole exchange, however lively, while request.timeout limits connecting and each
    // stretch of silence.
    if (request.exchange_limit)
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.exchange_limit->count()));
    // Progress calls are off by default; without them neither the silence limit nor an abandonment
    // while waiting would take effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (request.body) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // Only the pointer is kept, so the body must stay unchanged until the transfer ends. The
      // explicit size lets it hold zero bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    CURLcode result = curl_easy_perform(curl);
    // Comes first because an abandoned transfer also ends with an error code, which would
    // otherwise be reported as an IoFailure.
    if (transfer.abandoned) throw Abandoned();
    // A sink that wants no more data ends the transfer with a write error; that counts as success
    // and the status is returned.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && transfer.stopped_by_sink)) {
      if (transfer.timed_out)
        throw IoFailure("No answer from " + request.url + " within " + std::to_string(request.timeout.count()) +
                        " ms.");
      if (result == CURLE_OPERATION_TIMEDOUT && request.exchange_limit)
        throw IoFailure("No complete answer from " + request.url + " within " +
                        std::to_string(request.exchange_limit->count()) + " ms.");
      throw IoFailure(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(result)));
    }
    // An HTTP error is no failure here: a 404 is returned as 404 for the caller to judge.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
};

}  // namespace

HttpClient& system_http_client() {
  static CurlHttpClient client;
  return client;
}

}  // namespace kestrin::net
