/*
 * Serializes key/value rows into a sorted table: seven 32-bit header fields, a bit-packed index
 * over the first key byte, then the records. The rows are checked, sorted, stripped of duplicates
 * and padded before anything is laid out, since the count fixes the index width and the order
 * fixes the index entries. A line parser that yields such rows and an MD5 helper complete the
 * tools.
 */
#include "tools/c2c/sorted_array_bt_writer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"

namespace c2c_tools {
namespace {

constexpr int kPrefixBits = 8;
constexpr uint64_t kBuckets = uint64_t{1} << kPrefixBits;

// Least significant byte first, whatever the host's byte order: 0x0102 is written as 02 01 00 00.
void AppendU32(uint32_t value, std::string* out) {
  for (int shift = 0; shift < 32; shift += 8) {
    out->push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

bool IsPowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

absl::StatusOr<std::string> WriteSortedArrayBT(TableRows rows,
                                               size_t key_bytes,
                                               size_t value_bytes) {
  if (key_bytes == 0) {
    return absl::InvalidArgumentError("keys need at least one byte");
  }
  for (const auto& row : rows) {
    if (row.first.size() != key_bytes || row.second.size() != value_bytes) {
      return absl::InvalidArgumentError(
          absl::StrCat("row '", row.first, "' -> '", row.second,
                       "' does not have ", key_bytes, "-byte keys and ",
                       value_bytes, "-byte values"));
    }
  }
  // Byte order of std::string comparison is unsigned (char_traits<char>
  // compares as unsigned char).
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // Exact duplicates are gone and equal keys are now neighbours, so comparing each row with the
  // one before finds every key with two values.
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].first == rows[i - 1].first) {
      return absl::InvalidArgumentError(
          absl::StrCat("key '", rows[i].first, "' has two values"));
    }
  }
  // Runs after the duplicate checks, which would undo or reject the repeats. Two rows become 3,
  // four become 5, and none become 3.
  while (rows.size() < 3 || IsPowerOfTwo(rows.size())) {
    rows.push_back(rows.empty()
                       ? std::make_pair(std::string(key_bytes, '\xFF'),
                                        std::string(value_bytes, '\xFF'))
                       : rows.back());
  }

  const uint32_t num_keys = static_cast<uint32_t>(rows.size());
  // Five rows give width 3; as the count is no power of two, the count itself also fits.
  uint32_t width = 0;
  while ((uint64_t{1} << width) < num_keys) ++width;
  // Entry p: the first row whose first key byte is p or larger.
  std::vector<uint32_t> entries(kBuckets + 1);
  size_t row = 0;
  // Row only moves forward, so one pass serves all buckets. Bucket p spans entries[p] up to
  // entries[p + 1], and the last entry equals the row count.
  for (uint64_t p = 0; p <= kBuckets; ++p) {
    while (row < rows.size() &&
           static_cast<unsigned char>(rows[row].first[0]) < p) {
      ++row;
    }
    entries[p] = static_cast<uint32_t>(row);
  }
  // Bits rounded up to whole bytes, plus 4 bytes: width 3 gives 771 bits, 97 bytes, so 101.
  const uint32_t a_size =
      static_cast<uint32_t>(((kBuckets + 1) * width + 7) / 8 + 4);
  std::string index(a_size, '\0');
  for (uint64_t i = 0; i < entries.size(); ++i) {
    for (uint32_t b = 0; b < width; ++b) {
      if ((entries[i] >> b) & 1) {
        const uint64_t bit = i * width + b;
        index[bit / 8] = static_cast<char>(index[bit / 8] | (1 << (bit % 8)));
      }
    }
  }
  std::string records;
  // The first key byte is left out because the bucket already implies it.
  for (const auto& r : rows) {
    records.append(r.first, 1, std::string::npos);
    records.append(r.second);
  }

  std::string out;
  AppendU32(num_keys, &out);
  AppendU32(width, &out);
  AppendU32(kPrefixBits, &out);
  AppendU32(static_cast<uint32_t>((key_bytes - 1) * 8), &out);
  AppendU32(static_cast<uint32_t>(value_bytes * 8), &out);
  AppendU32(a_size, &out);
  AppendU32(static_cast<uint32_t>(records.size()), &out);
  out += index;
  out += records;
  return out;
}

absl::StatusOr<TableRows> ParseTableRows(absl::string_view text) {
  TableRows rows;
  int line_number = 0;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    // Counted before skipping, so errors give the line's place in the text.
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = absl::StrSplit(line, '\t');
    if (fields.size() != 2) {
      return absl::InvalidArgumentError(absl::StrCat(
          "line ", line_number, " is not KEY TAB VALUE: '", line, "'"));
    }
    rows.emplace_back(std::move(fields[0]), std::move(fields[1]));
  }
  return rows;
}

std::array<unsigned char, 16> Md5Digest(absl::string_view data) {
  std::array<unsigned char, 16> digest{};
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_md5(),
             nullptr);
  return digest;
}

}  // namespace c2c_tools
