/*
 * Cuts UTF-8 text into one view per character, turns the views into sentence tokens with byte
 * offsets, classifies break characters and checks that spans fall on character boundaries.
 * SetCharsAsTokens derives its offsets by pointer arithmetic, so it needs views into the very
 * buffer it is given, as GetUTF8Chars yields them. Token ends are inclusive, and the span checks
 * follow the same convention. The break characters exist twice, as a hash set and as byte
 * comparisons in IsBreakChar, and the two must change together. The tables are built on first use
 * and never freed, so references to them stay valid.
 */
#include "nlp/brell/components/segmentation/mobile/segmenter_utils.h"

#include <atomic>
#include <chrono>

#include "nlp/brell/components/common/mobile/internal_logging.h"

namespace nlp_brell {
namespace mobile {
namespace {

bool IsContinuationByte(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

// A stray continuation byte such as 0x80 falls to the default and counts as a character of its
// own. The result is at least 1, which keeps the loop in GetUTF8Chars moving.
int CharLength(unsigned char lead) {
  switch (lead >> 4) {
    case 0xC:
    case 0xD:
      return 2;
    case 0xE:
      return 3;
    case 0xF:
      return 4;
    default:
      return 1;
  }
}

// True at most once per 60 seconds.
bool ShouldLogInvalidUtf8() {
  // Starting 1000 seconds back lets the first call through even if the clock reads 0: 0 - (-1000)
  // is at least 60.
  static std::atomic<int64_t> last_log_seconds(-1000);
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  int64_t last = last_log_seconds.load();
  // A failed exchange reloads `last`, so the condition is tested again: if another thread has just
  // stored the same second, the difference is 0 and this one returns false. A spurious failure
  // simply retries.
  while (now - last >= 60) {
    if (last_log_seconds.compare_exchange_weak(last, now)) return true;
  }
  return false;
}

}  // namespace

void SegmenterUtils::AddChar(int code_point,
                             absl::flat_hash_set<std::string>* set) {
  std::string bytes;
  const uint32_t c = static_cast<uint32_t>(code_point);
  if (c < 0x80) {
    bytes.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00A0 gives 0xC0 | 2 and 0x80 | 0x20, the bytes C2 A0.
    bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
    bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+E5E5 gives 0xE0 | 0xE, 0x80 | 0x17 and 0x80 | 0x25, the bytes EE 97 A5 that IsBreakChar
    // compares with.
    bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
    bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
    bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  set->insert(bytes);
}

const absl::flat_hash_set<std::string>& SegmenterUtils::GetBreakCharSet() {
  static const absl::flat_hash_set<std::string>* const set = [] {
    auto* s = new absl::flat_hash_set<std::string>;
    for (int c : {0x2028, 0x2029, 0x0020, 0x00A0, 0x1680, 0x180E, 0x202F,
                  0x205F, 0x3000, 0xE5E5}) {
      AddChar(c, s);
    }
    for (int c = 0x2000; c <= 0x200A; ++c) AddChar(c, s);
    return s;
  }();
  return *set;
}

bool SegmenterUtils::IsBreakChar(StringPiece character) {
  if (character.empty()) return false;
  // Looks at the first byte only, so longer text led by a tab or line feed counts too, as in
  // BreakLevel.
  if (character[0] == '\t' || character[0] == '\n') return true;
  // The members of GetBreakCharSet() by their bytes, without hashing.
  const auto byte = [&character](int i) {
    // Plain char may be signed; without the cast 0xE2 could compare as a negative number.
    return static_cast<unsigned char>(character[i]);
  };
  switch (character.size()) {
    case 1:
      return byte(0) == 0x20;
    case 2:
      return byte(0) == 0xC2 && byte(1) == 0xA0;
    case 3: {
      // Packs the bytes in reading order, E2 80 8A becoming 0xE2808A, so that neighbouring code
      // points form one numeric range.
      const uint32_t c = static_cast<uint32_t>(byte(0)) << 16 |
                         static_cast<uint32_t>(byte(1)) << 8 | byte(2);
      return (c >= 0xE28080 && c <= 0xE2808A) ||  // U+2000..U+200A
             c == 0xE280A8 || c == 0xE280A9 ||    // U+2028, U+2029
             c == 0xE280AF || c == 0xE2819F ||    // U+202F, U+205F
             c == 0xE19A80 || c == 0xE1A08E ||    // U+1680, U+180E
             c == 0xE38080 || c == 0xEE97A5;      // U+3000, U+E5E5
    }
    default:
      return false;
  }
}

Token::BreakLevel SegmenterUtils::BreakLevel(StringPiece character) {
  if (character.empty()) return Token::NO_BREAK;
  // U+2028 and U+2029 are also in the break set, so both must be tested before the set lookup or
  // they would come out as SPACE_BREAK.
  if (character[0] == '\n' || character == "\xE2\x80\xA8") {
    return Token::LINE_BREAK;
  }
  if (character == "\xE2\x80\xA9") return Token::SENTENCE_BREAK;
  if (character[0] == '\t' || GetBreakCharSet().contains(character)) {
    return Token::SPACE_BREAK;
  }
  return Token::NO_BREAK;
}

void SegmenterUtils::GetUTF8Chars(StringPiece text,
                                  std::vector<StringPiece>* chars) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = CharLength(lead);
    // Since i < text.size(), the subtraction cannot wrap. For the bytes 61 E4 B8, i = 1 needs 3
    // bytes and 2 are left, so the whole list is dropped.
    if (lead == 0 || length > text.size() - i) {
      // The text itself stays out of the log: it is the user's.
      if (ShouldLogInvalidUtf8()) {
        BRELL_LOG(ERROR) << "Input text not valid utf8: " << text.size()
                         << " bytes, bad character at byte " << i;
      }
      chars->clear();
      return;
    }
    // The view shares the storage of `text`, which must outlive `chars`.
    chars->push_back(text.substr(i, length));
    i += length;
  }
}

void SegmenterUtils::SetCharsAsTokens(StringPiece text,
                                      const std::vector<StringPiece>& chars,
                                      Sentence* sentence) {
  // Old tokens go first, and the views are read afterwards, so they must not point into this
  // sentence's own storage.
  sentence->clear_token();
  sentence->set_text(text.data(), text.size());
  for (StringPiece c : chars) {
    Token* token = sentence->add_token();
    token->set_word(c.data(), c.size());
    const bool inside = c.data() >= text.data() &&
                        c.data() + c.size() <= text.data() + text.size();
    if (inside && !c.empty()) {
      const int start = static_cast<int>(c.data() - text.data());
      token->set_start(start);
      // A three-byte character at byte 1 gets start 1 and end 1 + 3 - 1 = 3.
      token->set_end(start + static_cast<int>(c.size()) - 1);
    } else {
      // 0..0 is also the real span of a one-byte first character, so it does not by itself mark a
      // view from elsewhere.
      token->set_start(0);
      token->set_end(0);
    }
  }
}

bool SegmenterUtils::IsValidSegment(const Sentence& sentence,
                                    const Token& token) {
  return !token.word().empty() &&
         IsValidSpan(sentence.text(), token.start(), token.end());
}

bool SegmenterUtils::IsValidSpan(StringPiece text, int64_t start,
                                 int64_t end) {
  const int64_t size = static_cast<int64_t>(text.size());
  if (start < 0 || end < start || end >= size) return false;
  if (IsContinuationByte(static_cast<unsigned char>(text[start]))) {
    return false;
  }
  // The byte after the span, when there is one (the end of the text is a
  // boundary).
  const int64_t after = end + 1;
  if (after < size &&
      IsContinuationByte(static_cast<unsigned char>(text[after]))) {
    return false;
  }
  return true;
}

const absl::flat_hash_map<std::string, SegmenterUtils::SEGMENT_PROPERTY>&
SegmenterUtils::GetSegmentProperties() {
  static const auto* const properties = [] {
    auto* map = new absl::flat_hash_map<std::string, SEGMENT_PROPERTY>;
    const std::string marks =
        "\u0E30 \u0E34 \u0E35 \u0E37 \u0E36 \u0E38 \u0E39 \u0E31 \u0E32 "
        "\u0E33 \u0E45 \u0E48 \u0E49 \u0E4A \u0E4B \u0E47 \u0E4C";
    std::vector<StringPiece> chars;
    GetUTF8Chars(marks, &chars);
    for (StringPiece c : chars) {
      // The literal separates the marks with spaces, which are split off as characters too and
      // must not become keys.
      if (IsBreakChar(c)) continue;
      if (!map->emplace(std::string(c), NOT_SYLLABLE_START).second) {
        BRELL_LOG(FATAL) << "duplicate key: " << c;
      }
    }
    return map;
  }();
  return *properties;
}

}  // namespace mobile
}  // namespace nlp_brell
