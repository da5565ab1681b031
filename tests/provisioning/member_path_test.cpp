// Where archive members land, and which names are refused.
#include "provisioning/member_path.hpp"

#include <gtest/gtest.h>

#include "support/lib/files/temp_folder.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;

// The names run against a real folder on disk. `destination` is made canonical so that a link in
// the temporary path itself cannot make an expected path differ.
class MemberPath : public ::testing::Test {
 protected:
  MemberPath() : destination(fs::canonical(folder.make_folder("dest"))) {}
  // Must stay above `destination`, whose initialiser uses it.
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
    // weakly_canonical drops the trailing slash that joining an empty `lands` leaves, so "." is
    // expected to land on the destination itself.
    EXPECT_EQ(*place, fs::weakly_canonical(destination / c.lands)) << c.name;
  }
}

TEST_F(MemberPath, NamesThatLeaveTheDestination) {
  // "a/../../x" enters a, leaves it and then climbs one above the destination, while "a/../b"
  // above stays inside. Backslashes count as separators here too.
  for (const char* name : {"../x.txt", "/etc/x", "C:\\x", "C:x", "C:/x", "a/../../x", "a\\..\\..\\x",
                           "\\\\server\\share\\x", "\\x", "", "..", "a/b/../../../x", "x:stream"})
    EXPECT_FALSE(member_destination(destination, name)) << name;
}

}  // namespace
}  // namespace kestrin::provisioning
