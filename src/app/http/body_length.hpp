#pragma once
#include <cstddef>

#include "app/http/request.hpp"

namespace kestrin::app::http {

// The largest POST body any route takes, in bytes.
inline constexpr std::size_t BODY_LIMIT = 20000;

// The body length a request announces in Content-Length: 0 without the
// header. The value is ASCII digits, with spaces or tabs around them allowed.
// Fails with InvalidInput: "Request is too large" for a negative value or one
// above `limit`, a description of the value when it is no whole number, or
// when the header is given more than once.
std::size_t announced_body_length(const HttpRequest& request, std::size_t limit);

}  // namespace kestrin::app::http
