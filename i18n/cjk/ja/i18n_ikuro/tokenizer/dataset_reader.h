// Reads a tokenizer data set image in place.
//
// The image (all framing integers big-endian; a string is its bytes and a
// NUL), with no gaps but the one padding:
//   uint32 N, dictionary chunk (N bytes, 4-aligned), padding to a multiple
//   of 4; uint32 M, connection chunk (M bytes, 4-aligned); uint32 P, P POS
//   strings; uint32 R, R uint16 rule ids; uint32 T, T range tables (uint32
//   K, K x (uint16 lower, uint16 upper)); uint32 C, C (string, string)
//   counter-suffix entries; the kanji-number model: readings (count,
//   strings), big units and small units (count, (string, uint16) pairs),
//   euphonic rules (count, (uint32, uint32) pairs), digits and suffixes
//   (count, (string, uint16) pairs); and nothing after.
// The reader appends the terminators (0xFFFF after the rule ids, a
// terminator range after each table, a null pointer after the tables).
//
// Every failure is logged at error severity, inner reader first, and makes
// the read return false. Nothing is read past the image: a count larger
// than the bytes left could hold, or a string without its NUL, fails
// before anything is allocated for it.
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_DATASET_READER_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_DATASET_READER_H_

#include <cstdint>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/embedded_data_set.h"

namespace i18n_ikuro {
namespace tokenizer {

// Each reader takes a cursor over the bytes not yet read and advances it
// past what it consumed.
bool ReadUint16(absl::string_view* cursor, uint16_t* value);
bool ReadUint32(absl::string_view* cursor, uint32_t* value);
uint16_t DeserializeUint16(absl::string_view bytes);
uint32_t DeserializeUint32(absl::string_view bytes);
bool ReadBytes(absl::string_view* cursor, uint64_t count, const char** data);
bool ReadStringPiece(absl::string_view* cursor, absl::string_view* value);
bool ReadCharArray(absl::string_view* cursor, ArraySlice<char>* array);
bool Read4ByteAlignedArray(absl::string_view* cursor, ArraySlice<char>* array);
bool ReadArrayOfCStrings(absl::string_view* cursor, std::vector<const char*>* array);
bool ReadArrayOfStringPieceAndUint16(absl::string_view* cursor,
                                     std::vector<KeyAndValue<absl::string_view, uint16_t>>* array);
inline bool ReadMapFromStringPieceToUint16(
    absl::string_view* cursor, std::vector<KeyAndValue<absl::string_view, uint16_t>>* array) {
  return ReadArrayOfStringPieceAndUint16(cursor, array);
}
bool ReadMapFromUint32ToUint32(absl::string_view* cursor,
                               std::vector<KeyAndValue<uint32_t, uint32_t>>* map);
bool ReadMapFromStringPieceToStringPiece(
    absl::string_view* cursor, std::vector<KeyAndValue<absl::string_view, absl::string_view>>* map);

// Reads the whole image into `data_set` (zero-initialised by the caller)
// with the arrays it builds in `allocated` (fresh). Both stay valid while
// the image and `allocated` live.
bool DeserializeEmbeddedDataSet(absl::string_view image, AllocatedDataSet* allocated,
                                EmbeddedDataSet* data_set);

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_DATASET_READER_H_
