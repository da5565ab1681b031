#pragma once
// The loopback HTTP service: the state its request handlers share, and the
// serve loop.
#include <atomic>
#include <string>

#include "app/http/dispatch.hpp"
#include "app/http/listener.hpp"
#include "app/http/route_table.hpp"
#include "app/preview_registry.hpp"
#include "app/setup_job.hpp"
#include "catalog/catalogue.hpp"
#include "local_ai/client.hpp"
#include "paths/paths.hpp"

namespace kestrin::app {

struct ServiceSettings {
  int port = 0;
  paths::Locations locations;
};

class Server {
 public:
  // Sets the fields, creates the access token, then binds 127.0.0.1:<port>
  // and listens. A port that cannot be bound fails here.
  Server(catalog::Catalogue& catalogue, const local_ai::Client& local_ai, ServiceSettings settings);
  // Waits for the requests being answered.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves until the quit sequence stops the loop, or until an interrupt
  // (Ctrl+C), which first asks a running scan to pause and waits for it.
  void serve();
  // Closes the listening socket.
  void close();
  // Starts the quit sequence once; later calls do nothing. Returns at once.
  void request_quit();
  // Starts the local AI preparation job in the background, with the runtime
  // installers and the model downloads when `download` is set. Fails with
  // InvalidInput "Local AI preparation is already running." while a job runs.
  void prepare(bool download = false);

  bool closing() const { return closing_.load(); }
  int port() const { return listener_.port(); }

  catalog::Catalogue& catalogue;
  const local_ai::Client& local_ai;
  const ServiceSettings settings;
  const std::string token;  // never changes after construction
  PreviewRegistry previews;
  SetupJob setup;

 private:
  std::atomic<bool> closing_{false};  // set once, by the first quit request
  http::Listener listener_;
  const http::RouteTable routes_;  // never changes after construction
  const http::Service service_;    // never changes after construction
};

}  // namespace kestrin::app
