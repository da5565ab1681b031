#include <gtest/gtest.h>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;
using testing::insert_clip;

TEST(SummaryTest, EmptyCatalogueShowsZerosAsIntegers) {
  DataFolder data;
  Catalogue catalogue(data.text());
  Json summary = catalogue.state();
  EXPECT_EQ(to_json_text(summary),
            R"({"counts": {}, "totals": {"total": 0, "bytes": 0, "favourites": 0, "seconds": 0}, )"
            R"("locations": [], "roots": [], "job": {"state": "idle"}, )"
            R"("cache": {"frames_bytes": 0, "preview_bytes": 0, "preview_count": 0, "preview_limit_gb": 20}, )"
            R"("offline": 0})");
}

TEST(SummaryTest, CountsAndOrdersTheClips) {
  DataFolder data;
  Catalogue catalogue(data.text());
  insert_clip(catalogue, {{"id", "c1"}, {"status", "ready"}, {"location", "b"}, {"root", "S:\\Two"}, {"size", 100},
                          {"favourite", 1}, {"seconds", 2.5}});
  insert_clip(catalogue, {{"id", "c2"}, {"status", "ready"}, {"location", "B"}, {"root", "R:\\One"}, {"size", 200},
                          {"seconds", 1.0}});
  insert_clip(catalogue, {{"id", "c3"}, {"status", "error"}, {"location", "b"}, {"root", "R:\\One"}, {"size", 300}});

  Json summary = catalogue.state();

  EXPECT_EQ(summary["counts"], (Json{{"error", 1}, {"ready", 2}}));
  EXPECT_EQ(to_json_text(summary["totals"]), R"({"total": 3, "bytes": 600, "favourites": 1, "seconds": 3.5})");
  // Byte order: upper case sorts before lower case.
  EXPECT_EQ(to_json_text(summary["locations"]), R"([{"location": "B", "count": 1}, {"location": "b", "count": 2}])");
  EXPECT_EQ(summary["roots"], (Json{"R:\\One", "S:\\Two"}));
}

TEST(SummaryTest, SecondsStayZeroWhenNoClipHasBeenTimed) {
  DataFolder data;
  Catalogue catalogue(data.text());
  insert_clip(catalogue, {{"id", "c1"}});
  EXPECT_EQ(to_json_text(catalogue.state()["totals"]), R"({"total": 1, "bytes": 1000, "favourites": 0, "seconds": 0})");
}

}  // namespace
}  // namespace kestrin::catalog
