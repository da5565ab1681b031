/*
 * Finds the kind by trying casts in turn; FileMissing must come before its base IoFailure, or a
 * missing file would be named IoFailure.
 */
#include "core/errors.hpp"

namespace kestrin {

const char* failure_kind(const std::exception& error) {
  if (dynamic_cast<const InvalidInput*>(&error)) return "InvalidInput";
  if (dynamic_cast<const NotFound*>(&error)) return "NotFound";
  if (dynamic_cast<const FileMissing*>(&error)) return "FileMissing";
  if (dynamic_cast<const IoFailure*>(&error)) return "IoFailure";
  if (dynamic_cast<const ServiceFailure*>(&error)) return "ServiceFailure";
  return "Error";
}

}  // namespace kestrin
