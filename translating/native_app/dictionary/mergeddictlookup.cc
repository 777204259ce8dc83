/*
 * Looks words up in packed dictionary segments and turns source word numbers into translation
 * candidates. Text becomes numbers through LookupSrc, a number becomes a packed cost and target
 * through GetTransTarget, and AppendNextTrans follows that value from one n-gram record to the
 * next, covering one more source word at each step. Candidates are gathered in a flat uint32
 * vector of records (span key, cost, word count, words), which ForEachCandidate later walks to
 * fill a phrase table or to pick the answer for a whole input. Word number 0 means not found, and
 * target word 1 is the identity word, replaced by the spelling of the span's first source word.
 * All methods read the segments held by the MergedDictState and leave them unchanged.
 */
#include "translating/native_app/dictionary/mergeddictlookup.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "translating/native_app/dictionary/mergeddictsanity.h"
#include "util/logging/user_text.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Needs a segment that exists; the callers here test the state's pointer for null before they come
// to this.
EncodingSegmentAnchor LookupAnchorOf(const uint8_t* encoding) {
  EncodingSegmentAnchor e;
  EncodingSegmentToAnchor(encoding, &e);
  return e;
}

const uint8_t* Bytes(absl::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// The bit position of the record of `num` in its run, or false when it lies
// beyond what a 32-bit position can address.
bool RecordPosition(const SideTableEntry& run, uint32_t num, uint32_t* position) {
  // The product is formed in 64 bits so that an overflow can be seen instead of wrapping. With
  // run.off 100, run.num 5 and run.wid 24, number 7 lies at bit 100 + 2 * 24 = 148. `num` must not
  // be below run.num, since the difference is unsigned.
  const uint64_t p = uint64_t{run.off} + uint64_t{num - run.num} * run.wid;
  if (p > UINT32_MAX) return false;
  *position = static_cast<uint32_t>(p);
  return true;
}

// A packed value spans the second and third widths together; the first is the width of an n-gram
// key, as ReadNode uses them.
uint32_t ValueWidth(uint32_t bit_widths) {
  uint32_t widths[kNumBitWidths];
  UnpackBitWidths(bit_widths, widths);
  return widths[1] + widths[2];
}

}  // namespace

// ---------------------------------------------------------------- near match

int MemCmpWithHashNearby(const EncodingSegmentAnchor& e, const uint8_t* query,
                         const uint8_t* candidate, int length) {
  // Bytes are compared by their ToHashClamp class, so spellings of the same classes compare equal.
  // The sign of the first difference is the order that the near search in LookupEncodedNearby
  // bisects by, so a run of words has to be sorted by it.
  for (int i = 0; i < length; ++i) {
    const int q = ToHashClamp(e, query[i]);
    const int c = ToHashClamp(e, candidate[i]);
    if (q != c) return q < c ? -1 : 1;
  }
  return 0;
}

// A byte counts as upper case when ToUpper leaves it unchanged. A single byte is refused here, so
// a lone capital is reported as title case instead.
bool AllCaps(const EncodingSegmentAnchor& e, const uint8_t* text, int length) {
  if (length < 2) return false;
  for (int i = 0; i < length; ++i) {
    if (ToUpper(e, text[i]) != text[i]) return false;
  }
  return true;
}

// One byte is enough: with length 1 the loop is skipped and the first byte alone decides.
bool TitleCase(const EncodingSegmentAnchor& e, const uint8_t* text, int length) {
  if (length < 1 || ToUpper(e, text[0]) != text[0]) return false;
  for (int i = 1; i < length; ++i) {
    if (ToLower(e, text[i]) != text[i]) return false;
  }
  return true;
}

// The cost is a set of flags, not a sum: two accent differences cost as much as one. 0 means that
// the bytes are identical. A query "Abc" against "abc" differs in case at index 0 and yields
// kMatchCostFirstCase alone.
int MatchCost(const EncodingSegmentAnchor& e, const uint8_t* query, const uint8_t* candidate,
              int length) {
  int cost = 0;
  for (int i = 0; i < length; ++i) {
    const int q = query[i];
    const int c = candidate[i];
    if (q == c) continue;
    // Case is tested before accents, so a position that differs in both fails this test and is
    // charged as an accent difference only.
    if (ToLower(e, q) == ToLower(e, c)) {
      cost |= i == 0 ? kMatchCostFirstCase : kMatchCostLaterCase;
    } else if (ToLower(e, ToUnaccented(e, q)) == ToLower(e, ToUnaccented(e, c))) {
      cost |= kMatchCostAccent;
    } else {
      cost |= kMatchCostDifferentLetter;
    }
  }
  return cost;
}

