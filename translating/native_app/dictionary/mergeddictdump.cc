/*
 * Writes the binary segments of a loaded merged dictionary as readable text to a FILE stream.
 * PrintOneSegmentDetail prints a header line for one segment, picks a detail printer by the
 * segment's type and can add a hex dump, while PrintDictionarySummary adds up bytes and entries
 * over a list of segments. The detail printers take a language from the parity of the segment
 * type, find that language's word and Encoding segments through the MergedDictState, and decode
 * bit-packed records into word numbers that ABNumToUTF8 turns into text. The state is const
 * throughout, and the segment pointers point into its loaded memory, so that memory must stay in
 * place during a call.
 */
#include "translating/native_app/dictionary/mergeddictdump.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// A NUL-terminated name field of at most 16 bytes.
std::string NameField(const char* field) { return std::string(field, strnlen(field, 16)); }

// Language name of a parity, from the first file's header.
std::string LangName(const MergedDictState& state, uint32_t parity) {
  // The size test comes before ReadFileHeader so that a file shorter than a header is not read.
  // The printers then show an empty language name instead of failing.
  if (state.memory_areas.empty() || state.memory_areas[0].size < kFileHeaderSize) return "";
  const FileHeader h = ReadFileHeader(state.memory_areas[0].start);
  return NameField(parity == 0 ? h.langA : h.langB);
}

bool SegmentTypeIn(uint32_t type, std::initializer_list<uint32_t> types) {
  for (uint32_t t : types) {
    if (t == type) return true;
  }
  return false;
}

// Keeps the order of segment_areas. The list holds pointers into the loaded segments and owns
// nothing.
SegmentList SegmentsOfTypes(const MergedDictState& state, std::initializer_list<uint32_t> types) {
  SegmentList out;
  for (const SegmentArea& area : state.segment_areas) {
    if (SegmentTypeIn(SegmentTypeOf(area.start), types)) out.push_back(area.start);
  }
  return out;
}

// The Encoding segment of a language: the first one found describes A, the
// second B; a single one serves both.
const uint8_t* EncodingOfParity(const MergedDictState& state, uint32_t parity) {
  // Both slots start null, so with no Encoding segment the return below yields null. A third or
  // later Encoding segment finds both slots taken and is ignored.
  const uint8_t* encodings[2] = {nullptr, nullptr};
  for (const SegmentArea& area : state.segment_areas) {
    if (SegmentTypeOf(area.start) != kSegEncoding) continue;
    if (encodings[0] == nullptr) {
      encodings[0] = area.start;
    } else if (encodings[1] == nullptr) {
      encodings[1] = area.start;
    }
  }
  // parity indexes a two-element array here, so it must be 0 or 1.
  return encodings[1] == nullptr ? encodings[0] : encodings[parity];
}

// "%s_t%d.%d": the target number and cost of a packed value.
void PrintPackedTarget(FILE* stream, const std::string& lang, uint32_t value) {
  std::fprintf(stream, "%s_t%d.%d", lang.c_str(), static_cast<int>(PackedTarget(value)),
               static_cast<int>(PackedCost(value)));
}

// Prints the 256 character codes four to a row, which gives 64 rows under the two heading lines.
// The flags and the build date are read straight from the segment at fixed offsets, the other
// values through the anchor.
void PrintEncodingDetail(FILE* stream, const uint8_t* segment) {
  EncodingSegmentAnchor e;
  EncodingSegmentToAnchor(segment, &e);
  std::fprintf(stream, "PrintEncodingSegmentDetail %s\n", SegmentTypeName(kSegEncoding));
  std::fprintf(stream, "charactersize %d, fromunicount %d, dictFlags %08x, builddate %d\n",
               static_cast<int>(e.charactersize), static_cast<int>(e.fromunicount),
               Read32(segment + kEncDictFlagsOffset),
               static_cast<int>(Read32(segment + kEncBuildDateOffset)));
  for (int i = 0; i < 4; ++i) std::fprintf(stream, " i up lo un ha >uni <uni cp   ");
  std::fprintf(stream, "\n");
  for (int i = 0; i < 4; ++i) std::fprintf(stream, "== == == == == ==== ==== ==   ");
  std::fprintf(stream, "\n");
  for (int c = 0; c < 256; ++c) {
    std::fprintf(stream, "%02x %02x %02x %02x %2d %04x %04x %02x   ", c, e.upper[c], e.lower[c],
                 e.unaccented[c], e.hash[c], e.ToUnicodeAt(c), e.FromUnicodeKeyAt(c),
                 e.from_unicode_values[c]);
    if (c % 4 == 3) std::fprintf(stream, "\n");
  }
  std::fprintf(stream, "\n");
}

