#pragma once
// Reading fields of the scan job record, which is stored JSON and so may lack
// a field or hold one of another type after a change of version.
#include <cstdint>
#include <string>

#include "core/json.hpp"

namespace kestrin::catalog {

// An integer field; 0 when absent or not an integer.
std::int64_t job_counter(const Json& record, const char* field);
// Whether a field is exactly true.
bool job_flag(const Json& record, const char* field);
// A text field; "" when absent or not a text.
std::string job_text(const Json& record, const char* field);
// The number of clip ids in `ids` (0 when absent).
std::size_t job_id_count(const Json& record);

}  // namespace kestrin::catalog
