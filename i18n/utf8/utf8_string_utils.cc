/*
 * Splits, trims, strips and compares UTF-8 text by whole characters. The delimiter classes follow
 * the absl::StrSplit protocol: Find returns the next delimiter as a view into the text, or an
 * empty view at its end when there is none. The whitespace and trimming functions first check that
 * the text is well-formed and, if not, work on a copy or buffer whose bad bytes were turned into
 * spaces, so that the property spans can cross it. TrimPropertySequencesFast leaves that check to
 * its caller.
 */
#include "i18n/utf8/utf8_string_utils.h"

#include <algorithm>
#include <cstring>

#include "glog/logging.h"
#include "i18n/utf8/utf8_conversion.h"
#include "util/utf8/unicode_props.h"
#include "util/utf8/unilib.h"

// Errors of these utilities are reported under one source name. They carry
// the length of the text, never the text.
#define STRUTIL_LOG_ERROR                                               \
  google::LogMessage("i18n/utf8/strutil", __LINE__, google::GLOG_ERROR) \
      .stream()

namespace UTF8StringUtils {
namespace {

inline unsigned char Byte(const char* p) {
  return static_cast<unsigned char>(*p);
}

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

inline int ViewLength(absl::string_view text) {
  return static_cast<int>(text.size());
}

// Byte length of one character by the one-character step.
int OneCharLength(const unsigned char* p, int remaining) {
  if (remaining <= 0) return 0;
  const unsigned char lead = p[0];
  if (remaining == 1 || lead < 0xC2 || lead > 0xF4) return 1;
  if (lead <= 0xDF) return IsContinuation(p[1]) ? 2 : 1;
  // The second byte's range is narrowed for four leads: E0 and F0 exclude overlong forms, ED
  // excludes surrogates, and F4 excludes values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead <= 0xEF) {
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    if (p[1] < lo || p[1] > hi) return 1;
    if (remaining == 2) return 2;
    return IsContinuation(p[2]) ? 3 : 2;
  }
  if (lead == 0xF0) lo = 0x90;
  if (lead == 0xF4) hi = 0x8F;
  if (p[1] < lo || p[1] > hi) return 1;
  if (remaining == 2 || !IsContinuation(p[2])) return 2;
  if (remaining == 3) return 3;
  return IsContinuation(p[3]) ? 4 : 3;
}

// The first character's bytes by lead-byte length, cut to the text.
absl::string_view FirstChar(const char* text, int len) {
  if (text == nullptr || len <= 0) return absl::string_view();
  // Only the lead byte is examined, so the view may hold a cut-off character; E3 81 at the end of
  // the text gives two bytes.
  const int m = std::min(UniLib::LeadByteLength(Byte(text)), len);
  return absl::string_view(text, m);
}

// The view has to point at the end of the text itself, since StrSplit recognises the last piece by
// that position; a default-constructed view would not do.
absl::string_view EndOf(absl::string_view text) {
  return absl::string_view(text.data() + text.size(), 0);
}

}  // namespace

void AdvanceOneChar(const char** cursor, int* remaining) {
  if (*remaining <= 0) return;
  const int n = OneCharLength(reinterpret_cast<const unsigned char*>(*cursor),
                              *remaining);
  *cursor += n;
  *remaining -= n;
}

bool IsFirstCharChinese(const char* text, int len) {
  const absl::string_view first = FirstChar(text, len);
  return !first.empty() && UnicodeProps::IsUTF8ChineseLetter(first);
}

bool IsFirstCharJapanese(const char* text, int len) {
  const absl::string_view first = FirstChar(text, len);
  return !first.empty() && UnicodeProps::IsUTF8JapaneseLetter(first);
}

bool IsFirstCharKorean(const char* text, int len) {
  const absl::string_view first = FirstChar(text, len);
  return !first.empty() && UnicodeProps::IsUTF8KoreanLetter(first);
}

// ---------------------------------------------------------------------------
// Delimiters.

FixedUTF8Length::FixedUTF8Length(int length) : length_(length) {
  // With zero, Find would return an empty delimiter at pos itself and the split would never
  // advance.
  CHECK(0 < length);
}

