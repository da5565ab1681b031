// What an export reads from the catalogue: the whole result of a search or
// browse beyond its first page, and the clips of a selection in its order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "core/errors.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;
using testing::insert_clips;

std::string id_of(int n) {
  char id[21];
  std::snprintf(id, sizeof id, "0123456789ab%08x", n);
  return id;
}

// 1,234 clips over three locations; every third one shows the sea, and the
// word's weight differs so that the ranking is not the browse order.
class ExportSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<Json> rows;
    for (int n = 0; n < 1234; ++n) {
      const std::string id = id_of(n);
      const std::string location = std::string(1, static_cast<char>('A' + n % 3));
      Json ai{{"title", n % 3 == 0 ? "sea" : "land"},
              {"description", n % 6 == 0 ? "the sea, the sea" : ""},
              {"keywords", Json::array()},
              {"shot_type", n % 2 ? "aerial" : "ground"}};
      rows.push_back({{"id", id},
                      {"location", location},
                      {"relative_path", location + "\\" + id + ".mov"},
                      {"status", "ready"},
                      {"ai", to_json_text(ai)}});
    }
    insert_clips(catalogue_, rows);
  }

  // Every page of the clip list, one after another.
  std::vector<std::string> paged_ids(BrowseRequest request) {
    std::vector<std::string> ids;
    request.page_size = 100;
    for (request.offset = 0;; request.offset += request.page_size) {
      Json page = catalogue_.browse(request);
      for (const Json& clip : page["clips"]) ids.push_back(clip["id"].get<std::string>());
      if (page["clips"].size() < 100) return ids;
    }
  }

  DataFolder data_;
  Catalogue catalogue_{data_.text()};
};

TEST_F(ExportSelectionTest, TheWholeResultComesInTheOrderOfItsPages) {
  auto request_of = [](std::string query, std::string location, std::string kind) {
    BrowseRequest request;
    request.query = std::move(query);
    request.location = std::move(location);
    request.kind = std::move(kind);
    return request;
  };
  struct Case {
    const char* name;
    BrowseRequest request;
    std::size_t total;
  };
  const Case cases[] = {
      {"browse", request_of("", "", ""), 1234},
      {"filtered browse", request_of("", "B", "aerial"), 206},
      // Both words rank the clips that say "the sea" before those titled sea.
      {"keyword search", request_of("the sea", "", ""), 412},
      {"narrow search", request_of("sea sea", "", "ground"), 206},
  };
  for (const Case& c : cases) {
    BrowseRequest request = c.request;
    request.offset = 700;  // ignored: the export takes every page
    request.page_size = 3;
    const std::vector<std::string> ids = catalogue_.result_ids(request);
    EXPECT_EQ(ids.size(), c.total) << c.name;
    EXPECT_EQ(ids, paged_ids(c.request)) << c.name;
  }
}

TEST_F(ExportSelectionTest, ASelectionIsReadInItsOrderAndAnUnknownIdIsNamed) {
  const std::vector<ExportClip> clips = catalogue_.export_clips({id_of(900), id_of(3), id_of(1233)});
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_EQ(clips[0].id, id_of(900));
  EXPECT_EQ(clips[0].title, "sea");
  EXPECT_EQ(clips[0].shot_type, "ground");
  EXPECT_EQ(clips[0].location, "A");
  EXPECT_EQ(clips[1].id, id_of(3));
  EXPECT_EQ(clips[2].id, id_of(1233));
  try {
    catalogue_.export_clips({id_of(1), "0123456789abcdefffff"});
    FAIL() << "an unknown id was exported";
  } catch (const InvalidInput& error) {
    EXPECT_EQ(std::string(error.what()),
              "No clip has the id '0123456789abcdefffff'. Refresh the page and choose the clips again.");
  }
}

// The export view of a clip is its public view: corrections over the
// model's description, and the file's own tags once they are read.
TEST(ExportClipTest, CorrectionsAndTheFilesTagsAreWhatIsExported) {
  DataFolder data;
  Catalogue catalogue(data.text());
  Json ai{{"title", "Model title"}, {"description", "Model words"}, {"keywords", {"a", "b"}}, {"shot_type", "aerial"}};
  Json overrides{{"title", "My title"}, {"keywords", {"mine"}}};
  Json metadata{{"duration", 7.5}, {"width", 3840}, {"height", 2160}, {"fps", 29.97}, {"codec", "hevc"}, {"stream", 0}};
  insert_clips(catalogue, {{{"id", id_of(1)},
                            {"ai", to_json_text(ai)},
                            {"overrides", to_json_text(overrides)},
                            {"metadata", to_json_text(metadata)},
                            {"favourite", 1},
                            {"size", 123456789},
                            {"source_timecode", "01:00:00;00"},
                            {"source_reel", "A001"}},
                           {{"id", id_of(2)}}});
  const auto clips = catalogue.export_clips({id_of(1), id_of(2)});
  const ExportClip& edited = clips[0];
  EXPECT_EQ(edited.title, "My title");
  EXPECT_EQ(edited.description, "Model words");
  EXPECT_THAT(edited.keywords, ::testing::ElementsAre("mine"));
  EXPECT_EQ(edited.shot_type, "aerial");
  EXPECT_EQ(edited.duration, 7.5);
  EXPECT_EQ(edited.width, 3840);
  EXPECT_EQ(edited.fps, 29.97);
  EXPECT_EQ(edited.codec, "hevc");
  EXPECT_EQ(edited.size, 123456789);
  EXPECT_TRUE(edited.favourite);
  EXPECT_EQ(edited.source_timecode, "01:00:00;00");
  EXPECT_EQ(edited.source_reel, "A001");
  EXPECT_EQ(edited.path, "R:\\Footage\\A\\" + id_of(1) + ".mov");
  // Registered, never analysed: the file name stands for the title.
  const ExportClip& pending = clips[1];
  EXPECT_EQ(pending.title, id_of(2));
  EXPECT_EQ(pending.shot_type, "uncertain");
  EXPECT_EQ(pending.duration, 0);
  EXPECT_EQ(pending.source_timecode, "");
}

}  // namespace
}  // namespace kestrin::catalog
