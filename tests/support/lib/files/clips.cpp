/*
 * Turns a ClipRequest into a command line for the generator and runs it for at most five minutes.
 * shared_clip_with puts a store on top: one folder and one map for the whole process, so a clip is
 * made once per name and goes away with the folder when the program ends.
 */
#include "support/lib/files/clips.hpp"

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/number_format.hpp"
#include "platform/process.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::testing_support {
namespace {

// The word is the generator's kind argument, so a new enumerator needs a case here: without one it
// would be made as plain video.
const char* kind_name(ClipKind kind) {
  switch (kind) {
    case ClipKind::video: return "video";
    case ClipKind::audio_first: return "audio-first";
    case ClipKind::audio_only: return "audio-only";
    case ClipKind::cover_art: return "cover-art";
    case ClipKind::no_duration: return "no-duration";
    case ClipKind::damaged: return "damaged";
    case ClipKind::cut_short: return "cut-short";
    case ClipKind::hdr_pq: return "hdr-pq";
    case ClipKind::hdr_hlg: return "hdr-hlg";
    case ClipKind::interlaced: return "interlaced";
    case ClipKind::prores: return "prores";
    case ClipKind::dnxhr: return "dnxhr";
    case ClipKind::long_gop_ts: return "long-gop-ts";
    case ClipKind::one_frame_ts: return "one-frame-ts";
    case ClipKind::apple_double: return "apple-double";
    case ClipKind::not_video: return "not-video";
    case ClipKind::empty: return "empty";
  }
  return "video";
}

}  // namespace

void make_clip_with(const std::string& generator, const std::string& output, const ClipRequest& request) {
  std::vector<std::string> arguments = {
      generator,  kind_name(request.kind),
      output,     "--duration", shortest_decimal(request.duration),
      "--size",   std::to_string(request.width) + "x" + std::to_string(request.height),
      "--rate",   request.rate};
  if (request.audio) arguments.push_back("--audio");
  // Empty and zero mean not asked for, so the option is left out instead of being passed without a
  // value.
  if (!request.sar.empty()) arguments.insert(arguments.end(), {"--sar", request.sar});
  if (request.rotation != 0) arguments.insert(arguments.end(), {"--rotate", std::to_string(request.rotation)});
  if (!request.timecode.empty()) {
    arguments.push_back("--timecode");
    arguments.push_back(request.timecode);
  }
  auto result = platform::run_process(arguments, std::chrono::minutes(5));
  if (result.timed_out || result.exit_code != 0)
    throw std::runtime_error("clip_generator failed for " + output + ": " + result.error_output);
}

// The lock is held while a clip is made, so a second thread asking for the same name waits and
// gets the finished file; requests for other names wait too.
std::string shared_clip_with(const std::string& generator, const std::string& name, const ClipRequest& request) {
  static std::mutex mutex;
  static TemporaryFolder store;
  static std::map<std::string, std::pair<ClipRequest, std::string>> made;  // guarded by mutex
  std::lock_guard guard(mutex);
  auto found = made.find(name);
  if (found != made.end()) {
    // Rates compare as text: 25 and 25/1 count as different requests.
    if (!(found->second.first == request)) {
      throw std::logic_error("The shared clip \"" + name + "\" was made earlier from another request");
    }
    return found->second.second;
  }
  std::string path = (store.path() / name).string();
  make_clip_with(generator, path, request);
  // Entered only after success: a failed generator run throws before this, and the next call tries
  // again.
  made.emplace(name, std::pair{request, path});
  return path;
}

}  // namespace kestrin::testing_support
