// The HTTP client on WinHTTP, the system's own, so that Windows needs no
// TLS or HTTP library of ours: certificates are checked against the system's
// store and the proxy is the one the system is set up with.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "net/http_client.hpp"

namespace kestrin::net {
namespace {

constexpr DWORD MAX_REDIRECTS = 10;
constexpr DWORD READ_SIZE = 65536;

// WinHTTP's messages live in winhttp.dll; the others are the system's.
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  DWORD length = 0;
  if (winhttp && code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST)
    length = FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, winhttp, code, 0,
                            reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0)
    length = FormatMessageW(flags | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer),
                            0, nullptr);
  std::string text;
  if (length > 0) {
    int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr, nullptr);
  }
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "WinHTTP error " + std::to_string(code);
  return text + ".";
}

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  InternetHandle(InternetHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~InternetHandle() {
    if (handle_) WinHttpCloseHandle(handle_);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// The exchange runs on WinHTTP's asynchronous calls, so that the calling
// thread waits on its own terms: for the call's completion, the caller's event
// or the exchange's limit. Only that thread ever uses or closes the request
// handle; WinHTTP's callback threads touch nothing but this state. WinHTTP
// may still write into `buffer` and call back after an abandoned request is
// closed, up to its closing notification: the state is therefore shared, and
// the callback holds a reference until that last notification.
struct AsyncState {
  std::mutex mutex;
  std::condition_variable changed;
  bool completed = false;  // guarded by mutex: the call waited for has ended
  DWORD error = 0;         // guarded by mutex: its failure, 0 on success
  DWORD bytes = 0;         // guarded by mutex: what it reported available or read
  bool abandoned = false;  // guarded by mutex: the caller's event was set
  // Written by the calling thread before a read is issued, then by WinHTTP
  // until the read completes; read after that.
  std::vector<char> buffer;
  // Sent from here, so that it outlives a send still in progress.
  std::string body;
};

// The context WinHTTP hands to the callback: owned by the callback once it is
// registered, and deleted at the handle's closing notification.
using StateReference = std::shared_ptr<AsyncState>;

void CALLBACK on_request_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
  auto* reference = reinterpret_cast<StateReference*>(context);
  if (!reference) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete reference;  // the last notification for this handle
    return;
  }
  AsyncState& state = **reference;
  std::lock_guard guard(state.mutex);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      state.completed = true;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      state.bytes = *static_cast<DWORD*>(information);
      state.completed = true;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      state.bytes = length;
      state.completed = true;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      state.error = static_cast<WINHTTP_ASYNC_RESULT*>(information)->dwError;
      if (state.error == 0) state.error = ERROR_WINHTTP_INTERNAL_ERROR;
      state.completed = true;
      break;
    default:
      return;
  }
  state.changed.notify_all();
}

// Why a wait ended without the call's completion.
enum class Interrupted { no, abandoned, expired };

// The request handle with its shared state; closed by the calling thread
// alone, when the exchange ends however it ends.
class AsyncRequest {
 public:
  AsyncRequest(HINTERNET handle, const Request& request)
      : handle_(handle), state_(std::make_shared<AsyncState>()) {
    if (request.exchange_limit) deadline_ = std::chrono::steady_clock::now() + *request.exchange_limit;
    if (request.body) state_->body = *request.body;
  }
  ~AsyncRequest() {
    watch_.end();
    WinHttpCloseHandle(handle_);
    if (!registered_) delete context_;
  }
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  // Registers the callback and the context; false with the error code set
  // when WinHTTP refuses either.
  bool start(const ManualResetEvent* abandon_when) {
    context_ = new StateReference(state_);
    DWORD_PTR value = reinterpret_cast<DWORD_PTR>(context_);
    if (!WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &value, sizeof value)) return false;
    if (WinHttpSetStatusCallback(handle_, on_request_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK)
      return false;
    registered_ = true;
    if (abandon_when)
      watch_ = abandon_when->watch([state = state_] {
        std::lock_guard guard(state->mutex);
        state->abandoned = true;
        state->changed.notify_all();
      });
    return true;
  }

  HINTERNET get() const { return handle_; }
  DWORD_PTR context() const { return reinterpret_cast<DWORD_PTR>(context_); }
  AsyncState& state() { return *state_; }

