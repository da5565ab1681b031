/*
 * Runs small shell scripts in place of real tools and checks what run hands back: the raw standard
 * output on success, otherwise an exception with a message. A tool that fails or overruns its time
 * raises ServiceFailure, one that does not exist raises FileMissing. The fixture gives each test
 * its own temporary folder for the script and its helper files.
 */
#include "media/tool_runner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/repeated_text.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

namespace kestrin::media {
namespace {

using testing_support::read_file;
using testing_support::repeated;
using testing_support::TemporaryFolder;
using testing_support::wait_until_dead;
using testing_support::write_script;

class ToolRunnerTest : public ::testing::Test {
 protected:
  std::string tool(const std::string& body) { return write_script(folder.path() / "tool", body).string(); }
  std::string path(const std::string& name) const { return (folder.path() / name).string(); }

  TemporaryFolder folder;
};

TEST_F(ToolRunnerTest, ReturnsTheStandardOutputBytesOfASuccessfulRun) {
  std::string output = run({tool("printf 'a\\000b\\377'; echo noise >&2")});
  // The length 4 is passed because the literal would otherwise end at the embedded NUL. The noise
  // on standard error must not show up in the result.
  EXPECT_EQ(output, std::string("a\0b\xff", 4));
}

TEST_F(ToolRunnerTest, PassesArgumentsWithSpacesAndQuotesUnchanged) {
  // The brackets make a split, joined or lost argument visible; the empty last one prints as <>.
  std::string echo = tool("for a in \"$@\"; do printf '<%s>' \"$a\"; done");
  EXPECT_EQ(run({echo, "C:\\Clips\\My \"best\" take.mov", "it's", ""}), "<C:\\Clips\\My \"best\" take.mov><it's><>");
}

TEST_F(ToolRunnerTest, NonZeroExitFailsWithTheTrimmedTailOfTheErrorOutput) {
  const std::string e_acute = "\xc3\xa9";
  struct Case {
    const char* name;
    std::string error_output;
    std::string message;
  };
  // The message keeps at most the last 900 code points: of 50 x and 900 é only the é remain, 1800
  // bytes long, and 890 y plus the 10 characters of "last words" fill it exactly. A byte that is
  // not UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {"short", "  Conversion failed!\n", "Conversion failed!"},
      {"empty", "", "Video processing failed"},
      {"only white space", " \n\t\r\n ", "Video processing failed"},
      // Code points are counted, not bytes, and the end is kept after trimming.
      {"long", repeated("x", 50) + repeated(e_acute, 900) + "\n\n  ", repeated(e_acute, 900)},
      {"several megabytes", repeated("y", 3 << 20) + "last words\n", repeated("y", 890) + "last words"},
      {"not UTF-8", "bad \xff byte\n", "bad \xef\xbf\xbd byte"},
  };
  // The script reads payload when it runs, so one script serves all cases as long as the file is
  // written before run is called.
  std::string failing = tool("cat '" + path("payload") + "' >&2; exit 1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write("payload", c.error_output);
    try {
      run({failing});
      ADD_FAILURE() << "no failure";
    } catch (const ServiceFailure& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST_F(ToolRunnerTest, TimeOutKillsTheToolWithItsChildrenAndNamesTheCommandAndSeconds) {
  // The shell records the process id of its background sleep and then waits for it, so killing the
  // shell alone would leave the sleep running.
  std::string hang = tool("sleep 60 & echo $! > '" + path("grandchild") + "'\nwait");
  try {
    run({hang, "-i", "clip.mov"}, 0.5);
    ADD_FAILURE() << "no failure";
  } catch (const ServiceFailure& error) {
    std::string message = error.what();
    EXPECT_NE(message.find(hang + " -i clip.mov"), std::string::npos) << message;
    EXPECT_NE(message.find("0.5 seconds"), std::string::npos) << message;
  }
  EXPECT_TRUE(wait_until_dead(std::stol(read_file(path("grandchild"))))) << "the tool's child survived";
}

TEST_F(ToolRunnerTest, MissingToolFailsAsMissingWithTheSystemsText) {
  try {
    run({path("ffmpeg"), "-version"});
    ADD_FAILURE() << "no failure";
  } catch (const FileMissing& error) {
    EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace kestrin::media
