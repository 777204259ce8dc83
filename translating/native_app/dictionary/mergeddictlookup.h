// Dictionary lookups: words to dictionary numbers, source numbers to their
// packed translation values, target numbers to text.
//
// Everything here only reads the engine state and the loaded segments, which
// passed the package checks; several threads may call these functions on one
// state at once.
//
// The word lookup matches exactly (the same internal bytes); the dictionary's
// near matching across case and accents is not part of it.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTLOOKUP_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTLOOKUP_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "translating/native_app/dictionary/mergeddictencoding.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "translating/native_app/dictionary/mergeddictstate.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// The side-table entry of the run holding `num` in a numbered segment, or
// none. The number must lie in the segment's range for the entry to mean
// anything: the search does not look at nextnum.
absl::optional<SideTableEntry> SeekToNum(const GenericSegmentAnchor& view, uint32_t num);

// A target word through the target word segments and the target encoding
// ("-IDENTITY-" for 1, "" for 0, "-bogus-" for a number no word segment
// holds).
std::string TargNumToUTF8(const MergedDictState& state, uint32_t num);

// The number of the internal word among the source word segments in load
// order, 0 when not found.
uint32_t LookupSrc(const MergedDictState& state, absl::string_view internal_word);

// The packed translation value of a source word: from the first Translates
// segment of the source language whose numbers hold it; 0 when none.
uint32_t GetTransTarget(const MergedDictState& state, uint32_t source_num);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTLOOKUP_H_
