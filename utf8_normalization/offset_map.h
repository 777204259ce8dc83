// How offsets of a rewritten text relate to the text it came from: an ICU
// edit record (runs of bytes kept, and replacements of n old bytes by m new
// bytes, in order) and a flag that says whether the record is filled.
// Operations that take an OffsetMap reset it first and then record the
// edits of the whole operation; icu::Edits' iterators map offsets in both
// directions.
#ifndef UTF8_NORMALIZATION_OFFSET_MAP_H_
#define UTF8_NORMALIZATION_OFFSET_MAP_H_

#include <unicode/edits.h>

#include <utility>

class OffsetMap {
 public:
  OffsetMap() = default;

  // Empties the record and clears the flag.
  void Reset() {
    edits_.reset();
    has_edits_ = false;
  }
  // Stores the record of an operation and sets the flag.
  void SetEdits(icu::Edits&& edits) {
    edits_ = std::move(edits);
    has_edits_ = true;
  }
  // Hands the record out and resets the map.
  icu::Edits TakeEdits() {
    icu::Edits edits = std::move(edits_);
    Reset();
    return edits;
  }

  // Composes two records: `base` relates an intermediate text to the
  // original, `diff` relates the newest text to the intermediate one; `out`
  // (which may be either of them) receives the record relating the newest
  // text to the original. A base without a record counts as "nothing
  // changed" and gives `diff`. False, with `out` untouched, when the two do
  // not fit (the intermediate lengths differ).
  static bool ComposeOffsetMap(const OffsetMap* diff, const OffsetMap* base,
                               OffsetMap* out);

  const icu::Edits& edits() const { return edits_; }
  bool has_edits() const { return has_edits_; }

 private:
  icu::Edits edits_;
  bool has_edits_ = false;
};

#endif  // UTF8_NORMALIZATION_OFFSET_MAP_H_
