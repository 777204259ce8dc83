/*
 * Composes two edit records through ICU, building the result in a local so that a failed merge
 * leaves `out` alone.
 */
#include "utf8_normalization/offset_map.h"

#include <unicode/utypes.h>

bool OffsetMap::ComposeOffsetMap(const OffsetMap* diff, const OffsetMap* base,
                                 OffsetMap* out) {
  if (diff == nullptr || base == nullptr || out == nullptr) return false;
  if (!base->has_edits()) {
    out->SetEdits(icu::Edits(diff->edits()));
    return true;
  }
  icu::Edits merged;
  UErrorCode status = U_ZERO_ERROR;
  // The older step goes first: original to intermediate, then intermediate to newest.
  merged.mergeAndAppend(base->edits(), diff->edits(), status);
  if (U_FAILURE(status)) return false;
  out->SetEdits(std::move(merged));
  return true;
}
