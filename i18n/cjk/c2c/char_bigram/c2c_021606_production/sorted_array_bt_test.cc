/*
 * Checks the table reader against images made by WriteSortedArrayBT(). Rows() supplies the keys,
 * the header helpers read or overwrite single fields of an image, and Find() turns a lookup into a
 * comparable string. Good images must return every row and miss other keys; images damaged in one
 * place must end the process with the report of the check that catches the damage. The writer's
 * own refusals and the parser of text rows are tested as well.
 */
#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/sorted_array_bt.h"

#include <cstring>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "tools/c2c/sorted_array_bt_writer.h"

namespace c2c_021606_production {
namespace {

using c2c_tools::TableRows;
using c2c_tools::WriteSortedArrayBT;

// Fields are counted in 4-byte steps from the start of the header: 0 is num_keys, 1 the entry
// width, 2 to 4 the bit sizes, 5 a_size and 6 b_size.
uint32_t HeaderField(const std::string& image, int field) {
  uint32_t value;
  std::memcpy(&value, image.data() + 4 * field, 4);  // little-endian host
  return value;
}

void SetHeaderField(std::string* image, int field, uint32_t value) {
  std::memcpy(&(*image)[4 * field], &value, 4);
}

// Looks `key` up; the value, or "<absent>".
std::string Find(const SortedArrayBT& table, const std::string& key) {
  // The buffer is sized by the table, since the lookup writes value_bytes() bytes without being
  // told a capacity. The key must likewise have key_bytes() bytes.
  std::string value(table.value_bytes(), '\0');
  if (!table.GetValueByteAligned(
          reinterpret_cast<const unsigned char*>(key.data()),
          reinterpret_cast<unsigned char*>(&value[0]))) {
    return "<absent>";
  }
  return value;
}

// Three-byte keys spread over the buckets, including the first and the
// last prefix byte.
TableRows Rows(int count) {
  TableRows rows;
  // 0xE4 stands three times so that its bucket gets several records and the binary search has work
  // to do.
  const unsigned char prefixes[] = {0x00, 0x41, 0xE4, 0xE4, 0xE4, 0xE9, 0xFF};
  for (int i = 0; i < count; ++i) {
    // The last byte is i itself, which keeps the keys distinct for counts up to 256. For i = 9 the
    // key is E4 01 09 and the value "v9!".
    std::string key = {static_cast<char>(prefixes[i % 7]),
                       static_cast<char>(i / 7), static_cast<char>(i)};
    rows.emplace_back(key, absl::StrCat("v", i % 10, "!").substr(0, 3));
  }
  return rows;
}

TEST(SortedArrayBTTest, WrittenTablesFindEveryRowAndNothingElse) {
  // Record counts around the limits of the format: the writer pads to at
  // least 3 records and never to a power of two.
  struct Case {
    int rows;
    uint32_t num_keys;
    uint32_t width;
  };
  // A count of 4 would give width 2, whose largest entry, 3, cannot hold the closing num_keys;
  // hence 4 rows become 5 records of width 3. 100 is no power of two and stays, with width 7
  // because 64 < 100 <= 128.
  for (const Case& c : std::vector<Case>{{0, 3, 2},
                                         {1, 3, 2},
                                         {2, 3, 2},
                                         {3, 3, 2},
                                         {4, 5, 3},
                                         {5, 5, 3},
                                         {8, 9, 4},
                                         {16, 17, 5},
                                         {100, 100, 7}}) {
    SCOPED_TRACE(c.rows);
    const TableRows rows = Rows(c.rows);
    absl::StatusOr<std::string> image = WriteSortedArrayBT(rows, 3, 3);
    ASSERT_TRUE(image.ok()) << image.status();
    EXPECT_EQ(HeaderField(*image, 0), c.num_keys);
    EXPECT_EQ(HeaderField(*image, 1), c.width);
    EXPECT_EQ(HeaderField(*image, 2), 8u);   // one prefix byte
    EXPECT_EQ(HeaderField(*image, 3), 16u);  // two remainder bytes
    EXPECT_EQ(HeaderField(*image, 4), 24u);  // three value bytes
    // One prefix byte needs 2^8 + 1 = 257 entries. At width 7 that is 1799 bits, or 225 bytes, and
    // 229 with the padding.
    EXPECT_EQ(HeaderField(*image, 5), (257 * c.width + 7) / 8 + 4);
    // Each record holds 2 remainder bytes and 3 value bytes.
    EXPECT_EQ(HeaderField(*image, 6), c.num_keys * 5);

    std::unique_ptr<SortedArrayBT> table =
        SortedArrayBT::CreateSortedArray(image->data(), image->size());
    EXPECT_EQ(table->num_keys(), c.num_keys);
    EXPECT_EQ(table->key_bytes(), 3u);
    EXPECT_EQ(table->value_bytes(), 3u);
    for (const auto& row : rows) EXPECT_EQ(Find(*table, row.first), row.second);
    // Absent: in a filled bucket before, between and after the keys, and
    // in an empty bucket.
    for (const std::string& key :
         {std::string("\xE4\x00\x00", 3), std::string("\xE4\x7F\x7F"),
          std::string("\xE5\x00\x01", 3), std::string("\x42\x00\x00", 3)}) {
      // Keys containing a zero byte are built with an explicit length; a plain literal would stop
      // at the zero and be shorter than the three bytes the lookup reads.
      EXPECT_EQ(Find(*table, key), "<absent>");
    }
  }
}

TEST(SortedArrayBTTest, WriterRefusesRowsItCannotStore) {
  // In turn: a key too short, a value too short, one key with two different values, and a key size
  // of 0.
  EXPECT_FALSE(WriteSortedArrayBT({{"ab", "xyz"}}, 3, 3).ok());
  EXPECT_FALSE(WriteSortedArrayBT({{"abc", "xy"}}, 3, 3).ok());
  EXPECT_FALSE(WriteSortedArrayBT({{"abc", "xyz"}, {"abc", "xyw"}}, 3, 3).ok());
  EXPECT_FALSE(WriteSortedArrayBT({}, 0, 3).ok());
  // The same row twice is one row.
  absl::StatusOr<std::string> image =
      WriteSortedArrayBT({{"abc", "xyz"}, {"abc", "xyz"}, {"abd", "xyw"},
                          {"abe", "xyv"}},
                         3, 3);
  ASSERT_TRUE(image.ok());
  // Four rows go in and one is a repeat, so 3 records remain, which needs no padding.
  EXPECT_EQ(HeaderField(*image, 0), 3u);

  // A row has exactly two columns here; comment lines and blank lines are skipped, as the next
  // case shows.
  EXPECT_FALSE(c2c_tools::ParseTableRows("a\tb\tc\n").ok());
  absl::StatusOr<TableRows> rows =
      c2c_tools::ParseTableRows("# comment\n\n只\t隻\n");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(*rows, (TableRows{{"只", "隻"}}));
}

TEST(SortedArrayBTDeathTest, CorruptTablesEndTheProcess) {
  // Five rows give num_keys 5, width 3, a 101-byte index and 25 bytes of records. The constructor
  // stops at its first failed check, so each case below changes one thing and expects the text of
  // the first check it breaks.
  const std::string good = *WriteSortedArrayBT(Rows(5), 3, 3);
  const size_t index_end = SortedArrayBT::kHeaderSize + HeaderField(good, 5);
  struct Case {
    const char* what;
    std::string image;
    const char* report;
  };
  std::vector<Case> cases;
  cases.push_back({"header only", good.substr(0, 28),
                   "data_size > (sizeof(uint32) * 7)"});
  cases.push_back({"cut records", good.substr(0, good.size() - 1),
                   "(data - orig_data) == data_size"});
  std::string image = good;
  // Caught by the lower bound on the width, before the shift by width - 1 is evaluated.
  SetHeaderField(&image, 1, 0);
  cases.push_back({"zero width", image,
                   "(1u << (ceil_log2_num_keys_ - 1)) < num_keys_"});
  image = good;
  SetHeaderField(&image, 1, 40);
  cases.push_back({"huge width", image,
                   "(1u << (ceil_log2_num_keys_ - 1)) < num_keys_"});
  image = good;
  // 2^1 < 5 still holds, but 5 <= 2^2 does not, so the second width check reports it.
  SetHeaderField(&image, 1, 2);
  cases.push_back({"narrow width", image,
                   "num_keys_ <= (1u << (ceil_log2_num_keys_))"});
  image = good;
  SetHeaderField(&image, 2, 32);
  cases.push_back({"wide prefix", image, "ka_bits_ < 32"});
  image = good;
  // 9 prefix bits call for 513 entries, which is 197 bytes with padding instead of 101.
  SetHeaderField(&image, 2, 9);
  cases.push_back({"index size", image, "+ 4 == a_size"});
  image = good;
  // Records would grow to 2 + 4 = 6 bytes, and 5 * 6 = 30 differs from the stored 25.
  SetHeaderField(&image, 4, 32);
  cases.push_back({"record size", image, "(num_keys_ * b_bytes_) == b_size"});
  image = good;
  image[SortedArrayBT::kHeaderSize] = '\x07';  // entry 0 = 7 > 5 records
  cases.push_back({"entry beyond", image, "index_to_table_b <= num_keys_"});
  image = good;
  // Entry 256 sits at bits 768..770: make it 4 instead of 5.
  image[SortedArrayBT::kHeaderSize + 96] = '\x04';
  cases.push_back({"last entry", image, "index_to_table_b == num_keys_"});
  // Makes sure the byte changed above belongs to the index and not to the records.
  ASSERT_LT(SortedArrayBT::kHeaderSize + 96, index_end);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The statement runs in a child process, so the loop goes on after each abort.
    EXPECT_DEATH(
        SortedArrayBT::CreateSortedArray(c.image.data(), c.image.size()),
        absl::StrCat("FATAL ERROR: assertion error in .*sorted_array_bt.cc "
                     "line [0-9]+: .*",
                     // The report's text, its parentheses and operators
                     // matched literally.
                     [](std::string text) {
                       std::string out;
                       for (char ch : text) {
                         // Puts a backslash before each character that has a meaning in a regular
                         // expression.
                         if (std::strchr("()*+.[]^$|\\?{}", ch)) out += '\\';
                         out += ch;
                       }
                       return out;
                     }(c.report)));
  }
}

}  // namespace
}  // namespace c2c_021606_production
