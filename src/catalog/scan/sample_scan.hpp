#pragma once
// The sample scan: one walk of the scan root, a deterministic sample of at
// most `limit` video files spread over its top-level folders, registered in
// one transaction, then analysed on the same thread.
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/scan/analysis.hpp"
#include "catalog/scan/scan_job.hpp"
#include "catalog/store/store.hpp"

namespace kestrin::catalog {

class SampleScan {
 public:
  // `analysis` runs its loop once the sample is registered.
  SampleScan(Store& store, ScanJob& job, Analysis& analysis);

  // The sample scan worker. A sampled file that cannot be read is left out
  // with the warning "Could not read <file name>: <error text>"; the record
  // keeps the first 30 warnings. An unavailable or excluded root, a path that
  // cannot be stored or a database failure ends the scan `failed`, with none
  // of the sample registered. No failure escapes.
  void run(const std::string& root, std::int64_t limit, const std::vector<std::string>& exclusions);

 private:
  Store& store_;
  ScanJob& job_;
  Analysis& analysis_;
};

}  // namespace kestrin::catalog