absl::string_view FixedUTF8Length::Find(absl::string_view text,
                                        size_t pos) const {
  const size_t p = std::min(pos, text.size());
  // A character takes at least one byte, so fewer bytes than length_ cannot hold a full piece.
  if (text.size() - p < static_cast<size_t>(length_)) return EndOf(text);
  const char* cursor = text.data() + p;
  int remaining = static_cast<int>(text.size() - p);
  for (int i = 0; i < length_ && remaining > 0; ++i) {
    AdvanceOneChar(&cursor, &remaining);
  }
  // The delimiter is empty, so no text is lost between pieces. With length 2, "a\xC3\xA9z" is cut
  // at byte 3, after the two-byte character, and "z" becomes the last piece.
  return absl::string_view(cursor, 0);
}

absl::string_view UnicodePropertyDelimiter::Find(absl::string_view text,
                                                 size_t pos) const {
  const size_t p = std::min(pos, text.size());
  const char* start = text.data() + p;
  const int rest = static_cast<int>(text.size() - p);
  // For whitespace and "a  b" from position 0, outside is 1 and inside is 2, so the delimiter is
  // the two spaces at byte 1.
  const int outside = property_->SpanNot(start, rest);
  if (outside >= rest) return EndOf(text);
  const int inside = property_->Span(start + outside, rest - outside);
  // Neither span moved, so an empty view here would leave the split stuck at the same position.
  // The error is logged and the rest of the text becomes the last piece.
  if (outside == 0 && inside == 0) {
    if (!UniLib::IsStructurallyValid(text)) {
      STRUTIL_LOG_ERROR << "Not Structurally Valid: '[" << text.size()
                        << " bytes]' Failure at position " << p;
    } else {
      STRUTIL_LOG_ERROR << "Structurally Valid: '[" << text.size()
                        << " bytes]'"
                        << "But we can find neither matching nor non-matching "
                           "text at position "
                        << p << ", which should never happen.";
    }
    return EndOf(text);
  }
  return absl::string_view(start + outside, inside);
}

UTF8WhitespaceDelimiter::UTF8WhitespaceDelimiter()
    : UnicodePropertyDelimiter(UnicodeProps::Whitespace()) {}

absl::string_view AnyOfUTF8Delimiter::Find(absl::string_view text,
                                           size_t pos) const {
  size_t p = std::min(pos, text.size());
  while (p < text.size()) {
    const absl::string_view c =
        FirstChar(text.data() + p, static_cast<int>(text.size() - p));
    // A character cut off by the end of the text is no delimiter.
    const bool whole =
        static_cast<int>(c.size()) == UniLib::LeadByteLength(Byte(c.data()));
    // The comparison is by bytes. In well-formed UTF-8 lead and continuation bytes never coincide,
    // so a whole character can match the set only at a character boundary.
    if (whole &&
        absl::string_view(characters_).find(c) != absl::string_view::npos) {
      return c;
    }
    p += c.size();
  }
  return EndOf(text);
}

// ---------------------------------------------------------------------------
// Whitespace.

int StripUTF8Whitespace(const char* src, int len, char* dest) {
  CHECK(src != dest);
  // A negative length is treated as empty text: dest receives just the zero byte and the result is
  // 0.
  if (len < 0) len = 0;
  const char* in = src;
  if (!UniLib::IsStructurallyValid(absl::string_view(src, len))) {
    STRUTIL_LOG_ERROR << " Not Structurally Valid: [" << len << " bytes]";
    std::memcpy(dest, src, len);
    utf8_conversion::CoerceToStructurallyValid(dest, len, ' ');
    in = dest;  // worked on in place; writing never overtakes reading
  }
  int r = 0;
  int w = 0;
  // Each round skips a whitespace run and moves the following word down. Since w never exceeds r,
  // this also works when in is dest, but the ranges may overlap, hence memmove.
  while (r < len) {
    const int white = UnicodeProps::SpanUTF8Whitespace(in + r, len - r);
    r += white;
    const int word = UnicodeProps::SpanUTF8NotWhitespace(in + r, len - r);
    if (word > 0) std::memmove(dest + w, in + r, word);
    w += word;
    r += word;
    if (white == 0 && word == 0) dest[w++] = in[r++];  // not reached
  }
  dest[w] = '\0';
  return w;
}

std::string StripUTF8Whitespace(absl::string_view text) {
  // The extra byte is for the terminating zero. The final length comes from strlen, not the
  // returned count, so "a\0b" ends up as "a".
  std::string out(text.size() + 1, '\0');
  StripUTF8Whitespace(text.data(), ViewLength(text), &out[0]);
  out.resize(strlen(out.c_str()));
  return out;
}

std::string TrimUTF8Whitespace(const char* text, int len) {
  // Besides null, this stops a negative length from turning into a huge view size.
  if (text == nullptr || len <= 0) return std::string();
  return TrimPropertySequences(absl::string_view(text, len),
                               UnicodeProps::Whitespace());
}

