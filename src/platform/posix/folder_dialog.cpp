#include "platform/folder_dialog.hpp"

#include <chrono>
#include <vector>

#include "core/errors.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace kestrin::platform {
namespace {

const char* const UNAVAILABLE = "Folder browsing is available on Windows. You can still paste a folder path.";
const char* const NOT_SHOWN = "The folder picker could not be opened. You can still paste a folder path.";

// The dialog waits for a person; one left open for a whole day counts as
// cancelled, so that the request thread ends some time.
constexpr auto PATIENCE = std::chrono::hours(24);

// Both tools end with status 1 when the user cancels.
constexpr int CANCELLED = 1;

bool has_desktop_session() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (auto value = environment_variable(name); value && !value->empty()) return true;
  return false;
}

std::vector<std::string> zenity_call(const std::string& program, const FolderDialog& dialog) {
  std::vector<std::string> call{program, "--file-selection", "--directory", "--title=" + dialog.title};
  // The trailing separator opens the chooser inside the folder, not at its parent.
  if (!dialog.starting_folder.empty()) call.push_back("--filename=" + dialog.starting_folder + "/");
  return call;
}

std::vector<std::string> kdialog_call(const std::string& program, const FolderDialog& dialog) {
  std::vector<std::string> call{program, "--title", dialog.title, "--getexistingdirectory"};
  if (!dialog.starting_folder.empty()) call.push_back(dialog.starting_folder);
  return call;
}

}  // namespace

std::optional<std::string> show_folder_dialog(const FolderDialog& dialog) {
  if (!has_desktop_session()) throw ServiceFailure(UNAVAILABLE);
  std::vector<std::string> call;
  if (auto zenity = find_program("zenity")) call = zenity_call(*zenity, dialog);
  else if (auto kdialog = find_program("kdialog")) call = kdialog_call(*kdialog, dialog);
  else throw ServiceFailure(UNAVAILABLE);

  ProcessOutput output;
  try {
    output = run_process(call, PATIENCE);
  } catch (const Failure&) {
    throw ServiceFailure(NOT_SHOWN);
  }
  if (output.timed_out || output.exit_code == CANCELLED) return std::nullopt;
  std::string path = output.standard_output;
  if (!path.empty() && path.back() == '\n') path.pop_back();
  if (output.exit_code != 0 || path.empty()) throw ServiceFailure(NOT_SHOWN);
  return path;
}

}  // namespace kestrin::platform
