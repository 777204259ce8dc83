/*
 * Checks every listed map against a table of expected entries written out as characters,
 * independently of the byte escapes in the code under test. The Urdu and Japanese expectations are
 * derived from the Arabic and Chinese ones, as the maps themselves are.
 */
#include "nlp/postproc/internal/ascii_utf8_utils.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace nlp {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(ASCIIUTF8UtilsTest, MapsHoldExactlyTheirEntries) {
  const Entries kArabic = {{",", "،"}, {";", "؛"}, {"?", "؟"}, {"%", "٪"}};
  Entries urdu = kArabic;
  urdu.push_back({".", "۔"});
  const Entries kChinese = {{"!", "！"}, {"?", "？"}, {",", "，"},
                            {".", "。"}, {":", "："}, {"%", "％"},
                            {"#", "＃"}, {"&", "＆"}, {"(", "（"},
                            {")", "）"}, {"~", "〜"}, {"--", " - "}};
  Entries japanese;
  // A vector keeps duplicates, so the comma is swapped during the copy. Appending a second one
  // would make 14 entries against a map of 13.
  for (const auto& entry : kChinese) {
    japanese.push_back(entry.first == ","
                           ? std::make_pair(entry.first, std::string("、"))
                           : entry);
  }
  japanese.push_back({"·", "・"});

  struct MapCase {
    // The accessors are static members, so plain function pointers hold them and no object is
    // needed.
    const ASCIIUTF8Utils::Map* (*get)();
    Entries entries;
    const char* name;
  };
  // A new accessor is covered only once it has a row here.
  const MapCase kMaps[] = {
      {&ASCIIUTF8Utils::ArabicAsciiToUTF8Map, kArabic, "Arabic"},
      {&ASCIIUTF8Utils::UrduAsciiToUTF8Map, urdu, "Urdu"},
      {&ASCIIUTF8Utils::ChineseAsciiToUTF8Map, kChinese, "Chinese"},
      {&ASCIIUTF8Utils::JapaneseAsciiToUTF8Map, japanese, "Japanese"},
      {&ASCIIUTF8Utils::BurmeseAsciiToUTF8Map, {{".", "။"}}, "Burmese"},
      {&ASCIIUTF8Utils::KhmerAsciiToUTF8Map, {{".", "។"}}, "Khmer"},
      {&ASCIIUTF8Utils::ArmenianAsciiToUTF8Map, {{".", "։"}}, "Armenian"},
      {&ASCIIUTF8Utils::GreekAsciiToUTF8Map, {{"?", ";"}}, "Greek"},
      {&ASCIIUTF8Utils::EthiopicAsciiToUTF8Map,
       {{".", "።"}, {"?", "፧"}, {",", "፣"}, {":", "፥"}},
       "Ethiopic"},
      {&ASCIIUTF8Utils::TibetanAsciiToUTF8Map, {{".", "།"}}, "Tibetan"},
      {&ASCIIUTF8Utils::SantaliAsciiToUTF8Map, {{".", "᱾"}}, "Santali"},
      {&ASCIIUTF8Utils::SyriacAsciiToUTF8Map,
       {{".", "܂"}, {"?", "؟"}},
       "Syriac"},
      {&ASCIIUTF8Utils::DandaAsciiToUTF8Map, {{".", "।"}}, "Danda"},
  };
  for (const MapCase& m : kMaps) {
    const ASCIIUTF8Utils::Map* map = m.get();
    // Must be an ASSERT, because the lines below dereference the pointer.
    ASSERT_NE(map, nullptr) << m.name;
    EXPECT_EQ(map, m.get()) << m.name << ": asked twice, same map";
    // Equal sizes rule out extra entries, and the loop below rules out missing or wrong ones;
    // together they prove an exact match, provided the expected keys are distinct.
    EXPECT_EQ(map->size(), m.entries.size()) << m.name;
    for (const auto& [key, value] : m.entries) {
      const auto it = map->find(key);
      // Stops before `it` is dereferenced when the key is absent.
      ASSERT_NE(it, map->end()) << m.name << " " << key;
      EXPECT_EQ(it->second, value) << m.name << " " << key;
    }
  }
}

}  // namespace
}  // namespace nlp
