// The HTTP client on WinHTTP, the system's own, so that Windows needs no
// TLS or HTTP library of ours: certificates are checked against the system's
// store and the proxy is the one the system is set up with.
#include <windows.h>
#include <winhttp.h>

#include <cwchar>
#include <optional>
#include <string>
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

// The failure of the WinHTTP call that just failed, in the words of the
// interface: a time-out names the address and the bound.
[[noreturn]] void fail(const Request& request) {
  DWORD code = GetLastError();
  if (code == ERROR_WINHTTP_TIMEOUT)
    throw IoFailure("No answer from " + request.url + " within " + std::to_string(request.timeout.count()) + " ms.");
  throw IoFailure(error_text(code));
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

// One exchange's handles; members close in reverse order, the request first.
struct Exchange {
  InternetHandle session;
  InternetHandle connection;
  InternetHandle request;
};

Exchange open_exchange(const Request& request) {
  Target target = parse_url(request);
  Exchange exchange;
  exchange.session = open_session(request.use_system_proxy);
  if (!exchange.session) fail(request);
  // Every wait (name resolution, connecting, sending, each read) has the
  // same bound; none covers the exchange as a whole.
  int timeout = static_cast<int>(request.timeout.count());
  if (!WinHttpSetTimeouts(exchange.session.get(), timeout, timeout, timeout, timeout)) fail(request);

  exchange.connection = InternetHandle(WinHttpConnect(exchange.session.get(), target.host.c_str(), target.port, 0));
  if (!exchange.connection) fail(request);
  const wchar_t* method = request.body ? L"POST" : L"GET";
  exchange.request = InternetHandle(WinHttpOpenRequest(exchange.connection.get(), method,
                                                       target.path_and_query.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                       WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                       target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!exchange.request) fail(request);
  return exchange;
}

// The wait for the status line and headers, and the redirects followed.
void set_request_options(HINTERNET exchange, const Request& request) {
  // The status line and headers have a bound of their own, which would
  // otherwise not be the receive time-out.
  DWORD response_timeout = static_cast<DWORD>(request.timeout.count());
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
void send(HINTERNET exchange, const Request& request) {
  std::wstring headers;
  for (const auto& [name, value] : request.headers) headers += widen(name) + L": " + widen(value) + L"\r\n";
  if (!headers.empty() && !WinHttpAddRequestHeaders(exchange, headers.c_str(), static_cast<DWORD>(headers.size()),
                                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    fail(request);

  void* body = request.body ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
  DWORD body_size = request.body ? static_cast<DWORD>(request.body->size()) : 0;
  if (!WinHttpSendRequest(exchange, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, 0) ||
      !WinHttpReceiveResponse(exchange, nullptr))
    fail(request);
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

BodyRead read_body(HINTERNET exchange, const Request& request, long status, const BodySink& sink) {
  std::vector<char> buffer(READ_SIZE);
  BodyRead read;
  for (;;) {
    // Waits for the next piece (bounded by the receive time-out) and tells
    // its size; reading no more than that hands it over at once, where a
    // larger read could wait for the buffer to fill. Zero: the body ended.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(exchange, &available)) fail(request);
    if (available == 0) return read;
    DWORD got = 0;
    if (!WinHttpReadData(exchange, buffer.data(), available < READ_SIZE ? available : READ_SIZE, &got)) fail(request);
    if (got == 0) return read;
    read.received += got;
    if (!sink(status, std::string_view(buffer.data(), got))) {
      read.stopped = true;
      return read;
    }
  }
}

class WinHttpClient final : public HttpClient {
 public:
  long perform(const Request& request, const BodySink& sink) override {
    Exchange exchange = open_exchange(request);
    set_request_options(exchange.request.get(), request);
    send(exchange.request.get(), request);
    const long status = status_of(exchange.request.get(), request);
    const std::optional<unsigned long long> announced = announced_length(exchange.request.get());
    const BodyRead read = read_body(exchange.request.get(), request, status, sink);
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
