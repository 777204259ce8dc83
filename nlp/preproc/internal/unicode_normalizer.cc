#include "nlp/preproc/internal/unicode_normalizer.h"

#include <iterator>
#include <vector>

#include "absl/strings/str_cat.h"
#include "glog/logging.h"
#include "i18n/utf8/encoding_utils.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace {

struct CharMapRow {
  char32 code_point;
  const char* replacement;
};

// Generated from tools/unicode_normalizer/char_map_rules.txt.
constexpr CharMapRow kElements[] = {
#include "nlp/preproc/internal/unicode_normalizer_char_map.inc"
};

std::string Encode(char32 c) { return EncodingUtils::EncodeAsUTF8(&c, 1); }

// No row of either map starts with an ASCII character (the two-character
// map's pairs start with kana or an Ethiopic wordspace), so a text of ASCII
// characters other than NUL comes through both passes unchanged.
constexpr bool NoAsciiRow() {
  for (const CharMapRow& row : kElements) {
    if (row.code_point < 0x80) return false;
  }
  return true;
}
static_assert(NoAsciiRow(), "the ASCII shortcut of NormalizeString needs the map free of ASCII");

bool IsPlainAscii(absl::string_view s) {
  for (char c : s) {
    if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

UnicodeNormalizer::CharMap* MakeCharMap() {
  auto* map = new UnicodeNormalizer::CharMap();
  map->reserve(std::size(kElements));
  for (const CharMapRow& row : kElements) {
    map->emplace(row.code_point, row.replacement);
  }
  return map;
}

UnicodeNormalizer::TwoCharMap* MakeTwoCharMap() {
  auto* map = new UnicodeNormalizer::TwoCharMap();
  const auto add = [map](char32 first, char32 mark, char32 result) {
    (*map)[Encode(first) + Encode(mark)] = Encode(result);
  };

  // Halfwidth katakana with the halfwidth voiced mark U+FF9E and
  // semi-voiced mark U+FF9F: ｳ ｶ ｷ ｸ ｹ ｺ ｻ ｼ ｽ ｾ ｿ ﾀ ﾁ ﾂ ﾃ ﾄ ﾊ ﾋ ﾌ ﾍ ﾎ.
  constexpr char32 kHalfwidth[] = {
      0xFF73, 0xFF76, 0xFF77, 0xFF78, 0xFF79, 0xFF7A, 0xFF7B,
      0xFF7C, 0xFF7D, 0xFF7E, 0xFF7F, 0xFF80, 0xFF81, 0xFF82,
      0xFF83, 0xFF84, 0xFF8A, 0xFF8B, 0xFF8C, 0xFF8D, 0xFF8E};
  // Their voiced fullwidth forms: ヴ ガ ギ グ ゲ ゴ ザ ジ ズ ゼ ゾ ダ ヂ ヅ デ
  // ド バ ビ ブ ベ ボ.
  constexpr char32 kVoicedKatakana[] = {
      0x30F4, 0x30AC, 0x30AE, 0x30B0, 0x30B2, 0x30B4, 0x30B6,
      0x30B8, 0x30BA, 0x30BC, 0x30BE, 0x30C0, 0x30C2, 0x30C5,
      0x30C7, 0x30C9, 0x30D0, 0x30D3, 0x30D6, 0x30D9, 0x30DC};
  for (size_t i = 0; i < std::size(kHalfwidth); ++i) {
    add(kHalfwidth[i], 0xFF9E, kVoicedKatakana[i]);
  }
  // ﾊ ﾋ ﾌ ﾍ ﾎ with the semi-voiced mark: パ ピ プ ペ ポ.
  for (int i = 0; i < 5; ++i) add(0xFF8A + i, 0xFF9F, 0x30D1 + 3 * i);

  // Katakana and hiragana followed by the spacing (U+309B) or combining
  // (U+3099) voiced mark: ウ カ キ ク ケ コ サ シ ス セ ソ タ チ ツ テ ト ハ ヒ
  // フ ヘ ホ and う か き く け こ さ し す せ そ た ち つ て と は ひ ふ へ
  // ほ.
  constexpr char32 kUnvoicedKatakana[] = {
      0x30A6, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5,
      0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4,
      0x30C6, 0x30C8, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB};
  constexpr char32 kKatakanaToHiragana = 0x30A1 - 0x3041;
  for (char32 mark : {0x309B, 0x3099}) {
    for (size_t i = 0; i < std::size(kUnvoicedKatakana); ++i) {
      add(kUnvoicedKatakana[i], mark, kVoicedKatakana[i]);
      add(kUnvoicedKatakana[i] - kKatakanaToHiragana, mark,
          kVoicedKatakana[i] - kKatakanaToHiragana);
    }
  }
  // ハ ヒ フ ヘ ホ は ひ ふ へ ほ with the spacing (U+309C) or combining
  // (U+309A) semi-voiced mark: パ ピ プ ペ ポ ぱ ぴ ぷ ぺ ぽ.
  for (char32 mark : {0x309C, 0x309A}) {
    for (int i = 0; i < 5; ++i) {
      add(0x30CF + 3 * i, mark, 0x30D1 + 3 * i);
      add(0x30CF + 3 * i - kKatakanaToHiragana, mark,
          0x30D1 + 3 * i - kKatakanaToHiragana);
    }
  }

  // Two Ethiopic wordspaces are a full stop.
  (*map)[Encode(0x1361) + Encode(0x1361)] = ".";
  return map;
}

}  // namespace

const UnicodeNormalizer::CharMap& UnicodeNormalizer::GetMap() {
  static const CharMap* const map = MakeCharMap();
  return *map;
}

const UnicodeNormalizer::TwoCharMap& UnicodeNormalizer::GetTwoCharMap() {
  static const TwoCharMap* const map = MakeTwoCharMap();
  return *map;
}

std::string UnicodeNormalizer::NormalizeString(absl::string_view s) {
  VLOG_USER_TEXT << "s: " << s;
  // Most keys are plain ASCII words: they need neither map (nor its
  // construction on the first call).
  if (IsPlainAscii(s)) return std::string(s);
  const TwoCharMap& two_char_map = GetTwoCharMap();
  const CharMap& char_map = GetMap();

  std::vector<char32> code_points;
  EncodingUtils::DecodeUTF8(s, &code_points);
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < code_points.size();) {
    const std::string a = Encode(code_points[i]);
    if (i + 1 < code_points.size()) {
      const auto it = two_char_map.find(a + Encode(code_points[i + 1]));
      if (it != two_char_map.end()) {
        r += it->second;
        i += 2;
        continue;
      }
    }
    r += a;
    ++i;
  }
  VLOG_USER_TEXT << "r: " << r;

  EncodingUtils::DecodeUTF8(r, &code_points);
  r.clear();
  for (char32 c : code_points) {
    const auto it = char_map.find(c);
    if (it != char_map.end()) {
      r += it->second;
    } else {
      r += Encode(c);
    }
  }
  VLOG_USER_TEXT << "r: " << r;
  return r;
}

}  // namespace nlp
