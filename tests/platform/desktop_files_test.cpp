// Showing and opening files, with the desktop's programs replaced by
// recording stand-ins and a session bus of the test's own.
#include "platform/desktop_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include "core/errors.hpp"
#include "platform/process.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/stand_ins/desktop_stand_ins.hpp"

namespace kestrin::platform {
namespace {

// The program on the given search path, whatever PATH the test has set.
std::optional<std::string> find_program_on(const std::string& search_path, const std::string& name) {
  std::optional<std::string> saved;
  if (const char* path = std::getenv("PATH")) saved = path;
  ::setenv("PATH", search_path.c_str(), 1);
  auto found = platform::find_program(name);
  if (saved) ::setenv("PATH", saved->c_str(), 1);
  else ::unsetenv("PATH");
  return found;
}

using testing_support::failure_text;
using testing_support::PrivateSessionBus;
using testing_support::RecordingPrograms;
using Calls = std::vector<std::vector<std::string>>;

// The desktop variables this code reads, set for one test and given back.
class DesktopEnvironment {
 public:
  DesktopEnvironment() {
    for (const char* name : NAMES) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      ::unsetenv(name);
    }
  }
  ~DesktopEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  static constexpr const char* NAMES[] = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                                          "PATH"};
  std::map<std::string, std::optional<std::string>> saved_;
};

class DesktopFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started while PATH still finds the system's programs; no test uses it
    // unless it says where it is.
    bus = std::make_unique<PrivateSessionBus>(bus_folder.text() + "/bus");
    // No display, no bus and no programs but the stand-ins, unless a test
    // says otherwise; the runtime folder holds no bus either.
    environment.set("XDG_RUNTIME_DIR", runtime.text());
    environment.set("PATH", programs.folder());
    folder = temporary.make_folder("Ufer 'Nord' \"S\u00fcd\"").string();
    file = folder + "/M\u00f6we 1.mov";
    temporary.write("Ufer 'Nord' \"S\u00fcd\"/M\u00f6we 1.mov", "video");
  }
  // Every stand-in still blocked goes on, so that none outlives the test.
  void TearDown() override { programs.release(); }

  // The file's URI as the file manager is given it: every byte but the
  // unreserved ones and "/" escaped.
  std::string file_uri() const {
    return "file://" + temporary.text() + "/Ufer%20%27Nord%27%20%22S%C3%BCd%22/M%C3%B6we%201.mov";
  }
  Calls show_items_by_gdbus() const {
    return {{"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
             "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
             "['" + file_uri() + "']", ""}};
  }

  DesktopEnvironment environment;
  testing_support::TemporaryFolder bus_folder;
  std::unique_ptr<PrivateSessionBus> bus;
  RecordingPrograms programs;
  testing_support::TemporaryFolder runtime;
  testing_support::TemporaryFolder temporary;
  std::string folder;
  std::string file;
};

TEST_F(DesktopFilesTest, OpenHandsThePathToXdgOpenAndDoesNotWaitForIt) {
  environment.set("DISPLAY", ":0");
  programs.add("xdg-open", 0, true);
  open_with_default_application(file);
  // The call has returned while the program is still blocked.
  ASSERT_TRUE(programs.wait_for_calls("xdg-open", 1));
  EXPECT_EQ(programs.finished("xdg-open"), 0u);
  EXPECT_EQ(programs.calls("xdg-open"), (Calls{{file}}));
  programs.release();
  EXPECT_TRUE(programs.wait_for_finished("xdg-open", 1));
}

