/*
 * Checks that split_target() leaves the path encoded but decodes the query.
 */
#include "app/http/request_target.hpp"

#include <gtest/gtest.h>

namespace kestrin::app::http {
namespace {

TEST(RequestTarget, PathAsSentAndQueryAsFormData) {
  RequestTarget t = split_target("/api/clips%2F?q=harbour+at%20dusk&q=second&empty=&flag&bad=%zz%&utf=%C3%A9&inv=%FF");
  EXPECT_EQ(t.path, "/api/clips%2F");
  // The first of two equal names wins, and both "+" and %20 become spaces.
  EXPECT_EQ(t.query["q"], "harbour at dusk");
  EXPECT_EQ(t.query["empty"], "");
  EXPECT_EQ(t.query["flag"], "");
  EXPECT_EQ(t.query["bad"], "%zz%");
  EXPECT_EQ(t.query["utf"], "\xc3\xa9");
  // The byte FF is not valid UTF-8 and becomes U+FFFD, three bytes long.
  EXPECT_EQ(t.query["inv"], "\xef\xbf\xbd");
  EXPECT_EQ(split_target("/").query.size(), 0u);
  EXPECT_EQ(split_target("/x?").path, "/x");
}

}  // namespace
}  // namespace kestrin::app::http
