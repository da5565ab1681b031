/*
 * Checks how parse_flags reads the command line: full names, shortened names, and the arguments it
 * must refuse with UsageError. A last test ties the usage text to the flag names.
 */
#include <gtest/gtest.h>

#include "app/flags.hpp"

namespace kestrin::app {
namespace {

// The four expected values stand in the order desktop, quit, no_window, help.
struct FlagCase {
  std::vector<std::string> arguments;
  bool desktop, quit, no_window, help;
};

TEST(Flags, AcceptsNamesAndUniquePrefixes) {
  // "--d" is enough because no other flag starts with it. Order and repetition make no difference,
  // and help does not suppress the other flags.
  const FlagCase cases[] = {
      {{}, false, false, false, false},
      {{"--desktop"}, true, false, false, false},
      {{"--d"}, true, false, false, false},
      {{"--q"}, false, true, false, false},
      {{"--qu", "--no"}, false, true, true, false},
      {{"--n", "--desk", "--quit"}, true, true, true, false},
      {{"--no-window", "--no-window"}, false, false, true, false},
      {{"-h"}, false, false, false, true},
      {{"--h"}, false, false, false, true},
      {{"--help", "--quit"}, false, true, false, true},
  };
  for (const auto& c : cases) {
    Flags flags = parse_flags(c.arguments);
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    EXPECT_EQ(flags.desktop, c.desktop) << shown;
    EXPECT_EQ(flags.quit, c.quit) << shown;
    EXPECT_EQ(flags.no_window, c.no_window) << shown;
    EXPECT_EQ(flags.help, c.help) << shown;
  }
}

TEST(Flags, RefusesEverythingElse) {
  // "--" begins every flag and so selects none. "--quitter" goes beyond a name, and the space in
  // "--desktop " is not trimmed.
  for (std::string argument : {"--", "-", "--x", "--quitter", "quit", "-q", "--quit=1", "--desktop ", "-hh", ""}) {
    EXPECT_THROW(parse_flags({argument}), UsageError) << "'" << argument << "'";
  }
}

TEST(Flags, UsageNamesEveryFlag) {
  for (const char* flag : {"--desktop", "--quit", "--no-window", "--help"})
    EXPECT_NE(usage_text().find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace kestrin::app
