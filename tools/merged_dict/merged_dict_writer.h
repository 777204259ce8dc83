// Writes merged-dictionary package files from a plain description: the
// character set of each language, word lists, phrase entries with their
// options and costs, n-gram entries, translations, update patches,
// transliterations and opaque prebuilt-model payloads.
//
//   MergedDictWriter w("de", "en");
//   auto enc = w.AddEncoding({});                       // serves both languages
//   auto de = w.AddWords(kSharedWordsLangA, {"haus", "hund"});
//   auto en = w.AddWords(kSharedWordsLangB, {"house", "dog"});
//   w.AddTranslates(kTranslatesLangA, {{w.WordNumber(de, "haus"),
//                                       PackedValue(w.WordNumber(en, "house"), 16)}},
//                   {w.Ref(de), w.Ref(en)});
//   std::string bytes = w.Build().value();
//
// The writer lays every segment out byte for byte as the engine reads it:
// little-endian words, a complemented checksum per segment and for the whole
// file, dependency records naming the type and checksum of earlier segments
// (of this file or of a file loaded before it, through SegmentRef), numbers
// that continue those of a same-language dependency (from 2 otherwise), side
// tables sorted by number with a sentinel entry, words sorted per length by
// near-match class (one-byte encodings) or by bytes, and prebuilt payloads
// 8-byte aligned within the file (an unused segment pads before them).
//
// It is independent of the engine's readers on purpose, so that tests built
// on its output check the readers against a second implementation.
#ifndef TOOLS_MERGED_DICT_MERGED_DICT_WRITER_H_
#define TOOLS_MERGED_DICT_MERGED_DICT_WRITER_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace tools {

// Segment types (the low bit is the language: even A, odd B).
enum MergedDictSegmentType : uint16_t {
  kZeroUnusedA = 0,
  kEnd = 2,
  kEncoding = 3,
  kSharedWordsLangA = 4,
  kSharedWordsLangB = 5,
  kSourceOnlyWordsLangA = 6,
  kSourceOnlyWordsLangB = 7,
  kTargetOnlyWordsLangA = 8,
  kTargetOnlyWordsLangB = 9,
  kTargetLangModelLangA = 10,
  kTargetLangModelLangB = 11,
  kPhrasesLangA = 12,
  kPhrasesLangB = 13,
  kNgramsLangA = 14,
  kNgramsLangB = 15,
  kTranslatesLangA = 16,
  kTranslatesLangB = 17,
  kTransliterationLangA = 24,
  kTransliterationLangB = 25,
  kC2CLangA = 26,
  kUpdateLangA = 28,
  kUpdateLangB = 29,
  kDecoderOptionsLangA = 30,
  kDecoderOptionsLangB = 31,
  kCompoundSplitterModelA = 32,
  kCompoundSplitterModelB = 33,
  kReorderModelLangA = 34,
  kReorderModelLangB = 35,
  kSrcWPMModelLangA = 38,
  kNMTGraphLangB = 47,
};

// The segment type named as the engine's dump names it ("PhrasesLangB"), or
// -1.
int MergedDictSegmentTypeFromName(const std::string& name);

// A translation target with its cost, packed as the engine reads it: the
// target number in the low 23 bits, cost / 8 in the top nine. Cost 4088
// marks a translation for the whole input only.
uint32_t PackedValue(uint32_t target, uint32_t cost);
inline constexpr uint32_t kIdentityTarget = 1;
inline constexpr uint32_t kWholeInputCost = 4088;

// The character set of one language.
struct EncodingSpec {
  // 1: one byte per character, internal byte b standing for U+00bb (Latin-1)
  // unless `extra` maps a code point onto it. 2: two bytes, the high byte an
  // index into `blocks`.
  uint32_t charactersize = 1;
  uint32_t dict_flags = 0;
  uint32_t builddate = 0;
  // charactersize 1: further code points and the internal byte (0x80-0x9f)
  // that stands for each.
  std::vector<std::pair<uint16_t, uint8_t>> extra;
  // charactersize 2: the high bytes of the code points the language uses;
  // internal high byte i stands for blocks[i].
  std::vector<uint8_t> blocks = {0x00};
};

// A cost map: 32 bytes at the start of a phrase segment's body.
using CostMapBytes = std::array<uint8_t, 32>;
// Float reading: cost * slope[piece] + offset[piece] (pieces 0-2).
CostMapBytes FloatCostMap(const std::array<float, 4>& slopes, const std::array<float, 4>& offsets);
// Integer reading: eight scales and bases; scale[7] must not be 0.
CostMapBytes IntegerCostMap(const std::array<uint16_t, 8>& scales,
                            const std::array<uint16_t, 8>& bases);

// One option of a phrase: the cost added to the previous option's (ignored
// for the first, whose cost comes with the value pointing at the phrase;
// 4088 marks a whole-input option) and its target word numbers.
struct PhraseOptionSpec {
  uint32_t delta = 0;
  std::vector<uint32_t> words;
};
struct PhraseSpec {
  std::vector<PhraseOptionSpec> options;
  // The fixed layout is used when there are at most four options of one to
  // four words each, unless this is set.
  bool free_layout = false;
};

// One n-gram entry: its default value and the values that apply when the
// next source word is the key.
struct NgramEntrySpec {
  uint32_t default_value = 0;
  std::map<uint32_t, uint32_t> next;
};

// A segment as a dependency: its type, checksum and numbers (and its bytes,
// which an update patch needs).
struct SegmentRef {
  uint16_t type = 0;
  uint32_t rawchecksum = 0;
  uint32_t firstnum = 0;
  uint32_t nextnum = 0;
  std::string bytes;
  bool valid() const { return !bytes.empty(); }
};

struct Dependencies {
  SegmentRef src;
  SegmentRef targ;
};

