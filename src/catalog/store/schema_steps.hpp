#pragma once
// Internal to the store: the upgrade steps that follow the first schema
// version (2). Each step checks what it adds and adds only what is missing,
// and every step runs, in its own transaction, whenever the catalogue opens:
// a step cut short, a catalogue that an older program reopened and set back
// to its own version, or a step that another build knew under another number
// is brought up without harm. The version is the base plus the number of
// steps, so adding a step is adding its entry at the end of schema_steps().
#include <vector>

#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog {

struct SchemaStep {
  const char* name;  // what the step adds, for people reading the code
  void (*run)(sqlite::Connection& db);
};

// The version every catalogue has before the steps: the tables and indexes
// that creating the schema adds when missing.
inline constexpr int BASE_SCHEMA_VERSION = 2;

// The steps in the order they run.
const std::vector<SchemaStep>& schema_steps();

// The version of a catalogue once every step has run.
int current_schema_version();

// Indexes that serve the sort orders and technical filters of browsing.
SchemaStep browse_indexes_step();

// Columns for what a file says of itself beyond the clip metadata: its start
// timecode and reel name, which the edit suite's formats carry.
SchemaStep source_tags_step();

}  // namespace kestrin::catalog
