#pragma once
// How the failures raised while a request is handled are answered.
#include <functional>

#include "app/http/exchange.hpp"
#include "app/http/route_table.hpp"
#include "core/errors.hpp"

namespace kestrin::app::http {

// 404 for NotFound, and for FileMissing on a GET; 400 for every other kind.
int failure_status(const Failure& failure, Method method);

// Runs `work` and answers what it raises: a failure of the four kinds as
// {"error": <its sentence>} with its status; the client hanging up while a
// GET answer is written ends the exchange silently; anything else (a database
// failure, say), or a failure once the answer has begun, leaves the request
// unanswered with its trace on the error output. The one place where a
// request's failures are caught.
void answer_failures(Exchange& exchange, Method method, const std::function<void()>& work);

}  // namespace kestrin::app::http