std::string TrimUTF8Whitespace(absl::string_view text) {
  return TrimPropertySequences(text, UnicodeProps::Whitespace());
}

std::string TrimPropertySequences(absl::string_view text,
                                  const UnicodeProperty& property) {
  if (UniLib::IsStructurallyValid(text)) {
    return std::string(TrimPropertySequencesFast(text, property));
  }
  STRUTIL_LOG_ERROR << " Not Structurally Valid: [" << text.size()
                    << " bytes]";
  // The repaired copy is local, so the trimmed view into it must become a string before returning.
  // Bad bytes at the edges are now spaces and are trimmed only if the property includes the space.
  const std::string repaired = utf8_conversion::CoercedCopy(text, ' ');
  return std::string(TrimPropertySequencesFast(repaired, property));
}

absl::string_view TrimPropertySequencesFast(absl::string_view text,
                                            const UnicodeProperty& property) {
  const int len = ViewLength(text);
  const int lead = len > 0 ? property.Span(text.data(), len) : 0;
  // Covers empty text and text made up entirely of the property. Otherwise BackSpan sees only what
  // follows the leading run, so the two runs cannot overlap: "  ab " gives lead 2, trail 1 and
  // substr(2, 2).
  if (lead >= len) return EndOf(text);
  const int trail = property.BackSpan(text.data() + lead, len - lead);
  return text.substr(lead, len - lead - trail);
}

void RemoveExtraUTF8Whitespace(std::string* s) {
  CHECK(s);
  if (s->empty()) return;
  char* const data = &(*s)[0];
  const int len = static_cast<int>(s->size());
  if (!UniLib::IsStructurallyValid(*s)) {
    STRUTIL_LOG_ERROR << " Not Structurally Valid: [" << len << " bytes]";
    utf8_conversion::CoerceToStructurallyValid(data, len, ' ');
  }
  int r = UnicodeProps::SpanUTF8Whitespace(data, len);
  int w = 0;
  bool space_pending = false;
  while (r < len) {
    int word = UnicodeProps::SpanUTF8NotWhitespace(data + r, len - r);
    if (word == 0) word = 1;  // not reached on well-formed text
    // The space is written only once another word follows, so trailing whitespace leaves none. It
    // fits in place because the skipped run freed at least one byte: "  a \t b " becomes "a b".
    if (space_pending) data[w++] = ' ';
    std::memmove(data + w, data + r, word);
    w += word;
    r += word;
    const int white = UnicodeProps::SpanUTF8Whitespace(data + r, len - r);
    space_pending = white > 0;
    r += white;
  }
  s->resize(w);
}

// ---------------------------------------------------------------------------
// Prefixes and replacement.

int CommonUTF8PrefixLength(absl::string_view a, absl::string_view b) {
  int count = 0;
  size_t i = 0;
  while (i < a.size() && i < b.size()) {
    const size_t la = UniLib::LeadByteLength(Byte(a.data() + i));
    const size_t lb = UniLib::LeadByteLength(Byte(b.data() + i));
    // A character cut off in either text ends the prefix uncounted. The count is in characters,
    // not bytes: C3 A9 against C3 A8 adds nothing although the lead bytes agree.
    if (la != lb || i + la > a.size() || i + lb > b.size()) break;
    if (std::memcmp(a.data() + i, b.data() + i, la) != 0) break;
    ++count;
    i += la;
  }
  return count;
}

std::string ReplacePropertySequences(absl::string_view text,
                                     const UnicodeProperty& property,
                                     absl::string_view replacement) {
  if (!UniLib::IsStructurallyValid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const int len = ViewLength(text);
  int pos = 0;
  // Alternates between copying a stretch without the property and writing one replacement for the
  // run after it: "a  b" with "-" gives "a-b". An empty replacement deletes the runs.
  while (pos < len) {
    const int outside = property.SpanNot(p + pos, len - pos);
    out.append(p + pos, outside);
    pos += outside;
    if (pos >= len) break;
    const int inside = property.Span(p + pos, len - pos);
    if (inside == 0) {  // not reached on well-formed text
      const int n = OneCharLength(
          reinterpret_cast<const unsigned char*>(p + pos), len - pos);
      out.append(p + pos, n);
      pos += n;
      continue;
    }
    out.append(replacement.data(), replacement.size());
    pos += inside;
  }
  return out;
}

}  // namespace UTF8StringUtils
