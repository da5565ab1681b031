#pragma once
#include <string>

namespace kestrin::app::http {

// The current time as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date_now();

}  // namespace kestrin::app::http
