// The server on POSIX sockets, with OpenSSL for the TLS variant.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "support/lib/http/test_http_connection.hpp"
#include "support/lib/http/test_http_server.hpp"

namespace kestrin::testing_support {
namespace {

// A plain socket, or TLS over it.
class PosixConnection final : public ServedConnection {
 public:
  // Both are borrowed: answer() creates the TLS session and releases it and the descriptor after
  // the conversation.
  PosixConnection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

  // A receive that outlasts the time-out set in answer() also ends with a result <= 0, so callers
  // treat a silent client like a closed one.
  int receive(char* buffer, int size) override {
    return ssl_ ? SSL_read(ssl_, buffer, size) : static_cast<int>(::recv(fd_, buffer, static_cast<size_t>(size), 0));
  }
  bool send_all(const std::string& bytes) override {
    if (ssl_) return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    size_t sent = 0;
    while (sent < bytes.size()) {
      // The socket may take just part of the bytes, so the loop resumes after those already sent.
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  bool client_closed() override {
    char probe;
    // MSG_PEEK leaves a waiting byte in place, and MSG_DONTWAIT returns -1 when there is none;
    // both count as still open. Just 0, the orderly end of the stream, means closed. The probe
    // looks at the raw socket even under TLS, so it takes no part of a record from the session.
    return ::recv(fd_, &probe, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
  }

 private:
  int fd_;
  SSL* ssl_;  // null for plain HTTP
};

}  // namespace

// A self-signed certificate for 127.0.0.1, made for this server alone.
struct TestHttpServer::Tls {
  SSL_CTX* context = nullptr;

  Tls() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name, which makes the certificate self-signed.
    X509_set_issuer_name(certificate, name);
    // The name matches, so only the missing trust can make a client refuse it.
    X509V3_CTX v3{};
    X509V3_set_ctx(&v3, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* alt_name = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(certificate, alt_name, -1);
    X509_EXTENSION_free(alt_name);
    // Signing comes last because the signature covers the fields and the extension set above; a
    // later change would invalidate it.
    X509_sign(certificate, key, EVP_sha256());
    context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate(context, certificate) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1)
      throw std::runtime_error("cannot set up the test server's certificate");
    // The context holds its own references to the certificate and key, so these local ones can go.
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
  ~Tls() { SSL_CTX_free(context); }
};

// Leaves the port at 0 when binding, so the system picks a free one, and getsockname reads it back
// for url(). The accepting thread starts last because it uses the listener at once.
TestHttpServer::TestHttpServer(Transport transport) {
  ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
  if (transport == Transport::tls_self_signed) tls_ = std::make_unique<Tls>();
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot start the test HTTP server");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Stops in a fixed order. Setting stopping_ and shutting down the open connections wakes blocked
// reads and writes, the notification wakes paused or stalled replies, and shutting down the
// listener wakes accept4. The acceptor is joined before the connection threads are taken, so no
// new thread can be added afterwards.
TestHttpServer::~TestHttpServer() {
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
    for (int fd : open_connections_) ::shutdown(fd, SHUT_RDWR);
  }
  stopping_changed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  {
    std::lock_guard guard(mutex_);
    threads = std::move(connection_threads_);
  }
  // Joined without the lock, since each answer() needs mutex_ to remove its descriptor before it
  // can finish.
  for (auto& thread : threads) thread.join();
}

void TestHttpServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // Checking stopping_ and recording the connection happen under one lock: either the destructor
    // finds the descriptor in the list, or this loop sees stopping_ and closes it.
    std::lock_guard guard(mutex_);
    if (fd < 0 || stopping_) {
      if (fd >= 0) ::close(fd);
      if (stopping_) return;
      continue;
    }
    open_connections_.push_back(fd);
    connection_threads_.emplace_back([this, fd] { answer(fd); });
  }
}

void TestHttpServer::answer(int fd) {
  // Bounds each receive to 10 seconds, so a silent client cannot hold its thread for good.
  timeval patience{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  SSL* ssl = nullptr;
  bool accepted = true;
  if (tls_) {
    ssl = SSL_new(tls_->context);
    SSL_set_fd(ssl, fd);
    accepted = SSL_accept(ssl) == 1;  // not when the client refused the certificate
  }
  if (accepted) {
    PosixConnection connection(fd, ssl);
    converse(connection);
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  {
    // Removed before the close, because the system may reuse the number for the next connection,
    // and the destructor must not shut that one down through a stale entry.
    std::lock_guard guard(mutex_);
    std::erase(open_connections_, fd);
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace kestrin::testing_support
