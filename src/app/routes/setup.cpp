#include "app/routes/setup.hpp"

namespace kestrin::app::routes {

// No body member is read.
http::Handler setup_route(std::function<void()> start_preparation) {
  return [start_preparation = std::move(start_preparation)](http::RouteCall&) { start_preparation(); };
}

}  // namespace kestrin::app::routes