// Walks the side table, whose entries each describe a run of words of one width, and prints the
// words of a run by stepping through the data in equal strides.
void PrintWordDetail(FILE* stream, const MergedDictState& state, const uint8_t* segment) {
  const uint32_t type = SegmentTypeOf(segment);
  const std::string lang = LangName(state, SegmentParity(type));
  std::fprintf(stream, "PrintWordSegmentDetail %s (%s)\n", SegmentTypeName(type), lang.c_str());
  // Types up to 5 are marked x, 6 and 7 s, and higher ones t. This matches the lookups below,
  // where types 4 and 5 count for both source and target, 6 and 7 for source, 8 and 9 for target.
  const char kind = type <= 5 ? 'x' : (type <= 7 ? 's' : 't');
  EncodingSegmentAnchor enc;
  const uint8_t* encoding = GetEncAB(state, segment);
  // enc stays unfilled when there is no Encoding segment, so its use below must keep the same null
  // test.
  if (encoding != nullptr) EncodingSegmentToAnchor(encoding, &enc);
  WordSegmentAnchor words;
  WordSegmentToAnchor(segment, &words);
  const uint32_t count = SideTableCount(words.side_table);
  for (uint32_t i = 0; i < count; ++i) {
    const SideTableEntry e = SideTableEntryAt(words.side_table, i);
    // On the last pass this reads entry number count, so the table has to hold one closing entry
    // after the counted ones. Its off marks where the last run ends.
    const SideTableEntry next = SideTableEntryAt(words.side_table, i + 1);
    std::fprintf(stream, "STE num,off,wid,ex %d %d %d %d\n", static_cast<int>(e.num),
                 static_cast<int>(e.off / 8), static_cast<int>(e.wid / 8),
                 static_cast<int>(e.ex));
    const uint32_t bytes = e.wid / 8;
    // Offsets and widths are in bits. A run from off 0 to the next off 240 with wid 24 holds 240 /
    // 24 = 10 words of 3 bytes each. The zero test avoids a division by zero for an entry without
    // width.
    const uint32_t n = e.wid == 0 ? 0 : (next.off - e.off) / e.wid;
    for (uint32_t k = 0; k < n; ++k) {
      // The byte offset is worked out in 64 bits, so k * bytes cannot wrap. The view points into
      // the segment and copies nothing.
      const absl::string_view text(
          reinterpret_cast<const char*>(words.data + e.off / 8 + uint64_t{k} * bytes), bytes);
      const std::string utf8 = encoding != nullptr ? InternalToUTF8(enc, text) : "";
      std::fprintf(stream, "  [%s_%c%d] %s\n", lang.c_str(), kind, static_cast<int>(e.num + k),
                   utf8.c_str());
    }
  }
  std::fprintf(stream, "\n");
}

// The numbers a run of a checked segment holds records for.
uint32_t RunEnd(const SegmentHeaderFull& h, const SideTableEntry& next) {
  // The result is exclusive. The closing side table entry may carry a number past the segment's
  // range: with next.num 500 and nextnum 420 the run ends at 420.
  return next.num < h.nextnum ? next.num : h.nextnum;
}

// A phrase segment's parity names the language its words belong to, so the encoding and the target
// word segments are looked up with that same parity. Each number in a run has a fixed-width record
// that ReadPhraseOptions expands into options, each with a cost and a list of word numbers.
void PrintPhraseDetail(FILE* stream, const MergedDictState& state, const uint8_t* segment) {
  const uint32_t type = SegmentTypeOf(segment);
  const uint32_t parity = SegmentParity(type);
  const std::string lang = LangName(state, parity);
  std::fprintf(stream, "PrintPhraseSegmentDetail %s (%s)\n", SegmentTypeName(type),
               lang.c_str());
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  GenericSegmentAnchor anchor;
  GenericSegToAnchor(segment, &anchor);
  const uint8_t* encoding = GetEncAB(state, segment);
  const SegmentList targets = GetTargDefVecAB(state, parity);
  const uint32_t count = SideTableCount(anchor.side_table);
  for (uint32_t i = 0; i < count; ++i) {
    const SideTableEntry e = SideTableEntryAt(anchor.side_table, i);
    const uint32_t end = RunEnd(h, SideTableEntryAt(anchor.side_table, i + 1));
    for (uint32_t t = e.num; t < end; ++t) {
      // The record's bit offset is the start of the run plus the distance from its first number
      // times the width: off 1000, num 50 and wid 40 put number 53 at bit 1120. The sum is formed
      // in 64 bits and then narrowed, so the offset itself must fit in 32 bits.
      const std::vector<PhraseOption> options = ReadPhraseOptions(
          anchor.data, static_cast<uint32_t>(e.off + uint64_t{t - e.num} * e.wid), e.wid, e.ex,
          anchor.bit_widths, 0);
      std::fprintf(stream, "  [%s_t%d] ", lang.c_str(), static_cast<int>(t));
      // A nonzero ex marks a run whose records hold options. It changes the label here, while the
      // options are printed the same way in both cases.
      if (e.ex != 0) {
        std::fprintf(stream, "OPT #p%d ", static_cast<int>(options.size()));
      } else {
        std::fprintf(stream, "Non-opt ");
      }
      for (const PhraseOption& option : options) {
        std::fprintf(stream, " c%d ", static_cast<int>(option.cost));
        std::fprintf(stream, "#w%d ", static_cast<int>(option.words.size()));
        for (uint32_t word : option.words) {
          std::fprintf(stream, "%s ", ABNumToUTF8(encoding, targets, word).c_str());
        }
      }
      std::fprintf(stream, "\n");
    }
  }
  std::fprintf(stream, "\n");
}

