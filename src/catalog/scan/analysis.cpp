#include "catalog/scan/analysis.hpp"

#include <optional>

#include "catalog/records/clip_details.hpp"
#include "catalog/records/clip_records.hpp"
#include "catalog/records/search_text.hpp"
#include "catalog/scan/worker_failure.hpp"
#include "core/clock.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "local_ai/failure_messages.hpp"
#include "media/content_fingerprint.hpp"
#include "media/frames.hpp"
#include "media/identity.hpp"
#include "media/probe.hpp"
#include "media/still_hash.hpp"
#include "media/tool_paths.hpp"
#include "net/http_client.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

constexpr size_t ERROR_TEXT_LIMIT = 1500;
// The phrase every failure of the model server begins with.
constexpr const char* LOCAL_AI_PHRASE = "Local AI";

// A stored JSON column that holds something worth using again.
Json stored_object(const Json& clip, const char* column) {
  Json value = decoded_column(clip.value(column, Json()), Json::object());
  return value.is_object() ? value : Json::object();
}

// A root that cannot be reached counts as missing: the share is gone.
bool folder_missing(const Json& clip) {
  try {
    return !platform::file_status(clip.at("root").get_ref<const std::string&>()).is_folder;
  } catch (const Failure&) {
    return true;
  }
}

Json frame_times_json(const media::FrameTimes& times) {
  Json list = Json::array();
  for (double time : times) list.push_back(time);
  return list;
}

// A scan in which no clip could be analysed is no success, however it ended.
std::string ending_message(const JobFields& job) {
  const std::int64_t errors = job.errors.value_or(0);
  if (errors == 0) return "Scan complete.";
  if (job.done.value_or(0) == 0 && job.reused.value_or(0) == 0)
    return "Scan finished, but every clip failed. Open a failed clip's details to see why, then retry.";
  return "Scan finished with errors. You can retry failed clips.";
}

Json embedding_json(const local_ai::Embedding& embedding) {
  Json list = Json::array();
  for (double component : embedding) list.push_back(component);
  return list;
}

// What the file holds, for recognising it once moved; null when it is known
// already or cannot be read now (the analysis does without it).
Json content_fingerprint_of(const Json& clip, const media::FileState& state) {
  const Json stored = clip.value("content_fingerprint", Json());
  if (stored.is_string()) return nullptr;
  try {
    return media::content_fingerprint(clip.at("path").get_ref<const std::string&>(), state.size);
  } catch (const Failure&) {
    return nullptr;
  }
}

}  // namespace

Analysis::Analysis(Store& store, ScanJob& job, const ManualResetEvent& pause_event, const local_ai::Client& local_ai,
                   const media::ToolPaths& tools)
    : store_(store), job_(job), pause_event_(pause_event), local_ai_(local_ai), tools_(tools) {}

void Analysis::run() {
  run_worker(job_, [&] {
    // Only this worker writes the counters while it runs, so reading them from
    // a copy and writing the next value loses nothing.
    for (;;) {
      const JobFields job = job_.fields();
      std::optional<NextClip> next = next_clip(job);
      if (!next) break;
      if (pause_event_.is_set()) {
        // The chosen clip is not advanced past: resuming starts with it.
        job_.update_job(JobRecord()
                            .state(ScanState::paused)
                            .current("")
                            .phase("")
                            .message("Paused. Completed clips are saved."));
        return;
      }
      if (!handle(*next, job)) return;
    }
    job_.update_job(JobRecord()
                        .state(ScanState::complete)
                        .current("")
                        .phase("")
                        .finished(wall_seconds())
                        .message(ending_message(job_.fields())));
  });
}

