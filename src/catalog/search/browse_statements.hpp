#pragma once
// The statements of browsing: the filters as a WHERE clause, the page in a
// sort order read from the index that serves it, and the rows a search keeps
// for the technical filters.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalog/search/browse_request.hpp"
#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog {

// " WHERE ..." (or "" without filters) with its values, every value a
// parameter. `where_in_order` is the same test written for reading a sort
// index: SQLite takes a column compared with one value as constant and drops
// it from the ORDER BY, and then no longer sees that an index whose middle
// column it is still serves the order; a "+" before the location keeps it.
struct FilterClause {
  std::string where;
  std::string where_in_order;
  sqlite::Parameters parameters;
};

// The filters in their order: location, status, favourite, kind, then the
// technical ones.
FilterClause filter_clause(const BrowseRequest& request);

// The statements that read a page in a sort order, each ending in
// " LIMIT ? OFFSET ?" after the filters' values. An order that every clip has
// a value for reads `rows` alone; one that some clips lack reads `rows` for
// those that have it, then `missing_rows` for the others, after counting the
// first with `count_rows` when the page starts among the others.
struct PageStatements {
  std::string rows;
  std::string count_rows;    // empty when every clip has a value
  std::string missing_rows;  // empty when every clip has a value
};
PageStatements page_statements(const SortOrder& sort, const FilterClause& filters);

// The rows of the page in the request's sort order, each order served by its
// index without sorting the rows that pass the filters; the columns of the
// public clip view.
std::vector<sqlite::Row> sorted_page(sqlite::Connection& db, const BrowseRequest& request,
                                     const FilterClause& filters);
// The same rows handed to `each_row` one by one as they are read.
void sorted_page(sqlite::Connection& db, const BrowseRequest& request, const FilterClause& filters,
                 const std::function<void(const sqlite::Statement& row)>& each_row);

// The rowids of the clips that pass the technical filters, ascending.
std::vector<std::int64_t> technical_rowids(sqlite::Connection& db, const TechnicalFilters& filters);

// True when a clip that passes every filter has an embedding.
bool has_embedding_passing(sqlite::Connection& db, const FilterClause& filters);

}  // namespace kestrin::catalog