// Here the segment's parity names the target language, so the source side uses 1 - parity
// throughout. An entry takes up several consecutive records: the first holds a count and the
// default target, the following ones hold pairs of a source word and the target chosen for it.
void PrintNgramDetail(FILE* stream, const MergedDictState& state, const uint8_t* segment) {
  const uint32_t type = SegmentTypeOf(segment);
  const uint32_t target_parity = SegmentParity(type);
  const std::string source_lang = LangName(state, 1 - target_parity);
  const std::string target_lang = LangName(state, target_parity);
  std::fprintf(stream, "PrintNgramSegmentDetail %s (%s=>%s)\n", SegmentTypeName(type),
               source_lang.c_str(), target_lang.c_str());
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  GenericSegmentAnchor anchor;
  GenericSegToAnchor(segment, &anchor);
  uint32_t widths[kNumBitWidths];
  UnpackBitWidths(anchor.bit_widths, widths);
  const uint32_t key_width = widths[0];
  // Target and cost are read as one packed field, so its width is the sum of two widths.
  // PrintPackedTarget splits the value again.
  const uint32_t value_width = widths[1] + widths[2];
  // GetEncBA gives the encoding of the language opposite to the segment's parity, which is the
  // source here. It has to match the source word segments fetched on the next line.
  const uint8_t* source_encoding = GetEncBA(state, segment);
  const SegmentList sources = GetSrcDefVecAB(state, 1 - target_parity);
  const uint32_t count = SideTableCount(anchor.side_table);
  for (uint32_t i = 0; i < count; ++i) {
    const SideTableEntry e = SideTableEntryAt(anchor.side_table, i);
    const uint32_t end = RunEnd(h, SideTableEntryAt(anchor.side_table, i + 1));
    // The loop header has no step because entries differ in length; the body adds k + 1. With t =
    // 100 and k = 3, the count and default sit in record 100, the pairs in 101 to 103, and the
    // next entry starts at 104.
    for (uint32_t t = e.num; t < end;) {
      // The position is computed afresh for each entry from e.wid, while within an entry the
      // cursor runs on through k + 1 records. The two agree only if e.wid equals key_width +
      // value_width.
      uint32_t cursor = static_cast<uint32_t>(e.off + uint64_t{t - e.num} * e.wid);
      // GetFieldIncr moves the cursor past the field it reads, so the reads must stay in stored
      // order: count, default value, then key before value for each pair.
      const uint32_t k = GetFieldIncr(anchor.data, &cursor, key_width);
      std::fprintf(stream, "  [%s_t%d] size %d\n", target_lang.c_str(), static_cast<int>(t),
                   static_cast<int>(k));
      std::fprintf(stream, "    (default) => ");
      PrintPackedTarget(stream, target_lang, GetFieldIncr(anchor.data, &cursor, value_width));
      std::fprintf(stream, "\n");
      for (uint32_t j = 0; j < k; ++j) {
        const uint32_t key = GetFieldIncr(anchor.data, &cursor, key_width);
        const uint32_t value = GetFieldIncr(anchor.data, &cursor, value_width);
        std::fprintf(stream, "    [%s_s%d] %s => ", source_lang.c_str(), static_cast<int>(key),
                     ABNumToUTF8(source_encoding, sources, key).c_str());
        PrintPackedTarget(stream, target_lang, value);
        std::fprintf(stream, "\n");
      }
      // The layout check keeps every entry inside its run.
      t += k + 1;
    }
  }
  std::fprintf(stream, "\n");
}

// Unlike an n-gram segment, a Translates segment has the source language as its parity. The side
// table is not used: the values form one flat array, indexed by source number less firstnum.
void PrintTranslateDetail(FILE* stream, const MergedDictState& state, const uint8_t* segment) {
  const uint32_t type = SegmentTypeOf(segment);
  const uint32_t source_parity = SegmentParity(type);
  const std::string source_lang = LangName(state, source_parity);
  const std::string target_lang = LangName(state, 1 - source_parity);
  std::fprintf(stream, "PrintTranslateSegmentDetail %s (%s=>%s)\n", SegmentTypeName(type),
               source_lang.c_str(), target_lang.c_str());
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  GenericSegmentAnchor anchor;
  GenericSegToAnchor(segment, &anchor);
  uint32_t widths[kNumBitWidths];
  UnpackBitWidths(anchor.bit_widths, widths);
  const uint32_t value_width = widths[1] + widths[2];
  const uint8_t* source_encoding = GetEncAB(state, segment);
  const SegmentList sources = GetSrcDefVecAB(state, source_parity);
  for (uint32_t s = h.firstnum; s < h.nextnum; ++s) {
    // With firstnum 2 and a value_width of 24, source number 5 is read at bit (5 - 2) * 24 = 72.
    // The product is formed in 64 bits before it is narrowed for GetField.
    const uint32_t value = GetField(
        anchor.data, static_cast<uint32_t>(uint64_t{s - h.firstnum} * value_width), value_width);
    std::fprintf(stream, "trans[%s_s%d] %s => ", source_lang.c_str(), static_cast<int>(s),
                 ABNumToUTF8(source_encoding, sources, s).c_str());
    PrintPackedTarget(stream, target_lang, value);
    std::fprintf(stream, "\n");
  }
  std::fprintf(stream, "\n");
}

