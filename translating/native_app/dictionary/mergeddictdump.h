// Printers that make a loaded merged dictionary readable for inspection: a
// file header, a segment header, the detail of a segment by kind (its words,
// phrases, n-gram entries and translations in UTF-8), a hex dump, and a
// summary of the whole dictionary. Nothing on the translation paths depends
// on their output.
//
// PrintFileHeader and PrintSegmentHeader read only the bytes of the header
// (and, for a full segment header, the words its length covers); the other
// printers need segments that passed the package checks.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTDUMP_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTDUMP_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/mergeddictencoding.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "translating/native_app/dictionary/mergeddictstate.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// Flags of PrintOneSegmentDetail.
inline constexpr int kPrintSegmentKindDetail = 4;
inline constexpr int kPrintSegmentHex = 8;

void PrintFileHeader(FILE* stream, const uint8_t* file);
// One line ("[index] segment=..."), then for long-header kinds the dependency
// line; unless `brief`, the words from offset 32 on as far as the length
// reaches (up to offset 96).
void PrintSegmentHeader(FILE* stream, const uint8_t* segment, int index, bool brief);
void PrintOneSegmentDetail(FILE* stream, const MergedDictState& state, const uint8_t* segment,
                           int index, int flags);
void DumpHex(FILE* stream, const uint8_t* segment);
void PrintDictionarySummary(FILE* stream, const MergedDictState& state,
                            const std::vector<MemoryArea>& files,
                            const std::vector<SegmentArea>& segments);
void PrintSegmentSummary(FILE* stream, const uint8_t* segment);

// Whether the 32 bytes at `offset` are all zero / equal the 32 before them.
bool ZeroLine(const uint8_t* bytes, uint32_t offset);
bool RepeatLine(const uint8_t* bytes, uint32_t offset);

// A count with thousands separators: 1,234 and 1,000,000,000.
std::string DT(int64_t n);

// What `print` writes to the stream it is given, as text: how a printer's
// output reaches the log.
std::string PrintedText(const std::function<void(FILE*)>& print);

// --- helpers of the printers

// The text of number `num` among `word_segments` in encoding `encoding`.
std::string ABNumToUTF8(const uint8_t* encoding, const SegmentList& word_segments, uint32_t num);
// The Encoding segment of the segment's own language / of the other one: the
// first Encoding segment describes language A, the second B; a single one
// serves both. Null without any.
const uint8_t* GetEncAB(const MergedDictState& state, const uint8_t* segment);
const uint8_t* GetEncBA(const MergedDictState& state, const uint8_t* segment);
// Word segments of types 4-7 (source side) / 4, 5, 8, 9 (target side) of
// one language (parity), in load order.
SegmentList GetSrcDefVecAB(const MergedDictState& state, uint32_t parity);
SegmentList GetTargDefVecAB(const MergedDictState& state, uint32_t parity);
// The first Translates segment of the segment's parity, or null.
const uint8_t* GetTransAB(const MergedDictState& state, const uint8_t* segment);
// Every byte or-ed with 0x60.
std::string OcrWordToUTF8(absl::string_view text);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTDUMP_H_
