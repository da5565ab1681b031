/*
 * Checks that opening an existing file for output drops its old content.
 */
#include "platform/output_file.hpp"

#include <gtest/gtest.h>

#include "support/lib/files/temp_folder.hpp"

namespace kestrin::platform {
namespace {

TEST(OutputFile, EmptiesAnExistingFileAndWritesFromTheFirstByte) {
  testing_support::TemporaryFolder folder;
  auto path = folder.write("f.bin", std::string(10000, 'o'));
  auto out = create_output_file(path.string());
  out->write("new");
  // Zero bytes must be kept, so the expected string below is given its length of 6.
  out->write(std::string(3, '\0'));
  out->close();
  EXPECT_EQ(testing_support::read_file(path), std::string("new\0\0\0", 6));
}

}  // namespace
}  // namespace kestrin::platform
