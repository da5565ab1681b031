#include "platform/folder_dialog.hpp"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <cstdint>

#include "core/errors.hpp"
#include "platform/win32/wide.hpp"

namespace kestrin::platform {
namespace {

const char* const NOT_SHOWN = "Windows could not open the folder picker. You can still paste a folder path.";

// The identifiers are spelled out so that no import library of GUIDs is needed.
const CLSID FILE_OPEN_DIALOG_CLASS = {0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
const IID FILE_OPEN_DIALOG_INTERFACE = {0xD57C7288, 0xD4AD, 0x4768, {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};
const IID SHELL_ITEM_INTERFACE = {0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};

constexpr DWORD COINIT_FLAGS = 0x2 | 0x4;  // COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE
constexpr DWORD IN_PROCESS_SERVER = 0x1;   // CLSCTX_INPROC_SERVER
constexpr DWORD PICK_FOLDERS = 0x20;
constexpr DWORD FORCE_FILE_SYSTEM = 0x40;
constexpr DWORD PATH_MUST_EXIST = 0x800;
constexpr DWORD NO_CHANGE_DIR = 0x8;
constexpr DWORD DONT_ADD_TO_RECENT = 0x2000000;
constexpr std::uint32_t CANCELLED = 0x800704C7;  // ERROR_CANCELLED as an HRESULT
constexpr std::uint32_t FILE_SYSTEM_PATH = 0x80058000;  // SIGDN_FILESYSPATH

void check(HRESULT result) {
  if (result < 0) throw ServiceFailure(NOT_SHOWN);
}

// What one dialog holds, released in this order however the dialog ends: the
// name, the chosen item, the starting-folder item, the dialog, then COM.
struct DialogResources {
  PWSTR display_name = nullptr;
  IShellItem* chosen = nullptr;
  IShellItem* starting_folder = nullptr;
  IFileOpenDialog* dialog = nullptr;

  DialogResources() = default;
  DialogResources(const DialogResources&) = delete;
  DialogResources& operator=(const DialogResources&) = delete;
  ~DialogResources() {
    if (display_name) CoTaskMemFree(display_name);
    if (chosen) chosen->Release();
    if (starting_folder) starting_folder->Release();
    if (dialog) dialog->Release();
    CoUninitialize();
  }
};

}  // namespace

std::optional<std::string> show_folder_dialog(const FolderDialog& request) {
  // A failed initialisation needs no clean-up.
  check(CoInitializeEx(nullptr, COINIT_FLAGS));
  DialogResources held;

  check(CoCreateInstance(FILE_OPEN_DIALOG_CLASS, nullptr, IN_PROCESS_SERVER, FILE_OPEN_DIALOG_INTERFACE,
                         reinterpret_cast<void**>(&held.dialog)));
  IFileOpenDialog* dialog = held.dialog;
  FILEOPENDIALOGOPTIONS options = 0;
  check(dialog->GetOptions(&options));
  check(dialog->SetOptions(options | PICK_FOLDERS | FORCE_FILE_SYSTEM | PATH_MUST_EXIST | NO_CHANGE_DIR |
                           DONT_ADD_TO_RECENT));
  check(dialog->SetTitle(win32::widen(request.title).c_str()));
  check(dialog->SetOkButtonLabel(win32::widen(request.ok_label).c_str()));
  if (!request.starting_folder.empty()) {
    // A folder the shell cannot parse (one that does not exist, say) leaves
    // the dialog at its default folder; neither result is reported.
    if (SHCreateItemFromParsingName(win32::widen(request.starting_folder).c_str(), nullptr, SHELL_ITEM_INTERFACE,
                                    reinterpret_cast<void**>(&held.starting_folder)) >= 0)
      dialog->SetFolder(held.starting_folder);
    else
      held.starting_folder = nullptr;
  }
  HRESULT shown = dialog->Show(nullptr);
  if (static_cast<std::uint32_t>(shown) == CANCELLED) return std::nullopt;
  check(shown);
  check(dialog->GetResult(&held.chosen));
  check(held.chosen->GetDisplayName(static_cast<SIGDN>(FILE_SYSTEM_PATH), &held.display_name));
  return win32::narrow(held.display_name);
}

}  // namespace kestrin::platform
