// Conversions between UTF-8 and a package's internal character encoding,
// and the resolution of word numbers to their text, over segments that
// passed the package checks (mergeddictsanity.h).
//
// Internal text is a byte string: one byte per character (charactersize 1)
// or two, high byte first (charactersize 2). Results that cannot be
// represented are returned in-band: -1 from ToInternal, "-BOGUS-" or
// "-BOGUS_charactersize-" from the text conversions, "-IDENTITY-" for word
// number 1, the empty text for 0 and "-bogus-" for a number no segment
// covers.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTENCODING_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTENCODING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "translating/native_app/dictionary/mergeddictstate.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// A segment list as the engine keeps it: pointers to checked segments.
using SegmentList = std::vector<const uint8_t*>;

// Character tables (c below 256 reads the table).
int ToUpper(const EncodingSegmentAnchor& e, int c);
int ToLower(const EncodingSegmentAnchor& e, int c);
int ToUnaccented(const EncodingSegmentAnchor& e, int c);
int ToHash(const EncodingSegmentAnchor& e, int c);
// Inline: the near-match search compares words byte by byte with it.
inline int ToHashClamp(const EncodingSegmentAnchor& e, int c) {
  if (c < 0 || c >= 256) return 0;
  return e.hash[c] < 0 ? 0 : e.hash[c];
}
int FromHash(const EncodingSegmentAnchor& e, int h);
int ToUnicode(const EncodingSegmentAnchor& e, int c);
// The internal character of a code point, or -1.
int ToInternal(const EncodingSegmentAnchor& e, int code_point);
// The internal character of the UTF-8 sequence at `utf8` (reading nothing at
// or past `end`), or -1.
int ToInternal(const EncodingSegmentAnchor& e, const char* utf8, const char* end);
// Index of `value` among the first `count` entries of a sorted u16 table.
int BinarySearchFromUni(const uint8_t* table, uint32_t count, uint32_t value);

// The code point of the UTF-8 sequence at *p, advancing *p past it. A
// sequence cut short by `end` yields U+FFFD and stops at `end`; so does a
// call at `end`. Continuation bytes are not validated.
int NextUTF8Char(const char** p, const char* end);
// The same without advancing.
int GetUTF8Char(const char* p, const char* end);
// The number of bytes that are not continuation bytes (0x80-0xBF).
int UTF8CharCount(absl::string_view text);
// Appends the UTF-8 form of a code point; U+1E9E is appended as "SS".
void AppendUTF8Char(int code_point, std::string* text);
std::string ToUTF8(int code_point);

std::string UTF8ToInternal(const EncodingSegmentAnchor& e, absl::string_view text);
std::string InternalToUTF8(const EncodingSegmentAnchor& e, absl::string_view internal);
// Upper-cased through the encoding's tables (charactersize 1; any other
// charactersize returns the text unchanged). A code point outside the
// encoding goes through to-Unicode below 256 and is kept from 256 up.
std::string UTF8ToCapsUTF8(const EncodingSegmentAnchor& e, absl::string_view text);

// The run of a numbered segment's side table that holds `num`: the last
// entry whose num is not above it (past entries with the same num), or -1.
int BinarySearchSideTableNum(const uint8_t* side_table, uint32_t num);
int BinarySearchSideTable(const uint8_t* side_table, uint32_t num);
// The side-table entry of the run holding `num` in a numbered segment, or
// none. The number must lie in the segment's range for the entry to mean
// anything: the search does not look at nextnum.
absl::optional<SideTableEntry> SeekToNum(const GenericSegmentAnchor& view, uint32_t num);
// The first segment of the list whose [firstnum, nextnum) holds `num`.
const uint8_t* FindContainingSegment(const SegmentList& segments, uint32_t num);
// The bytes of word `num` among word (or transliteration) segments; null
// for 0, 1 or a number no segment or run holds.
const uint8_t* WordNumToPointer(const SegmentList& segments, uint32_t num, uint32_t* length);
std::string WordNumToInternal(const SegmentList& segments, uint32_t num);

// A source word through the source word segments (and encoding).
std::string SrcNumToInternal(const MergedDictState& state, uint32_t num);
std::string SrcNumToUTF8(const MergedDictState& state, uint32_t num);
// A target word through the target-side numbered segments (and encoding).
// Casing 1 upper-cases the first internal byte, 2 every byte, 0 none.
std::string TargNumToInternal(const MergedDictState& state, uint32_t num);
std::string TargNumToUTF8(const MergedDictState& state, uint32_t num, int casing = 0);

// Whether a code point belongs to a script written without spaces between
// words: U+0E00-U+0EFF (Thai, Lao) and U+3000-U+FFFF.
bool IsUnsegmentedLanguageChar(int code_point);
// The text with one space after every such character that more text
// follows, unless a space follows already.
std::string MakePhraseCharPerWord(absl::string_view text);

// The neural decoder's timestamp as the diagnostic probe reports it: the
// model's timestamp followed by "_N", or kDefaultNmtDictTimestamp when the
// model carries none.
inline constexpr char kDefaultNmtDictTimestamp[] = "20171219-0730_N";
std::string NmtDictTimestamp(absl::string_view model_timestamp);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTENCODING_H_
