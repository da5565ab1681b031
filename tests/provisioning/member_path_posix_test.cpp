// Archive members below symbolic links that already exist on disk (Wine
// cannot make them).
#include <gtest/gtest.h>

#include "provisioning/member_path.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;

class MemberPathLinks : public ::testing::Test {
 protected:
  MemberPathLinks() : destination(fs::canonical(folder.make_folder("dest"))) {}
  testing_support::TemporaryFolder folder;
  fs::path destination;
};

TEST_F(MemberPathLinks, LinksOnDiskAreFollowed) {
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