// The data words of an update, one per source word from firstnum, after the
// word that patches the bit count; as many as the segment holds.
uint32_t UpdateWordCount(const SegmentHeaderFull& h) {
  // With length 148 and data_offset 48 there are 100 / 4 = 25 words, of which 24 belong to source
  // words. data_offset must not exceed length, as the subtraction is unsigned; the zero test below
  // keeps empty data from wrapping to a huge count.
  const uint64_t words = (uint64_t{h.length} - h.data_offset) / 4;
  return words == 0 ? 0 : static_cast<uint32_t>(words - 1);
}

void PrintUpdateDetail(FILE* stream, const MergedDictState& state, const uint8_t* segment) {
  const uint32_t type = SegmentTypeOf(segment);
  const std::string lang = LangName(state, SegmentParity(type));
  std::fprintf(stream, "PrintUpdateSegmentDetail %s (%s)\n", SegmentTypeName(type),
               lang.c_str());
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  std::fprintf(stream, "  %d..%d\n", static_cast<int>(h.firstnum), static_cast<int>(h.nextnum));
  const uint32_t words = UpdateWordCount(h);
  // Bounded both by the number range and by the words present, since the range may be wider than
  // the data.
  for (uint32_t s = h.firstnum; s < h.nextnum && s - h.firstnum < words; ++s) {
    // The 1 + skips the leading word that patches the bit count, so the word for firstnum is the
    // second one. A zero word means that source word has no update.
    if (Read32(segment + h.data_offset + 4 * (1 + uint64_t{s - h.firstnum})) != 0) {
      std::fprintf(stream, "  [%s_s%d] updated\n", lang.c_str(), static_cast<int>(s));
    }
  }
  std::fprintf(stream, "\n");
}

void PrintPrebuiltDetail(FILE* stream, const MergedDictState& state, const uint8_t* segment) {
  const uint32_t type = SegmentTypeOf(segment);
  std::fprintf(stream, "PrintPrebuiltModelSegmentDetail %s (%s)\n", SegmentTypeName(type),
               LangName(state, SegmentParity(type)).c_str());
  std::fprintf(stream, "\n");
}

// Puts a space after every fourth byte. The caller must keep offset + count within the segment.
void PrintLineBytes(FILE* stream, const uint8_t* bytes, uint32_t offset, uint32_t count) {
  std::fprintf(stream, "%06x ", offset);
  for (uint32_t i = 0; i < count; ++i) {
    std::fprintf(stream, "%02x", bytes[offset + i]);
    if (i % 4 == 3) std::fprintf(stream, " ");
  }
  std::fprintf(stream, "\n");
}

// --- summary

struct Group {
  uint64_t bytes = 0;
  int64_t entries = 0;
  // Kept apart from entries because a segment can be there with a count of zero, such as an update
  // segment whose words are all zero. The summary still prints a line for it.
  bool present = false;
  void Add(const uint8_t* segment, int64_t n) {
    bytes += SegmentLengthOf(segment);
    entries += n;
    present = true;
  }
};

int64_t NumberRange(const uint8_t* segment) {
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  // Both ends are widened to signed 64 bits before subtracting, so a range that ran backwards
  // would show as a negative count instead of wrapping.
  return static_cast<int64_t>(h.nextnum) - static_cast<int64_t>(h.firstnum);
}

// Counts over the whole data of the segment and does not stop at nextnum as PrintUpdateDetail
// does.
int64_t NonZeroUpdateWords(const uint8_t* segment) {
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  int64_t n = 0;
  const uint32_t words = UpdateWordCount(h);
  for (uint32_t i = 0; i < words; ++i) {
    if (Read32(segment + h.data_offset + 4 * (1 + uint64_t{i})) != 0) ++n;
  }
  return n;
}

// Decimal megabytes of 1,000,000 bytes, not 1,048,576.
double MB(uint64_t bytes) { return static_cast<double>(bytes) / 1000000.0; }

// Appends the group's letter once for every size step its bytes add to the
// running total.
void SummaryAppend(std::string* signature, uint64_t* total, uint64_t bytes, uint64_t step,
                   char letter) {
  // Counting the steps crossed by the running total carries the remainder over to the next group.
  // With step 200,000, a total of 150,000 and 300,000 new bytes, the count goes from 0 to 450,000
  // / 200,000 = 2, so two letters are added and 50,000 bytes are left towards the next one.
  const uint64_t before = *total / step;
  *total += bytes;
  signature->append(*total / step - before, letter);
}

