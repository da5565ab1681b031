// Registration of one file: what a new record holds, what an unchanged file
// keeps, what a changed one loses, and which columns keep their first value.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "catalog/catalogue.hpp"
#include "catalog/scan/registration.hpp"
#include "catalog_fixture.hpp"
#include "core/errors.hpp"
#include "media/identity.hpp"
#include "media/path_text.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/system_texts.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;

// A relative path text with this system's separator.
std::string native(std::string relative) {
  // Tests write "/" in their names; the stored relative path uses the separator of the system.
  std::replace(relative.begin(), relative.end(), '/', media::path_separator());
  return relative;
}

// Registers files in a temporary footage folder by calling the catalogue's registration step
// directly, without a scan, and then reads the record back.
class RegistrationTest : public ::testing::Test {
 protected:
  std::string write_file(const std::string& relative, const std::string& content = "frames") {
    return data_.folder().write("Footage/" + relative, content).string();
  }
  std::string root() const { return (data_.folder().path() / "Footage").string(); }

  std::string register_file(const std::string& path, const std::string& root) {
    return catalogue_.connect(Access::write,
                              [&](sqlite::Connection& db) { return catalogue_._register(db, path, root); });
  }

  // Fills the columns that a fresh record leaves null and sets the favourite mark, so that a later
  // registration shows column by column what it keeps and what it clears.
  void set_analysis(const std::string& id) {
    catalogue_.connect(Access::write, [&](sqlite::Connection& db) {
      db.execute(
          "UPDATE clips SET status = 'ready', metadata = '{\"duration\": 2.0}', frame_times = '[0.1]', "
          "ai = '{\"title\": \"Harbour\"}', embedding = '[1.0]', overrides = '{\"title\": \"Mine\"}', "
          "favourite = 1, error = 'old', seconds = 3.5 WHERE id = ?",
          {id});
    });
  }

  // Declared before the catalogue because members are built in this order and the catalogue needs
  // the folder's path.
  DataFolder data_;
  Catalogue catalogue_{data_.text()};
};

TEST_F(RegistrationTest, ANewFileGetsItsPlaceAndTheSchemaDefaults) {
  std::string path = write_file("Coast/Drone/wave.MOV", "12345");
  std::string id = register_file(path, root());
  // The id follows from the path alone, which is why registering the same path again reaches the
  // same record.
  EXPECT_EQ(id, media::clip_id(path));

  Json clip = catalogue_.clip(id);
  media::FileState state = media::fingerprint(path);
  EXPECT_EQ(clip["path"], path);
  EXPECT_EQ(clip["root"], root());
  EXPECT_EQ(clip["relative_path"], native("Coast/Drone/wave.MOV"));
  EXPECT_EQ(clip["filename"], "wave.MOV");
  // The location is the first folder below the root, so "Drone" does not appear in it.
  EXPECT_EQ(clip["location"], "Coast");
  EXPECT_EQ(clip["size"], 5);
  EXPECT_EQ(clip["modified_ns"], state.modified_ns);
  EXPECT_EQ(clip["fingerprint"], state.fingerprint);
  EXPECT_EQ(clip["status"], "pending");
  EXPECT_EQ(clip["favourite"], 0);
  for (const char* column : {"metadata", "frame_times", "ai", "embedding", "overrides", "error", "seconds"})
    EXPECT_TRUE(clip[column].is_null()) << column;
  EXPECT_TRUE(clip["updated"].is_number_float());
}

TEST_F(RegistrationTest, AFileRightInTheRootIsLocatedByTheRootsName) {
  std::string id = register_file(write_file("intro.mp4"), root());
  Json clip = catalogue_.clip(id);
  EXPECT_EQ(clip["relative_path"], "intro.mp4");
  EXPECT_EQ(clip["location"], "Footage");
  // Asked of clip_place directly, since registering would need a real file in the root of the file
  // system.
  EXPECT_EQ(clip_place("/intro.mp4", "/").location, "") << "the root of the file system has no name";
}

TEST_F(RegistrationTest, AnUnchangedFileKeepsEverythingButWhenItWasUpdatedAndSeen) {
  std::string path = write_file("Coast/wave.mov");
  std::string id = register_file(path, root());
  set_analysis(id);
  Json before = catalogue_.clip(id);

  register_file(path, root());
  Json after = catalogue_.clip(id);
  // Strictly later: being registered again counts as being seen, even if nothing in the file
  // changed.
  EXPECT_GT(after["last_seen"].get<double>(), before["last_seen"].get<double>());
  // Taking out the two refreshed columns lets the comparison below cover all the others at once,
  // including any that are added to the record later.
  for (const char* refreshed : {"updated", "last_seen"}) {
    after.erase(refreshed);
    before.erase(refreshed);
  }
  EXPECT_EQ(after, before);
}

TEST_F(RegistrationTest, ARewrittenFileLosesItsAnalysisButNotItsFavouriteMark) {
  std::string path = write_file("Coast/wave.mov");
  std::string id = register_file(path, root());
  set_analysis(id);

  // The new text has 14 bytes against the 6 of "frames", so the size differs even if both writes
  // fall on the same modification time.
  write_file("Coast/wave.mov", "longer content");
  register_file(path, root());
  Json clip = catalogue_.clip(id);
  EXPECT_EQ(clip["status"], "pending");
  for (const char* column : {"metadata", "frame_times", "ai", "embedding", "overrides", "error", "seconds"})
    EXPECT_TRUE(clip[column].is_null()) << column;
  // The mark belongs to the user's choice of clip and not to its analysis, so it outlives the new
  // content, while the corrections are cleared with the rest.
  EXPECT_EQ(clip["favourite"], 1);
  EXPECT_EQ(clip["size"], 14);
  EXPECT_EQ(clip["fingerprint"], media::fingerprint(path).fingerprint);
}

TEST_F(RegistrationTest, TheFirstRegistrationDecidesWhereAClipLies) {
  std::string path = write_file("Coast/wave.mov");
  std::string id = register_file(path, root());
  // Seen from this root the relative path would be "wave.mov", but the location would be "Coast"
  // either way, as the root's own name. So it is the root and the relative path that show the
  // first registration was kept.
  register_file(path, root() + "/Coast");
  Json clip = catalogue_.clip(id);
  EXPECT_EQ(clip["root"], root());
  EXPECT_EQ(clip["relative_path"], native("Coast/wave.mov"));
  EXPECT_EQ(clip["location"], "Coast");
}

TEST_F(RegistrationTest, AFileThatCannotBeReadIsNotRegistered) {
  // Neither the file nor its folder has been created, hence the system's text for a missing folder
  // below.
  std::string missing = root() + "/Coast/gone.mov";
  EXPECT_EQ(testing_support::failure_text<FileMissing>([&] { register_file(missing, root()); }),
            testing_support::missing_folder_text());
  // The error alone would not show that the database stayed untouched, so the record is looked up
  // as well.
  EXPECT_EQ(testing_support::failure_text<NotFound>([&] { catalogue_.clip(media::clip_id(missing)); }),
            "Clip not found");
}

}  // namespace
}  // namespace kestrin::catalog
