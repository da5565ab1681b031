/*
 * Runs the work of the two console commands and turns the outcome into an exit status.
 * command_main deals with the arguments, finds the workspace and hands it to the work it was
 * given, which ends in setup_runtime_command or prepare_models_command. Each command catches its
 * own failures, writes their messages to the error output and returns 1, so the catch in
 * command_main mainly serves failures in finding the workspace.
 */
#include "provisioning/commands.hpp"

#include <cstdio>
#include <exception>
#include <string_view>
#include <thread>

#include "local_ai/model_server.hpp"
#include "paths/paths.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"

namespace kestrin::provisioning {
namespace {

constexpr double GIB = 1073741824.0;

void report(const std::exception& failure) {
  std::fprintf(stderr, "%s\n", failure.what());
  std::fflush(stderr);
}

// Used as the body of a thread: an exception that left a thread function would end the whole
// process, so it is carried back as a pointer, null on success.
std::exception_ptr run_catching(const std::function<void()>& work) {
  try {
    work();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

void report(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    report(error);
  }
}

}  // namespace

std::string free_space_line(std::uint64_t free_bytes) {
  char amount[64];
  // For example 1610612736 bytes / 1073741824 = 1.5, shown as "1.5".
  std::snprintf(amount, sizeof amount, "%.1f", static_cast<double>(free_bytes) / GIB);
  return "Free workspace space: " + std::string(amount) + " GiB";
}

int setup_runtime_command(const std::string& workspace, const RuntimeInstall& install) {
  try {
    // Made before the space is measured, so that on a first run the workspace folder above it
    // exists too.
    platform::create_folders(install.runtime);
    install.print(free_space_line(platform::free_space(workspace)));
  } catch (const std::exception& error) {
    report(error);
    return 1;
  }
  std::exception_ptr ffmpeg_failure;
  std::exception_ptr ollama_failure;
  std::thread ffmpeg_worker([&] { ffmpeg_failure = run_catching([&] { ffmpeg(install); }); });
  std::thread ollama_worker([&] { ollama_failure = run_catching([&] { ollama(install); }); });
  // Each thread writes only its own failure pointer, and both are read only after the joins. One
  // failing does not stop the other.
  ffmpeg_worker.join();
  ollama_worker.join();
  if (ffmpeg_failure) report(ffmpeg_failure);
  if (ollama_failure) report(ollama_failure);
  return ffmpeg_failure || ollama_failure ? 1 : 0;
}

int prepare_models_command(const ModelServerLaunch& launch, const PullOptions& pulls) {
  try {
    // The handle is dropped without stopping the server: it serves on.
    ensure_server(launch);
    pull(local_ai::VISION_MODEL, pulls);
    pull(local_ai::EMBED_MODEL, pulls);
    return 0;
  } catch (const std::exception& error) {
    report(error);
    return 1;
  }
}

int command_main(int argc, char** argv, const std::string& usage, const std::function<int(const std::string&)>& work) {
  // The first argument decides: both branches return, so later ones are not looked at.
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::fputs(usage.c_str(), stdout);
      return 0;
    }
    std::fprintf(stderr, "%sunrecognised argument: %s\n", usage.c_str(), argv[i]);
    return 2;
  }
  try {
    paths::Locations locations = paths::resolve_locations(paths::current_surroundings());
    return work(locations.workspace);
  } catch (const std::exception& error) {
    report(error);
    return 1;
  }
}

}  // namespace kestrin::provisioning