class MergedDictWriter {
 public:
  using SegmentId = int;

  // Languages A and B (A must not sort after B), at most 15 bytes each.
  MergedDictWriter(std::string lang_a, std::string lang_b);

  void SetFileVersion(uint8_t major, uint8_t minor);
  // The version of the segments added after this (default 1.0).
  void SetSegmentVersion(uint8_t major, uint8_t minor);

  // The first Encoding describes language A, the second B.
  SegmentId AddEncoding(const EncodingSpec& spec);
  // Words in UTF-8, converted with their language's encoding and numbered in
  // the order the engine keeps them.
  SegmentId AddWords(uint16_t type, const std::vector<std::string>& words,
                     const Dependencies& deps = {});
  SegmentId AddPhrases(uint16_t type, const std::vector<PhraseSpec>& phrases,
                       const CostMapBytes& cost_map, const Dependencies& deps = {});
  SegmentId AddNgrams(uint16_t type, const std::vector<NgramEntrySpec>& entries,
                      const Dependencies& deps = {});
  // Values for source numbers in [firstnum, nextnum); the others get 0.
  SegmentId AddTranslates(uint16_t type, uint32_t firstnum, uint32_t nextnum,
                          const std::map<uint32_t, uint32_t>& values,
                          const Dependencies& deps = {});
  // A patch of `old_translates` (whose bytes the ref carries) that gives it
  // `new_values` (source number to value; unlisted numbers keep theirs).
  SegmentId AddUpdate(uint16_t type, const SegmentRef& old_translates,
                      const std::map<uint32_t, uint32_t>& new_values,
                      const Dependencies& deps = {});
  // Transliteration entries (UTF-8) numbered like words, and the entry number
  // of each target word number (the lookup array covers 0..max target).
  SegmentId AddTransliteration(uint16_t type, const std::vector<std::string>& entries,
                               const std::map<uint32_t, std::string>& target_to_entry,
                               const Dependencies& deps = {});
  // A prebuilt-model segment with an opaque payload: language model (10,
  // 11) and decoder options (30, 31) at byte 32; compound splitter (32, 33)
  // at byte 16 as "length=<n>:" and the bytes; reordering, WordPiece and
  // first-generation model kinds (34, 35, 38-47) at byte 40 with the size
  // at byte 32. `version` is major * 256 + minor.
  SegmentId AddPayload(uint16_t type, uint16_t version, const std::string& payload,
                       const Dependencies& deps = {});
  // Any segment: `body` follows the 16-byte short header (for a long-header
  // kind it starts with depend_src). Checksum and length are filled in.
  SegmentId AddRawSegment(uint16_t type, uint16_t version, const std::string& body,
                          uint16_t src_dependency_type = 0, uint16_t targ_dependency_type = 0);

  SegmentRef Ref(SegmentId id) const;
  // The number of a word (in UTF-8) of a word segment; 0 when absent.
  uint32_t WordNumber(SegmentId words, const std::string& word) const;
  // The number of the i-th phrase or n-gram entry of a segment.
  uint32_t EntryNumber(SegmentId segment, size_t index) const;
  // The file offset at which a segment starts.
  uint32_t SegmentOffset(SegmentId id) const;

  // The first error met while adding, if any.
  const absl::Status& status() const { return status_; }

  // The whole file: header, segments, End segment.
  absl::StatusOr<std::string> Build() const;

  // n-gram entry numbers of `entries` when their segment starts at
  // `firstnum` (entry i + 1 follows entry i's continuations).
  static std::vector<uint32_t> NgramNumbers(uint32_t firstnum,
                                            const std::vector<NgramEntrySpec>& entries);

 private:
  // An encoding's tables, and how UTF-8 turns into its internal bytes.
  struct Encoding {
    uint32_t charactersize = 1;
    std::array<uint8_t, 256> upper{};
    std::array<uint8_t, 256> lower{};
    std::array<uint8_t, 256> unaccented{};
    std::array<int8_t, 256> hash{};
    std::array<uint8_t, 32> from_hash{};
    std::array<uint16_t, 256> to_unicode{};
    std::vector<std::pair<uint16_t, uint8_t>> from_unicode;  // sorted by key
    // The internal text of UTF-8 `text`; false when a character is missing.
    bool ToInternal(const std::string& text, std::string* internal) const;
    // Word order within one length: near-match classes, then bytes.
    bool Less(const std::string& a, const std::string& b) const;
  };
  struct Segment {
    SegmentRef ref;
    uint32_t offset = 0;
    std::map<std::string, uint32_t> numbers;  // words by UTF-8 text
    std::vector<uint32_t> entry_numbers;
  };

  const Encoding* EncodingOf(uint32_t parity) const;
  uint32_t FirstNumber(uint16_t type, const Dependencies& deps);
  SegmentId AddTextSegment(uint16_t type, const std::vector<std::string>& texts, bool internal,
                           const std::map<uint32_t, std::string>& lookup,
                           const Dependencies& deps);
  SegmentId Append(uint16_t type, std::string bytes, uint32_t firstnum, uint32_t nextnum);
  std::string LongHeader(uint16_t type, const Dependencies& deps, uint32_t firstnum,
                         uint32_t nextnum) const;
  void PadTo8();
  SegmentId Fail(const std::string& message);

  std::string lang_a_;
  std::string lang_b_;
  uint8_t file_major_ = 1;
  uint8_t file_minor_ = 0;
  uint8_t segment_major_ = 1;
  uint8_t segment_minor_ = 0;
  std::vector<Encoding> encodings_;
  std::vector<Segment> segments_;
  uint32_t next_offset_ = 48;
  absl::Status status_;
};

}  // namespace tools

#endif  // TOOLS_MERGED_DICT_MERGED_DICT_WRITER_H_
