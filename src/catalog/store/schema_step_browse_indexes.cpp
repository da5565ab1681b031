// Upgrade step: the indexes behind browsing's sort orders and technical
// filters. Each sort index ends in the catalogue order, which settles ties
// and lets one index serve both directions; the expressions are those of
// clip_expressions, which the statements of browsing use word for word.
#include <set>
#include <string>

#include "catalog/store/clip_expressions.hpp"
#include "catalog/store/schema_steps.hpp"

namespace kestrin::catalog {
namespace {

struct BrowseIndex {
  const char* name;
  std::string columns;
  std::set<std::string> reads;  // the columns of `clips` the index needs
};

std::string sorted_by(const std::string& key) { return key + ", location, relative_path, id"; }

const std::set<std::string> ORDER = {"location", "relative_path", "id"};

std::set<std::string> order_and(std::set<std::string> columns) {
  columns.insert(ORDER.begin(), ORDER.end());
  return columns;
}

void run(sqlite::Connection& db) {
  const std::vector<BrowseIndex> indexes = {
      {"clips_by_modified", sorted_by("modified_ns"), order_and({"modified_ns"})},
      {"clips_by_size", sorted_by("size"), order_and({"size"})},
      {"clips_by_duration", sorted_by(clip_sql::duration()), order_and({"metadata"})},
      {"clips_by_picture_area", sorted_by(clip_sql::picture_area()), order_and({"metadata"})},
      {"clips_by_title", sorted_by(clip_sql::title() + " COLLATE NOCASE"), order_and({"overrides", "ai", "filename"})},
      {"clips_by_codec", clip_sql::codec(), {"metadata"}},
      {"clips_by_orientation", clip_sql::orientation(), {"metadata"}},
      {"clips_by_picture_class", clip_sql::picture_class(), {"metadata"}},
  };
  // A catalogue of the first versions may lack columns, which are left as
  // they are: an index that reads a missing one is not made, and browsing in
  // its order fails there as the other uses of that column do.
  std::set<std::string> columns;
  for (const auto& row : db.query("SELECT name FROM pragma_table_info('clips')"))
    columns.insert(row["name"].get<std::string>());
  for (const auto& index : indexes) {
    bool readable = true;
    for (const auto& column : index.reads) readable = readable && columns.count(column) > 0;
    if (readable) db.execute(std::string("CREATE INDEX IF NOT EXISTS ") + index.name + " ON clips(" + index.columns + ")");
  }
}

}  // namespace

SchemaStep browse_indexes_step() { return {"indexes for browsing's sort orders and technical filters", run}; }

}  // namespace kestrin::catalog
