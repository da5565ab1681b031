#include "platform/desktop_files.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "core/errors.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/win32/wide.hpp"

namespace kestrin::platform {
namespace {

// The Windows folder's own Explorer, so that no explorer.exe in the current
// folder or on PATH can stand in for it.
std::string explorer_program() {
  for (const char* variable : {"SystemRoot", "WINDIR"}) {
    auto folder = environment_variable(variable);
    if (folder && !folder->empty()) return *folder + "\\explorer.exe";
  }
  return "explorer.exe";
}

// ShellExecuteW reports failures as small codes of its own.
std::string shell_failure_text(INT_PTR code) {
  switch (code) {
    case 0:
    case SE_ERR_OOM: return "The system is out of memory or resources.";
    case SE_ERR_FNF: return "The file was not found.";
    case SE_ERR_PNF: return "The path was not found.";
    case ERROR_BAD_FORMAT: return "The program associated with this type of file is not a valid application.";
    case SE_ERR_ACCESSDENIED: return "Access is denied.";
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC: return "No application is associated with this type of file.";
    case SE_ERR_DDEBUSY:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDETIMEOUT: return "The associated application did not answer.";
    case SE_ERR_DLLNOTFOUND: return "A library the associated application needs was not found.";
    case SE_ERR_SHARE: return "The file is in use by another program.";
    default: return win32::last_error_text(static_cast<unsigned long>(code));
  }
}

// The shell may hand the file to extensions that need COM on this thread.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

}  // namespace

void reveal_in_file_manager(const std::string& path) {
  // The process layer quotes the path by the usual command-line rules.
  start_detached({explorer_program(), "/select,", path});
}

void open_with_default_application(const std::string& path) {
  ComScope com;
  const std::wstring file = win32::widen(path);
  // No verb: the file's default action.
  auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) throw IoFailure("Could not open " + path + ": " + shell_failure_text(result));
}

}  // namespace kestrin::platform