// The target text of the probe sentence as a source word of `source_parity`.
bool ProbeAnswer(const MergedDictState& state, uint32_t source_parity, std::string* answer) {
  // The first Translates segment of the wanted source parity is used. On each failure path below
  // the function returns false and leaves answer as it was.
  const uint8_t* translates = nullptr;
  for (const SegmentArea& area : state.segment_areas) {
    const uint32_t type = SegmentTypeOf(area.start);
    if (IsTranslateSegmentType(type) && SegmentParity(type) == source_parity) {
      translates = area.start;
      break;
    }
  }
  const uint8_t* source_encoding = EncodingOfParity(state, source_parity);
  const uint8_t* target_encoding = EncodingOfParity(state, 1 - source_parity);
  // Testing the source encoding covers the target one too: EncodingOfParity returns null for
  // either parity only when there is no Encoding segment at all.
  if (translates == nullptr || source_encoding == nullptr) return false;
  EncodingSegmentAnchor source_enc;
  EncodingSegmentAnchor target_enc;
  EncodingSegmentToAnchor(source_encoding, &source_enc);
  EncodingSegmentToAnchor(target_encoding, &target_enc);
  // The probe is converted to the internal form once, so that it can be compared directly with the
  // stored words.
  const std::string probe = UTF8ToInternal(source_enc, kDiagnosticProbeText);
  // A plain scan: the summary is diagnostic and runs once.
  uint32_t source = 0;
  // source doubles as the found flag, with 0 meaning not found. After a hit the inner loop ends,
  // and for later segments its condition fails at once, so the first match is kept.
  for (const uint8_t* segment : GetSrcDefVecAB(state, source_parity)) {
    const SegmentHeaderFull h = ReadSegmentHeader(segment);
    for (uint32_t n = h.firstnum; n < h.nextnum && source == 0; ++n) {
      if (WordNumToInternal({segment}, n) == probe) source = n;
    }
  }
  if (source == 0) return false;
  const SegmentHeaderFull th = ReadSegmentHeader(translates);
  // The Translates segment may cover fewer numbers than the word segments. Without this test the
  // unsigned difference below could wrap or point past the stored values.
  if (source < th.firstnum || source >= th.nextnum) return false;
  uint32_t widths[kNumBitWidths];
  UnpackBitWidths(th.bit_widths, widths);
  const uint32_t value_width = widths[1] + widths[2];
  // Reads the same flat layout that PrintTranslateDetail prints: one value per source number,
  // counted from firstnum.
  const uint32_t value = GetField(translates + th.data_offset,
                                  (source - th.firstnum) * value_width, value_width);
  const uint32_t target = PackedTarget(value);
  const SegmentList targets = GetTargDefVecAB(state, 1 - source_parity);
  // Targets 0 and 1 are not accepted as an answer, and a higher number must lie in one of the
  // target word segments before its text is looked up.
  if (target <= 1 || FindContainingSegment(targets, target) == nullptr) return false;
  *answer = InternalToUTF8(target_enc, WordNumToInternal(targets, target));
  return true;
}

}  // namespace

// Lets a printer that writes to a FILE be used where a string is wanted. The callback must not
// close the stream, since that is done here; if the stream cannot be opened the callback is not
// run and the result is empty.
std::string PrintedText(const std::function<void(FILE*)>& print) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) return "";
  print(stream);
  // Closing comes before reading, because open_memstream guarantees buffer and size only after a
  // flush or close. The buffer then belongs to this function, which copies it and releases it with
  // free.
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

void PrintFileHeader(FILE* stream, const uint8_t* file) {
  const FileHeader h = ReadFileHeader(file);
  // The first six bytes are shown raw in hex, so they can be inspected even when they are not
  // printable.
  std::fprintf(stream, "signature=%02x%02x%02x%02x%02x%02x ", file[0], file[1], file[2], file[3],
               file[4], file[5]);
  std::fprintf(stream, "file_version=%02d.%02d length=%-7d rawchecksum=%08x\n",
               h.file_version_major, h.file_version_minor, static_cast<int>(h.length),
               h.rawchecksum);
  std::fprintf(stream, "    langA=%s    langB=%s\n", NameField(h.langA).c_str(),
               NameField(h.langB).c_str());
}

void PrintSegmentHeader(FILE* stream, const uint8_t* segment, int index, bool brief) {
  const uint32_t length = SegmentLengthOf(segment);
  const SegmentHeaderFull h = ReadSegmentHeader(segment, length);
  std::fprintf(stream, "[%d] segment=[%04x] %-20s version=%02d.%02d length=%-7d rawchecksum=%08x\n",
               index, h.segment, SegmentTypeName(h.segment), h.version_major, h.version_minor,
               static_cast<int>(h.length), h.rawchecksum);
  // Short-header kinds have no dependency or number range to show.
  if (!IsShortHeaderType(h.segment)) {
    std::fprintf(stream, "     depend_src=%08x, depend_targ=%08x, firstnum=%d, nextnum=%d (%d)\n",
                 h.depend_src, h.depend_targ, static_cast<int>(h.firstnum),
                 static_cast<int>(h.nextnum), static_cast<int>(h.nextnum - h.firstnum));
  }
  if (!brief) {
    // These four words fill offsets 32 to 47, so they are printed only if the segment reaches byte
    // 48.
    if (length >= 48) {
      uint32_t widths[kNumBitWidths];
      UnpackBitWidths(h.bit_widths, widths);
      std::fprintf(stream, "     %08x %08x %08x %08x (%d %d %d %d %d %d)\n", h.side_table_offset,
                   h.data_offset, h.bit_widths, h.fourth_word, static_cast<int>(widths[0]),
                   static_cast<int>(widths[1]), static_cast<int>(widths[2]),
                   static_cast<int>(widths[3]), static_cast<int>(widths[4]),
                   static_cast<int>(widths[5]));
    }
    for (uint32_t offset = 48; offset <= 80; offset += 16) {
      // The row at offset 48 needs a length of 64; the rows at 64 and 80 both need 96, so they
      // appear together or not at all. A segment of 80 bytes therefore shows the row at 48 and
      // stops there.
      if (length < (offset == 48 ? 64u : 96u)) break;
      std::fprintf(stream, "     %08x %08x %08x %08x\n", Read32(segment + offset),
                   Read32(segment + offset + 4), Read32(segment + offset + 8),
                   Read32(segment + offset + 12));
    }
  }
  if (h.segment == kSegEnd) std::fprintf(stream, "\n");
}

