/*
 * Validates a requested starting folder and opens a folder dialog at it, one at a time.
 * choose_folder checks the JSON value, takes picker_lock, reduces the text to an absolute path or
 * "", and calls the given dialog function, which is show() unless the caller passes another.
 */
#include "folder_picker/folder_picker.hpp"

#include <mutex>
#include <vector>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "platform/conventions.hpp"
#include "platform/folder_dialog.hpp"

namespace kestrin::folder_picker {
namespace {

// Held while a dialog is open; taken without waiting.
std::mutex picker_lock;

bool is_separator(char32_t c) { return c == U'\\' || c == U'/'; }

bool is_absolute(std::string_view text, bool windows_paths) {
  if (!windows_paths) return !text.empty() && text.front() == '/';
  std::vector<char32_t> first;  // the first three code points
  // Three code points take at most 12 bytes, so a long path is not decoded to its end.
  for_each_code_point(text.substr(0, 12), [&](char32_t c) {
    if (first.size() < 3) first.push_back(c);
  });
  // "C:\clips" passes, while "C:clips" does not, since its third character is no separator.
  if (first.size() >= 3 && first[1] == U':' && is_separator(first[2])) return true;
  return first.size() >= 2 && is_separator(first[0]) && is_separator(first[1]);
}

const std::string& checked_initial(const Json& initial) {
  static const std::string invalid = "Invalid starting folder";
  if (!initial.is_string()) throw InvalidInput(invalid);
  const std::string& text = initial.get_ref<const std::string&>();
  if (text.find('\0') != std::string::npos || code_point_count(text) > MAX_INITIAL_LENGTH) throw InvalidInput(invalid);
  return text;
}

}  // namespace

std::optional<std::string> show(const std::string& starting_folder) {
  return platform::show_folder_dialog({DIALOG_TITLE, OK_BUTTON_LABEL, starting_folder});
}

std::string starting_folder_of(std::string_view initial, bool windows_paths) {
  std::string trimmed = trim(initial);
  // A relative path is no error; it only loses its say in where the dialog starts.
  return is_absolute(trimmed, windows_paths) ? trimmed : std::string();
}

std::optional<std::string> choose_folder(const Json& initial, const ShowDialog& show_dialog) {
  // Checked before the lock, so bad input gets its own message even while a dialog is open.
  const std::string& text = checked_initial(initial);
  // The lock lasts until this function is left, so it is released too when show_dialog throws.
  std::unique_lock held(picker_lock, std::try_to_lock);
  if (!held.owns_lock())
    throw InvalidInput("A folder picker is already open. Select a folder or cancel that window first.");
  return show_dialog(starting_folder_of(text, platform::uses_windows_paths()));
}

}  // namespace kestrin::folder_picker
