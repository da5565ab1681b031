/*
 * Creates folders through the standard library's error_code overloads and turns a reported error
 * into an IoFailure that names the path.
 */
#include "platform/folders.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "core/errors.hpp"
#include "platform/file_system.hpp"

namespace kestrin::platform {
namespace {

[[noreturn]] void fail(std::string_view path_text, const std::error_code& error) {
  throw IoFailure("Could not create the folder " + std::string(path_text) + ": " + error.message());
}

}  // namespace

void create_folders(std::string_view path_text) {
  std::error_code error;
  std::filesystem::create_directories(filesystem_path(path_text), error);
  if (error) fail(path_text, error);
}

void create_folder(std::string_view path_text) {
  std::error_code error;
  // For a folder that already exists, create_directory returns false without setting an error, so
  // that case passes silently.
  std::filesystem::create_directory(filesystem_path(path_text), error);
  if (error) fail(path_text, error);
}

}  // namespace kestrin::platform
