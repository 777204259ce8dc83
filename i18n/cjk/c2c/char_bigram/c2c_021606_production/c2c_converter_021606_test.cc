#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/c2c_converter_021606.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "gtest/gtest.h"
#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/c2c_dictionary.h"
#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/sorted_array_bt.h"
#include "tools/c2c/c2c_test_tables.h"

namespace c2c_021606_production {
namespace {

using c2c_tools::C2CTestDictionary;
using c2c_tools::C2CTestRows;

// The converted bytes of `text` (exactly as long), or "<failed>".
std::string Convert(const C2CConverterInterface& converter,
                    absl::string_view text, C2CDirection direction) {
  // Exactly sized heap buffers, so that a read or write past either end is
  // caught by the address sanitizer.
  std::unique_ptr<char[]> in(new char[text.size()]);
  std::memcpy(in.get(), text.data(), text.size());
  std::unique_ptr<char[]> out(new char[text.size()]);
  size_t out_len = text.size();
  if (!converter.Convert(in.get(), text.size(), out.get(), &out_len,
                         direction)) {
    return "<failed>";
  }
  return std::string(out.get(), out_len);
}

TEST(C2CDictionaryTest, CompiledInTablesHoldTheTellingRows) {
  const FileToc* toc = c2c_dictionary_create();
  ASSERT_EQ(c2c_dictionary_size(), 4u);
  struct Row {
    const char* table;
    const char* key;
    const char* value;
  };
  const Row rows[] = {
      {kSc2tcUnigramName, "万", "萬"}, {kSc2tcUnigramName, "东", "東"},
      {kSc2tcUnigramName, "发", "發"}, {kSc2tcBigramName, "一只", "一隻"},
      {kSc2tcBigramName, "头发", "頭髮"}, {kSc2tcBigramName, "一丑", "一丑"},
      {kSc2tcBigramName, "干净", "乾淨"}, {kTc2scUnigramName, "並", "并"},
      {kTc2scUnigramName, "亂", "乱"},   {kTc2scBigramName, "上甚", "上什"},
      {kTc2scBigramName, "乾坤", "乾坤"},
  };
  std::vector<std::string> names;
  for (const FileToc* entry = toc; entry->name != nullptr; ++entry) {
    names.push_back(entry->name);
    // The digest describes the embedded bytes.
    const auto digest = c2c_tools::Md5Digest(
        absl::string_view(entry->data, static_cast<size_t>(entry->size)));
    EXPECT_EQ(std::memcmp(digest.data(), entry->md5digest, 16), 0)
        << entry->name;
    std::unique_ptr<SortedArrayBT> table = SortedArrayBT::CreateSortedArray(
        entry->data, static_cast<size_t>(entry->size));
    for (const Row& row : rows) {
      if (std::strcmp(row.table, entry->name) != 0) continue;
      std::string value(table->value_bytes(), '\0');
      ASSERT_TRUE(table->GetValueByteAligned(
          reinterpret_cast<const unsigned char*>(row.key),
          reinterpret_cast<unsigned char*>(&value[0])))
          << entry->name << " " << row.key;
      EXPECT_EQ(value, row.value) << entry->name << " " << row.key;
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{kSc2tcUnigramName,
                                             kSc2tcBigramName,
                                             kTc2scUnigramName,
                                             kTc2scBigramName}));
}

TEST(C2CConverter021606Test, ConvertsRunsOfLettersGreedily) {
  C2CTestRows rows;
  rows.sc2tc_unigram = {{"发", "發"}, {"头", "頭"}, {"干", "幹"}};
  // 干发 and 发头 overlap: the left one wins and consumes 发.
  rows.sc2tc_bigram = {{"头发", "頭髮"}, {"干净", "乾淨"}, {"干发", "乾髮"},
                       {"发头", "發頭"}, {"一丑", "一丑"}};
  rows.tc2sc_unigram = {{"乾", "干"}, {"頭", "头"}};
  rows.tc2sc_bigram = {{"乾坤", "乾坤"}};
  std::unique_ptr<C2CTestDictionary> dictionary =
      *C2CTestDictionary::Create(rows);
  std::unique_ptr<C2CConverter021606> converter =
      C2CConverter021606::CreateFromToc(dictionary->toc());

  struct Case {
    C2CDirection direction;
    const char* in;
    const char* out;
  };
  for (const Case& c : std::vector<Case>{
           {SC2TC, "头发", "頭髮"},
           {SC2TC, "发", "發"},
           {SC2TC, "干发头", "乾髮頭"},    // 干发 first, then 头 alone
           {SC2TC, "头头发", "頭頭髮"},    // 头头 is no pair
           {SC2TC, "一丑", "一丑"},        // a pair mapping to itself
           {SC2TC, "丑", "丑"},            // not in any table
           {SC2TC, "a发\xF0\xA0\x80\x80发", "a發\xF0\xA0\x80\x80發"},
           {TC2SC, "乾坤", "乾坤"},
           {TC2SC, "乾頭", "干头"},
           {TC2SC, "头发", "头发"},        // the other direction's rows
       }) {
    EXPECT_EQ(Convert(*converter, c.in, c.direction), c.out) << c.in;
  }

  // 头 followed by the first two bytes of 发: the pair needs six bytes and
  // is not looked up; the cut bytes are copied.
  const std::string cut = std::string("头发").substr(0, 5);
  EXPECT_EQ(Convert(*converter, cut, SC2TC), "頭" + cut.substr(3));

  // Capacity below the input and an unknown direction fail.
  char out[8];
  size_t out_len = 5;
  EXPECT_FALSE(converter->Convert("头发", 6, out, &out_len, SC2TC));
  out_len = 8;
  EXPECT_FALSE(converter->Convert("头发", 6, out, &out_len,
                                  static_cast<C2CDirection>(3)));
  // The five-argument form with a flag is the same conversion.
  out_len = 8;
  ASSERT_TRUE(converter->Convert("发", 3, out, &out_len, SC2TC, true));
  EXPECT_EQ(std::string(out, out_len), "發");
}

TEST(C2CConverter021606DeathTest, BadTablesOfContentsEndTheProcess) {
  C2CTestRows rows;
  std::unique_ptr<C2CTestDictionary> dictionary =
      *C2CTestDictionary::Create(rows);
  // Copies of the four good entries, changed per case.
  std::vector<FileToc> toc(dictionary->toc(), dictionary->toc() + 5);

  std::vector<FileToc> unknown = toc;
  unknown[1].name = "N_C2C.dic.other";
  EXPECT_DEATH(C2CConverter021606::CreateFromToc(unknown.data()),
               "assertion error in .*c2c_converter_021606.cc line [0-9]+: "
               "false");

  std::vector<FileToc> missing = toc;
  missing[3] = missing[4];
  EXPECT_DEATH(C2CConverter021606::CreateFromToc(missing.data()),
               "sc2tc_unigram_loaded && sc2tc_bigram_loaded && "
               "tc2sc_unigram_loaded && tc2sc_bigram_loaded");

  // A pair table in a single-character slot would be read with keys of
  // the wrong size.
  std::vector<FileToc> swapped = toc;
  swapped[0].data = toc[1].data;
  swapped[0].size = toc[1].size;
  EXPECT_DEATH(C2CConverter021606::CreateFromToc(swapped.data()),
               "key and value sizes fit the table's slot");
}

TEST(C2CConverter021606Test, RegisteredUnderItsName) {
  EXPECT_TRUE(C2CConverterInterfaceRegisterer::IsValidName("C2CConverter021606"));
  std::unique_ptr<C2CConverterInterface> converter =
      C2CConverterInterfaceRegisterer::Create("C2CConverter021606", nullptr);
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(Convert(*converter, "一只猫", SC2TC), "一隻貓");
  EXPECT_EQ(Convert(*converter, "頭髮", TC2SC), "头发");
}

}  // namespace
}  // namespace c2c_021606_production
