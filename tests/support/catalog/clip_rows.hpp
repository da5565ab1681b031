#pragma once
// Rows of `clips` written as given, for tests that set up a catalogue's table
// directly.
#include <string_view>

#include "catalog/store/sqlite.hpp"
#include "core/json.hpp"

namespace kestrin::testing_support {

// Writes a row of every column given; `verb` may be "INSERT OR REPLACE" and
// the like.
void insert_clip_row(catalog::sqlite::Connection& db, const Json& row, std::string_view verb = "INSERT");

}  // namespace kestrin::testing_support
