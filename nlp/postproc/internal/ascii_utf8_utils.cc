/*
 * Builds the punctuation replacement maps, each held by a static pointer inside its accessor.
 * Arabic and Urdu start from one shared set of entries, Chinese and Japanese from another, so a
 * change to a shared set reaches both of its maps. The derived maps edit a copy of their own
 * before the pointer is published.
 */
#include "nlp/postproc/internal/ascii_utf8_utils.h"

namespace nlp {
namespace {

using Map = ASCIIUTF8Utils::Map;

const Map kArabicEntries = {
    {",", "\xD8\x8C"},  // U+060C
    {";", "\xD8\x9B"},  // U+061B
    {"?", "\xD8\x9F"},  // U+061F
    {"%", "\xD9\xAA"},  // U+066A
};

// Returns a new map on each call, so the Japanese accessor can alter its copy without touching the
// Chinese one.
Map ChineseEntries() {
  return {
      {"!", "\xEF\xBC\x81"},  // U+FF01
      {"?", "\xEF\xBC\x9F"},  // U+FF1F
      {",", "\xEF\xBC\x8C"},  // U+FF0C
      {".", "\xE3\x80\x82"},  // U+3002
      {":", "\xEF\xBC\x9A"},  // U+FF1A
      {"%", "\xEF\xBC\x85"},  // U+FF05
      {"#", "\xEF\xBC\x83"},  // U+FF03
      {"&", "\xEF\xBC\x86"},  // U+FF06
      {"(", "\xEF\xBC\x88"},  // U+FF08
      {")", "\xEF\xBC\x89"},  // U+FF09
      {"~", "\xE3\x80\x9C"},  // U+301C
      {"--", " - "},
  };
}

}  // namespace

const Map* ASCIIUTF8Utils::ArabicAsciiToUTF8Map() {
  // Held by a raw pointer so that no destructor runs at exit and pointers already handed out stay
  // valid.
  static const Map* const map = new Map(kArabicEntries);
  return map;
}

const Map* ASCIIUTF8Utils::UrduAsciiToUTF8Map() {
  // The lambda runs once and fills the map before `map` is set, so no thread sees it without the
  // full stop.
  static const Map* const map = [] {
    Map* m = new Map(kArabicEntries);
    (*m)["."] = "\xDB\x94";  // U+06D4
    return m;
  }();
  return map;
}

const Map* ASCIIUTF8Utils::ChineseAsciiToUTF8Map() {
  static const Map* const map = new Map(ChineseEntries());
  return map;
}

const Map* ASCIIUTF8Utils::JapaneseAsciiToUTF8Map() {
  static const Map* const map = [] {
    // Assigning through operator[] replaces the Chinese comma, where insert would keep it. The 12
    // Chinese entries become 13, as only the middle dot is a new key.
    Map* m = new Map(ChineseEntries());
    (*m)[","] = "\xE3\x80\x81";         // U+3001
    (*m)["\xC2\xB7"] = "\xE3\x83\xBB";  // U+00B7 to U+30FB
    return m;
  }();
  return map;
}

const Map* ASCIIUTF8Utils::BurmeseAsciiToUTF8Map() {
  // The three bytes decode as 0x1000 + 0x40 + 0x0B, which is U+104B.
  static const Map* const map = new Map{{".", "\xE1\x81\x8B"}};  // U+104B
  return map;
}

const Map* ASCIIUTF8Utils::KhmerAsciiToUTF8Map() {
  static const Map* const map = new Map{{".", "\xE1\x9F\x94"}};  // U+17D4
  return map;
}

const Map* ASCIIUTF8Utils::ArmenianAsciiToUTF8Map() {
  static const Map* const map = new Map{{".", "\xD6\x89"}};  // U+0589
  return map;
}

const Map* ASCIIUTF8Utils::GreekAsciiToUTF8Map() {
  // The value is ASCII too, since Greek writes its question mark as a semicolon.
  static const Map* const map = new Map{{"?", ";"}};
  return map;
}

const Map* ASCIIUTF8Utils::EthiopicAsciiToUTF8Map() {
  static const Map* const map = new Map{
      {".", "\xE1\x8D\xA2"},  // U+1362
      {"?", "\xE1\x8D\xA7"},  // U+1367
      {",", "\xE1\x8D\xA3"},  // U+1363
      {":", "\xE1\x8D\xA5"},  // U+1365
  };
  return map;
}

const Map* ASCIIUTF8Utils::TibetanAsciiToUTF8Map() {
  static const Map* const map = new Map{{".", "\xE0\xBC\x8D"}};  // U+0F0D
  return map;
}

const Map* ASCIIUTF8Utils::SantaliAsciiToUTF8Map() {
  static const Map* const map = new Map{{".", "\xE1\xB1\xBE"}};  // U+1C7E
  return map;
}

const Map* ASCIIUTF8Utils::SyriacAsciiToUTF8Map() {
  // Syriac shares the Arabic question mark, so its bytes match those in kArabicEntries.
  static const Map* const map = new Map{
      {".", "\xDC\x82"},  // U+0702
      {"?", "\xD8\x9F"},  // U+061F
  };
  return map;
}

const Map* ASCIIUTF8Utils::DandaAsciiToUTF8Map() {
  // Named after the mark rather than a script, as several Indic scripts share U+0964.
  static const Map* const map = new Map{{".", "\xE0\xA5\xA4"}};  // U+0964
  return map;
}

}  // namespace nlp
