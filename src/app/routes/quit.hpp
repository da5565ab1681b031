#pragma once
#include <functional>

#include "app/http/route_table.hpp"

namespace kestrin::app::routes {

// POST /api/quit: answers {"ok": true}, then starts the quit sequence.
http::Handler quit_route(std::function<void()> request_quit);

}  // namespace kestrin::app::routes
