// Where archive members land, and which names are refused.
#include "provisioning/member_path.hpp"

#include <gtest/gtest.h>

#include "support/lib/temp_folder.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;

class MemberPath : public ::testing::Test {
 protected:
  MemberPath() : destination(fs::canonical(folder.make_folder("dest"))) {}
  testing_support::TemporaryFolder folder;
  fs::path destination;
};

TEST_F(MemberPath, NamesInsideTheDestination) {
  struct Case {
    const char* name;
    const char* lands;
  };
  const Case cases[] = {
      {"a.txt", "a.txt"}, {"bin/ffmpeg", "bin/ffmpeg"}, {"./a", "a"},   {"dir/", "dir"}, {"a/../b", "b"},
      {"a\\b.txt", "a/b.txt"}, {".", ""},           {"a//b", "a/b"},
  };
  for (const auto& c : cases) {
    auto place = member_destination(destination, c.name);
    ASSERT_TRUE(place) << c.name;
    EXPECT_EQ(*place, fs::weakly_canonical(destination / c.lands)) << c.name;
  }
}

TEST_F(MemberPath, NamesThatLeaveTheDestination) {
  for (const char* name : {"../x.txt", "/etc/x", "C:\\x", "C:x", "C:/x", "a/../../x", "a\\..\\..\\x",
                           "\\\\server\\share\\x", "\\x", "", "..", "a/b/../../../x", "x:stream"})
    EXPECT_FALSE(member_destination(destination, name)) << name;
}

TEST_F(MemberPath, LinksOnDiskAreFollowed) {
  fs::create_directories(folder.path() / "outside");
  fs::create_directories(destination / "real");
  fs::create_directory_symlink(folder.path() / "outside", destination / "away");
  fs::create_directory_symlink(destination / "real", destination / "near");
  EXPECT_FALSE(member_destination(destination, "away/x"));
  EXPECT_FALSE(member_destination(destination, "away"));
  auto place = member_destination(destination, "near/x");
  ASSERT_TRUE(place);
  EXPECT_EQ(*place, destination / "real" / "x");
  // A link at the member's own name is replaced by the member, so its place
  // is the link's, once where it leads has been checked.
  EXPECT_EQ(member_destination(destination, "near"), destination / "near");
}

}  // namespace
}  // namespace kestrin::provisioning
