/*
 * Fixes the exact text that clip_search_text builds from a clip record, one line each for title,
 * description, keywords, folder context and original filename. The ai column supplies the first
 * three lines and the overrides column is laid over it. Mappings passed as arguments take the
 * place of those columns.
 */
#include "catalog/records/search_text.hpp"

#include <gtest/gtest.h>

#include "media/path_text.hpp"

namespace kestrin::catalog {
namespace {

// A clip record with the columns the search text reads; `folders` are joined
// with this system's separator.
Json clip_in(const std::vector<std::string>& folders, const std::string& filename, Json ai = nullptr,
             Json overrides = nullptr) {
  // Each folder is followed by a separator, so no folders at all gives the bare filename, the form
  // of a clip directly in its root.
  std::string relative;
  for (const auto& folder : folders) relative += folder + media::path_separator();
  relative += filename;
  return Json{{"relative_path", relative}, {"filename", filename}, {"ai", ai}, {"overrides", overrides}};
}

const Json AI = Json{{"title", "Waves at dusk"},
                     {"description", "Waves break on rocks."},
                     {"keywords", {"sea", "rocks", "dusk"}},
                     {"shot_type", "ground"}};

TEST(SearchText, FiveLinesFromTheStoredDescription) {
  Json clip = clip_in({"Coast", "Cornwall"}, "wave_01.mov", to_json_text(AI));
  EXPECT_EQ(clip_search_text(clip),
            "Waves at dusk\nWaves break on rocks.\nsea, rocks, dusk\nFolder context: Coast / Cornwall\n"
            "Original filename: wave_01.mov");
}

TEST(SearchText, ClipWithoutDescriptionDirectlyInItsRoot) {
  // A null column, an empty text and an empty object must read alike. The three description lines
  // stay in place as blank lines, and the root folder is written as ".".
  for (Json ai : {Json(nullptr), Json(""), Json("{}")}) {
    EXPECT_EQ(clip_search_text(clip_in({}, "intro.mp4", ai)),
              "\n\n\nFolder context: .\nOriginal filename: intro.mp4");
  }
}

TEST(SearchText, OverridesLieOverTheDescriptionMemberByMember) {
  // A member that is present wins even when empty, so the empty keyword list blanks its line. The
  // description is absent here and shows through from the ai column.
  Json overrides{{"title", "Cornish surf"}, {"keywords", Json::array()}};
  Json clip = clip_in({"Coast"}, "w.mov", to_json_text(AI), to_json_text(overrides));
  EXPECT_EQ(clip_search_text(clip),
            "Cornish surf\nWaves break on rocks.\n\nFolder context: Coast\nOriginal filename: w.mov");
}

TEST(SearchText, GivenMappingsReplaceTheColumnsEvenWhenEmpty) {
  Json clip = clip_in({"Coast"}, "w.mov", to_json_text(AI), to_json_text(Json{{"title", "Stored override"}}));
  // The empty keyword is kept when the list is joined, giving "a, , b".
  Json fresh{{"title", "Fresh"}, {"description", "New words."}, {"keywords", {"a", "", "b"}}};
  // Just the description is passed, so the overrides still come from the column and the stored
  // title wins.
  EXPECT_EQ(clip_search_text(clip, fresh), "Stored override\nNew words.\na, , b\nFolder context: Coast\n"
                                           "Original filename: w.mov");
  // An empty object is not the same as no argument: it replaces the stored overrides with none, so
  // the fresh title appears.
  EXPECT_EQ(clip_search_text(clip, fresh, Json::object()),
            "Fresh\nNew words.\na, , b\nFolder context: Coast\nOriginal filename: w.mov");
  EXPECT_EQ(clip_search_text(clip, Json::object(), Json::object()),
            "\n\n\nFolder context: Coast\nOriginal filename: w.mov");
}

}  // namespace
}  // namespace kestrin::catalog
