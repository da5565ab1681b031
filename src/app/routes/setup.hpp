#pragma once
#include <functional>

#include "app/http/route_table.hpp"

namespace kestrin::app::routes {

// POST /api/setup: starts the local AI preparation job with downloads and
// answers {"ok": true} at once; the job reports through the setup state.
// Fails while a job runs (start_preparation raises it).
http::Handler setup_route(std::function<void()> start_preparation);

}  // namespace kestrin::app::routes
