// The system's dialog on Linux: zenity or kdialog in a desktop session,
// stood in for by a recording script first on PATH.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/errors.hpp"
#include "folder_picker/folder_picker.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/stand_ins/dialog_stand_in.hpp"

namespace kestrin::folder_picker {
namespace {
using testing_support::DialogStandIn;
using testing_support::failure_text;

const char* const UNAVAILABLE = "Folder browsing is available on Windows. You can still paste a folder path.";
const char* const NOT_SHOWN = "The folder picker could not be opened. You can still paste a folder path.";

// Sets variables for one test and puts them back afterwards.
class Surroundings {
 public:
  void set(const char* name, const std::string& value) {
    remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  ~Surroundings() {
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  // Must run before the variable is changed, or the test's own value would be saved as the one to
  // put back.
  void remember(const char* name) {
    // The first value seen for a name is kept, so a test may change DISPLAY several times and
    // still get back what was there before it began.
    if (saved_.count(name)) return;
    const char* value = std::getenv(name);
    // An empty optional records that the variable was not set, so the destructor removes it
    // instead of leaving an empty text behind. The value is copied at once because the pointer
    // from getenv may not outlive the next setenv.
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(SystemDialog, ZenityAnswersChosenCancelledOrFailed) {
  DialogStandIn zenity;
  Surroundings surroundings;
  surroundings.set("PATH", zenity.path_with_it());
  surroundings.set("DISPLAY", ":7");
  surroundings.unset("WAYLAND_DISPLAY");

  zenity.answer(DialogStandIn::Mode::choose, "/mnt/footage/caf\u00e9 2024");
  EXPECT_EQ(choose_folder("  /mnt/footage  "), "/mnt/footage/caf\u00e9 2024");
  zenity.answer(DialogStandIn::Mode::cancel);
  EXPECT_EQ(choose_folder("relative/folder"), std::nullopt);
  // A chooser that fails raises ServiceFailure, whereas a cancelled one is an ordinary answer
  // without a folder.
  zenity.answer(DialogStandIn::Mode::fail);
  EXPECT_EQ(failure_text<ServiceFailure>([] { choose_folder(""); }), NOT_SHOWN);

  auto calls = zenity.calls();
  ASSERT_EQ(calls.size(), 3u);
  const std::vector<std::string> common{"--file-selection", "--directory",
                                        "--title=Choose a footage folder \u2014 Kestrin"};
  std::vector<std::string> at_start = common;
  // The spaces around the given folder are gone and a slash is added, so that zenity opens inside
  // the folder rather than taking its last part as a file name.
  at_start.push_back("--filename=/mnt/footage/");
  EXPECT_EQ(calls[0], at_start);
  EXPECT_EQ(calls[1], common);  // no starting folder for a relative path
}

TEST(SystemDialog, KdialogServesWhenZenityIsMissing) {
  DialogStandIn kdialog("kdialog");
  Surroundings surroundings;
  surroundings.set("PATH", kdialog.folder());  // nothing else: no zenity
  // With DISPLAY removed, WAYLAND_DISPLAY alone has to count as a desktop session.
  surroundings.unset("DISPLAY");
  surroundings.set("WAYLAND_DISPLAY", "wayland-0");
  EXPECT_EQ(choose_folder("/srv/clips"), "/mnt/footage/chosen");
  // Unlike zenity, kdialog gets the title as an argument of its own and the starting folder
  // without an added slash.
  EXPECT_EQ(kdialog.calls().at(0), (std::vector<std::string>{"--title", "Choose a footage folder \u2014 Kestrin",
                                                             "--getexistingdirectory", "/srv/clips"}));
}

TEST(SystemDialog, WithoutADesktopSessionOrAChooserThereIsNone) {
  DialogStandIn zenity;
  Surroundings surroundings;
  surroundings.set("PATH", zenity.path_with_it());
  surroundings.unset("DISPLAY");
  surroundings.unset("WAYLAND_DISPLAY");
  EXPECT_EQ(failure_text<ServiceFailure>([] { choose_folder(""); }), UNAVAILABLE);
  // A DISPLAY that is set but empty counts as no session, just like one that is not set.
  surroundings.set("DISPLAY", "");
  EXPECT_EQ(failure_text<ServiceFailure>([] { choose_folder(""); }), UNAVAILABLE);

  // Now there is a session, but PATH leads to a folder without any chooser. The message is the
  // same as for a missing session.
  testing_support::TemporaryFolder nothing;
  surroundings.set("DISPLAY", ":7");
  surroundings.set("PATH", nothing.text());
  EXPECT_EQ(failure_text<ServiceFailure>([] { choose_folder(""); }), UNAVAILABLE);
  // zenity could be found on PATH during the first two requests, so an empty record shows that the
  // session is checked before a chooser is started.
  EXPECT_TRUE(zenity.calls().empty());
}

}  // namespace
}  // namespace kestrin::folder_picker
