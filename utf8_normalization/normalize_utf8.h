// Unicode normalization of UTF-8 text for the engine:
//
//   NormalizeToGNFC      NFC; '<' and '>' are copied and nothing composes
//                        across them.
//   NormalizeForDisplay  as NormalizeToGNFC, and the bidirectional
//                        embedding, override and isolate controls (U+202A
//                        to U+202E, U+2066 to U+2069) are removed.
//   NormalizeForMatch    the match normalization "n4m": format characters
//                        removed, simple case folding, canonical and
//                        selected compatibility decompositions, a few fixed
//                        mappings, then canonical composition ("Ｆｉｌｅ" ->
//                        "file", "ﬁne" -> "fine", "①" stays). Its data is
//                        built from rules at build time and compiled in.
//   NormalizeForMatchHtml
//                        match normalization with character references
//                        decoded; the fullwidth forms of " & ' < > (as
//                        characters or references) become the entity
//                        strings of their ASCII forms.
//   NormalizeDecimalDigits
//                        non-ASCII decimal digits to ASCII digits.
//
// Character references (webutil/html/htmlutils.h) are decoded by the first
// two unless `is_plain_text`: a reference to " & ' < or > is written as its
// entity string ("&quot;", "&amp;", "&apos;", "&lt;", "&gt;"), any other is
// replaced by its character and normalized with the text around it ("e"
// followed by "&#x301;" gives "é"); an '&' that starts no reference stays.
//
// Invalid UTF-8 never fails: it is passed through unchanged.
//
// Offsets: with an OffsetMap, its record is reset and then receives the
// edits of the whole operation (kept runs, normalization changes, decoded
// references and removed characters), relating output offsets to input
// offsets. With a null map no record is made.
//
// `out` is overwritten; it may be the input's own string. All functions are
// reentrant; the normalizers and the digit set are built once on first use.
#ifndef UTF8_NORMALIZATION_NORMALIZE_UTF8_H_
#define UTF8_NORMALIZATION_NORMALIZE_UTF8_H_

#include <unicode/edits.h>

#include <string>

#include "absl/strings/string_view.h"
#include "utf8_normalization/offset_map.h"

namespace NormalizeUTF8 {

void NormalizeToGNFC(absl::string_view text, bool is_plain_text,
                     std::string* out, OffsetMap* offset_map);
void NormalizeForDisplay(absl::string_view text, bool is_plain_text,
                         std::string* out, OffsetMap* offset_map);

std::string NormalizeForMatch(absl::string_view text);
void NormalizeForMatch(absl::string_view text, std::string* out,
                       OffsetMap* offset_map);
bool IsNormalizedForMatch(absl::string_view text);
void NormalizeForMatchHtml(absl::string_view text, std::string* out,
                           OffsetMap* offset_map);

void NormalizeDecimalDigits(absl::string_view text, std::string* out,
                            OffsetMap* offset_map);
// In place; a text without such digits is left untouched (one unchanged
// span in the record).
void NormalizeDecimalDigits(std::string* text, OffsetMap* offset_map);

// Resets the map's record and flag and returns the record.
icu::Edits GetOffsetMapEdits(OffsetMap* offset_map);

}  // namespace NormalizeUTF8

#endif  // UTF8_NORMALIZATION_NORMALIZE_UTF8_H_