std::optional<Analysis::NextClip> Analysis::next_clip(const JobFields& job) {
  if (job.full.value_or(false)) {
    auto entry = store_.connect(Access::read, [&](sqlite::Connection& db) {
      return db.query_row("SELECT seq, clip_id FROM scan_queue WHERE seq > ? ORDER BY seq LIMIT 1",
                          {job.cursor.value_or(0)});
    });
    if (!entry) return std::nullopt;
    return NextClip{entry->at("clip_id").get<std::string>(), entry->at("seq").get<std::int64_t>()};
  }
  auto index = job.index.value_or(0);
  if (index < 0 || static_cast<std::size_t>(index) >= id_count(job)) return std::nullopt;
  return NextClip{(*job.ids)[static_cast<std::size_t>(index)], std::nullopt};
}

bool Analysis::handle(const NextClip& next, const JobFields& job) {
  Json clip = find_clip(store_, next.id);
  JobRecord advance;
  if (next.cursor) advance.cursor(*next.cursor);
  advance.index(job.index.value_or(0) + 1);
  if (clip.value("status", "") == "ready") {
    remember_content(clip);
    job_.update_job(advance.reused(job.reused.value_or(0) + 1));
    return true;
  }
  job_.update_job(JobRecord().current(clip.at("relative_path").get<std::string>()).phase("Reading video metadata"));

  std::optional<std::string> failure;
  // The model server refused this clip's own input: the server works.
  bool refused = false;
  try {
    process_clip(clip);
    job_.update_job(JobRecord().done(job_.fields().done.value_or(0) + 1));
  } catch (const net::Abandoned&) {
    // A pause or quit gave up the request in flight: the clip keeps every step
    // completed before it and is taken again, first, on resume.
    job_.update_job(JobRecord()
                        .state(ScanState::paused)
                        .current("")
                        .phase("")
                        .message("Paused. The local AI request for " + clip.at("relative_path").get<std::string>() +
                                 " was stopped; that clip is analysed again on resume. Completed clips are saved."));
    return false;
  } catch (const local_ai::RequestRefused& error) {
    failure = to_valid_utf8(error.what());
    refused = true;
  } catch (const std::exception& error) {
    failure = to_valid_utf8(error.what());
  }
  if (failure) {
    if (says_disk_full(*failure)) {
      // Every clip after it would fail the same way; the queue waits for room.
      job_.update_job(disk_full_pause(platform::path_text_of(store_.data()), *failure));
      return false;
    }
    // Tools gone from the workspace would fail every clip after this one alike.
    if (!tools_.installed()) {
      job_.update_job(
          JobRecord().state(ScanState::paused).current("").phase("").message("Scan paused: " +
                                                                             media::tools_missing_message()));
      return false;
    }
    if (pauses_the_scan(clip, *failure, refused)) {
      job_.update_job(JobRecord()
                          .state(ScanState::paused)
                          .current("")
                          .phase("")
                          .message("Scan paused: " + *failure + " Reconnect the source or local AI, then resume."));
      return false;
    }
    record_clip_error(next.id, *failure);
  }
  job_.update_job(advance);
  return true;
}

void Analysis::remember_content(const Json& clip) {
  if (clip.value("content_fingerprint", Json()).is_string()) return;
  Json content;
  try {
    // Only of the file as it was analysed: a changed one is no longer this clip's.
    const media::FileState state = media::fingerprint(clip.at("path").get_ref<const std::string&>());
    if (state.fingerprint != clip.at("fingerprint").get_ref<const std::string&>()) return;
    content = content_fingerprint_of(clip, state);
  } catch (const Failure&) {
    return;
  }
  if (content.is_null()) return;
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute("UPDATE clips SET content_fingerprint = ? WHERE id = ? AND fingerprint = ?",
               {content, clip.at("id"), clip.at("fingerprint")});
  });
}

bool Analysis::pauses_the_scan(const Json& clip, const std::string& failure, bool refused) {
  return folder_missing(clip) || (!refused && failure.find(LOCAL_AI_PHRASE) != std::string::npos);
}

