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
#include <thread>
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
  ~InternetHandle() {
    if (handle_) WinHttpCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// Owns the request handle and closes it from another thread when the
// caller's event is set or the exchange's limit passes: WinHTTP then ends the
// call in progress on it with a failure. The exchange's thread asks `usable`
// before each call, so that it never uses the handle once it is closed.
class ClosableRequest {
 public:
  ClosableRequest(HINTERNET handle, const Request& request) : handle_(handle) {
    if (request.exchange_limit)
      timer_ = std::thread([this, deadline = std::chrono::steady_clock::now() + *request.exchange_limit] {
        std::unique_lock lock(mutex_);
        if (!finished_changed_.wait_until(lock, deadline, [&] { return finished_; })) close_locked(expired_);
      });
    if (request.abandon_when)
      watch_ = request.abandon_when->watch([this] {
        std::lock_guard guard(mutex_);
        close_locked(abandoned_);
      });
  }
  ~ClosableRequest() {
    watch_.end();
    {
      std::lock_guard guard(mutex_);
      finished_ = true;
      finished_changed_.notify_all();
    }
    if (timer_.joinable()) timer_.join();
    std::lock_guard guard(mutex_);
    bool unused = false;
    close_locked(unused);
  }
  ClosableRequest(const ClosableRequest&) = delete;
  ClosableRequest& operator=(const ClosableRequest&) = delete;

  HINTERNET get() const { return handle_; }
  // False once the handle is closed; the calls on it then fail.
  bool usable() {
    std::lock_guard guard(mutex_);
    return !closed_;
  }
  bool abandoned() {
    std::lock_guard guard(mutex_);
    return abandoned_;
  }
  bool expired() {
    std::lock_guard guard(mutex_);
    return expired_;
  }

 private:
  void close_locked(bool& reason) {
    if (closed_) return;
    closed_ = true;
    reason = true;
    WinHttpCloseHandle(handle_);
  }

  HINTERNET handle_;
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool closed_ = false;     // guarded by mutex_
  bool abandoned_ = false;  // guarded by mutex_
  bool expired_ = false;    // guarded by mutex_
  bool finished_ = false;   // guarded by mutex_
  std::thread timer_;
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
    return InternetHandle(
        WinHttpOpen(L"Kestrin", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  HINTERNET session =
      WinHttpOpen(L"Kestrin", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session)
    session =
        WinHttpOpen(L"Kestrin", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  return InternetHandle(session);
}

class WinHttpClient final : public HttpClient {
 public:
  long perform(const Request& request, const BodySink& sink) override {
    if (request.abandon_when && request.abandon_when->is_set()) throw Abandoned();
    Target target = parse_url(request);
    auto fail = [&](DWORD code) -> IoFailure {
      if (code == ERROR_WINHTTP_TIMEOUT)
        return IoFailure("No answer from " + request.url + " within " + std::to_string(request.timeout.count()) +
                         " ms.");
      return IoFailure(error_text(code));
    };

    InternetHandle session = open_session(request.use_system_proxy);
    if (!session) throw fail(GetLastError());
    // Every wait (name resolution, connecting, sending, each read) has the
    // same bound; the exchange's limit, when it has one, is kept by closing
    // the request (ClosableRequest).
    auto wait_limit = request.timeout;
    if (request.exchange_limit && *request.exchange_limit < wait_limit) wait_limit = *request.exchange_limit;
    int timeout = static_cast<int>(wait_limit.count());
    if (!WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout)) throw fail(GetLastError());

    InternetHandle connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
    if (!connection) throw fail(GetLastError());
    const wchar_t* method = request.body ? L"POST" : L"GET";
    HINTERNET opened = WinHttpOpenRequest(connection.get(), method, target.path_and_query.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          target.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!opened) throw fail(GetLastError());
    ClosableRequest exchange(opened, request);
    // A call that failed because the handle was closed under it tells why.
    auto failed_call = [&]() -> IoFailure {
      DWORD code = GetLastError();
      if (exchange.abandoned()) throw Abandoned();
      if (exchange.expired())
        return IoFailure("No complete answer from " + request.url + " within " +
                         std::to_string(request.exchange_limit->count()) + " ms.");
      return fail(code);
    };
    auto check_usable = [&] {
      if (!exchange.usable()) {
        SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
        throw failed_call();
      }
    };

    // The wait for the status line and headers has a bound of its own, which
    // would otherwise not be the receive time-out.
    DWORD response_timeout = static_cast<DWORD>(timeout);
    check_usable();
    if (!WinHttpSetOption(exchange.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                          sizeof response_timeout))
      throw failed_call();

    DWORD policy = request.follow_redirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                            : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    check_usable();
    WinHttpSetOption(exchange.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD redirects = MAX_REDIRECTS;
    check_usable();
    WinHttpSetOption(exchange.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);

    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += widen(name) + L": " + widen(value) + L"\r\n";
    check_usable();
    if (!headers.empty() && !WinHttpAddRequestHeaders(exchange.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      throw failed_call();

    void* body = request.body ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
    DWORD body_size = request.body ? static_cast<DWORD>(request.body->size()) : 0;
    check_usable();
    if (!WinHttpSendRequest(exchange.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, 0))
      throw failed_call();
    check_usable();
    if (!WinHttpReceiveResponse(exchange.get(), nullptr)) throw failed_call();

    DWORD status = 0;
    DWORD status_size = sizeof status;
    check_usable();
    if (!WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
      throw failed_call();

    // WinHTTP takes a connection that closes early, or a wait that ends
    // (under Wine), for the end of the body; the length announced tells.
    std::optional<unsigned long long> announced;
    wchar_t length_text[32];
    DWORD length_size = sizeof length_text;
    check_usable();
    if (WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                            &length_size, WINHTTP_NO_HEADER_INDEX)) {
      wchar_t* end = nullptr;
      unsigned long long value = std::wcstoull(length_text, &end, 10);
      if (end != length_text && *end == L'\0') announced = value;
    }

    std::vector<char> buffer(READ_SIZE);
    unsigned long long received = 0;
    for (;;) {
      // Waits for the next piece (bounded by the receive time-out) and tells
      // its size; reading no more than that hands it over at once, where a
      // larger read could wait for the buffer to fill. Zero: the body ended.
      DWORD available = 0;
      check_usable();
      if (!WinHttpQueryDataAvailable(exchange.get(), &available)) throw failed_call();
      if (available == 0) break;
      DWORD got = 0;
      check_usable();
      if (!WinHttpReadData(exchange.get(), buffer.data(), available < READ_SIZE ? available : READ_SIZE, &got))
        throw failed_call();
      if (got == 0) break;
      received += got;
      if (!sink(static_cast<long>(status), std::string_view(buffer.data(), got)))
        return static_cast<long>(status);  // closing the handles closes the connection
    }
    // A body cut short by a close from this side is no end of the body.
    check_usable();
    if (announced && received < *announced)
      throw IoFailure("The answer from " + request.url + " broke off after " + std::to_string(received) + " of " +
                      std::to_string(*announced) + " bytes.");
    return static_cast<long>(status);
  }
};

}  // namespace

HttpClient& system_http_client() {
  static WinHttpClient client;
  return client;
}

}  // namespace kestrin::net
