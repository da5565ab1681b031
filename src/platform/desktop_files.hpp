#pragma once
// Showing and opening files on the user's desktop. Programs are started
// directly, never through a shell, and never waited for: each call returns
// once the desktop has been asked.
#include <string>

namespace kestrin::platform {

// Shows the file (path text) selected in the file manager. Windows:
// explorer.exe with "/select," and the path. Linux: the session bus's file
// manager interface (org.freedesktop.FileManager1.ShowItems), falling back to
// opening the containing folder with xdg-open when no file manager answers
// there. Fails with ServiceFailure saying so when there is no desktop session
// (neither a display nor a session bus) or no program to ask, and with
// IoFailure carrying the system's text when the program cannot be started.
void reveal_in_file_manager(const std::string& path);

// Opens the file (path text) in the application associated with its type.
// Windows: the shell's default verb. Linux: xdg-open. Fails like
// reveal_in_file_manager; on Windows also with IoFailure carrying the shell's
// reason (no application associated with the type, for example).
void open_with_default_application(const std::string& path);

}  // namespace kestrin::platform
