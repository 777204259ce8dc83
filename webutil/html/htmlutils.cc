/*
 * Decodes a single HTML character reference at the front of a byte buffer into a code point and
 * reports how many bytes it took. Input beginning with "&#" and enough bytes is parsed as a
 * hexadecimal or decimal number, and the result is then normalised to something displayable. Other
 * input is treated as a name and found by binary search in a constant table, whose code points are
 * returned as they stand. No state is kept between calls, so a caller scanning a longer text
 * advances the pointer itself by the consumed count.
 */
#include "webutil/html/htmlutils.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace utf8 {
namespace {

// One row of the lookup table. Several names may share a code point, as "mdash" and "emdash" both
// do with 0x2014, so the mapping only works from name to code point.
struct NamedEntity {
  // Spelled without the leading '&' and the final ';', since ReadEntity strips both before
  // searching.
  const char* name;
  int code_point;
};

// The HTML 4.01 character entity references and thirteen extras, sorted by
// byte-wise comparison of the names.
constexpr NamedEntity kNameToEntity[] = {
    {"AElig", 0x00C6}, {"AMP", 0x0026}, {"Aacute", 0x00C1}, {"Acirc", 0x00C2},
    {"Agrave", 0x00C0}, {"Alpha", 0x0391}, {"Aring", 0x00C5},
    {"Atilde", 0x00C3}, {"Auml", 0x00C4}, {"Beta", 0x0392}, {"Ccaron", 0x010C},
    {"Ccedil", 0x00C7}, {"Chi", 0x03A7}, {"Dagger", 0x2021}, {"Delta", 0x0394},
    {"ETH", 0x00D0}, {"Eacute", 0x00C9}, {"Ecaron", 0x011A}, {"Ecirc", 0x00CA},
    {"Egrave", 0x00C8}, {"Epsilon", 0x0395}, {"Eta", 0x0397}, {"Euml", 0x00CB},
    {"GT", 0x003E}, {"Gamma", 0x0393}, {"Iacute", 0x00CD}, {"Icirc", 0x00CE},
    {"Igrave", 0x00CC}, {"Iota", 0x0399}, {"Iuml", 0x00CF}, {"Kappa", 0x039A},
    {"LT", 0x003C}, {"Lambda", 0x039B}, {"Mu", 0x039C}, {"Ntilde", 0x00D1},
    {"Nu", 0x039D}, {"OElig", 0x0152}, {"Oacute", 0x00D3}, {"Ocirc", 0x00D4},
    {"Ograve", 0x00D2}, {"Omega", 0x03A9}, {"Omicron", 0x039F},
    {"Oslash", 0x00D8}, {"Otilde", 0x00D5}, {"Ouml", 0x00D6}, {"Phi", 0x03A6},
    {"Pi", 0x03A0}, {"Prime", 0x2033}, {"Psi", 0x03A8}, {"QUOT", 0x0022},
    {"Rcaron", 0x0158}, {"Rho", 0x03A1}, {"Scaron", 0x0160}, {"Sigma", 0x03A3},
    {"THORN", 0x00DE}, {"Tau", 0x03A4}, {"Theta", 0x0398}, {"Uacute", 0x00DA},
    {"Ucirc", 0x00DB}, {"Ugrave", 0x00D9}, {"Upsilon", 0x03A5},
    {"Uuml", 0x00DC}, {"Xi", 0x039E}, {"Yacute", 0x00DD}, {"Yuml", 0x0178},
    {"Zeta", 0x0396}, {"aacute", 0x00E1}, {"acirc", 0x00E2}, {"acute", 0x00B4},
    {"aelig", 0x00E6}, {"agrave", 0x00E0}, {"alefsym", 0x2135},
    {"alpha", 0x03B1}, {"amp", 0x0026}, {"and", 0x2227}, {"ang", 0x2220},
    {"apos", 0x0027}, {"aring", 0x00E5}, {"asymp", 0x2248}, {"atilde", 0x00E3},
    {"auml", 0x00E4}, {"bdquo", 0x201E}, {"beta", 0x03B2}, {"brvbar", 0x00A6},
    {"bull", 0x2022}, {"cap", 0x2229}, {"ccaron", 0x010D}, {"ccedil", 0x00E7},
    {"cedil", 0x00B8}, {"cent", 0x00A2}, {"chi", 0x03C7}, {"circ", 0x02C6},
    {"clubs", 0x2663}, {"cong", 0x2245}, {"copy", 0x00A9}, {"crarr", 0x21B5},
    {"cup", 0x222A}, {"curren", 0x00A4}, {"dArr", 0x21D3}, {"dagger", 0x2020},
    {"darr", 0x2193}, {"deg", 0x00B0}, {"delta", 0x03B4}, {"diams", 0x2666},
    {"divide", 0x00F7}, {"eacute", 0x00E9}, {"ecaron", 0x011B},
    {"ecirc", 0x00EA}, {"egrave", 0x00E8}, {"emdash", 0x2014},
    {"empty", 0x2205}, {"emsp", 0x2003}, {"endash", 0x2013}, {"ensp", 0x2002},
    {"epsilon", 0x03B5}, {"equiv", 0x2261}, {"eta", 0x03B7}, {"eth", 0x00F0},
    {"euml", 0x00EB}, {"euro", 0x20AC}, {"exist", 0x2203}, {"fnof", 0x0192},
    {"forall", 0x2200}, {"frac12", 0x00BD}, {"frac14", 0x00BC},
    {"frac34", 0x00BE}, {"frasl", 0x2044}, {"gamma", 0x03B3}, {"ge", 0x2265},
    {"gt", 0x003E}, {"hArr", 0x21D4}, {"harr", 0x2194}, {"hearts", 0x2665},
    {"hellip", 0x2026}, {"iacute", 0x00ED}, {"icirc", 0x00EE},
    {"iexcl", 0x00A1}, {"igrave", 0x00EC}, {"image", 0x2111},
    {"infin", 0x221E}, {"int", 0x222B}, {"iota", 0x03B9}, {"iquest", 0x00BF},
    {"isin", 0x2208}, {"iuml", 0x00EF}, {"kappa", 0x03BA}, {"lArr", 0x21D0},
    {"lambda", 0x03BB}, {"lang", 0x2329}, {"laquo", 0x00AB}, {"larr", 0x2190},
    {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A},
    {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039},
    {"lsquo", 0x2018}, {"lt", 0x003C}, {"macr", 0x00AF}, {"mdash", 0x2014},
    {"micro", 0x00B5}, {"middot", 0x00B7}, {"minus", 0x2212}, {"mu", 0x03BC},
    {"nabla", 0x2207}, {"nbsp", 0x00A0}, {"ndash", 0x2013}, {"ne", 0x2260},
    {"ni", 0x220B}, {"not", 0x00AC}, {"notin", 0x2209}, {"nsub", 0x2284},
    {"ntilde", 0x00F1}, {"nu", 0x03BD}, {"oacute", 0x00F3}, {"ocirc", 0x00F4},
    {"oelig", 0x0153}, {"ograve", 0x00F2}, {"oline", 0x203E},
    {"omega", 0x03C9}, {"omicron", 0x03BF}, {"oplus", 0x2295}, {"or", 0x2228},
    {"ordf", 0x00AA}, {"ordm", 0x00BA}, {"oslash", 0x00F8}, {"otilde", 0x00F5},
    {"otimes", 0x2297}, {"ouml", 0x00F6}, {"para", 0x00B6}, {"part", 0x2202},
    {"permil", 0x2030}, {"perp", 0x22A5}, {"phi", 0x03C6}, {"pi", 0x03C0},
    {"piv", 0x03D6}, {"plusmn", 0x00B1}, {"pound", 0x00A3}, {"prime", 0x2032},
    {"prod", 0x220F}, {"prop", 0x221D}, {"psi", 0x03C8}, {"quot", 0x0022},
    {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x232A}, {"raquo", 0x00BB},
    {"rarr", 0x2192}, {"rcaron", 0x0159}, {"rceil", 0x2309}, {"rdquo", 0x201D},
    {"real", 0x211C}, {"reg", 0x00AE}, {"rfloor", 0x230B}, {"rho", 0x03C1},
    {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
    {"scaron", 0x0161}, {"sdot", 0x22C5}, {"sect", 0x00A7}, {"shy", 0x00AD},
    {"sigma", 0x03C3}, {"sigmaf", 0x03C2}, {"sim", 0x223C}, {"spades", 0x2660},
    {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211}, {"sup", 0x2283},
    {"sup1", 0x00B9}, {"sup2", 0x00B2}, {"sup3", 0x00B3}, {"supe", 0x2287},
    {"szlig", 0x00DF}, {"tau", 0x03C4}, {"there4", 0x2234}, {"theta", 0x03B8},
    {"thetasym", 0x03D1}, {"thinsp", 0x2009}, {"thorn", 0x00FE},
    {"tilde", 0x02DC}, {"times", 0x00D7}, {"trade", 0x2122}, {"uArr", 0x21D1},
    {"uacute", 0x00FA}, {"uarr", 0x2191}, {"ucirc", 0x00FB},
    {"ugrave", 0x00F9}, {"uml", 0x00A8}, {"upsih", 0x03D2},
    {"upsilon", 0x03C5}, {"uuml", 0x00FC}, {"weierp", 0x2118}, {"xi", 0x03BE},
    {"yacute", 0x00FD}, {"yen", 0x00A5}, {"yuml", 0x00FF}, {"zeta", 0x03B6},
    {"zwj", 0x200D}, {"zwnj", 0x200C},
};

// Bounds the stack buffer in ReadEntity. It must be at least as long as the longest table name,
// currently "thetasym" with 8 letters, or that name could never be found.
constexpr int kMaxNameLength = 15;
constexpr int kMaxCodePoint = 0x10FFFF;
constexpr int kReplacement = 0xFFFD;

// Code points of numeric references 0..255.
int Map1252OrSpace(int value) {
  // Indexed by value - 0x80, so it needs exactly 32 entries. For example, 150 is 0x96, giving
  // index 22 and 0x2013.
  static constexpr int kHigh[32] = {
      0x20AC, 0x0020, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0020, 0x017D, 0x0020,
      0x0020, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0020, 0x017E, 0x0178};
  if (value < 0x20) {
    return value == 0x09 || value == 0x0A || value == 0x0C || value == 0x0D
               ? value
               : 0x20;
  }
  // DEL lies outside both the low control range and the 0x80..0x9F table, so it needs its own
  // test.
  if (value == 0x7F) return 0x20;
  if (value >= 0x80 && value <= 0x9F) return kHigh[value - 0x80];
  return value;
}

// Explicit ranges keep the result independent of the locale and give false for bytes above 0x7F,
// even where char is signed.
bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// Returns -1 for anything that is not a digit in `base`, which is 10 or 16 here. Callers rely on
// that negative value to end a digit run.
int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A numeric reference whose digits start at `start`.
int ReadNumber(const char* text, int length, int start, int base,
               int* consumed) {
  int i = start;
  while (i < length && text[i] == '0') ++i;
  // With leading zeros gone, a digit here is non-zero. "&#0;" stops at ';' and "&#x;" has no digit
  // at all, so both fail. `consumed` is left alone and keeps the 1 that ReadEntity stored.
  if (i >= length || DigitValue(text[i], base) <= 0) return -1;
  // Digit runs of any length saturate just above the last code point.
  int value = 0;
  // The length test comes first so that text[i] is never read past the end.
  for (int digit; i < length && (digit = DigitValue(text[i], base)) >= 0;
       ++i) {
    // Clamping at every step keeps the next product small: at most 0x110000 * 16 + 15, which fits
    // in a 32-bit int. The loop still runs on, so surplus digits are consumed too.
    value = std::min(value * base + digit, kMaxCodePoint + 1);
  }
  if (i < length && text[i] == ';') ++i;
  *consumed = i;
  // A saturated value equals kMaxCodePoint + 1 and therefore always takes the first branch.
  return value > kMaxCodePoint ? kReplacement
                               : HtmlUtils::FixUnicodeValue(value);
}

}  // namespace

int HtmlUtils::FixUnicodeValue(int value) {
  if (value < 0) return kReplacement;
  // Negative values were rejected above, so the helper only sees 0..255.
  if (value <= 0xFF) return Map1252OrSpace(value);
  if (value < 0xD800) return value;
  if (value < 0xE000) return kReplacement;
  if (value > kMaxCodePoint) return kReplacement;
  // The mask ignores the lowest bit and the plane bits, so it matches the last two code points of
  // every plane, such as 0xFFFE, 0x1FFFF and 0x10FFFF. The second range is the separate
  // noncharacter block.
  if ((value & 0xFFFE) == 0xFFFE || (value >= 0xFDD0 && value <= 0xFDEF)) {
    return kReplacement;
  }
  return value;
}

int HtmlUtils::NumNamedEntities() {
  return static_cast<int>(std::size(kNameToEntity));
}

// `consumed` must be non-null because it is written before any check. The text needs no
// terminating NUL, as every read is bounded by `length`.
int HtmlUtils::ReadEntity(const char* text, int length, int* consumed) {
  *consumed = 0;
  if (text == nullptr || length <= 0 || text[0] != '&') return -1;
  *consumed = 1;
  // The length test also makes text[1] and text[2] readable. Shorter input such as "&#1" falls
  // through to the name path, where '#' ends the name at once and -1 is returned.
  if (length >= 4 && text[1] == '#' && (text[2] == 'x' || text[2] == 'X')) {
    return ReadNumber(text, length, 3, 16, consumed);
  }
  if (length >= 4 && text[1] == '#' && DigitValue(text[2], 10) >= 0) {
    return ReadNumber(text, length, 2, 10, consumed);
  }
  int end = 1;
  while (end < length && IsAsciiAlnum(text[end])) ++end;
  const int name_length = end - 1;
  if (name_length == 0 || name_length > kMaxNameLength) return -1;
  // The name is copied out because strcmp needs a terminated string and the input has none at the
  // name's end.
  char name[kMaxNameLength + 1];
  std::memcpy(name, text + 1, name_length);
  name[name_length] = '\0';
  // Binary search requires the table to stay in strcmp order, with capitals before lower case. A
  // misplaced row could make valid names unfindable.
  const NamedEntity* found = std::lower_bound(
      std::begin(kNameToEntity), std::end(kNameToEntity), name,
      [](const NamedEntity& entity, const char* key) {
        return std::strcmp(entity.name, key) < 0;
      });
  // lower_bound yields the first name not less than the key, so equality must still be checked:
  // "ampx" lands on "and" and is rejected.
  if (found == std::end(kNameToEntity) || std::strcmp(found->name, name) != 0) {
    return -1;
  }
  const bool semicolon = end < length && text[end] == ';';
  // "&eacute" (0xE9) passes without ';', while "&mdash" (0x2014) fails with `consumed` still 1.
  if (found->code_point >= 256 && !semicolon) return -1;
  *consumed = end + (semicolon ? 1 : 0);
  return found->code_point;
}

}  // namespace utf8
