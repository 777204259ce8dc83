// Dictionary lookups and phrase assembly: words to dictionary numbers (with
// near matching across case and accents), numbers to translation candidates
// (through translate, phrase and n-gram segments), and candidates to the
// phrase table a phrase-based decoder searches. The same candidates give the
// whole-sentence (STT) answer: a translation stored with the reserved cost
// 4088, usable only when it covers the whole input.
//
// Everything here only reads the engine state and the loaded segments, which
// passed the package checks; several threads may call these functions on one
// state at once. Dictionary inconsistencies met while collecting candidates
// are printed on standard output and skipped.
//
// Candidates are first collected into a target vector, a flat list of u32
// records:
//   [0] key: (start index << 16) | span length, the source words covered
//   [1] cost: the 12-bit cost of the translation
//   [2] count: the number of target words that follow
//   [3 ...] the target word numbers (0 the empty word, 1 the identity)
// so spans starting from word 65536 on have no candidates.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTLOOKUP_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTLOOKUP_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/tavik/decoder/phrase_based_decoder.h"
#include "translating/native_app/dictionary/mergeddictencoding.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "translating/native_app/dictionary/mergeddictstate.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// How a dictionary word differs from a query, character by character; the
// bits of all positions are or-ed, lower is better.
inline constexpr int kMatchCostDifferentLetter = 8;  // differ after lower-casing and unaccenting
inline constexpr int kMatchCostAccent = 4;           // equal only without accents
inline constexpr int kMatchCostFirstCase = 2;        // case, at the first position
inline constexpr int kMatchCostLaterCase = 1;        // case, at a later position

// How the query's casing differed from the best inexact match.
inline constexpr int kFixupNone = 0;
inline constexpr int kFixupTitleCase = 1;
inline constexpr int kFixupAllCaps = 2;

// Comparison of `length` bytes by near-match class (ToHashClamp): the first
// position whose classes differ decides, -1 when the query's is lower.
int MemCmpWithHashNearby(const EncodingSegmentAnchor& e, const uint8_t* query,
                         const uint8_t* candidate, int length);
// At least two characters, each equal to its upper case.
bool AllCaps(const EncodingSegmentAnchor& e, const uint8_t* text, int length);
// The first character equal to its upper case, every other to its lower.
bool TitleCase(const EncodingSegmentAnchor& e, const uint8_t* text, int length);
int MatchCost(const EncodingSegmentAnchor& e, const uint8_t* query, const uint8_t* candidate,
              int length);

// The number of the internal word in one word segment, 0 when not found.
// With charactersize 2 the match is exact; otherwise the near-equal words
// are ranked by MatchCost and the first of the lowest cost wins, a word
// differing in a letter never. `fixup_code` is set to kFixupNone, or for an
// inexact match to how the query was cased.
uint32_t LookupEncodedNearby(const MergedDictState& state, absl::string_view word,
                             const uint8_t* word_segment, const EncodingSegmentAnchor& e,
                             int* fixup_code);
// The first non-zero result over the source word segments in load order (an
// inexact match in an earlier segment wins over an exact one in a later).
uint32_t LookupSrc(const MergedDictState& state, absl::string_view internal_word);
// The same over the target word segments.
uint32_t LookupTarg(const MergedDictState& state, absl::string_view internal_word);
uint32_t LookupTargUTF8(const MergedDictState& state, absl::string_view utf8_word);

// For each word: its source number (0 when not found) and the text the
// decoder is to see, the dictionary's own spelling when found and the word
// unchanged when not. Both outputs are cleared first and must be given.
void ConvertSourceToInternal(const MergedDictState& state,
                             const std::vector<absl::string_view>& words,
                             std::vector<std::string>* internal_tokens,
                             std::vector<uint32_t>* internal_ids);

// The packed translation value of a source word, 0 when none.
uint32_t GetTransTarget(const MergedDictState& state, uint32_t source_num);

// Word segments: types 4-9 for a segment; 4, 5, 8, 9 (the kinds a target
// number may name) for a view. Phrase segments: 12, 13.
bool IsWordSegment(const uint8_t* segment);
bool IsWordSegment(const GenericSegmentAnchor& view);
bool IsPhraseSegment(const uint8_t* segment);
bool IsPhraseSegment(const GenericSegmentAnchor& view);

// Appends the candidates of a word or phrase target for the span (start,
// length) of `nums`. 0 on a dictionary inconsistency, else 1.
int AppendTerminalTarg(const MergedDictState& state, const std::vector<uint32_t>& nums,
                       int start, int length, uint32_t value, std::vector<uint32_t>* targets);
// The value of the continuation whose key is `key` among `count` key/value
// pairs at bit `position` (keys sorted ascending), 0 when none.
uint32_t BinarySearchNgram(const uint8_t* bits, uint32_t position, uint32_t count,
                           uint32_t key_width, uint32_t value_width, uint32_t key);
// Follows a packed value through n-gram chains over the words after the span
// (start, length), adding a candidate for every span a chain reaches. The
// result is that of the span given: 0 on a dictionary inconsistency, else 1.
int AppendNextTrans(const MergedDictState& state, const std::vector<uint32_t>& nums, int depth,
                    int start, int length, uint32_t value, std::vector<uint32_t>* targets);
// All candidates of the spans starting at `start`; always 1.
int AppendAllTrans(const MergedDictState& state, const std::vector<uint32_t>& nums, int start,
                   std::vector<uint32_t>* targets);
// All candidates of all spans.
void DoTranslateSrcnumVec(const MergedDictState& state, const std::vector<uint32_t>& nums,
                          std::vector<uint32_t>* targets);
// Adds the target vector's candidates to the table under the source texts of
// their spans. A candidate whose last identity word stands first (the lone
// identity among them) is left out.
void AppendTargetVecToPhrases(const MergedDictState& state, const std::vector<uint32_t>& nums,
                              const std::vector<uint32_t>& targets, PhraseTable* phrases);
// Whether the dictionary holds a candidate whose source is exactly the
// source words `nums` (a phrase entry of its own, not one of a longer or
// shorter span); false when a number is 0.
bool HasPhrase(const MergedDictState& state, const std::vector<uint32_t>& nums);
// DoTranslateSrcnumVec, then AppendTargetVecToPhrases.
void TextTranslatePiece(const MergedDictState& state, const std::vector<uint32_t>& nums,
                        PhraseTable* phrases);

// The whole-sentence answer of the dictionary for a text (split at spaces
// and tabs): the first candidate of the whole input whose cost is the
// whole-input cost. False when there is none.
bool GetSTT(const MergedDictState& state, absl::string_view text, std::string* translation);

// The transliteration entry of a target word, 0 when none (also for a number
// beyond the segment's lookup array).
uint32_t LookupTranslit(const MergedDictState& state, uint32_t target_num);
// The entry's text (UTF-8 already).
std::string TranslitToUTF8(const MergedDictState& state, uint32_t entry);

// "  [index] " with both byte strings in hex, " = value" and a newline.
void DumpCmp(FILE* stream, int index, const uint8_t* a, const uint8_t* b, int length, int value);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTLOOKUP_H_