TEST_F(DesktopFilesTest, RevealAsksTheFileManagerOnTheSessionBusWithoutWaiting) {
  struct Case {
    const char* tool;
    bool exported;  // the address in DBUS_SESSION_BUS_ADDRESS, else only the socket in the runtime folder
    Calls expected;
  };
  const Case cases[] = {
      {"gdbus", true, show_items_by_gdbus()},
      {"gdbus", false, show_items_by_gdbus()},
      {"dbus-send", true,
       {{"--session", "--print-reply", "--dest=org.freedesktop.FileManager1", "--type=method_call",
         "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(),
         "string:"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + (c.exported ? ", address exported" : ", bus in the runtime folder"));
    RecordingPrograms tools;
    environment.set("PATH", tools.folder());
    tools.add(c.tool, 0, true);
    tools.add("xdg-open");
    if (c.exported) environment.set("DBUS_SESSION_BUS_ADDRESS", bus->address());
    else environment.set("XDG_RUNTIME_DIR", bus_folder.text());

    reveal_in_file_manager(file);
    ASSERT_TRUE(tools.wait_for_calls(c.tool, 1));
    EXPECT_EQ(tools.finished(c.tool), 0u);
    EXPECT_EQ(tools.calls(c.tool), c.expected);
    tools.release();
    EXPECT_TRUE(tools.wait_for_finished(c.tool, 1));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    environment.set("XDG_RUNTIME_DIR", runtime.text());
  }
}

TEST_F(DesktopFilesTest, WhenNoFileManagerAnswersRevealOpensTheContainingFolder) {
  environment.set("DBUS_SESSION_BUS_ADDRESS", bus->address());
  struct Case {
    const char* tool;
    bool real;  // the system's tool asking a bus with no file manager, else a stand-in that fails
  };
  for (const Case& c : {Case{"gdbus", true}, Case{"dbus-send", true}, Case{"gdbus", false}}) {
    SCOPED_TRACE(std::string(c.tool) + (c.real ? " (real)" : " (failing stand-in)"));
    // This folder alone is PATH, so a real tool is reached through a link.
    RecordingPrograms tools;
    environment.set("PATH", tools.folder());
    if (c.real) {
      auto real = find_program_on("/usr/bin:/bin", c.tool);
      ASSERT_TRUE(real.has_value()) << c.tool << " is not installed (scripts/install-deps.sh installs it)";
      tools.link(c.tool, *real);
    } else {
      tools.add(c.tool, 1);
    }
    tools.add("xdg-open");
    reveal_in_file_manager(file);
    ASSERT_TRUE(tools.wait_for_calls("xdg-open", 1));
    EXPECT_EQ(tools.calls("xdg-open"), (Calls{{folder}}));
  }
}

TEST_F(DesktopFilesTest, WithADisplayButNoBusRevealOpensTheContainingFolder) {
  environment.set("WAYLAND_DISPLAY", "wayland-0");
  programs.add("gdbus");
  programs.add("xdg-open", 0, true);
  reveal_in_file_manager(file);
  ASSERT_TRUE(programs.wait_for_calls("xdg-open", 1));
  EXPECT_EQ(programs.calls("xdg-open"), (Calls{{folder}}));
  EXPECT_TRUE(programs.calls("gdbus").empty());
}

TEST_F(DesktopFilesTest, WithoutADesktopSessionOrItsProgramsNothingStartsAndItSaysWhy) {
  programs.add("xdg-open");
  programs.add("gdbus");
  EXPECT_EQ(failure_text<ServiceFailure>([&] { reveal_in_file_manager(file); }),
            "Kestrin runs without a desktop session here (no display and no session bus), so it cannot show the "
            "file in a file manager.");
  EXPECT_EQ(failure_text<ServiceFailure>([&] { open_with_default_application(file); }),
            "Kestrin runs without a desktop session here (no display and no session bus), so it cannot open the "
            "file in an application.");
  EXPECT_TRUE(programs.calls("xdg-open").empty());
  EXPECT_TRUE(programs.calls("gdbus").empty());

  environment.set("DISPLAY", ":0");
  testing_support::TemporaryFolder empty;
  environment.set("PATH", empty.text());
  EXPECT_EQ(failure_text<ServiceFailure>([&] { reveal_in_file_manager(file); }),
            "Kestrin cannot show files here: neither gdbus, dbus-send nor xdg-open is installed.");
  EXPECT_EQ(failure_text<ServiceFailure>([&] { open_with_default_application(file); }),
            "Kestrin cannot open files here: xdg-open is not installed.");
}

}  // namespace
}  // namespace kestrin::platform
