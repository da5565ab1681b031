#pragma once
// The browse and search algorithm written out plainly, step by step, with no
// index and no shortcut: every query reads the filtered rows in browse order
// and scores each one. The catalogue's own browse must always give what this
// gives.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalogue.hpp"
#include "core/json.hpp"

namespace kestrin::catalog::testing {

class LiteralSearch {
 public:
  explicit LiteralSearch(Catalogue& catalogue) : catalogue_(catalogue) {}

  Json browse(const BrowseRequest& request);

  // Rows are read once and kept until this is called: call it after every
  // write. What is worked out from a row's columns stays, by their values.
  void forget_rows() { rows_.clear(); }

 private:
  struct Row {
    Json record;  // without `embedding`
    std::string folded_text;
    std::optional<std::vector<double>> embedding;
  };
  const Row& row(sqlite::Connection& db, std::int64_t rowid);
  std::string folded_search_text(const Json& row);
  std::optional<std::vector<double>> embedding(const Json& column);

  Catalogue& catalogue_;
  std::map<std::int64_t, Row> rows_;
  std::map<std::string, std::string> folded_texts_;
  std::map<std::string, std::optional<std::vector<double>>> embeddings_;
};

}  // namespace kestrin::catalog::testing
