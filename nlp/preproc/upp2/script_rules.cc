/*
 * Sorts code points into scripts by cheap table lookups, falling back to the exact Unicode
 * property where the tables are too coarse. The ranges are spread into one byte per 16 code
 * points, and GetUnicodeScript consults that table after its override map and the ASCII tests.
 * GetScriptGroup and IsSegmentingScript then work on the script alone, so a caller that wants kana
 * treated like Han must apply the group first.
 */
#include "nlp/preproc/upp2/script_rules.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "nlp/preproc/upp2/utilities.h"
#include "util/utf8/unicode_props.h"

namespace LangId {
namespace {

// One row of the block table, both ends included. Building divides them by 16, so a range not
// aligned to 16 would claim code points of its neighbour.
struct BlockRange {
  int first;
  int last;
  UnicodeScript script;
};

// The block table by range; every range starts and ends on a block
// boundary and together they cover U+0000..U+FFFF.
constexpr BlockRange kBlockRanges[] = {
    {0x0000, 0x024F, UScript_Latin},
    {0x0250, 0x036F, UScript_Common},
    {0x0370, 0x03FF, UScript_Greek},
    {0x0400, 0x052F, UScript_Cyrillic},
    {0x0530, 0x058F, UScript_Armenian},
    {0x0590, 0x05FF, UScript_Hebrew},
    {0x0600, 0x06FF, UScript_Arabic},
    {0x0700, 0x074F, UScript_Syriac},
    {0x0750, 0x077F, UScript_Arabic},
    {0x0780, 0x07BF, UScript_Thaana},
    {0x07C0, 0x07FF, UScript_Nko},
    {0x0800, 0x08FF, UScript_Common},
    {0x0900, 0x097F, UScript_Devanagari},
    {0x0980, 0x09FF, UScript_Bengali},
    {0x0A00, 0x0A7F, UScript_Gurmukhi},
    {0x0A80, 0x0AFF, UScript_Gujarati},
    {0x0B00, 0x0B7F, UScript_Oriya},
    {0x0B80, 0x0BFF, UScript_Tamil},
    {0x0C00, 0x0C7F, UScript_Telugu},
    {0x0C80, 0x0CFF, UScript_Kannada},
    {0x0D00, 0x0D7F, UScript_Malayalam},
    {0x0D80, 0x0DFF, UScript_Sinhala},
    {0x0E00, 0x0E7F, UScript_Thai},
    {0x0E80, 0x0EFF, UScript_Lao},
    {0x0F00, 0x0FFF, UScript_Tibetan},
    {0x1000, 0x109F, UScript_Myanmar},
    {0x10A0, 0x10FF, UScript_Georgian},
    {0x1100, 0x11FF, UScript_Hangul},
    {0x1200, 0x139F, UScript_Ethiopic},
    {0x13A0, 0x13FF, UScript_Cherokee},
    {0x1400, 0x14DF, UScript_Canadian_Aboriginal},
    {0x14E0, 0x167F, UScript_Common},
    {0x1680, 0x169F, UScript_Ogham},
    {0x16A0, 0x16FF, UScript_Runic},
    {0x1700, 0x171F, UScript_Tagalog},
    {0x1720, 0x173F, UScript_Hanunoo},
    {0x1740, 0x175F, UScript_Buhid},
    {0x1760, 0x177F, UScript_Tagbanwa},
    {0x1780, 0x17FF, UScript_Khmer},
    {0x1800, 0x18AF, UScript_Mongolian},
    {0x18B0, 0x18FF, UScript_Common},
    {0x1900, 0x194F, UScript_Limbu},
    {0x1950, 0x197F, UScript_Tai_Le},
    {0x1980, 0x19DF, UScript_New_Tai_Lue},
    {0x19E0, 0x19FF, UScript_Khmer},
    {0x1A00, 0x1A1F, UScript_Buginese},
    {0x1A20, 0x1AFF, UScript_Common},
    {0x1B00, 0x1B7F, UScript_Balinese},
    {0x1B80, 0x1DFF, UScript_Common},
    {0x1E00, 0x1EFF, UScript_Latin},
    {0x1F00, 0x1FFF, UScript_Greek},
    {0x2000, 0x27FF, UScript_Common},
    {0x2800, 0x28FF, UScript_Braille},
    {0x2900, 0x2BFF, UScript_Common},
    {0x2C00, 0x2C5F, UScript_Glagolitic},
    {0x2C60, 0x2C7F, UScript_Latin},
    {0x2C80, 0x2CFF, UScript_Coptic},
    {0x2D00, 0x2D2F, UScript_Georgian},
    {0x2D30, 0x2D7F, UScript_Tifinagh},
    {0x2D80, 0x2DDF, UScript_Ethiopic},
    {0x2DE0, 0x2E7F, UScript_Common},
    {0x2E80, 0x2FDF, UScript_Han},
    {0x2FE0, 0x303F, UScript_Common},
    {0x3040, 0x309F, UScript_Hiragana},
    {0x30A0, 0x30FF, UScript_Katakana},
    {0x3100, 0x312F, UScript_Bopomofo},
    {0x3130, 0x318F, UScript_Hangul},
    {0x3190, 0x319F, UScript_Han},
    {0x31A0, 0x31BF, UScript_Bopomofo},
    {0x31C0, 0x31EF, UScript_Han},
    {0x31F0, 0x31FF, UScript_Katakana},
    {0x3200, 0x33FF, UScript_Common},
    {0x3400, 0x4DBF, UScript_Han},
    {0x4DC0, 0x4DFF, UScript_Common},
    {0x4E00, 0x9FBF, UScript_Han},
    {0x9FC0, 0x9FFF, UScript_Common},
    {0xA000, 0xA4CF, UScript_Yi},
    {0xA4D0, 0xA71F, UScript_Common},
    {0xA720, 0xA7FF, UScript_Latin},
    {0xA800, 0xA82F, UScript_Syloti_Nagri},
    {0xA830, 0xA83F, UScript_Common},
    {0xA840, 0xA87F, UScript_Phags_Pa},
    {0xA880, 0xABFF, UScript_Common},
    {0xAC00, 0xD7AF, UScript_Hangul},
    {0xD7B0, 0xF8FF, UScript_Common},
    {0xF900, 0xFAFF, UScript_Han},
    {0xFB00, 0xFB4F, UScript_Hebrew},
    {0xFB50, 0xFBBF, UScript_Arabic},
    {0xFBC0, 0xFBCF, UScript_Common},
    {0xFBD0, 0xFD3F, UScript_Arabic},
    {0xFD40, 0xFD4F, UScript_Common},
    {0xFD50, 0xFDCF, UScript_Arabic},
    {0xFDD0, 0xFDEF, UScript_Common},
    {0xFDF0, 0xFDFF, UScript_Arabic},
    {0xFE00, 0xFE6F, UScript_Common},
    {0xFE70, 0xFEFF, UScript_Arabic},
    {0xFF00, 0xFF5F, UScript_Common},
    {0xFF60, 0xFFDF, UScript_Katakana},
    {0xFFE0, 0xFFFF, UScript_Common},
};

// Blocks that no range covers would keep the 0 the array starts with. U+0370..U+03FF, for example,
// fills entries 55 to 63, and the range ending at U+FFFF reaches entry 4095, the last one.
constexpr std::array<uint8_t, kUnicodeToScriptsSize> BuildBlockTable() {
  std::array<uint8_t, kUnicodeToScriptsSize> table{};
  for (const BlockRange& range : kBlockRanges) {
    for (int block = range.first / 16; block <= range.last / 16; ++block) {
      // The entry is a single byte, so a script value above 255 would be cut short here.
      table[block] = static_cast<uint8_t>(range.script);
    }
  }
  return table;
}

}  // namespace

const std::array<uint8_t, kUnicodeToScriptsSize> kUnicodeToScripts =
    BuildBlockTable();

}  // namespace LangId

