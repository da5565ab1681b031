#pragma once
// The native folder chooser that lets the user pick a scan root instead of
// typing a path. One dialog at a time in the whole process.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace kestrin::folder_picker {

inline constexpr const char* DIALOG_TITLE = "Choose a footage folder \u2014 Kestrin";
inline constexpr const char* OK_BUTTON_LABEL = "Select folder";
inline constexpr size_t MAX_INITIAL_LENGTH = 32767;  // code points, before trimming

// Shows the dialog at a starting folder ("" for the dialog's default) and
// returns the chosen path, or nothing when the user cancelled.
using ShowDialog = std::function<std::optional<std::string>(const std::string& starting_folder)>;

// The system's dialog with this program's title and button label; fails
// with ServiceFailure where there is none or it cannot be shown.
std::optional<std::string> show(const std::string& starting_folder);

// Checks `initial`, takes the picker's lock without waiting, shows the
// dialog at the starting folder it names and releases the lock when the
// dialog has closed. Fails with InvalidInput "Invalid starting folder" unless
// `initial` is text of at most 32767 code points without NUL, and with
// InvalidInput "A folder picker is already open. Select a folder or cancel
// that window first." at once while another dialog is open.
std::optional<std::string> choose_folder(const Json& initial = "", const ShowDialog& show_dialog = show);

// The starting folder an `initial` text names: the text trimmed of white
// space when it is an absolute path, else "". Windows paths: the second and
// third characters are ":" and a separator ("\" or "/"), or it begins with
// two separators. POSIX paths: it begins with "/".
std::string starting_folder_of(std::string_view initial, bool windows_paths);

}  // namespace kestrin::folder_picker
