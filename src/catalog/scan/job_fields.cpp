/*
 * Lenient lookups in a JSON record: each finds its member once and tests the type before
 * converting, so a missing or mistyped member gives a neutral value instead of an exception.
 */
#include "catalog/scan/job_fields.hpp"

namespace kestrin::catalog {

// A number stored as 3.0 is no integer and reads as 0.
std::int64_t job_counter(const Json& record, const char* field) {
  auto found = record.find(field);
  if (found == record.end() || !found->is_number_integer()) return 0;
  return found->get<std::int64_t>();
}

bool job_flag(const Json& record, const char* field) {
  auto found = record.find(field);
  return found != record.end() && found->is_boolean() && found->get<bool>();
}

std::string job_text(const Json& record, const char* field) {
  auto found = record.find(field);
  if (found == record.end() || !found->is_string()) return "";
  return found->get<std::string>();
}

// Counts elements of any type, not just texts.
std::size_t job_id_count(const Json& record) {
  auto ids = record.find("ids");
  return ids != record.end() && ids->is_array() ? ids->size() : 0;
}

}  // namespace kestrin::catalog
