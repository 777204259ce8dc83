#include "news/repository/punctuation_mapper.h"

#include <bitset>
#include <initializer_list>

#include "absl/container/flat_hash_map.h"
#include "glog/logging.h"
#include "i18n/utf8/encoding_utils.h"
#include "util/utf8/unilib.h"

namespace news {
namespace repository {
namespace {

struct Group {
  const char* canonical;
  std::initializer_list<char32> keys;
};

// The map, grouped by canonical form. Keys are code points; the byte order
// marks read as byte pairs are added separately.
const Group kGroups[] = {
    {"", {0xFEFF}},
    {"!", {0x01C3, 0x203C, 0x00A1, 0xFE57, 0xFF01}},
    {"\"", {0x201C, 0x201D, 0x201E, 0x2033, 0x275D, 0x275E, 0x02BA, 0x301D,
            0x301E, 0x301F, 0x030E, 0xFF02, 0xFF62, 0xFF63}},
    {"#", {0xFE5F, 0xFF03}},
    {"$", {0xFE69, 0xFF04}},
    {"%", {0x2030, 0x066A, 0xFE6A, 0xFF05}},
    {"&", {0xFE60, 0xFF06}},
    {"'", {0x2018, 0x2019, 0x201A, 0x2032, 0x275B, 0x275C, 0x00B4, 0x02B9,
           0x02BB, 0x02BC, 0x02C8, 0x02D9, 0xFF07}},
    {"(", {0x207D, 0x208D, 0x2320, 0xFE35, 0xFE59, 0xFF08}},
    {")", {0x207E, 0x208E, 0x2321, 0xFE36, 0xFE5A, 0xFF09}},
    {"*", {0x2217, 0xFE61, 0xFF0A}},
    {"+", {0x207A, 0x208A, 0x2510, 0x2514, 0x251C, 0x2524, 0x253C, 0x2553,
           0x2555, 0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x256A, 0x256B,
           0x256C, 0x2640, 0x00B1, 0xFB29, 0xFE62, 0xFF0B}},
    {",", {0xFE50, 0xFF0C, 0xFF64}},
    {"-", {0x250C, 0x2518, 0x2534, 0x2552, 0x2554, 0x255B, 0x255C, 0x255D,
           0x2010, 0x2011, 0x2013, 0x2014, 0x2194, 0x2212, 0x2213, 0x2500,
           0x2502, 0x252C, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569,
           0x2580, 0x2588, 0x2591, 0x2592, 0x2593, 0x25AC, 0x00AD, 0xFE63,
           0xFF0D, 0x00B7}},
    {".", {0x2024, 0xFE52, 0xFF0E, 0x3002, 0xFF61, 0x0964, 0x0965}},
    {"/", {0x2044, 0x2215, 0xFF0F}},
    {":", {0x2026, 0x2236, 0x0589, 0xFE55, 0xFF1A}},
    {";", {0x037E, 0xFE54, 0xFF1B}},
    {"<", {0x2039, 0x2190, 0x2329, 0x25C4, 0x3008, 0x300A, 0x00AB, 0xFE64,
           0xFF1C}},
    {"=", {0x2550, 0x2017, 0x207C, 0x208C, 0x2261, 0x2264, 0x2265, 0xFE66,
           0xFF1D}},
    {">", {0x203A, 0x2192, 0x232A, 0x25BA, 0x2642, 0x3009, 0x300B, 0x00BB,
           0xFE65, 0xFF1E}},
    {"?", {0x00BF, 0x203D, 0xFE56, 0xFF1F}},
    {"@", {0xFE6B, 0xFF20}},
    {"[", {0x301A, 0xFF3B}},
    {"\\", {0x2216, 0xFE68, 0xFF3C}},
    {"]", {0x301B, 0xFF3D}},
    {"^", {0x2191, 0x2303, 0x25B2, 0x02C4, 0x02C6, 0x02C7, 0x02D8, 0x0302,
           0xFF3E}},
    {"_", {0x2584, 0x02CD, 0x30FC, 0x0331, 0x0332, 0xFE33, 0xFE34, 0xFE4D,
           0xFE4E, 0xFE4F, 0xFF3F}},
    {"`", {0x2035, 0x1FEF, 0x02CB, 0x0300, 0xFF40}},
    {"{", {0xFE37, 0xFE5B, 0xFF5B}},
    {"|", {0x01C0, 0x2195, 0x21A8, 0x2223, 0x2758, 0x00A6, 0xFF5C}},
    {"}", {0xFE38, 0xFE5C, 0xFF5D}},
    {"~", {0x203E, 0x223C, 0x02DC, 0x0303, 0xFF5E}},
};

struct Tables {
  absl::flat_hash_map<std::string, std::string> map;
  // The code points of the keys (all below U+10000), so that most
  // characters are answered without hashing.
  std::bitset<0x10000> keys;
  // For each key, its canonical form when that is one ASCII character,
  // else 0.
  absl::flat_hash_map<char32, char> ascii;
};

const Tables& GetTables() {
  static const Tables* const tables = [] {
    auto* t = new Tables();
    for (const Group& group : kGroups) {
      for (char32 key : group.keys) {
        t->map[EncodingUtils::EncodeAsUTF8(&key, 1)] = group.canonical;
        t->keys.set(key);
        // One byte, or 0 for the empty form (a later group's value holds,
        // as in `map`).
        t->ascii[key] = group.canonical[0] != '\0' && group.canonical[1] == '\0'
                            ? group.canonical[0]
                            : 0;
      }
    }
    // Byte order marks met as raw byte pairs.
    t->map["\xFF\xFE"] = "";
    t->map["\xFE\xFF"] = "";
    LOG(INFO) << "Initialized punctuation mapper";
    return t;
  }();
  return *tables;
}

}  // namespace

const std::string& PunctuationMapper::MapPunctuation(
    const std::string& character) {
  const Tables& tables = GetTables();
  char32 c;
  const int length =
      UniLib::DecodeStrict(character.data(), character.size(), &c);
  if (length == static_cast<int>(character.size()) &&
      c != UniLib::kReplacementChar && (c >= 0x10000 || !tables.keys[c])) {
    return character;  // one well-formed character that is no key
  }
  auto it = tables.map.find(character);
  return it == tables.map.end() ? character : it->second;
}

char PunctuationMapper::MapToAscii(int32_t c) {
  if (c >= 0 && c < 0x80) return static_cast<char>(c);
  const Tables& tables = GetTables();
  if (c < 0 || c >= 0x10000 || !tables.keys[c]) return 0;
  return tables.ascii.at(c);
}

}  // namespace repository
}  // namespace news
