/*
 * Runs single HTTP requests through libcurl. The public functions differ only in the sink they
 * give to perform, which sets up the handle, runs the transfer and returns the status. While it
 * runs, libcurl's callbacks share one Transfer: the header and body callbacks note each sign of
 * life, and the progress callback ends the transfer after too long a silence. A sink that returns
 * false ends it early, which counts as success.
 */
#include "local_ai/http_exchange.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "core/errors.hpp"

namespace kestrin::local_ai {
namespace {

using Clock = std::chrono::steady_clock;

// What becomes of the body bytes, given the status that came with them;
// returns false to stop reading.
using BodySink = std::function<bool(long status, std::string_view chunk)>;

// The state of one transfer, which lives on perform's stack and reaches the callbacks as their
// user pointer.
struct Transfer {
  CURL* handle = nullptr;
  std::chrono::milliseconds timeout{};
  // Starts at construction, so the silence before the first byte is measured too.
  Clock::time_point last_activity = Clock::now();
  // The byte counts last seen by on_progress; a change in either means that the peer is still
  // active.
  curl_off_t downloaded = 0;
  curl_off_t uploaded = 0;
  bool timed_out = false;
  bool stopped_by_sink = false;
  BodySink sink;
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
  long status = 0;
  // The status line comes before the body, so the status is already known at the first chunk.
  curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
  if (!transfer->sink(status, std::string_view(data, size * count))) {
    // libcurl reports the short count below as a write error; this flag lets perform tell a wanted
    // stop from a real failure.
    transfer->stopped_by_sink = true;
    return 0;  // makes libcurl end the transfer
  }
  return size * count;
}

// Called at least once a second while a transfer waits: ends it when the peer
// has been silent for longer than the time-out.
int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  auto now = Clock::now();
  // While a large request body is being sent, the upload count is the sign of life, as no reply
  // has arrived yet.
  if (downloaded != transfer->downloaded || uploaded != transfer->uploaded) {
    transfer->downloaded = downloaded;
    transfer->uploaded = uploaded;
    transfer->last_activity = now;
  }
  if (now - transfer->last_activity > transfer->timeout) {
    // A non-zero return aborts the transfer, and the flag lets perform name the time-out as the
    // cause.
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

long perform(const HttpRequest& request, BodySink sink) {
  ensure_global_init();
  std::unique_ptr<CURL, HandleCloser> handle(curl_easy_init());
  if (!handle) throw IoFailure("Cannot set up an HTTP connection.");
  CURL* curl = handle.get();

  Transfer transfer;
  transfer.handle = curl;
  transfer.timeout = request.timeout;
  transfer.sink = std::move(sink);

  curl_slist* raw_headers = nullptr;
  if (request.json_content_type) raw_headers = curl_slist_append(raw_headers, "Content-Type: application/json");
  for (const auto& [name, value] : request.headers)
    raw_headers = curl_slist_append(raw_headers, (name + ": " + value).c_str());
  // Large bodies (five frames) would otherwise wait for a "100 Continue".
  raw_headers = curl_slist_append(raw_headers, "Expect:");
  std::unique_ptr<curl_slist, HeaderListCloser> headers(raw_headers);

  // Starts out empty, so that perform can tell below whether libcurl wrote a description.
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  // Keeps libcurl from using signals, which are unsafe in a program with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy string overrides the proxy variables of the environment, which libcurl would
  // otherwise obey.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // No limit is set on the whole transfer, so a long answer may go on as long as data keeps
  // coming.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // libcurl calls the progress function only when this option is 0; without it the silence check
  // would not run.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so the request must outlive the transfer. The explicit size
    // lets the body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && transfer.stopped_by_sink)) {
    if (transfer.timed_out)
      throw IoFailure("No answer from " + request.url + " within " + std::to_string(request.timeout.count()) +
                      " ms.");
    throw IoFailure(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

bool is_success_status(long status) { return status >= 200 && status < 300; }

HttpResponse http_exchange(const HttpRequest& request) {
  HttpResponse response;
  response.status = perform(request, [&](long, std::string_view chunk) {
    response.body.append(chunk);
    return true;
  });
  return response;
}

long http_status(const HttpRequest& request) {
  // The sink refuses the first body chunk, which ends the transfer; a reply without a body ends by
  // itself.
  return perform(request, [](long, std::string_view) { return false; });
}

HttpResponse http_exchange_lines(const HttpRequest& request,
                                 const std::function<bool(std::string_view line)>& on_line) {
  HttpResponse response;
  std::string pending;  // the start of a line whose end has not arrived yet
  bool stopped = false;
  response.status = perform(request, [&](long status, std::string_view chunk) {
    if (!is_success_status(status)) {
      response.body.append(chunk);
      return true;
    }
    // A line may be spread over chunks: "ab\nc" followed by "d\n" yields "ab" and then "cd".
    pending.append(chunk);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      // The view points into pending, so on_line may use it only during the call.
      std::string_view line(pending.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!on_line(line)) {
        stopped = true;
        return false;
      }
    }
    // Drops the lines already handed out and keeps the unfinished rest for the next chunk.
    pending.erase(0, start);
    return true;
  });
  // After a stop, pending still holds lines already handed out, so it must not be taken for a last
  // line.
  if (!stopped && is_success_status(response.status) && !pending.empty()) {
    std::string_view line(pending);
    if (line.back() == '\r') line.remove_suffix(1);
    on_line(line);
  }
  return response;
}

}  // namespace kestrin::local_ai