// Words are grouped by byte length: side table entry n - 1 describes the run of n-byte words,
// stored back to back in sorted order. The result is the word's number, or 0 when nothing is close
// enough. `fixup_code` is set in every case and leaves kFixupNone only for an inexact match.
uint32_t LookupEncodedNearby(const MergedDictState&, absl::string_view word,
                             const uint8_t* word_segment, const EncodingSegmentAnchor& e,
                             int* fixup_code) {
  *fixup_code = kFixupNone;
  const size_t n = word.size();
  if (n == 0) return 0;
  WordSegmentAnchor view;
  WordSegmentToAnchor(word_segment, &view);
  if (SideTableCount(view.side_table) < n) return 0;
  const uint32_t length_index = static_cast<uint32_t>(n - 1);
  const SideTableEntry entry = SideTableEntryAt(view.side_table, length_index);
  // Passing this test also means that the width is at least 8 bits, so the division by entry.wid
  // below cannot be by zero.
  if (entry.wid / 8 != n) {
    LOG(ERROR) << "LookupEncodedNearby FAIL. length = " << n << ", sidetable entry["
               << length_index << "] = " << entry.num << " " << entry.off << " " << entry.wid
               << " " << entry.ex;
    // Records of another width cannot be compared with the query.
    return 0;
  }
  const SideTableEntry next = SideTableEntryAt(view.side_table, length_index + 1);
  // Offsets count bits, and the next entry's offset ends this run. For 3-byte words with entry.off
  // 160, entry.wid 24 and next.off 232, there are 72 / 24 = 3 words, starting 20 bytes into the
  // data.
  const uint32_t words = (next.off - entry.off) / entry.wid;
  if (words == 0) return 0;
  const uint8_t* run = view.data + entry.off / 8;
  const uint8_t* query = Bytes(word);
  const int length = static_cast<int>(n);
  auto word_at = [&](uint32_t i) { return run + size_t{i} * n; };

  uint32_t lo = 0;
  uint32_t hi = words;
  // With two-byte characters the case and accent tables, which work on single bytes, are not used:
  // the word must match exactly, and the run is bisected in plain memcmp order.
  if (e.charactersize == 2) {
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const int order = std::memcmp(query, word_at(mid), n);
      if (order == 0) return entry.num + mid;
      if (order < 0) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return 0;
  }

  // Bisecting by class finds some word of the matching group, not necessarily the best one; the
  // group is then widened and scored.
  auto near = [&](uint32_t i) { return MemCmpWithHashNearby(e, query, word_at(i), length); };
  bool hit = false;
  uint32_t mid = 0;
  while (lo < hi) {
    mid = (lo + hi) / 2;
    const int order = near(mid);
    if (order == 0) {
      hit = true;
      break;
    }
    if (order < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (!hit) return 0;
  uint32_t first = mid;
  // `lo` and `hi` still hold the bounds of the probe that hit. A sum below 2 means that `mid` is
  // 0, so no earlier word is left to test.
  if (lo + hi >= 2) {
    while (first > 0 && near(first - 1) == 0) --first;
  }
  uint32_t last = mid;
  while (last + 1 < words && near(last + 1) == 0) ++last;

  // A candidate with a different letter costs at least this much, so the strict comparison below
  // rejects it even when its hash classes match. Among equal costs the earliest word stays.
  int best_cost = kMatchCostDifferentLetter;
  int64_t best = -1;
  for (uint32_t i = first; i <= last; ++i) {
    const int cost = MatchCost(e, query, word_at(i), length);
    // An exact spelling ends the scan at once and leaves the fixup code at kFixupNone.
    if (cost == 0) return entry.num + i;
    if (cost < best_cost) {
      best_cost = cost;
      best = i;
    }
  }
  if (best < 0) return 0;
  // The code describes the capitals of the query, which the dictionary spelling just chosen may
  // not share. All caps goes first because it needs two bytes or more.
  if (AllCaps(e, query, length)) {
    *fixup_code = kFixupAllCaps;
  } else if (TitleCase(e, query, length)) {
    *fixup_code = kFixupTitleCase;
  }
  return entry.num + static_cast<uint32_t>(best);
}

uint32_t LookupSrc(const MergedDictState& state, absl::string_view internal_word) {
  if (internal_word.empty() || state.src_encoding == nullptr) return 0;
  const EncodingSegmentAnchor e = LookupAnchorOf(state.src_encoding);
  // Segments are tried in order and the first hit wins, so a near match in an earlier segment is
  // taken before an exact one in a later segment. The fixup code is dropped.
  for (const uint8_t* segment : state.src_word_segments) {
    int code;
    const uint32_t num = LookupEncodedNearby(state, internal_word, segment, e, &code);
    if (num != 0) return num;
  }
  return 0;
}

uint32_t LookupTarg(const MergedDictState& state, absl::string_view internal_word) {
  if (internal_word.empty() || state.trg_encoding == nullptr) return 0;
  const EncodingSegmentAnchor e = LookupAnchorOf(state.trg_encoding);
  for (const uint8_t* segment : state.trg_segments) {
    // The target segments also include phrase and n-gram segments, whose side tables are not
    // indexed by word length.
    if (!IsWordSegment(segment)) continue;
    int code;
    const uint32_t num = LookupEncodedNearby(state, internal_word, segment, e, &code);
    if (num != 0) return num;
  }
  return 0;
}

// The encoding is tested here as well as in LookupTarg because the conversion to internal form
// already needs it.
uint32_t LookupTargUTF8(const MergedDictState& state, absl::string_view utf8_word) {
  if (state.trg_encoding == nullptr) return 0;
  return LookupTarg(state, UTF8ToInternal(LookupAnchorOf(state.trg_encoding), utf8_word));
}

void ConvertSourceToInternal(const MergedDictState& state,
                             const std::vector<absl::string_view>& words,
                             std::vector<std::string>* internal_tokens,
                             std::vector<uint32_t>* internal_ids) {
  // The two outputs stay parallel, one entry for each input word. A word that is found gets its
  // number and the dictionary's spelling, which can differ from the input in case or accents;
  // another keeps its own text with number 0. `words` must not point into `internal_tokens`, which
  // is cleared before they are read.
  CHECK(internal_tokens != nullptr) << "internal_tokens != nullptr";
  CHECK(internal_ids != nullptr) << "internal_ids != nullptr";
  internal_tokens->clear();
  internal_ids->clear();
  if (state.src_encoding == nullptr) {
    for (absl::string_view word : words) {
      internal_tokens->emplace_back(word);
      internal_ids->push_back(0);
    }
    return;
  }
  const EncodingSegmentAnchor e = LookupAnchorOf(state.src_encoding);
  for (absl::string_view word : words) {
    const uint32_t num = LookupSrc(state, UTF8ToInternal(e, word));
    internal_ids->push_back(num);
    internal_tokens->push_back(num != 0 ? SrcNumToUTF8(state, num) : std::string(word));
  }
}

// ---------------------------------------------------------------- candidates

uint32_t GetTransTarget(const MergedDictState& state, uint32_t source_num) {
  // The table is an array of equally wide packed values, indexed by the distance of the source
  // number from the segment's first number. 0 is returned when no segment covers the number or
  // when the value would reach past the segment's end.
  const uint8_t* segment = FindContainingSegment(state.translate_segments, source_num);
  if (segment == nullptr) return 0;
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  const uint32_t width = ValueWidth(h.bit_widths);
  // With firstnum 1000 and a width of 32, source number 1003 starts at bit 96, so the data needs
  // at least 128 bits.
  const uint64_t position = uint64_t{source_num - h.firstnum} * width;
  // The bits the segment holds after its data's bit count word bound the
  // read whatever that word says (a patched copy carries a recomputed one).
  if (h.data_offset > h.length || h.length - h.data_offset < 4 ||
      position + width > uint64_t{h.length - h.data_offset - 4} * 8) {
    return 0;
  }
  return GetField(segment + h.data_offset, static_cast<uint32_t>(position), width);
}

bool IsWordSegment(const uint8_t* segment) { return IsWordSegmentType(SegmentTypeOf(segment)); }

// This overload keeps its own list of types and does not ask IsWordSegmentType, so a new word type
// has to be considered in both places.
bool IsWordSegment(const GenericSegmentAnchor& view) {
  const uint32_t type = SegmentTypeOf(view.segment);
  return type == 4 || type == 5 || type == 8 || type == 9;
}

bool IsPhraseSegment(const uint8_t* segment) {
  return IsPhraseSegmentType(SegmentTypeOf(segment));
}

bool IsPhraseSegment(const GenericSegmentAnchor& view) {
  return IsPhraseSegmentType(SegmentTypeOf(view.segment));
}

// Appends the candidates of one span as records of key, cost, count and words. Returns 0 when the
// target cannot be looked up, and 1 otherwise, even if no record was appended.
int AppendTerminalTarg(const MergedDictState& state, const std::vector<uint32_t>& nums,
                       int start, int length, uint32_t value, std::vector<uint32_t>* targets) {
  // A key holds the span in two 16-bit fields; words from 65536 on get no
  // candidates (the decoder passes them through).
  if (start < 0 || start > 0xFFFF || length < 1 || length > 0xFFFF) return 1;
  const uint32_t t = PackedTarget(value);
  const uint32_t cost = PackedCost(value);
  // Start 2 and length 3 give 0x00020003; ForEachCandidate takes the two halves apart again.
  const uint32_t key = (static_cast<uint32_t>(start) << 16) | static_cast<uint32_t>(length);
  const bool whole = start == 0 && static_cast<size_t>(length) == nums.size();
  // Targets 0 and 1 are not looked up in a segment: the number itself becomes the record's single
  // word.
  if (t <= 1) {
    targets->insert(targets->end(), {key, cost, 1, t});
    return 1;
  }
  const uint8_t* segment = FindContainingSegment(state.trg_segments, t);
  if (segment == nullptr) {
    LOG(ERROR) << "FindContainingSegment(t" << t << ") failed";
    return 0;
  }
  GenericSegmentAnchor view;
  GenericSegToAnchor(segment, &view);
  if (IsWordSegment(view)) {
    // A candidate meant for the whole input is left out on a shorter span. That is not a failure,
    // so the result is still 1.
    if (cost == kWholeInputCost && !whole) return 1;
    targets->insert(targets->end(), {key, cost, 1, t});
    return 1;
  }
  if (!IsPhraseSegment(view)) {
    LOG(ERROR) << "AppendTerminalTarg not phrase, not word " << cost << "." << t;
    return 0;
  }
  const absl::optional<SideTableEntry> run = SeekToNum(view, t);
  uint32_t position;
  if (!run.has_value() || !RecordPosition(*run, t, &position)) return 0;
  // A phrase target can hold several options, each with its own cost, so one value may add several
  // records.
  const std::vector<PhraseOption> options =
      ReadPhraseOptions(view.data, position, run->wid, run->ex, view.bit_widths, cost);
  for (const PhraseOption& option : options) {
    if (option.cost == kWholeInputCost && !whole) continue;
    // The count is written as 0 and filled in later, because padding decides how many words are
    // copied. Its place is kept as an index, since push_back may move the vector's storage.
    targets->insert(targets->end(), {key, option.cost, 0});
    const size_t count_at = targets->size() - 1;
    uint32_t count = 0;
    for (size_t k = 0; k < option.words.size(); ++k) {
      // Padding: a 0 after the first word ends the option.
      if (k > 0 && option.words[k] == 0) break;
      targets->push_back(option.words[k]);
      ++count;
    }
    (*targets)[count_at] = count;
  }
  return 1;
}

// The pairs of key and value lie back to back, sorted by key. The result is the value beside the
// matching key, or 0 when the key is absent or a probed pair would end beyond a 32-bit bit
// position.
uint32_t BinarySearchNgram(const uint8_t* bits, uint32_t position, uint32_t count,
                           uint32_t key_width, uint32_t value_width, uint32_t key) {
  const uint64_t pair_width = uint64_t{key_width} + value_width;
  uint32_t lo = 0;
  uint32_t hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    // With position 100, key_width 20 and value_width 28, pair 1 starts at 100 + 48 = 148 and its
    // value at 168.
    const uint64_t at = position + mid * pair_width;
    if (at + pair_width > UINT32_MAX) return 0;
    const uint32_t here = GetField(bits, static_cast<uint32_t>(at), key_width);
    if (here == key) {
      return GetField(bits, static_cast<uint32_t>(at + key_width), value_width);
    }
    if (here < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return 0;
}

namespace {

// An n-gram record: the value of the candidates of the span so far
// (`fallback`, 0 or 1 when none) and where its continuations are.
struct NgramRecord {
  uint32_t fallback = 0;
  // The number of key and value pairs that follow the record's head; it is stored in key_width
  // bits, like a key.
  uint32_t count = 0;
  uint32_t continuations = 0;  // bit position of the first
  uint32_t key_width = 0;
  uint32_t value_width = 0;
  // Borrowed from the segment, so the record is usable only while the state's segments are.
  const uint8_t* data = nullptr;
};

// Callers treat the failures differently: AppendNextTrans logs kMissing but not kBad, while
// HasPhrase takes both as no phrase.
enum class NodeKind { kTerminal, kNgram, kMissing, kBad };

// What the packed value `value` names: a terminal (its candidates), an
// n-gram record (read into `record`), a target in no segment (kMissing) or
// an n-gram record that cannot be read (kBad).
NodeKind ReadNode(const MergedDictState& state, uint32_t value, NgramRecord* record) {
  const uint32_t t = PackedTarget(value);
  const uint8_t* segment = FindContainingSegment(state.trg_segments, t);
  if (segment == nullptr) return NodeKind::kMissing;
  // A terminal leaves `record` untouched; its fields are meaningful only after kNgram.
  if (!IsNgramSegmentType(SegmentTypeOf(segment))) return NodeKind::kTerminal;
  GenericSegmentAnchor view;
  GenericSegToAnchor(segment, &view);
  uint32_t widths[kNumBitWidths];
  UnpackBitWidths(view.bit_widths, widths);
  record->key_width = widths[0];
  record->value_width = widths[1] + widths[2];
  const absl::optional<SideTableEntry> run = SeekToNum(view, t);
  uint32_t position;
  if (!run.has_value() || !RecordPosition(*run, t, &position) ||
      uint64_t{position} + record->key_width + record->value_width > UINT32_MAX) {
    return NodeKind::kBad;
  }
  record->data = view.data;
  // The head is the count followed by the fallback. With position 1000, key_width 20 and
  // value_width 28, the count is at bit 1000, the fallback at 1020 and the first continuation at
  // 1048. The check above made sure that these positions fit in 32 bits.
  record->count = GetField(view.data, position, record->key_width);
  record->fallback = GetField(view.data, position + record->key_width, record->value_width);
  record->continuations = position + record->key_width + record->value_width;
  return NodeKind::kNgram;
}

// The value of the record's continuation by the word `key`, 0 when none.
uint32_t Continuation(const NgramRecord& record, uint32_t key) {
  return BinarySearchNgram(record.data, record.continuations, record.count, record.key_width,
                           record.value_width, key);
}

}  // namespace

// For nums {7, 8, 9} from start 0, the value of 7 may name an n-gram record: its fallback gives
// the candidates of span length 1, its continuation by 8 leads to length 2, and that record's
// continuation by 9 to length 3. Callers begin with depth 0 and length 1.
int AppendNextTrans(const MergedDictState& state, const std::vector<uint32_t>& nums, int depth,
                    int start, int length, uint32_t value, std::vector<uint32_t>* targets) {
  // Each step along a chain covers one more word; the result is the first
  // step's (a longer span's trouble is printed and does not change it). A
  // chain that comes back to an entry it passed (only a damaged package has
  // one) ends there, so a repeated word cannot make it follow the rest of
  // the sentence.
  std::vector<uint32_t> visited;
  for (bool first = true;; first = false) {
    const int failed = first ? 0 : 1;
    const uint32_t t = PackedTarget(value);
    if (t <= 1) {
      // Only the first step writes a record for target 0 or 1; further along, such a target ends
      // the chain without adding anything for the longer span.
      if (depth == 0) return AppendTerminalTarg(state, nums, start, length, value, targets);
      return 1;
    }
    NgramRecord record;
    switch (ReadNode(state, value, &record)) {
      case NodeKind::kMissing:
        LOG(ERROR) << "AppendNextTrans FindContainingSegment(t" << t << ") failed";
        return failed;
      case NodeKind::kTerminal: {
        const int result = AppendTerminalTarg(state, nums, start, length, value, targets);
        return first ? result : 1;
      }
      case NodeKind::kBad:
        return failed;
      case NodeKind::kNgram:
        break;
    }
    // The fallback holds the candidates of exactly the words covered so far, so it is appended
    // before the chain is extended. If that fails, the longer spans are not tried.
    if (record.fallback > 1 &&
        AppendTerminalTarg(state, nums, start, length, record.fallback, targets) == 0) {
      return failed;
    }
    // Start plus length is the index of the first word not yet covered. At the end of the sentence
    // the chain stops as a success.
    const size_t next_word = static_cast<size_t>(start) + static_cast<size_t>(length);
    if (next_word >= nums.size()) return 1;
    const uint32_t next = Continuation(record, nums[next_word]);
    if (next == 0) return 1;
    // The current target is recorded before the test, so a record that continues to itself is
    // caught too.
    visited.push_back(t);
    if (std::find(visited.begin(), visited.end(), PackedTarget(next)) != visited.end()) {
      LOG(ERROR) << "AppendNextTrans n-gram chain returns to t" << PackedTarget(next);
      return 1;
    }
    ++depth;
    ++length;
    value = next;
  }
}

// Returns 1 in every case; the result of AppendNextTrans is dropped, so a failed lookup shows only
// in the log and in missing records.
int AppendAllTrans(const MergedDictState& state, const std::vector<uint32_t>& nums, int start,
                   std::vector<uint32_t>* targets) {
  if (start < 0 || static_cast<size_t>(start) >= nums.size()) {
    LOG(ERROR) << "AppendAllTrans consumed 1, BAD off end";
    return 1;
  }
  AppendNextTrans(state, nums, 0, start, 1, GetTransTarget(state, nums[start]), targets);
  return 1;
}

void DoTranslateSrcnumVec(const MergedDictState& state, const std::vector<uint32_t>& nums,
                          std::vector<uint32_t>* targets) {
  // Each word starts its own chain, so the spans in `targets` overlap: three words can give spans
  // of up to three, two and one words.
  for (size_t i = 0; i < nums.size(); ++i) {
    AppendAllTrans(state, nums, static_cast<int>(i), targets);
  }
}

namespace {

// The cost map of the state's phrases (all zero without one).
CostMap StateCostMap(const MergedDictState& state) {
  CostMap cost_map;
  // Zeroing the raw bytes relies on CostMap being a plain struct.
  std::memset(&cost_map, 0, sizeof(cost_map));
  if (state.cost_map != nullptr) cost_map = ReadCostMap(state.cost_map);
  return cost_map;
}

// The dictionary spelling of every source word.
std::vector<std::string> SourceTexts(const MergedDictState& state,
                                     const std::vector<uint32_t>& nums) {
  std::vector<std::string> sources;
  sources.reserve(nums.size());
  // Number 0 is spelled through SrcNumToUTF8 too, not with the user's text; GetSTT repeats this so
  // that its texts agree with the phrase table's.
  for (uint32_t num : nums) sources.push_back(SrcNumToUTF8(state, num));
  return sources;
}

// Calls visit(start, length, cost, words, count) for every record of the
// target vector that goes into a phrase table: its span lies in the
// sentence of `num_words` words, and it is not a candidate whose last
// identity word stands first.
template <typename Visit>
void ForEachCandidate(const std::vector<uint32_t>& targets, size_t num_words, Visit visit) {
  size_t i = 0;
  // A record needs its three head words before it can be read, and one whose count runs past the
  // end stops the walk.
  while (i + 3 <= targets.size()) {
    const uint32_t key = targets[i];
    const uint32_t cost = targets[i + 1];
    const uint32_t count = targets[i + 2];
    if (count > targets.size() - (i + 3)) break;
    // Points into `targets`, so `visit` must not change that vector.
    const uint32_t* words = targets.data() + i + 3;
    // The index moves on before the filters below, so that their `continue` goes to the next
    // record.
    i += 3 + size_t{count};
    const size_t start = key >> 16;
    const size_t length = key & 0xFFFF;
    if (length == 0 || start + length > num_words) continue;

    // Words {1, 50} and {1} have their last identity at index 0 and are skipped. {50, 1} and {1,
    // 50, 1} have it later and are visited, as is a candidate without any.
    int last_identity = -1;
    for (uint32_t k = 0; k < count; ++k) {
      if (words[k] == 1) last_identity = static_cast<int>(k);
    }
    if (last_identity == 0) continue;
    visit(start, length, cost, words, count);
  }
}

// A candidate's target text: its words' spellings, an identity word the
// spelling of the span's first source word.
std::string TargetText(const MergedDictState& state, const std::vector<std::string>& sources,
                       size_t start, const uint32_t* words, uint32_t count) {
  std::string target;
  for (uint32_t k = 0; k < count; ++k) {
    if (k > 0) target.push_back(' ');
    // Even when the span covers several source words, an identity word stands for the first one
    // alone.
    target += words[k] == 1 ? sources[start] : TargNumToUTF8(state, words[k]);
  }
  return target;
}

// The number of words from `start` whose spellings joined by single spaces
// are `text`, 0 when no run of words is. `offsets[k]` is where word k would
// start were all of them joined so (one entry past the last word): the one
// run that is as long as `text` is found by its length, and only its text is
// compared.
size_t WordsSpelling(const std::vector<std::string>& sources, const std::vector<size_t>& offsets,
                     size_t start, absl::string_view text) {
  // For sources "a", "bc", "d" the offsets are 0, 2, 5, 7. From start 1 the text "bc d" wants 2 +
  // 4 + 1 = 7, found at index 3, so two words are compared. Every word adds at least its space, so
  // the offsets rise strictly, as the binary search requires.
  const size_t wanted = offsets[start] + text.size() + 1;
  const auto end = std::lower_bound(offsets.begin() + start + 1, offsets.end(), wanted);
  if (end == offsets.end() || *end != wanted) return 0;
  const size_t count = static_cast<size_t>(end - offsets.begin()) - start;
  size_t at = 0;
  for (size_t k = start; k < start + count; ++k) {
    if (k > start) {
      // The run has exactly the length of `text`, which keeps `at` within it.
      if (text[at] != ' ') return 0;
      ++at;
    }
    if (text.substr(at, sources[k].size()) != sources[k]) return 0;
    at += sources[k].size();
  }
  return count;
}

}  // namespace

void AppendTargetVecToPhrases(const MergedDictState& state, const std::vector<uint32_t>& nums,
                              const std::vector<uint32_t>& targets, PhraseTable* phrases) {
  if (state.src_encoding == nullptr || state.trg_encoding == nullptr) return;
  const CostMap cost_map = StateCostMap(state);
  const std::vector<std::string> sources = SourceTexts(state, nums);
  ForEachCandidate(targets, nums.size(),
                   [&](size_t start, size_t length, uint32_t cost, const uint32_t* words,
                       uint32_t count) {
                     // The table is keyed by text, not by position, so spans with the same
                     // spelling share an entry.
                     std::string source = sources[start];
                     for (size_t k = start + 1; k < start + length; ++k) {
                       absl::StrAppend(&source, " ", sources[k]);
                     }
                     std::string target = TargetText(state, sources, start, words, count);
                     const float float_cost = CostFloat(cost_map, cost);
                     // Logged before `target` is moved into the table.
                     VLOG_USER_TEXT << absl::StrFormat(
                         "phrases[%d,%d] %s => c%f %s", static_cast<int>(start),
                         static_cast<int>(length), source, float_cost, target);
                     (*phrases)[source].insert({std::move(target), float_cost});
                   });
}

// A word number of 0 means an unknown word, which no phrase can contain.
bool HasPhrase(const MergedDictState& state, const std::vector<uint32_t>& nums) {
  if (nums.empty() || std::find(nums.begin(), nums.end(), 0u) != nums.end()) return false;
  // Along the chain of the words, without the candidates of the shorter
  // spans; then the whole span's candidates.
  uint32_t value = GetTransTarget(state, nums[0]);
  for (size_t k = 1; k < nums.size(); ++k) {
    NgramRecord record;
    // Until the last word is reached, each value must name an n-gram record, as a terminal has no
    // continuations.
    if (PackedTarget(value) <= 1 || ReadNode(state, value, &record) != NodeKind::kNgram) {
      return false;
    }
    value = Continuation(record, nums[k]);
    if (value == 0) return false;
  }
  if (PackedTarget(value) <= 1) return false;
  NgramRecord record;
  switch (ReadNode(state, value, &record)) {
    case NodeKind::kTerminal:
      break;
    case NodeKind::kNgram:
      // Without a fallback these words exist only as the beginning of longer phrases.
      if (record.fallback <= 1) return false;
      value = record.fallback;
      break;
    default:
      return false;
  }
  std::vector<uint32_t> targets;
  // Start 0 with the full length makes this the whole input, so candidates with the whole-input
  // cost count as well.
  if (AppendTerminalTarg(state, nums, 0, static_cast<int>(nums.size()), value, &targets) == 0) {
    return false;
  }
  bool found = false;
  // The same filter as for the phrase table applies, so a phrase whose candidates would all be
  // left out of the table is not reported.
  ForEachCandidate(targets, nums.size(),
                   [&](size_t start, size_t length, uint32_t, const uint32_t*, uint32_t) {
                     found = found || (start == 0 && length == nums.size());
                   });
  return found;
}

// Adds to `phrases` without clearing it, so the pieces of a longer text can be collected in one
// table.
void TextTranslatePiece(const MergedDictState& state, const std::vector<uint32_t>& nums,
                        PhraseTable* phrases) {
  std::vector<uint32_t> targets;
  DoTranslateSrcnumVec(state, nums, &targets);
  AppendTargetVecToPhrases(state, nums, targets, phrases);
}

// Returns false and leaves `translation` untouched when there is no answer, which includes a text
// without words.
bool GetSTT(const MergedDictState& state, absl::string_view text, std::string* translation) {
  if (state.src_encoding == nullptr || state.trg_encoding == nullptr) return false;
  const std::vector<absl::string_view> words =
      absl::StrSplit(text, absl::ByAnyChar(" \t"), absl::SkipEmpty());
  std::vector<std::string> tokens;
  std::vector<uint32_t> nums;
  ConvertSourceToInternal(state, words, &tokens, &nums);
  // The answer is what the phrase table of every span would hold under the
  // whole input's text: the first of its candidates (in table order, by
  // target text) with the whole-input cost. Only the spans whose source
  // text is the whole input's (normally the whole input alone) are looked
  // up.
  const std::string whole = absl::StrJoin(tokens, " ");
  // The table's spellings: the tokens', but for a word not found.
  std::vector<std::string> sources = std::move(tokens);
  // `whole` keeps the user's text for an unknown word, while the table spells it as number 0, so
  // an input with such a word normally matches no span.
  for (size_t i = 0; i < nums.size(); ++i) {
    if (nums[i] == 0) sources[i] = SrcNumToUTF8(state, 0);
  }
  std::vector<size_t> offsets(sources.size() + 1, 0);
  for (size_t k = 0; k < sources.size(); ++k) offsets[k + 1] = offsets[k] + sources[k].size() + 1;
  const CostMap cost_map = StateCostMap(state);
  std::vector<uint32_t> targets;
  bool found = false;
  std::string best;
  for (size_t start = 0; start < nums.size(); ++start) {
    const size_t length = WordsSpelling(sources, offsets, start, whole);
    if (length == 0) continue;
    // Emptied for each start, so that candidates of earlier starts are not visited again.
    targets.clear();
    AppendAllTrans(state, nums, static_cast<int>(start), &targets);
    ForEachCandidate(targets, nums.size(),
                     [&](size_t s, size_t l, uint32_t cost, const uint32_t* words,
                         uint32_t count) {
                       // The chain from `start` also yields shorter or longer spans than the one
                       // wanted. The cost is compared after conversion to float, as the phrase
                       // table would hold it.
                       if (s != start || l != length ||
                           CostFloat(cost_map, cost) != kWholeInputCostFloat) {
                         return;
                       }
                       std::string target = TargetText(state, sources, s, words, count);
                       // Keeping the smallest text gives the entry that comes first in table
                       // order, without building the table.
                       if (!found || target < best) best = std::move(target);
                       found = true;
                     });
  }
  if (found) *translation = std::move(best);
  return found;
}

// ---------------------------------------------------------------- transliteration

uint32_t LookupTranslit(const MergedDictState& state, uint32_t target_num) {
  if (state.translit_segments.empty()) return 0;
  // The lookup table is read from the first segment only. A target number beyond its size has no
  // entry and gives 0.
  const uint8_t* segment = state.translit_segments.front();
  if (target_num >= TransliterationLookupSize(segment)) return 0;
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  // In this segment the header's bit_widths field serves as the table's byte offset. Entries take
  // 4 bytes, so target 5 is read 20 bytes past it.
  return Read32(segment + h.bit_widths + 4 * size_t{target_num});
}

// Takes `entry` as a word number within the transliteration segments.
std::string TranslitToUTF8(const MergedDictState& state, uint32_t entry) {
  return WordNumToInternal(state.translit_segments, entry);
}

// Both buffers must hold `length` bytes. Index 3 with bytes 61 62 and 61 63 and value -1 prints
// "[3] 61 62  : 61 63  = -1" after two spaces.
void DumpCmp(FILE* stream, int index, const uint8_t* a, const uint8_t* b, int length, int value) {
  std::fprintf(stream, "  [%d] ", index);
  for (int i = 0; i < length; ++i) std::fprintf(stream, "%02x ", a[i]);
  std::fprintf(stream, " : ");
  for (int i = 0; i < length; ++i) std::fprintf(stream, "%02x ", b[i]);
  std::fprintf(stream, " = %d\n", value);
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
