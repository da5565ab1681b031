/*
 * Runs a request's work and turns what it throws into a JSON error or a line on the error output.
 * None of the standard exceptions caught here travel on to the thread's loop.
 */
#include "app/http/failure_mapping.hpp"

#include <cstdio>

#include "app/http/connection.hpp"

namespace kestrin::app::http {
namespace {

void report_unanswered(const HttpRequest& request, const std::exception& error) {
  std::fprintf(stderr, "Request %s %s was left unanswered:\n%s: %s\n", request.method.c_str(),
               request.target.c_str(), failure_kind(error), error.what());
}

}  // namespace

int failure_status(const Failure& failure, Method method) {
  if (dynamic_cast<const NotFound*>(&failure)) return 404;
  if (dynamic_cast<const FileMissing*>(&failure)) return method == Method::get ? 404 : 400;
  return 400;
}

void answer_failures(Exchange& exchange, Method method, const std::function<void()>& work) {
  try {
    work();
  } catch (const WriteFailure& failure) {
    // The client went away (a preview abandoned half-way): nothing to tell.
    if (method != Method::get) report_unanswered(exchange.request(), failure);
  } catch (const Failure& failure) {
    // Once the status line is out, a second answer would land inside the first one's body.
    if (exchange.answered()) return report_unanswered(exchange.request(), failure);
    // Writing the error answer can itself throw, and the catch clauses beside this one do not
    // cover an exception raised inside a handler.
    try {
      exchange.json_error(failure.what(), failure_status(failure, method));
    } catch (const std::exception& error) {
      report_unanswered(exchange.request(), error);
    }
  } catch (const std::exception& error) {
    report_unanswered(exchange.request(), error);
  }
}

}  // namespace kestrin::app::http