// The header line is printed whatever the flags are. The two flags are separate bits: 4 asks for
// the detail, 8 for the hex dump, and 12 gives both in that order.
void PrintOneSegmentDetail(FILE* stream, const MergedDictState& state, const uint8_t* segment,
                           int index, int flags) {
  PrintSegmentHeader(stream, segment, index, true);
  if (flags & kPrintSegmentKindDetail) {
    const uint32_t type = SegmentTypeOf(segment);
    if (type == kSegEnd) {
      std::fprintf(stream, "PrintEndSegmentDetail %s\n", SegmentTypeName(type));
      std::fprintf(stream, "\n");
    } else if (type == kSegEncoding) {
      PrintEncodingDetail(stream, segment);
    } else if (IsWordSegmentType(type)) {
      PrintWordDetail(stream, state, segment);
    } else if (IsPhraseSegmentType(type)) {
      PrintPhraseDetail(stream, state, segment);
    } else if (IsNgramSegmentType(type)) {
      PrintNgramDetail(stream, state, segment);
    } else if (IsTranslateSegmentType(type)) {
      PrintTranslateDetail(stream, state, segment);
    } else if (IsUpdateSegmentType(type)) {
      PrintUpdateDetail(stream, state, segment);
    } else if (SegmentTypeIn(type, {10, 11, 26, 30, 31, 34, 35}) || (type >= 38 && type <= 47)) {
      // The branches are tried in order, so a type accepted by an earlier test does not get as far
      // as this list of numbers.
      PrintPrebuiltDetail(stream, state, segment);
    } else {
      std::fprintf(stream, "Not done yet...\n\n");
    }
  }
  if (flags & kPrintSegmentHex) {
    DumpHex(stream, segment);
    std::fprintf(stream, "\n\n");
  }
}

// Reads up to 32 bytes, so offset + 32 must lie within the buffer.
bool ZeroLine(const uint8_t* bytes, uint32_t offset) {
  for (uint32_t i = 0; i < 32; ++i) {
    if (bytes[offset + i] != 0) return false;
  }
  return true;
}

bool RepeatLine(const uint8_t* bytes, uint32_t offset) {
  // The first line has nothing before it to compare with. The offset test must come first, as it
  // keeps memcmp from reading in front of the buffer.
  return offset >= 32 && std::memcmp(bytes + offset, bytes + offset - 32, 32) == 0;
}

void DumpHex(FILE* stream, const uint8_t* segment) {
  const uint32_t length = SegmentLengthOf(segment);
  uint32_t repeats = 0;
  for (uint32_t offset = 0; offset < length; offset += 32) {
    // The last line may be short: a segment of 100 bytes gives lines of 32 bytes at 0, 32 and 64,
    // and one of 4 bytes at 96.
    const uint32_t count = length - offset < 32 ? length - offset : 32;
    // The count test guards RepeatLine, which compares a full 32 bytes and would read past the
    // segment on a short last line.
    if (count == 32 && RepeatLine(segment, offset)) {
      ++repeats;
      continue;
    }
    // Reported once a differing line turns up. If the first 128 bytes are zero and the next line
    // differs, the dump shows the line at 0, "(repeats 3 times)", then the line at 128.
    if (repeats > 0) std::fprintf(stream, "  (repeats %d times)\n", static_cast<int>(repeats));
    repeats = 0;
    PrintLineBytes(stream, segment, offset, count);
  }
}