namespace nlp {
namespace universal_preprocessor {

// The order of the tests is the precedence: an entry of the back-map overrides even the ASCII rule
// below it.
UnicodeScript GetUnicodeScript(int32_t c) {
  using Range = UPP2Utilities::ScriptRange;
  // A function-local static is built once even when threads race for it, and as it is never
  // deleted it stays usable during process exit. The search below needs the ranges sorted by first
  // and free of overlaps.
  static const auto* const kBackMap =
      new std::vector<Range>(UPP2Utilities::GetScriptBackMap());
  // The first range starting after c; the one before it may hold c.
  const auto after = std::upper_bound(
      kBackMap->begin(), kBackMap->end(), c,
      [](int32_t code_point, const Range& range) { return code_point < range.first; });
  // With ranges 10..20 and 30..40, the value 25 finds 30..40 as the next range, and the one before
  // ends at 20, so there is no hit; 35 finds the end and is held by 30..40.
  if (after != kBackMap->begin() && c <= std::prev(after)->last) {
    return std::prev(after)->script;
  }
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return UScript_Latin;
  // Also catches negative values, which could otherwise index the table below its start.
  if (c < 128) return UScript_Common;
  if (c < 0x10000) {
    const auto script =
        static_cast<UnicodeScript>(LangId::kUnicodeToScripts[c / 16]);
    // Latin ranges also hold signs, such as U+00D7 among the letters of U+00C0..U+00FF, so a Latin
    // entry is only a hint and the exact property decides.
    if (script != UScript_Latin) return script;
  }
  return UnicodeProps::GetScriptNum(c);
}

UnicodeScript GetScriptGroup(UnicodeScript script) {
  switch (script) {
    case UScript_Hiragana:
    case UScript_Katakana:
    case UScript_Bopomofo:
      return UScript_Han;
    case UScript_Greek:
    case UScript_Cyrillic:
      return UScript_Latin;
    default:
      return script;
  }
}

// Takes the script as given and does not apply its group: Hiragana and Katakana give false as they
// stand, and true once GetScriptGroup has turned them into Han.
bool IsSegmentingScript(UnicodeScript script) {
  switch (script) {
    case UScript_Thai:
    case UScript_Lao:
    case UScript_Tibetan:
    case UScript_Myanmar:
    case UScript_Hangul:
    case UScript_Khmer:
    case UScript_Han:
      return true;
    default:
      return false;
  }
}

}  // namespace universal_preprocessor
}  // namespace nlp
