// Output files on POSIX: the execute permission and the system's texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/errors.hpp"
#include "platform/output_file.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::platform {
namespace {
using testing_support::failure_text;

TEST(OutputFile, ExecutablesGetExecutePermission) {
  testing_support::TemporaryFolder folder;
  // Both values are tried, so a file that is executable without having been asked for fails as
  // well.
  for (bool executable : {false, true}) {
    std::string path = (folder.path() / (executable ? "program" : "data")).string();
    create_output_file(path, executable)->close();
    struct stat status {};
    ::stat(path.c_str(), &status);
    EXPECT_EQ((status.st_mode & S_IXUSR) != 0, executable);
  }
}

TEST(OutputFile, FailuresNameThePath) {
  testing_support::TemporaryFolder folder;
  std::string missing = (folder.path() / "no" / "f").string();
  // The folder "no" does not exist, which makes this FileMissing; a full device below is a plain
  // IoFailure.
  EXPECT_EQ(failure_text<FileMissing>([&] { create_output_file(missing); }),
            "Could not write " + missing + ": No such file or directory");
  // Linux opens /dev/full without complaint and refuses writes with ENOSPC. Write and close share
  // one lambda, so the failure may surface at either call.
  auto full = create_output_file("/dev/full");
  EXPECT_EQ(failure_text<IoFailure>([&] {
              full->write(std::string(1 << 16, 'x'));
              full->close();
            }),
            "Could not write /dev/full: No space left on device");
}

}  // namespace
}  // namespace kestrin::platform