// Sizes and counts come from files and segments, but the language names and the probe lookup come
// from state, so the three must describe the same dictionary.
void PrintDictionarySummary(FILE* stream, const MergedDictState& state,
                            const std::vector<MemoryArea>& files,
                            const std::vector<SegmentArea>& segments) {
  std::fprintf(stream, "PrintDictionarySummary\n");
  if (files.empty()) {
    std::fprintf(stream, " No files loaded\n\n");
    return;
  }
  const std::string lang[2] = {LangName(state, 0), LangName(state, 1)};
  uint64_t total_bytes = 0;
  for (const MemoryArea& file : files) total_bytes += file.size;

  // Which directions the dictionary serves: one per Translates parity.
  bool direction[2] = {false, false};
  for (const SegmentArea& area : segments) {
    const uint32_t type = SegmentTypeOf(area.start);
    if (IsTranslateSegmentType(type)) direction[SegmentParity(type)] = true;
  }
  std::fprintf(stream, "This dictionary translates between languages %s and %s,  ",
               lang[0].c_str(), lang[1].c_str());
  const int directions = (direction[0] ? 1 : 0) + (direction[1] ? 1 : 0);
  // Tracks whether a direction has been printed, so that "and" appears only between two of them.
  // "only" is added when exactly one direction exists.
  bool first = true;
  for (uint32_t p = 0; p < 2; ++p) {
    if (!direction[p]) continue;
    if (!first) std::fprintf(stream, "  and  ");
    std::fprintf(stream, "%s => %s", lang[p].c_str(), lang[1 - p].c_str());
    first = false;
  }
  if (directions == 1) std::fprintf(stream, "  only");
  std::fprintf(stream, "  It consists of %d files totalling %3.1f MB\n",
               static_cast<int>(files.size()), MB(total_bytes));
  std::string build;
  for (uint32_t p = 0; p < 2; ++p) {
    // Direction 0 is tried first and the first answer ends the loop, so at most one build line is
    // printed. With no answer the line is left out.
    if (direction[p] && ProbeAnswer(state, p, &build)) {
      std::fprintf(stream, "  Build date-time: %s\n", build.c_str());
      break;
    }
  }

  for (uint32_t p = 0; p < 2; ++p) {
    if (!direction[p]) continue;
    // p is the parity of the source language and q that of the target, and the types below come in
    // pairs that differ by parity. For p = 0, source words are types 4 and 6, target words 5 and
    // 9, source phrases 15, target phrases 13. With both directions present, a type 4 segment
    // counts as source words in one and as target words in the other.
    const uint32_t q = 1 - p;
    Group source_words, target_words, source_phrases, target_phrases, lm, translit, update,
        options;
    for (const SegmentArea& area : segments) {
      const uint32_t type = SegmentTypeOf(area.start);
      const uint8_t* s = area.start;
      if (type == 4 + p || type == 6 + p) source_words.Add(s, NumberRange(s));
      if (type == 4 + q || type == 8 + q) target_words.Add(s, NumberRange(s));
      if (type == 14 + q) source_phrases.Add(s, NumberRange(s));
      if (type == 12 + q) target_phrases.Add(s, NumberRange(s));
      // An estimate of 512 entries per full 1024 bytes, which is why the line is printed with "~".
      // The integer division drops a partial block: 10,000 bytes give 9 * 512 = 4,608.
      if (type == 10 + q) lm.Add(s, SegmentLengthOf(s) / 1024 * 512);
      if (type == 24 + q) translit.Add(s, NumberRange(s));
      if (type == 28 + p) update.Add(s, NonZeroUpdateWords(s));
      if (type == 30 + p) options.Add(s, NumberRange(s));
    }
    std::fprintf(stream, "Translating %s => %s, there are %s source words and %s target words (%3.1f MB)\n",
                 lang[p].c_str(), lang[q].c_str(), DT(source_words.entries).c_str(),
                 DT(target_words.entries).c_str(), MB(source_words.bytes + target_words.bytes));
    if (source_phrases.present || target_phrases.present) {
      std::fprintf(stream, "  In addition, there are %s source phrases and %s target phrases (%3.1f MB)\n",
                   DT(source_phrases.entries).c_str(), DT(target_phrases.entries).c_str(),
                   MB(source_phrases.bytes + target_phrases.bytes));
    }
    if (lm.present) {
      std::fprintf(stream, "  There is a target language model of ~%s entries (%3.1f MB)\n",
                   DT(lm.entries).c_str(), MB(lm.bytes));
    }
    if (translit.present) {
      std::fprintf(stream, "  There is a target transliteration table of %s entries (%3.1f MB)\n",
                   DT(translit.entries).c_str(), MB(translit.bytes));
    }
    if (update.present) {
      std::fprintf(stream, "  There is an update segment of %s entries (%3.1f MB)\n",
                   DT(update.entries).c_str(), MB(update.bytes));
    }
    if (options.present) {
      std::fprintf(stream, "  There is a decoder options segment of %s entries (%3.1f MB)\n",
                   DT(options.entries).c_str(), MB(options.bytes));
    }
  }

  // The size signature over every segment, group by group.
  Group words, phrases, lm, translit, update, options, c2c;
  // A separate pass from the one per direction, so that a segment used in both directions adds its
  // bytes only once. Most groups pass 0 entries because only their bytes are used; the type 26 and
  // 27 group also prints an estimate of one entry per 6 bytes.
  for (const SegmentArea& area : segments) {
    const uint32_t type = SegmentTypeOf(area.start);
    if (IsWordSegmentType(type)) words.Add(area.start, 0);
    if (type >= 12 && type <= 15) phrases.Add(area.start, 0);
    if (type == 10 || type == 11) lm.Add(area.start, 0);
    if (IsTransliterationSegmentType(type)) translit.Add(area.start, 0);
    if (IsUpdateSegmentType(type)) update.Add(area.start, 0);
    if (type == 30 || type == 31) options.Add(area.start, 0);
    if (type == 26 || type == 27) c2c.Add(area.start, SegmentLengthOf(area.start) / 6);
  }
  if (c2c.present) {
    std::fprintf(stream, "There is also a Chinese-to-Chinese table of ~%s entries (%3.1f MB)\n",
                 DT(c2c.entries).c_str(), MB(c2c.bytes));
  }
  // Coarser steps for larger dictionaries keep the signature short: 16,000,000 bytes make 80 steps
  // of 200,000, and 40,000,000 bytes make 80 steps of 500,000.
  const uint64_t step =
      total_bytes <= 16000000 ? 200000 : (total_bytes <= 40000000 ? 500000 : 1000000);
  std::string signature;
  uint64_t running = 0;
  // The calls share one running total, so their order sets both the order of the letters and which
  // group gets the letter for a carried remainder. Updates and options both show as '+'.
  SummaryAppend(&signature, &running, words.bytes, step, 'W');
  SummaryAppend(&signature, &running, phrases.bytes, step, 'p');
  SummaryAppend(&signature, &running, lm.bytes, step, 'L');
  SummaryAppend(&signature, &running, translit.bytes, step, 'T');
  SummaryAppend(&signature, &running, update.bytes, step, '+');
  SummaryAppend(&signature, &running, options.bytes, step, '+');
  SummaryAppend(&signature, &running, c2c.bytes, step, 'C');
  std::fprintf(stream, "%s_%s_%1.0fMB_%s\n", lang[0].c_str(), lang[1].c_str(), MB(total_bytes),
               signature.c_str());
}

