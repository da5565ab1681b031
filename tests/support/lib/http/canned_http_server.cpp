/*
 * Serves fixed answers over loopback from one background thread. The constructor fills in the
 * answers and queues the first accept before the thread starts. The thread then takes one
 * connection at a time: it reads the request, records it, answers and shuts the connection down.
 * The request list changes while the test may read it, hence its mutex.
 */
#include "support/lib/http/canned_http_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

namespace kestrin::testing_support {

using boost::asio::ip::tcp;

struct CannedHttpServer::Loop {
  std::map<std::string, std::string> answers;
  boost::asio::io_context context;
  tcp::acceptor acceptor{context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
  mutable std::mutex mutex;
  std::vector<std::string> requests;  // guarded by mutex
  std::thread thread;

  // One connection at a time, on the loop's own thread.
  void serve_one(tcp::socket& socket) {
    boost::system::error_code error;
    std::string received;
    // The read may go past the blank line: head_end marks the end of the head, and what follows is
    // the start of the body.
    size_t head_end = boost::asio::read_until(socket, boost::asio::dynamic_buffer(received), "\r\n\r\n", error);
    if (error) return;
    std::string head = received.substr(0, head_end);
    std::string body = received.substr(head_end);
    size_t length_at = head.find("Content-Length: ");
    if (length_at != std::string::npos) {
      // The header name with its colon and space has 16 characters, and stoul stops at the line's
      // end. With a length of 100 and 30 bytes already here, 70 are still to be read.
      size_t length = std::stoul(head.substr(length_at + 16));
      if (body.size() < length) {
        std::string rest(length - body.size(), '\0');
        boost::asio::read(socket, boost::asio::buffer(rest), error);
        body += rest;
      }
    }
    {
      std::lock_guard guard(mutex);
      // Recorded before the answer goes out, so a client that has its answer finds its request in
      // the list.
      requests.push_back(head + body);
    }
    // In GET /a HTTP/1.1 the first space is at 3, so the path starts at 4 and runs 2 characters to
    // the next space.
    size_t path_start = head.find(' ') + 1;
    std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);
    auto found = answers.find(path);
    std::string answer = found != answers.end() ? found->second
                                                : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(answer), error);
    socket.shutdown(tcp::socket::shutdown_both, error);
  }

  void accept_next() {
    acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
      if (error) return;
      serve_one(socket);
      // Queued only after serving, which keeps connections one at a time; the pending accept also
      // keeps run() from returning.
      accept_next();
    });
  }
};

CannedHttpServer::CannedHttpServer(std::map<std::string, std::string> answers) : loop_(std::make_unique<Loop>()) {
  loop_->answers = std::move(answers);
  port_ = loop_->acceptor.local_endpoint().port();
  loop_->accept_next();
  loop_->thread = std::thread([loop = loop_.get()] { loop->context.run(); });
}

CannedHttpServer::~CannedHttpServer() {
  // No further connection is taken after stop(); join() waits for one still being served, which
  // uses the loop until it ends.
  loop_->context.stop();
  loop_->thread.join();
}

std::string CannedHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> CannedHttpServer::requests() const {
  std::lock_guard guard(loop_->mutex);
  return loop_->requests;
}

}  // namespace kestrin::testing_support
