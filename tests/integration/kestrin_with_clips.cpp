#include "kestrin_with_clips.hpp"

#include <cmath>

#include "catalog/catalogue.hpp"
#include "support/catalog/sampled_clips.hpp"

namespace kestrin::testing_support {
namespace {

const Json QUERY_VECTOR = {{"embed_reply", {{"embeddings", {{1, 0, 0, 0}}}}}};

}  // namespace

Json scored_clip_columns(const std::string& id, const std::string& location, const Json& ai, double score) {
  // The second component brings the length to 1: a score of 0.6 gives (0.6, 0.8, 0, 0). A score
  // beyond -1 to 1 would make the root NaN.
  const Json embedding = Json::array({score, std::sqrt(1 - score * score), 0, 0});
  return Json{{"id", id},
              {"path", "/footage/" + location + "/" + id + ".mov"},
              {"root", "/footage"},
              {"relative_path", location + "/" + id + ".mov"},
              {"filename", id + ".mov"},
              {"location", location},
              {"size", 1000},
              {"modified_ns", 1},
              {"fingerprint", "abcdefabcdefabcdefabcdef"},
              {"updated", 1700000000.5},
              {"ai", to_json_text(ai)},
              {"embedding", to_json_text(embedding)}};
}

KestrinWithClips::KestrinWithClips(const std::vector<Json>& rows)
    : model_(std::make_unique<ModelStandInProcess>(KESTRIN_MODEL_STAND_IN)) {
  restore_query_vector();
  {
    // The inner scope destroys this catalogue before Kestrin opens the same data folder.
    catalog::Catalogue catalogue(workspace_.text() + "/data");
    for (const Json& row : rows) insert_clip_row(catalogue, row);
  }
  instance_ = std::make_unique<KestrinInstance>(
      std::vector<std::string>{"--no-window"},
      std::map<std::string, std::optional<std::string>>{{"KESTRIN_WORKSPACE", workspace_.text()},
                                                        {"KESTRIN_MODEL_PORT", std::to_string(model_->port())}});
}

KestrinWithClips::~KestrinWithClips() = default;

int KestrinWithClips::port() const { return instance_->port(); }

const std::string& KestrinWithClips::token() const { return instance_->token(); }

void KestrinWithClips::restore_query_vector() { model_->control(QUERY_VECTOR); }

}  // namespace kestrin::testing_support
