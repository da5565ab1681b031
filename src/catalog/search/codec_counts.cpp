#include "catalog/search/codec_counts.hpp"

#include "catalog/store/clip_expressions.hpp"

namespace kestrin::catalog {

Json codec_counts(Store& store) {
  const std::string& codec = clip_sql::codec();
  return store.connect(Access::read, [&](sqlite::Connection& db) {
    Json codecs = Json::array();
    // Only texts: a name of another kind could not be asked for again.
    for (const auto& row : db.query("SELECT " + codec + " AS codec, COUNT(*) AS count FROM clips INDEXED BY "
                                    "clips_by_codec WHERE typeof(" + codec + ") = 'text' GROUP BY 1 ORDER BY 1"))
      codecs.push_back(Json{{"codec", row["codec"]}, {"count", row["count"]}});
    Json answer = Json::object();
    answer["codecs"] = std::move(codecs);
    return answer;
  });
}

}  // namespace kestrin::catalog
