#pragma once
// The checks the model server makes of a request's fields before it does
// anything, with its own wording. Each returns the text of the 400 answer, or
// nothing when the field is acceptable (absent included).
#include <optional>
#include <string>

#include "core/json.hpp"

namespace kestrin::stand_in {

// A duration as text in the server's syntax ("15m", "1h30m", "300ms", "0"),
// a number of seconds, or null.
std::optional<std::string> keep_alive_problem(const Json& body);

// true, false or null.
std::optional<std::string> stream_problem(const Json& body, const std::string& request_name);

// "json", a JSON schema object, or the values that mean "not set" (null, "").
std::optional<std::string> format_problem(const Json& body);

// A whole number; 0 or absent means the model's own dimension.
std::optional<std::string> dimensions_problem(const Json& body);

// Whether the decoded bytes are a picture the vision model can take (JPEG or PNG).
bool is_usable_image(const std::string& bytes);

// Whether `stream` asks for a single answer: only an explicit false does.
bool wants_single_answer(const Json& body);

}  // namespace kestrin::stand_in
