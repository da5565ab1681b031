#pragma once
// Kestrin started on a catalogue whose clip rows are written before the
// start, beside a model stand-in that embeds every query as (1, 0, 0, 0): a
// clip's semantic score is the first component of its embedding.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/shared_fixture_suite.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::testing_support {

// The columns of a clip at /footage/<location>/<id>.mov (1,000 bytes), with
// the description `ai` and an embedding of length 1 whose first component is
// `score`; other columns are added by the caller.
Json scored_clip_columns(const std::string& id, const std::string& location, const Json& ai, double score);

class KestrinWithClips {
 public:
  explicit KestrinWithClips(const std::vector<Json>& rows);
  ~KestrinWithClips();

  ModelStandInProcess& model() { return *model_; }
  int port() const;
  const std::string& token() const;
  std::filesystem::path data_folder() const { return workspace_.path() / "data"; }
  RawResponse get(const std::string& target) const { return http_get(port(), target); }
  // Makes every query vector (1, 0, 0, 0) again after a test changed it.
  void restore_query_vector();

 private:
  std::unique_ptr<ModelStandInProcess> model_;
  TemporaryFolder workspace_;
  std::unique_ptr<KestrinInstance> instance_;
};

template <std::vector<Json> (*Rows)()>
std::unique_ptr<KestrinWithClips> start_kestrin_with_clips() {
  return std::make_unique<KestrinWithClips>(Rows());
}

// The base of a suite whose tests share one KestrinWithClips, started on the
// rows `Rows` gives.
template <std::vector<Json> (*Rows)()>
class KestrinWithClipsSuite : public SharedFixtureSuite<KestrinWithClips, start_kestrin_with_clips<Rows>> {
 protected:
  static KestrinWithClips& kestrin() { return KestrinWithClipsSuite::shared(); }
  static RawResponse get(const std::string& target) { return kestrin().get(target); }
  static ModelStandInProcess& model() { return kestrin().model(); }
  // The clip ids of a clip list's answer, in order.
  static std::vector<std::string> ids(const RawResponse& answer) {
    std::vector<std::string> found;
    const Json body = answer.json();
    for (const auto& clip : body["clips"]) found.push_back(clip["id"].get<std::string>());
    return found;
  }
};

}  // namespace kestrin::testing_support