  // Issues one asynchronous call and waits for its completion. Returns
  // `no` with `error` 0 on success, `no` with `error` set when the call
  // failed, or why the wait ended first; the request must then not be used
  // again (closing it cancels the call).
  template <typename Call>
  Interrupted run(Call call, DWORD& error, DWORD& bytes) {
    {
      std::lock_guard guard(state_->mutex);
      if (state_->abandoned) return Interrupted::abandoned;
      state_->completed = false;
      state_->error = 0;
      state_->bytes = 0;
    }
    if (!call()) {
      error = GetLastError();
      return Interrupted::no;
    }
    std::unique_lock lock(state_->mutex);
    auto done = [&] { return state_->completed || state_->abandoned; };
    if (deadline_) {
      if (!state_->changed.wait_until(lock, *deadline_, done)) return Interrupted::expired;
    } else {
      state_->changed.wait(lock, done);
    }
    if (!state_->completed) return Interrupted::abandoned;
    error = state_->error;
    bytes = state_->bytes;
    return Interrupted::no;
  }

 private:
  HINTERNET handle_;
  std::shared_ptr<AsyncState> state_;
  StateReference* context_ = nullptr;
  bool registered_ = false;  // the callback owns context_ from then on
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  ManualResetEvent::Watch watch_;
};

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path_and_query;
  bool secure = false;
};

Target parse_url(const Request& request) {
  std::wstring url = widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    throw IoFailure("Cannot use the address " + request.url + ": " + error_text(GetLastError()));
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path_and_query.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path_and_query.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path_and_query.empty()) target.path_and_query = L"/";
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return target;
}

