#pragma once
// A catalogue whose local AI is a model-server stand-in of its own, with
// helpers to lay out clips for search and to read search results.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "local_ai/client.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::catalog::testing {

// A clip as search sees it; `folders` lie between the root and the file.
struct SearchClip {
  std::string id;
  std::string location = "Coast";
  std::vector<std::string> folders = {"Coast"};
  std::string filename;  // default: "<id>.mov"
  Json ai = nullptr;     // an object, stored as its JSON text
  std::optional<std::vector<double>> embedding;
  Json extra = Json::object();  // further columns, stored as they are

  SearchClip& at(std::string where) {
    location = std::move(where);
    return *this;
  }
  SearchClip& at(std::string where, std::vector<std::string> path) {
    folders = std::move(path);
    return at(std::move(where));
  }
  SearchClip& named(std::string name) {
    filename = std::move(name);
    return *this;
  }
  SearchClip& described(Json description) {
    ai = std::move(description);
    return *this;
  }
  SearchClip& embedded(std::vector<double> vector) {
    embedding = std::move(vector);
    return *this;
  }
  SearchClip& with(Json columns) {
    extra = std::move(columns);
    return *this;
  }
};

// Against AXIS = (1, 0, 0, 0), the vector scoring(s) has similarity s.
inline const std::vector<double> AXIS = {1, 0, 0, 0};
inline std::vector<double> scoring(double score) { return {score, std::sqrt(1 - score * score), 0, 0}; }

inline SearchClip clip(std::string id) {
  SearchClip made;
  made.id = std::move(id);
  return made;
}

// Every column of a clip row that has no default, with native path separators.
Json search_row(const SearchClip& clip);

// Tools whose local AI is the stand-in.
CatalogueTools tools_of(const testing_support::ModelStandInProcess& stand_in);

class SearchTest : public ::testing::Test {
 protected:
  SearchTest();

  void add(const SearchClip& clip) { insert_clip(catalogue, search_row(clip)); }
  // Runs one statement through the catalogue's own connection.
  void write(const std::string& sql, const sqlite::Parameters& parameters = {});

  Json browse(const BrowseRequest& request) { return catalogue.browse(request); }
  Json search(const std::string& query) {
    BrowseRequest request;
    request.query = query;
    return browse(request);
  }
  static std::vector<std::string> ids(const Json& result);

  // Makes the stand-in answer every embedding with `vector`.
  void answer_embeddings_with(const std::vector<double>& vector);
  std::size_t embed_requests() const;

  std::unique_ptr<testing_support::ModelStandInProcess> stand_in;
  DataFolder data;
  Catalogue catalogue;
};

// A description whose title, description and keywords are the given texts.
Json description(const std::string& title, const std::string& text = "", std::vector<std::string> keywords = {},
                 const std::string& shot_type = "ground");

}  // namespace kestrin::catalog::testing