void PrintSegmentSummary(FILE*, const uint8_t*) {}

std::string DT(int64_t n) {
  char buffer[64];
  const bool negative = n < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude does not
  // fit in the signed type.
  const uint64_t u = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const char* sign = negative ? "-" : "";
  if (u >= 1000000000) {
    // The leading group is printed as 64 bits because u / 1000000000 can exceed the range of a
    // 32-bit int. The lower groups are below 1000 and are padded with zeros, so 1,000,005,000
    // keeps all its digits.
    std::snprintf(buffer, sizeof(buffer), "%s%" PRIu64 ",%03d,%03d,%03d", sign, u / 1000000000,
                  static_cast<int>(u / 1000000 % 1000), static_cast<int>(u / 1000 % 1000),
                  static_cast<int>(u % 1000));
  } else if (u >= 1000000) {
    std::snprintf(buffer, sizeof(buffer), "%s%d,%03d,%03d", sign, static_cast<int>(u / 1000000),
                  static_cast<int>(u / 1000 % 1000), static_cast<int>(u % 1000));
  } else if (u >= 1000) {
    std::snprintf(buffer, sizeof(buffer), "%s%d,%03d", sign, static_cast<int>(u / 1000),
                  static_cast<int>(u % 1000));
  } else {
    std::snprintf(buffer, sizeof(buffer), "%s%d", sign, static_cast<int>(u));
  }
  return buffer;
}

std::string ABNumToUTF8(const uint8_t* encoding, const SegmentList& word_segments, uint32_t num) {
  const std::string internal = WordNumToInternal(word_segments, num);
  // Numbers 0 and 1, and numbers outside the given segments, have no stored word to convert, so
  // what WordNumToInternal returned is passed on unchanged. The same happens without an encoding.
  if (num <= 1 || encoding == nullptr || FindContainingSegment(word_segments, num) == nullptr) {
    return internal;
  }
  EncodingSegmentAnchor e;
  EncodingSegmentToAnchor(encoding, &e);
  return InternalToUTF8(e, internal);
}

const uint8_t* GetEncAB(const MergedDictState& state, const uint8_t* segment) {
  return EncodingOfParity(state, SegmentParity(SegmentTypeOf(segment)));
}

const uint8_t* GetEncBA(const MergedDictState& state, const uint8_t* segment) {
  return EncodingOfParity(state, 1 - SegmentParity(SegmentTypeOf(segment)));
}

// The braces hold the two type numbers for the language: parity 1 selects types 5 and 7, while
// GetTargDefVecAB selects 5 and 9 for it.
SegmentList GetSrcDefVecAB(const MergedDictState& state, uint32_t parity) {
  return SegmentsOfTypes(state, {4 + parity, 6 + parity});
}

SegmentList GetTargDefVecAB(const MergedDictState& state, uint32_t parity) {
  return SegmentsOfTypes(state, {4 + parity, 8 + parity});
}

// Matches on the parity of the segment itself, which for a Translates segment is the source
// language. Given an n-gram segment, whose parity is its target language, this finds the table
// that translates from that language.
const uint8_t* GetTransAB(const MergedDictState& state, const uint8_t* segment) {
  const uint32_t parity = SegmentParity(SegmentTypeOf(segment));
  for (const SegmentArea& area : state.segment_areas) {
    const uint32_t type = SegmentTypeOf(area.start);
    if (IsTranslateSegmentType(type) && SegmentParity(type) == parity) return area.start;
  }
  return nullptr;
}

std::string OcrWordToUTF8(absl::string_view text) {
  std::string out(text);
  // Sets two bits in place, so the length stays the same: 'A' (0x41) becomes 'a' (0x61). The
  // mapping cannot be undone, since 0x01, 0x21, 0x41 and 0x61 all end up as 0x61, and the digit
  // '1' (0x31) becomes 'q' (0x71).
  for (char& c : out) c = static_cast<char>(c | 0x60);
  return out;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
