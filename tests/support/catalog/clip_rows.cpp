/*
 * Builds one INSERT for `clips` from a JSON object, binding the values and writing the column
 * names into the statement.
 */
#include "support/catalog/clip_rows.hpp"

#include <string>

namespace kestrin::testing_support {

void insert_clip_row(catalog::sqlite::Connection& db, const Json& row, std::string_view verb) {
  std::string names;
  std::string marks;
  catalog::sqlite::Parameters values;
  for (const auto& [name, value] : row.items()) {
    // {"id": 1, "size": 2} gives "id, size" and "?, ?", with the values in the same order.
    names += (names.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ", ?";
    values.push_back(value);
  }
  db.execute(std::string(verb) + " INTO clips (" + names + ") VALUES (" + marks + ")", values);
}

}  // namespace kestrin::testing_support