// The system's automatic proxy (its settings, else discovery) needs Windows
// 8.1; older systems and Wine fall back to the configured default.
InternetHandle open_session(bool use_system_proxy) {
  if (!use_system_proxy)
    return InternetHandle(WinHttpOpen(L"Kestrin", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  HINTERNET session = WinHttpOpen(L"Kestrin", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (!session)
    session = WinHttpOpen(L"Kestrin", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  return InternetHandle(session);
}

// The failure of a WinHTTP call, in the words of the interface: a time-out
// names the address and the bound.
[[noreturn]] void fail(const Request& request, DWORD code = GetLastError()) {
  if (code == ERROR_WINHTTP_TIMEOUT)
    throw IoFailure("No answer from " + request.url + " within " + std::to_string(request.timeout.count()) + " ms.");
  throw IoFailure(error_text(code));
}

// Every wait (name resolution, connecting, sending, each read) has the same
// bound, never beyond the exchange's limit, which the wait for each call
// keeps (AsyncRequest).
int wait_limit_ms(const Request& request) {
  auto limit = request.timeout;
  if (request.exchange_limit && *request.exchange_limit < limit) limit = *request.exchange_limit;
  return static_cast<int>(limit.count());
}

// One exchange's handles; members close in reverse order, the request first.
struct Exchange {
  InternetHandle session;
  InternetHandle connection;
  std::unique_ptr<AsyncRequest> request;
};

Exchange open_exchange(const Request& request) {
  Target target = parse_url(request);
  Exchange exchange;
  exchange.session = open_session(request.use_system_proxy);
  if (!exchange.session) fail(request);
  int timeout = wait_limit_ms(request);
  if (!WinHttpSetTimeouts(exchange.session.get(), timeout, timeout, timeout, timeout)) fail(request);

  exchange.connection = InternetHandle(WinHttpConnect(exchange.session.get(), target.host.c_str(), target.port, 0));
  if (!exchange.connection) fail(request);
  const wchar_t* method = request.body ? L"POST" : L"GET";
  HINTERNET opened = WinHttpOpenRequest(exchange.connection.get(), method, target.path_and_query.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        target.secure ? WINHTTP_FLAG_SECURE : 0);
  if (!opened) fail(request);
  exchange.request = std::make_unique<AsyncRequest>(opened, request);
  if (!exchange.request->start(request.abandon_when)) fail(request);
  return exchange;
}

// One asynchronous call to its end; a call that fails, or a wait ended by
// the event or the limit, fails the exchange. Returns the bytes it reported.
template <typename Call>
DWORD run_call(AsyncRequest& exchange, const Request& request, Call call) {
  DWORD error = 0;
  DWORD bytes = 0;
  switch (exchange.run(call, error, bytes)) {
    case Interrupted::abandoned:
      throw Abandoned();
    case Interrupted::expired:
      throw IoFailure("No complete answer from " + request.url + " within " +
                      std::to_string(request.exchange_limit->count()) + " ms.");
    case Interrupted::no:
      break;
  }
  if (error != 0) fail(request, error);
  return bytes;
}

// The wait for the status line and headers, and the redirects followed.
void set_request_options(HINTERNET exchange, const Request& request) {
  // The status line and headers have a bound of their own, which would
  // otherwise not be the receive time-out.
  DWORD response_timeout = static_cast<DWORD>(wait_limit_ms(request));
  if (!WinHttpSetOption(exchange, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                        sizeof response_timeout))
    fail(request);

  DWORD policy = request.follow_redirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                          : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(exchange, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD redirects = MAX_REDIRECTS;
  WinHttpSetOption(exchange, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
}

// Sends the headers and the body, and waits for the status line and headers.
void send(AsyncRequest& exchange, const Request& request) {
  std::wstring headers;
  for (const auto& [name, value] : request.headers) headers += widen(name) + L": " + widen(value) + L"\r\n";
  if (!headers.empty() && !WinHttpAddRequestHeaders(exchange.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    fail(request);

  AsyncState& state = exchange.state();
  void* body = request.body ? static_cast<void*>(state.body.data()) : WINHTTP_NO_REQUEST_DATA;
  DWORD body_size = request.body ? static_cast<DWORD>(state.body.size()) : 0;
  run_call(exchange, request, [&] {
    return WinHttpSendRequest(exchange.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size,
                              exchange.context());
  });
  run_call(exchange, request, [&] { return WinHttpReceiveResponse(exchange.get(), nullptr); });
}

long status_of(HINTERNET exchange, const Request& request) {
  DWORD status = 0;
  DWORD status_size = sizeof status;
  if (!WinHttpQueryHeaders(exchange, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
    fail(request);
  return static_cast<long>(status);
}

// WinHTTP takes a connection that closes early, or a wait that ends (under
// Wine), for the end of the body; the length announced tells.
std::optional<unsigned long long> announced_length(HINTERNET exchange) {
  wchar_t length_text[32];
  DWORD length_size = sizeof length_text;
  if (!WinHttpQueryHeaders(exchange, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                           &length_size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  wchar_t* end = nullptr;
  unsigned long long value = std::wcstoull(length_text, &end, 10);
  if (end == length_text || *end != L'\0') return std::nullopt;
  return value;
}

struct BodyRead {
  unsigned long long received = 0;
  bool stopped = false;  // by the sink
};

BodyRead read_body(AsyncRequest& exchange, const Request& request, long status, const BodySink& sink) {
  AsyncState& state = exchange.state();
  state.buffer.resize(READ_SIZE);
  BodyRead read;
  for (;;) {
    // Waits for the next piece (bounded by the receive time-out) and tells
    // its size; reading no more than that hands it over at once, where a
    // larger read could wait for the buffer to fill. Zero: the body ended.
    DWORD available = run_call(exchange, request, [&] { return WinHttpQueryDataAvailable(exchange.get(), nullptr); });
    if (available == 0) return read;
    DWORD wanted = available < READ_SIZE ? available : READ_SIZE;
    DWORD got = run_call(exchange, request,
                    [&] { return WinHttpReadData(exchange.get(), state.buffer.data(), wanted, nullptr); });
    if (got == 0) return read;
    read.received += got;
    if (!sink(status, std::string_view(state.buffer.data(), got))) {
      read.stopped = true;
      return read;
    }
  }
}

class WinHttpClient final : public HttpClient {
 public:
  long perform(const Request& request, const BodySink& sink) override {
    if (request.abandon_when && request.abandon_when->is_set()) throw Abandoned();
    Exchange exchange = open_exchange(request);
    AsyncRequest& call = *exchange.request;
    set_request_options(call.get(), request);
    send(call, request);
    const long status = status_of(call.get(), request);
    const std::optional<unsigned long long> announced = announced_length(call.get());
    const BodyRead read = read_body(call, request, status, sink);
    if (read.stopped) return status;  // the handles close the connection
    if (announced && read.received < *announced)
      throw IoFailure("The answer from " + request.url + " broke off after " + std::to_string(read.received) +
                      " of " + std::to_string(*announced) + " bytes.");
    return status;
  }
};

}  // namespace

HttpClient& system_http_client() {
  static WinHttpClient client;
  return client;
}

}  // namespace kestrin::net
