#include "search_fixture.hpp"

#include "media/path_text.hpp"

namespace kestrin::catalog::testing {

Json search_row(const SearchClip& clip) {
  const std::string separator(1, media::path_separator());
  std::string filename = clip.filename.empty() ? clip.id + ".mov" : clip.filename;
  std::string relative;
  // Folders {"Coast", "Day"} and id "a" give Coast/Day/a.mov below the root on a platform whose
  // separator is a slash.
  for (const auto& folder : clip.folders) relative += folder + separator;
  relative += filename;
  // A null ai or an absent embedding stays null here; serialising it would store the text "null"
  // instead.
  Json row{{"id", clip.id},
           {"path", separator + "footage" + separator + relative},
           {"root", separator + "footage"},
           {"relative_path", relative},
           {"filename", filename},
           {"location", clip.location},
           {"size", 1000},
           {"modified_ns", 1700000000000000000LL},
           {"fingerprint", "abcdefabcdefabcdefabcdef"},
           {"status", "pending"},
           {"favourite", 0},
           {"updated", 1700000000.5},
           {"ai", clip.ai.is_null() ? Json(nullptr) : Json(to_json_text(clip.ai))},
           {"embedding", clip.embedding ? Json(to_json_text(Json(*clip.embedding))) : Json(nullptr)}};
  // Applied last so that a test can replace a default, such as status "pending", as well as add a
  // column.
  for (const auto& [name, value] : clip.extra.items()) row[name] = value;
  return row;
}

CatalogueTools tools_of(const testing_support::ModelStandInProcess& stand_in) {
  CatalogueTools tools;
  tools.local_ai = std::make_shared<const local_ai::Client>(stand_in.address());
  return tools;
}

SearchTest::SearchTest()
    : stand_in(std::make_unique<testing_support::ModelStandInProcess>(KESTRIN_MODEL_STAND_IN)),
      catalogue(data.text(), tools_of(*stand_in)) {}

// Going through the catalogue lets its search index follow the commit, which a separate raw
// connection would bypass.
void SearchTest::write(const std::string& sql, const sqlite::Parameters& parameters) {
  catalogue.connect(Access::write, [&](sqlite::Connection& db) { db.execute(sql, parameters); });
}

std::vector<std::string> SearchTest::ids(const Json& result) {
  std::vector<std::string> found;
  for (const auto& clip : result.at("clips")) found.push_back(clip.at("id").get<std::string>());
  return found;
}

void SearchTest::answer_embeddings_with(const std::vector<double>& vector) {
  stand_in->control({{"embed_reply", {{"embeddings", {vector}}}}});
}

std::size_t SearchTest::embed_requests() const {
  std::size_t count = 0;
  for (const auto& request : stand_in->requests())
    if (request["path"] == "/api/embed") ++count;
  return count;
}

Json description(const std::string& title, const std::string& text, std::vector<std::string> keywords,
                 const std::string& shot_type) {
  return Json{{"title", title}, {"description", text}, {"keywords", keywords}, {"shot_type", shot_type}};
}

}  // namespace kestrin::catalog::testing
