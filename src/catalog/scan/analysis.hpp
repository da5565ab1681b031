#pragma once
// Clip analysis: the loop that takes the clips of the current scan one at a
// time, and the pipeline that turns one registered clip into a searchable one.
// Every step is stored the moment it completes, so a later run repeats only
// what is missing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "catalog/scan/job_record.hpp"
#include "catalog/scan/scan_job.hpp"
#include "catalog/store/store.hpp"
#include "core/json.hpp"
#include "core/manual_reset_event.hpp"
#include "local_ai/client.hpp"
#include "media/tool_paths.hpp"

namespace kestrin::catalog {

class Analysis {
 public:
  Analysis(Store& store, ScanJob& job, const ManualResetEvent& pause_event, const local_ai::Client& local_ai,
           const media::ToolPaths& tools);

  // The analysis loop, run on the scan worker thread. Takes the record's
  // `ids` from `index` on (list mode), or the `scan_queue` entries after
  // `cursor` in ascending `seq` (queue mode, `full` true), testing the pause
  // signal before each clip. A failure of one clip marks that clip `error` and
  // the loop goes on; a failure while the clip's root folder is gone, or one
  // of local AI, pauses the scan. Leaves the record `paused`, `complete` or
  // `failed`; no failure escapes.
  void run();

  // Analyses one clip record completely, or fails with the error of the
  // failing step, keeping every step completed before it: the fingerprint is
  // checked, stored metadata, frames and description are used again, and the
  // search text is embedded.
  void process_clip(const Json& clip);

 private:
  // The next clip of the run, and in queue mode the `seq` of its entry.
  struct NextClip {
    std::string id;
    std::optional<std::int64_t> cursor;
  };
  // Nothing when every clip of the run has been handled.
  std::optional<NextClip> next_clip(const JobFields& job);
  // Analyses the clip, or records its failure, and advances past it; false
  // when its failure paused the scan instead. `job` is the record as the
  // clip was chosen.
  bool handle(const NextClip& next, const JobFields& job);
  // A ready clip analysed before content fingerprints were taken gets its own
  // while its file is there, so that it can be recognised once moved. Best
  // effort: a file that cannot be read now is left for a later scan.
  void remember_content(const Json& clip);
  // Whether a clip's failure stops the whole scan: its source folder is gone
  // or the model server failed, and every clip after it would fail too.
  // A request the model server refused for this clip's input alone fails only
  // the clip.
  static bool pauses_the_scan(const Json& clip, const std::string& failure, bool refused);
  // Fails with ServiceFailure when the catalogue's other embeddings have
  // another length than `dimension`.
  void check_dimension(const std::string& clip_id, std::size_t dimension);
  void record_clip_error(const std::string& clip_id, const std::string& failure);

  Store& store_;
  ScanJob& job_;
  const ManualResetEvent& pause_event_;
  const local_ai::Client& local_ai_;
  const media::ToolPaths& tools_;
};

}  // namespace kestrin::catalog
