/*
 * Builds the SQL that lists clips and runs it page by page. The filters become one WHERE text in
 * two spellings with a shared list of values; a sort key picks an index and an ORDER BY, and both
 * are joined into statements that end in a limit and an offset. Reading a page binds the filter
 * values first and those two numbers last, so placeholders and values must keep the same order
 * throughout. Where clips can lack the sort value, a second statement fills the page from those
 * clips.
 */
#include "catalog/search/browse_statements.hpp"

#include <algorithm>

#include "catalog/records/clip_records.hpp"
#include "catalog/store/clip_expressions.hpp"

namespace kestrin::catalog {
namespace {

// Appends conditions to a FilterClause it only refers to, so the clause must outlive the builder.
// Each call extends both spellings and adds at most one value, which keeps the nth `?` of either
// text matched to the nth parameter.
class ClauseBuilder {
 public:
  explicit ClauseBuilder(FilterClause& clause) : clause_(clause) {}

  void add(const std::string& condition) { add_both(condition, condition); }
  void add(const std::string& condition, Json value) { add_in_order(condition, condition, std::move(value)); }
  // A condition written another way for reading a sort index.
  void add_in_order(const std::string& condition, const std::string& in_order, Json value) {
    add_both(condition, in_order);
    clause_.parameters.push_back(std::move(value));
  }

 private:
  void add_both(const std::string& condition, const std::string& in_order) {
    clause_.where += clause_.where.empty() ? " WHERE " : " AND ";
    clause_.where += condition;
    clause_.where_in_order += clause_.where_in_order.empty() ? " WHERE " : " AND ";
    clause_.where_in_order += in_order;
  }

