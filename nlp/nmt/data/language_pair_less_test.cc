/*
 * Checks the ordering of language pairs and the message behaviour that code storing such pairs
 * builds on. The order is tested pair by pair from a table and then at work in a std::set, where
 * equivalent pairs collapse. The remaining tests fix the exact bytes of a pair, the survival of
 * unknown fields, the refusal of cut-off input and the rules of merging.
 */
#include "nlp/nmt/data/language_pair_less.h"

#include <set>
#include <string>

#include "gtest/gtest.h"
#include "nlp/nmt/data/language_pair.pb.h"

namespace nlp {
namespace nmt {
namespace data {
namespace {

// Sets both fields even when a text is empty, unlike a default-constructed pair, whose fields are
// absent.
LanguagePair Pair(const std::string& first, const std::string& second) {
  LanguagePair pair;
  pair.set_first_language(first);
  pair.set_second_language(second);
  return pair;
}

TEST(LanguagePairMessageTest, EmptyPairs) {
  const LanguagePair a, b;
  EXPECT_EQ(a.ByteSizeLong(), 0u);
  EXPECT_EQ(a.SerializeAsString(), "");
  // Neither is less than the other, which makes them equivalent; a sorted container needs this and
  // would keep only one of them.
  EXPECT_FALSE(LanguagePairLess(a, b));
  EXPECT_FALSE(LanguagePairLess(b, a));
  EXPECT_FALSE(a.has_first_language());
}

TEST(LanguagePairMessageTest, Order) {
  const struct {
    LanguagePair a;
    LanguagePair b;
    bool less;
  } kCases[] = {
      {Pair("en", "de"), Pair("en", "fr"), true},
      {Pair("en", "fr"), Pair("en", "de"), false},
      {Pair("de", "zz"), Pair("en", "aa"), true},
      {Pair("en", "aa"), Pair("de", "zz"), false},
      {Pair("en", "de"), Pair("en", "de"), false},
      // A proper prefix sorts first.
      {Pair("zh", "en"), Pair("zh-Hant", "en"), true},
      {Pair("en", "pt"), Pair("en", "pt-PT"), true},
      // Bytes compare as unsigned characters.
      {Pair("z", "en"), Pair("\xc3\xa9", "en"), true},
      {Pair("", "en"), Pair("a", ""), true},
  };
  // The table shows that the second language counts only on a tie: (de, zz) comes before (en, aa).
  // For the unsigned rule, 0xC3 is 195 and sorts after 'z' (122); as a signed byte it would be -61
  // and sort first.
  for (const auto& c : kCases) {
    EXPECT_EQ(LanguagePairLess(c.a, c.b), c.less)
        << c.a.first_language() << "/" << c.a.second_language() << " < "
        << c.b.first_language() << "/" << c.b.second_language();
  }
  // The comparator type is a function pointer, so the function must be passed to the constructor;
  // a default-constructed set would hold a null pointer and crash when comparing.
  std::set<LanguagePair, decltype(&LanguagePairLess)> pairs(&LanguagePairLess);
  pairs.insert(Pair("en", "fr"));
  pairs.insert(Pair("de", "en"));
  pairs.insert(Pair("en", "de"));
  pairs.insert(Pair("en", "fr"));
  // Four inserts leave three pairs because the second (en, fr) is equivalent to the first. Sorted
  // they are (de, en), (en, de), (en, fr).
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs.begin()->first_language(), "de");
  EXPECT_EQ(pairs.rbegin()->second_language(), "fr");
}

TEST(LanguagePairMessageTest, WireFormatKeepsUnknownFields) {
  LanguagePair pair = Pair("en", "de");
  // Each field is a tag, a length of 2 and two letters, 8 bytes in all. The literals are split
  // after \x02 because 'd' and 'e' are hex digits and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(pair.SerializeAsString(), std::string("\x0a\x02"
                                                  "en"
                                                  "\x12\x02"
                                                  "de",
                                                  8));
  // Field 3 (varint 7) is not ours; it survives a parse and a write.
  const std::string with_unknown = std::string(
                                       "\x12\x02"
                                       "fr",
                                       4) +
                                   std::string("\x18\x07", 2);
  LanguagePair parsed;
  ASSERT_TRUE(parsed.ParseFromString(with_unknown));
  EXPECT_FALSE(parsed.has_first_language());
  EXPECT_EQ(parsed.second_language(), "fr");
  // The bytes match exactly because the known field 2 is written first and the unknown field
  // follows it.
  EXPECT_EQ(parsed.SerializeAsString(), with_unknown);
  // Clear drops the unknown fields as well, so nothing is left to write.
  parsed.Clear();
  EXPECT_EQ(parsed.SerializeAsString(), "");

  // Truncated input is refused.
  LanguagePair truncated;
  // The length byte announces 5 bytes but only 2 follow.
  EXPECT_FALSE(
      truncated.ParseFromString(std::string("\x0a\x05"
                                            "en",
                                            4)));
}

TEST(LanguagePairListTest, MergeAppendsAndRoundTrips) {
  LanguagePairList first;
  *first.add_pairs() = Pair("en", "de");
  LanguagePairList second;
  *second.add_pairs() = Pair("en", "fr");
  *second.add_pairs() = Pair("fr", "en");
  // Merging appends repeated elements behind the existing ones and replaces none: 1 + 2 = 3, in
  // source order.
  first.MergeFrom(second);
  ASSERT_EQ(first.pairs_size(), 3);
  EXPECT_EQ(first.pairs(0).second_language(), "de");
  EXPECT_EQ(first.pairs(1).second_language(), "fr");
  EXPECT_EQ(first.pairs(2).first_language(), "fr");

  LanguagePairList copy;
  ASSERT_TRUE(copy.ParseFromString(first.SerializeAsString()));
  EXPECT_EQ(copy.SerializeAsString(), first.SerializeAsString());
  EXPECT_EQ(copy.ByteSizeLong(), first.SerializeAsString().size());

  // Present fields of the source overwrite, absent ones do not.
  LanguagePair target = Pair("en", "de");
  LanguagePair source;
  source.set_second_language("ja");
  // Only the second language is present in the source, so "de" becomes "ja" while "en" is kept.
  target.MergeFrom(source);
  EXPECT_EQ(target.first_language(), "en");
  EXPECT_EQ(target.second_language(), "ja");
}

}  // namespace
}  // namespace data
}  // namespace nmt
}  // namespace nlp
