/*
 * Builds a child's environment by loading this process's variables into a map, applying the
 * changes to it and writing the map out as null-terminated "name=value" texts. The map's
 * upper-case keys give both the case-blind matching and the sorted order, while the stored pair
 * keeps the spelling last used.
 */
#include "platform/win32/environment_block.hpp"

#include <windows.h>

#include <cwchar>
#include <map>

#include "core/errors.hpp"
#include "platform/win32/wide.hpp"

namespace kestrin::platform::win32 {
namespace {

std::wstring upper(std::wstring text) {
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

}  // namespace

std::wstring environment_block(const EnvironmentChanges& changes) {
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> variables;  // by upper-case name
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; entry && *entry; entry += std::wcslen(entry) + 1) {
    std::wstring text(entry);
    // For "=C:=C:\Work" the search from index 1 finds the sign at 3, so the name is "=C:".
    size_t equals = text.find(L'=', 1);  // names such as "=C:" begin with '='
    if (equals == std::wstring::npos) continue;
    std::wstring name = text.substr(0, equals);
    variables[upper(name)] = {name, text.substr(equals + 1)};
  }
  if (strings) FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : changes) {
    if (name.empty() || name.find('=') != std::string::npos)
      throw InvalidInput("\"" + name + "\" is not a valid environment variable name.");
    std::wstring wide_name = widen(name);
    if (value) variables[upper(wide_name)] = {wide_name, widen(*value)};
    else variables.erase(upper(wide_name));
  }
  std::wstring block;
  for (const auto& [key, variable] : variables) {
    block += variable.first;
    block += L'=';
    block += variable.second;
    block += L'\0';
  }
  // One more null marks the end of the whole block.
  block += L'\0';
  return block;
}

}  // namespace kestrin::platform::win32
