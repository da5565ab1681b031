#pragma once
// Internal to the store: the upgrade steps that follow the first schema
// version (2). A step brings a catalogue from the version before it to its
// own, written so that running it again changes nothing: a step cut short,
// or a catalogue that an older program reopened and set back to its own
// version, is brought up again without harm. A step runs in one transaction
// with its version change. Steps are numbered by their place in
// schema_steps(), the first one 3, so adding a step is adding its entry at
// the end of that list.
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

// A table of each clip's search vector in the compact form the search index
// holds, kept only while the clip's embedding is unchanged.
SchemaStep vector_copies_step();

// Columns for what a file says of itself beyond the clip metadata: its start
// timecode and reel name, which the edit suite's formats carry.
SchemaStep source_tags_step();

// Column `still_hashes` of `clips` (see media::still_hashes_text), filled
// for every clip whose stills are already in its cache folder.
SchemaStep still_hashes_step();

// Offline and moved footage: whether a clip's file is gone, when a scan last
// found it, and what it holds.
SchemaStep offline_footage_step();

// A table of what the search index derives from each clip's row besides its
// vector, kept only while the row is unchanged.
SchemaStep index_rows_step();

}  // namespace kestrin::catalog