  FilterClause& clause_;
};

const char* orientation_name(Orientation orientation) {
  switch (orientation) {
    case Orientation::landscape: return "landscape";
    case Orientation::portrait: return "portrait";
    case Orientation::square: return "square";
    case Orientation::any: break;
  }
  // Reached for `any` alone, which add_technical tests for before it asks for a name.
  return "";
}

const char* picture_class_name(PictureClass picture_class) {
  switch (picture_class) {
    case PictureClass::sd: return "sd";
    case PictureClass::hd: return "hd";
    case PictureClass::uhd: return "uhd";
    case PictureClass::any: break;
  }
  return "";
}

void add_technical(ClauseBuilder& clause, const TechnicalFilters& filters) {
  if (!filters.codec.empty()) clause.add(clip_sql::codec() + " = ?", filters.codec);
  if (filters.orientation != Orientation::any)
    clause.add(clip_sql::orientation() + " = ?", orientation_name(filters.orientation));
  if (filters.picture_class != PictureClass::any)
    clause.add(clip_sql::picture_class() + " = ?", picture_class_name(filters.picture_class));
  // A text or other value that is no number never passes a range.
  if (filters.min_duration) clause.add(clip_sql::duration() + " >= ?", *filters.min_duration);
  if (filters.max_duration) clause.add(clip_sql::duration() + " < ?", *filters.max_duration);
  // SQLite ranks a text above every number, so `>= ?` alone would let one through.
  if (filters.min_duration || filters.max_duration)
    clause.add("typeof(" + clip_sql::duration() + ") IN ('integer', 'real')");
}

// How a sort order reads: its index, its key and whether clips can lack it.
struct SortPlan {
  // The index is named in the statement, so key and index must fit together: SQLite refuses a
  // statement whose INDEXED BY index is missing or unusable.
  const char* index;
  std::string key;
  bool nullable;
};

SortPlan plan_of(SortKey key) {
  switch (key) {
    case SortKey::modified: return {"clips_by_modified", "modified_ns", false};
    case SortKey::size: return {"clips_by_size", "size", false};
    case SortKey::duration: return {"clips_by_duration", clip_sql::duration(), true};
    case SortKey::picture_area: return {"clips_by_picture_area", clip_sql::picture_area(), true};
    // NOCASE folds ASCII letters only; titles that differ just in such case tie, and the catalogue
    // order decides between them.
    case SortKey::title: return {"clips_by_title", clip_sql::title() + " COLLATE NOCASE", false};
    case SortKey::catalogue: break;
  }
  return {"clips_order", "", false};
}

// One direction goes on every term, so that descending is the same index read backwards. Size
// descending gives ` ORDER BY size DESC, location DESC, relative_path DESC, id DESC`; an empty key
// leaves the last three terms.
std::string ordered_by(const std::string& key, bool descending) {
  const char* direction = descending ? " DESC" : "";
  std::string order = " ORDER BY ";
  if (!key.empty()) order += key + direction + ", ";
  return order + "location" + direction + ", relative_path" + direction + ", id" + direction;
}

// `where` is either empty or already starts with ` WHERE `. The condition goes last and must hold
// no `?`, since no value is added for it.
std::string with_condition(const std::string& where, const std::string& condition) {
  return where + (where.empty() ? " WHERE " : " AND ") + condition;
}

// Named, so that the order always comes from the index: the planner would
// rather take an index that serves a filter and sort every row it passes.
std::string select_from(const char* index, const std::string& what) {
  return std::string("SELECT ") + what + " FROM clips INDEXED BY " + index;
}

}  // namespace

FilterClause filter_clause(const BrowseRequest& request) {
  FilterClause clause;
  ClauseBuilder builder(clause);
  if (!request.location.empty()) builder.add_in_order("location = ?", "+location = ?", request.location);
  if (!request.status.empty()) builder.add("status = ?", request.status);
  if (request.favourite) builder.add("favourite = 1");
  if (!request.kind.empty()) builder.add("json_extract(ai, '$.shot_type') = ?", request.kind);
  if (request.offline != OfflineClips::shown)
    builder.add(request.offline == OfflineClips::only ? "offline = 1" : "offline = 0");
  add_technical(builder, request.technical);
  return clause;
}

PageStatements page_statements(const SortOrder& sort, const FilterClause& filters) {
  const SortPlan plan = plan_of(sort.key);
  const std::string order = ordered_by(plan.key, sort.descending) + " LIMIT ? OFFSET ?";
  PageStatements statements;
  // The catalogue order's own index starts with the location: there the
  // plain test reads only that location's part of it.
  const std::string& where = sort.key == SortKey::catalogue ? filters.where : filters.where_in_order;
  if (!plan.nullable) {
    statements.rows = select_from(plan.index, PUBLIC_VIEW_COLUMNS) + where + order;
    return statements;
  }
  // Two ranges of the same index: the clips that have the value in its
  // order, then those without it in the catalogue order (named without the
  // key, whose one value SQLite would otherwise sort by).
  const std::string known = with_condition(where, plan.key + " IS NOT NULL");
  statements.rows = select_from(plan.index, PUBLIC_VIEW_COLUMNS) + known + order;
  // Has no limit or offset, so it takes the filters' values alone.
  statements.count_rows = select_from(plan.index, "COUNT(*)") + known;
  // Stays ascending even when the sort is descending: clips without the value are listed last in
  // the plain catalogue order.
  statements.missing_rows = select_from(plan.index, PUBLIC_VIEW_COLUMNS) + with_condition(where, plan.key + " IS NULL") +
                            ordered_by("", false) + " LIMIT ? OFFSET ?";
  return statements;
}

// Example with 1000 clips that have the sort value and a page size of 500: at offset 800 the first
// read finds 200, and the other 300 come from the start of the missing rows. At offset 1200 it
// finds none, so the missing rows are read from 1200 − 1000 = 200.
void sorted_page(sqlite::Connection& db, const BrowseRequest& request, const FilterClause& filters,
                 const std::function<void(const sqlite::Statement& row)>& each_row) {
  const PageStatements statements = page_statements(request.sort, filters);
  auto read = [&](const std::string& statement, std::int64_t limit, std::int64_t offset) {
    // A copy, because the count further down needs the filters' values without limit and offset.
    sqlite::Parameters parameters = filters.parameters;
    parameters.push_back(limit);
    parameters.push_back(offset);
    sqlite::Statement rows(db, statement);
    rows.bind(parameters);
    std::int64_t count = 0;
    for (; rows.step(); ++count) each_row(rows);
    return count;
  };
  const std::int64_t found = read(statements.rows, request.page_size, request.offset);
  const auto wanted = request.page_size - found;
  if (statements.missing_rows.empty() || wanted == 0) return;
  std::int64_t offset = 0;
  // Finding some rows, though fewer than a page, means the valued clips ended within this page, so
  // the missing ones start at 0 and no count is needed.
  if (found == 0)
    offset = request.offset - db.query_value(statements.count_rows, filters.parameters).get<std::int64_t>();
  read(statements.missing_rows, wanted, std::max<std::int64_t>(offset, 0));
}

std::vector<sqlite::Row> sorted_page(sqlite::Connection& db, const BrowseRequest& request,
                                     const FilterClause& filters) {
  std::vector<sqlite::Row> rows;
  sorted_page(db, request, filters, [&](const sqlite::Statement& row) { rows.push_back(row.row()); });
  return rows;
}

std::vector<std::int64_t> technical_rowids(sqlite::Connection& db, const TechnicalFilters& filters) {
  FilterClause clause;
  ClauseBuilder builder(clause);
  add_technical(builder, filters);
  std::vector<std::int64_t> rowids;
  // Without filters the clause is empty and every rowid is returned. The statement asks for no
  // order, hence the sort afterwards.
  sqlite::Statement rows(db, "SELECT rowid FROM clips" + clause.where);
  rows.bind(clause.parameters);
  while (rows.step()) rowids.push_back(rows.integer(0));
  std::sort(rowids.begin(), rowids.end());
  return rowids;
}

bool has_embedding_passing(sqlite::Connection& db, const FilterClause& filters) {
  // The limit lets SQLite stop at the first match; the result only tells whether a row came back.
  return db.query_row("SELECT 1 FROM clips" + with_condition(filters.where, "embedding IS NOT NULL") + " LIMIT 1",
                      filters.parameters)
      .has_value();
}

}  // namespace kestrin::catalog
