#pragma once
// The system's own folder chooser: the shell's Common Item Dialog on
// Windows; on Linux the desktop's chooser through zenity or kdialog.
#include <optional>
#include <string>

namespace kestrin::platform {

struct FolderDialog {
  std::string title;
  std::string ok_label;         // where the system's dialog lets one set it
  std::string starting_folder;  // an absolute path of this system, or "" for the dialog's default
};

// Shows the dialog as a modal window without an owner, on the calling thread,
// and returns when it closes: the chosen folder's path, or nothing when the
// user cancelled. A starting folder that does not exist is no failure: the
// dialog opens at its default folder. Fails with ServiceFailure "Folder
// browsing is available on Windows. You can still paste a folder path." where
// there is no dialog to show (Linux without a desktop session, or without
// zenity and kdialog), and with ServiceFailure "<system> could not open the
// folder picker. You can still paste a folder path." (on Linux "The folder
// picker could not be opened. ...") when it cannot be shown.
std::optional<std::string> show_folder_dialog(const FolderDialog& dialog);

}  // namespace kestrin::platform