void Analysis::check_dimension(const std::string& clip_id, std::size_t dimension) {
  Json others = store_.connect(Access::read, [&](sqlite::Connection& db) {
    return db.query_value(
        "SELECT json_array_length(embedding) FROM clips WHERE id <> ? AND status = 'ready' AND embedding IS NOT NULL "
        "AND json_valid(embedding) LIMIT 1",
        {clip_id});
  });
  if (!others.is_number_integer()) return;
  const auto expected = others.get<std::int64_t>();
  if (expected > 0 && static_cast<std::size_t>(expected) != dimension)
    throw ServiceFailure("Local AI returned an embedding of " + std::to_string(dimension) +
                         " numbers where the catalogue's have " + std::to_string(expected) +
                         ". Use the embedding model the catalogue was built with.");
}

void Analysis::record_clip_error(const std::string& clip_id, const std::string& failure) {
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute("UPDATE clips SET status = 'error', error = ?, updated = ? WHERE id = ?",
               {first_code_points(failure, ERROR_TEXT_LIMIT), wall_seconds(), clip_id});
  });
  job_.update_job(JobRecord().errors(job_.fields().errors.value_or(0) + 1));
}

void Analysis::process_clip(const Json& clip) {
  const double started = monotonic_seconds();
  const std::string path = clip.at("path").get<std::string>();
  const std::string id = clip.at("id").get<std::string>();
  const std::string cache = platform::path_text_of(clip_cache_folder(store_.data(), clip));

  const media::FileState before = media::fingerprint(path);
  if (before.fingerprint != clip.at("fingerprint").get<std::string>())
    throw InvalidInput("The source changed after discovery. Scan this folder again.");

  Json metadata = stored_object(clip, "metadata");
  // The file's own timecode and reel are read with the metadata; a clip
  // probed before keeps what was read then.
  std::optional<media::SourceTags> tags;
  if (metadata.empty()) {
    media::ProbedClip probed = media::probe_clip(tools_, path);
    metadata = std::move(probed.metadata);
    tags = std::move(probed.tags);
  }
  job_.update_job(JobRecord().phase("Sampling five frames"));
  const media::FrameTimes times = media::extract_frames(tools_, path, cache, metadata);
  // From the stills just written: no second decoding of the source. Stills
  // that cannot be read only leave their hashes out.
  const media::StillHashes hashes = media::hash_stills(cache);
  Json hashes_text = hashes.count() > 0 ? Json(media::still_hashes_text(hashes)) : Json(nullptr);
  const Json content = content_fingerprint_of(clip, before);
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute(
        "UPDATE clips SET metadata = ?, frame_times = ?, still_hashes = ?, status = 'sampled', error = NULL, "
        "content_fingerprint = COALESCE(?, content_fingerprint) WHERE id = ?",
        {to_json_text(metadata), to_json_text(frame_times_json(times)), hashes_text, content, id});
    if (tags)
      db.execute("UPDATE clips SET source_timecode = ?, source_reel = ? WHERE id = ?",
                 {tags->timecode, tags->reel, id});
  });

  job_.update_job(JobRecord().phase("Describing visible content"));
  Json ai = stored_object(clip, "ai");
  if (ai.empty()) ai = local_ai_.describe(platform::filesystem_path(cache), &pause_event_);
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute("UPDATE clips SET ai = ? WHERE id = ?", {to_json_text(ai), id});
  });

  job_.update_job(JobRecord().phase("Building search index"));
  const local_ai::Embedding embedding = local_ai_.embed(clip_search_text(clip, ai), false, &pause_event_);
  // Vectors of another length cannot be compared with the catalogue's.
  check_dimension(id, embedding.size());

  if (media::fingerprint(path).fingerprint != before.fingerprint)
    throw InvalidInput("The source changed during analysis. Scan this folder again.");
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute(
        "UPDATE clips SET embedding = ?, status = 'ready', seconds = ?, updated = ?, error = NULL WHERE id = ?",
        {to_json_text(embedding_json(embedding)), monotonic_seconds() - started, wall_seconds(), id});
  });
}

}  // namespace kestrin::catalog
