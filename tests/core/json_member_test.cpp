/*
 * Checks json_member, which looks up a member by name and wanted type and gives a pointer into the
 * owner, or nullptr when the name is absent, the type differs or the owner is no object. One table
 * of cases runs against the shared OWNER object.
 */
#include "core/json_member.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace kestrin {
namespace {

// "u" is the largest unsigned 64-bit integer, too big for a signed one, and "f" is a float despite
// its whole value.
const Json OWNER = parse_json(R"({"o": {"a": 1}, "l": [1], "t": "x", "i": 3, "u": 18446744073709551615,
  "f": 3.0, "b": false, "n": null})");

struct MemberCase {
  const char* name;
  JsonType wanted;
  std::optional<const char*> found;  // the member's text, or none
};

void PrintTo(const MemberCase& c, std::ostream* out) {
  *out << c.name << " as type " << static_cast<int>(c.wanted);
}

class JsonMemberOfType : public testing::TestWithParam<MemberCase> {};

TEST_P(JsonMemberOfType, IsFoundOnlyWithTheWantedType) {
  const auto& c = GetParam();
  const Json* member = json_member(OWNER, c.name, c.wanted);
  if (!c.found) {
    EXPECT_EQ(member, nullptr);
    return;
  }
  // ASSERT leaves the test here, so a null pointer is not dereferenced below.
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(to_json_text(*member), *c.found);
  EXPECT_EQ(member, &OWNER.at(c.name)) << "the member itself, not a copy";
}

// The integer 3 counts as integer and as number, but 3.0 only as number. A null member asked for
// as any gives a pointer to the null value, so nullptr still means that nothing was found.
INSTANTIATE_TEST_SUITE_P(Types, JsonMemberOfType, testing::Values(
    MemberCase{"o", JsonType::object, "{\"a\": 1}"},
    MemberCase{"o", JsonType::array, std::nullopt},
    MemberCase{"l", JsonType::array, "[1]"},
    MemberCase{"l", JsonType::object, std::nullopt},
    MemberCase{"t", JsonType::text, "\"x\""},
    MemberCase{"t", JsonType::number, std::nullopt},
    MemberCase{"i", JsonType::integer, "3"},
    MemberCase{"i", JsonType::number, "3"},
    MemberCase{"u", JsonType::integer, "18446744073709551615"},
    MemberCase{"f", JsonType::number, "3.0"},
    MemberCase{"f", JsonType::integer, std::nullopt},
    MemberCase{"b", JsonType::boolean, "false"},
    MemberCase{"b", JsonType::integer, std::nullopt},
    MemberCase{"n", JsonType::any, "null"},
    MemberCase{"n", JsonType::object, std::nullopt},
    MemberCase{"t", JsonType::any, "\"x\""},
    MemberCase{"absent", JsonType::any, std::nullopt},
    MemberCase{"a", JsonType::any, std::nullopt}));  // members of members are not looked at

TEST(JsonMember, OwnersThatAreNoObjectHaveNoMembers) {
  for (const Json& owner : {Json(nullptr), Json("o"), Json(1), Json::array({"o"}), Json::array({Json::object()})})
    EXPECT_EQ(json_member(owner, "o"), nullptr) << to_json_text(owner);
}

}  // namespace
}  // namespace kestrin
