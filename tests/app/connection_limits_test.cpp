// The connection bounds follow the open-file limit: the sockets and the files
// of the exchanges together stay within it, with a share kept for the rest.
#include <gtest/gtest.h>

#include "app/http/connection_limits.hpp"

namespace kestrin::app::http {
namespace {

TEST(ConnectionLimits, StayWithinTheOpenFileLimit) {
  for (size_t files : {size_t{256}, size_t{1024}, size_t{4096}, size_t{1} << 20}) {
    ConnectionLimits limits = ConnectionLimits::for_open_files(files);
    EXPECT_GE(limits.exchanges, 4u) << files;
    EXPECT_LE(limits.exchanges, limits.connections) << files;
    // Every socket, and four more files for each exchange, with 64 left.
    EXPECT_LE(limits.connections + 4 * limits.exchanges + 64, files) << files;
  }
  EXPECT_EQ(ConnectionLimits::for_open_files(256).connections, 96u);
  EXPECT_EQ(ConnectionLimits::for_open_files(256).exchanges, 24u);
}

TEST(ConnectionLimits, GenerousButBoundedWhenFilesAreNoConstraint) {
  ConnectionLimits limits = ConnectionLimits::for_open_files(size_t{1} << 20);
  EXPECT_EQ(limits.connections, 1024u);
  EXPECT_EQ(limits.exchanges, 256u);
  EXPECT_EQ(limits.head_bytes, 65536u);
}

TEST(ConnectionLimits, ATinyLimitStillServes) {
  ConnectionLimits limits = ConnectionLimits::for_open_files(16);
  EXPECT_GE(limits.exchanges, 4u);
  EXPECT_GE(limits.connections, limits.exchanges);
}

}  // namespace
}  // namespace kestrin::app::http
