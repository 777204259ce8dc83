#include "translating/native_app/dictionary/long_sentences.h"

#include <glog/logging.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "absl/strings/ascii.h"
#include "translating/native_app/dictionary/protected_spans.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

bool IsBlank(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }

// Letters, digits and every byte of a multi-byte character.
bool IsWordPartByte(char c) {
  return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether the character at `at` continues the one before it: a combining
// mark, a joiner or what follows a joiner.
bool ContinuesCharacter(absl::string_view text, size_t at) {
  if (at >= 3 && text.substr(at - 3, 3) == "\u200D") return true;
  if (static_cast<unsigned char>(text[at]) < 0x80) return false;
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT_OR_FFFD(text.data(), i, static_cast<int32_t>(text.size()), c);
  const int32_t kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// How good a cut before `at` is, from -2 (inside a character's bytes) and
// -1 (before a combining mark or a joined character) to 4, the best.
int CutScore(absl::string_view text, size_t at) {
  if (U8_IS_TRAIL(static_cast<unsigned char>(text[at]))) return -2;
  if (ContinuesCharacter(text, at)) return -1;
  const char before = text[at - 1];
  const char after = text[at];
  if (IsBlank(before) || IsBlank(after)) return 4;
  return IsWordPartByte(before) && IsWordPartByte(after) ? 2 : 3;
}

}  // namespace

std::vector<SentencePiece> CutLongSentence(absl::string_view sentence, size_t max_bytes) {
  CHECK(max_bytes >= 4) << "a piece holds a character of four bytes";
  if (sentence.size() <= max_bytes) return {{sentence, false}};
  // The spans no cut may fall into (names may be cut: a name's words are
  // translated as written on either side).
  std::vector<ProtectedSpan> spans;
  for (const ProtectedSpan& span : FindProtectedSpans(sentence)) {
    if (span.kind != SpanKind::kName) spans.push_back(span);
  }
  std::vector<SentencePiece> pieces;
  bool after_space = false;
  size_t begin = 0;
  // The first span that ends after `begin`.
  size_t next = 0;
  while (begin < sentence.size()) {
    if (sentence.size() - begin <= max_bytes) {
      pieces.push_back({sentence.substr(begin), after_space});
      break;
    }
    while (next < spans.size() && spans[next].end <= begin) ++next;
    size_t cut = begin;
    if (next < spans.size() && spans[next].begin <= begin &&
        spans[next].end - begin > max_bytes) {
      // A span longer than a piece is a piece of its own: it holds nothing
      // to translate, and comes back as written.
      cut = spans[next].end;
    } else {
      // The best cut outside the spans, the furthest of equal ones. The
      // spans from `span` on start at or after the position looked at.
      size_t span = next;
      while (span < spans.size() && spans[span].begin < begin + max_bytes) ++span;
      int best = -3;
      for (size_t at = begin + max_bytes; at > begin && best < 4; --at) {
        while (span > next && spans[span - 1].begin >= at) --span;
        if (span > next && spans[span - 1].end > at) {
          // Inside a span: the next position to look at is its start.
          at = std::max(spans[span - 1].begin, begin) + 1;
          continue;
        }
        const int score = CutScore(sentence, at);
        if (score > best) {
          best = score;
          cut = at;
        }
      }
      // Every position is inside a span that starts at `begin` or before
      // it: the span is the piece.
      if (cut == begin) cut = spans[next].end;
    }
    size_t end = cut;
    while (end > begin && IsBlank(sentence[end - 1])) --end;
    pieces.push_back({sentence.substr(begin, end - begin), after_space});
    begin = cut;
    while (begin < sentence.size() && IsBlank(sentence[begin])) ++begin;
    after_space = end < begin;
  }
  return pieces;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
