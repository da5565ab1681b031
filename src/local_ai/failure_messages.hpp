#pragma once
// The two failures of the model server that the user sees. Both begin with
// "Local AI": analysis pauses a scan on that phrase and search falls back to
// keywords on it.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/errors.hpp"

namespace kestrin::local_ai {

// The model server refused what one request asked (status 400: an image it
// cannot use, an embedding it cannot write): the fault lies with that
// request's input, and the server itself works.
class RequestRefused : public ServiceFailure {
 public:
  using ServiceFailure::ServiceFailure;
};

// "Local AI is unavailable. Run Setup.cmd or restart Kestrin.", naming this
// system's setup command.
std::string unavailable_message();

inline constexpr size_t ERROR_BODY_LIMIT = 400;

// "Local AI returned <status>: <text>", where the text is the `error` member
// of a JSON error body (what the server says went wrong), or else the body
// itself, decoded as UTF-8 with every invalid sequence replaced by U+FFFD,
// in both cases cut to its first 400 code points. A 404 (a model that is not
// installed) adds how to install the models with the setup command.
std::string error_status_message(long status, std::string_view body);

// No answer of the model server needs more; a longer one is refused before
// it is read to its end.
inline constexpr std::size_t REPLY_LIMIT_BYTES = 16 * 1024 * 1024;
std::string oversized_reply_message();

}  // namespace kestrin::local_ai
