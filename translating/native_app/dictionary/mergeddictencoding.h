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
#include "translating/native_app/dictionary/mergeddictformat.h"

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
int ToHashClamp(const EncodingSegmentAnchor& e, int c);
int FromHash(const EncodingSegmentAnchor& e, int h);
int ToUnicode(const EncodingSegmentAnchor& e, int c);
// The internal character of a code point, or -1.
int ToInternal(const EncodingSegmentAnchor& e, int code_point);
// Index of `value` among the first `count` entries of a sorted u16 table.
int BinarySearchFromUni(const uint8_t* table, uint32_t count, uint32_t value);

// The code point of the UTF-8 sequence at *p, advancing *p past it. A
// sequence cut short by `end` yields U+FFFD and stops at `end`.
int NextUTF8Char(const char** p, const char* end);
// Appends the UTF-8 form of a code point; U+1E9E is appended as "SS".
void AppendUTF8Char(int code_point, std::string* text);
std::string ToUTF8(int code_point);

std::string UTF8ToInternal(const EncodingSegmentAnchor& e, absl::string_view text);
std::string InternalToUTF8(const EncodingSegmentAnchor& e, absl::string_view internal);

// The run of a numbered segment's side table that holds `num`: the last
// entry whose num is not above it (past entries with the same num), or -1.
int BinarySearchSideTableNum(const uint8_t* side_table, uint32_t num);
// The first segment of the list whose [firstnum, nextnum) holds `num`.
const uint8_t* FindContainingSegment(const SegmentList& segments, uint32_t num);
// The bytes of word `num` among word (or transliteration) segments; null
// for 0, 1 or a number no segment or run holds.
const uint8_t* WordNumToPointer(const SegmentList& segments, uint32_t num, uint32_t* length);
std::string WordNumToInternal(const SegmentList& segments, uint32_t num);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTENCODING_H_
