/*
 * Lets one preview encoding run at a time and remembers how each clip's last one failed. request
 * claims the clip in active_previews before it starts the thread; the thread encodes without the
 * lock, then takes it to record a failure and release the clip. status and encoding read the same
 * fields under that lock.
 */
#include "app/preview_registry.hpp"

#include <exception>

#include "core/background_task.hpp"

namespace kestrin::app {
namespace {

// Rethrowing is how the stored exception's type is recovered. The pointer must not be null.
std::string failure_message(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "The preview could not be made.";
  }
}

}  // namespace

bool PreviewRegistry::encoding() {
  std::lock_guard guard(preview_lock);
  return !active_previews.empty();
}

// The mutex is not recursive: neither refresh_cached nor answer may call back into the registry,
// or the thread would block itself.
void PreviewRegistry::request(const std::string& clip_id, const std::function<bool()>& refresh_cached,
                              std::function<void()> encode, const std::function<void(PreviewDecision)>& answer) {
  std::lock_guard guard(preview_lock);
  if (refresh_cached()) return answer(PreviewDecision::ready);
  if (active_previews.contains(clip_id)) return answer(PreviewDecision::working);
  if (!active_previews.empty()) return answer(PreviewDecision::busy);
  active_previews.insert(clip_id);
  preview_errors.erase(clip_id);
  try {
    BackgroundTask::start([this, clip_id, encode = std::move(encode)] {
      std::exception_ptr failure;
      try {
        encode();
      } catch (...) {
        failure = std::current_exception();
      }
      // Waits until request has let go of the lock, so even a very short encoding ends after its
      // "started" answer was given.
      std::lock_guard done(preview_lock);
      if (failure) preview_errors[clip_id] = failure_message(failure);
      active_previews.erase(clip_id);
    });
  } catch (...) {
    // No thread, no encoding: the clip must not stay active for ever.
    active_previews.erase(clip_id);
    throw;
  }
  // If this throws, the encoding carries on and still releases the clip when it ends.
  answer(PreviewDecision::started);
}

Json PreviewRegistry::status(const std::string& clip_id, const std::function<bool()>& preview_exists) {
  std::lock_guard guard(preview_lock);
  Json status = Json::object();
  status["ready"] = preview_exists();
  status["working"] = active_previews.contains(clip_id);
  auto error = preview_errors.find(clip_id);
  status["error"] = error == preview_errors.end() ? "" : error->second;
  return status;
}

}  // namespace kestrin::app
