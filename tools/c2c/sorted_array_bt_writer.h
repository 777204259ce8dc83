// Writes the sorted tables of the Chinese script converter (the format is
// described in i18n/cjk/c2c/char_bigram/c2c_021606_production/
// sorted_array_bt.h): for the compiled-in tables at build time and for small
// tables in tests.
#ifndef TOOLS_C2C_SORTED_ARRAY_BT_WRITER_H_
#define TOOLS_C2C_SORTED_ARRAY_BT_WRITER_H_

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace c2c_tools {

using TableRows = std::vector<std::pair<std::string, std::string>>;

// A table of the rows, keys of `key_bytes` bytes (the first byte selects
// the bucket) and values of `value_bytes` bytes; rows in any order. A key
// listed twice with the same value is kept once. InvalidArgument for a key
// or value of another size, a key with two values, or key_bytes of 0.
//
// The table is padded to a record count the format can hold: at least 3
// and not a power of two (the last index entry, equal to the count, must
// fit in ceil(log2(count)) bits). Padding repeats the last row, or for an
// empty table adds rows whose key bytes are all 0xFF, which no UTF-8
// character begins with.
absl::StatusOr<std::string> WriteSortedArrayBT(TableRows rows,
                                               size_t key_bytes,
                                               size_t value_bytes);

// The rows of a text of "KEY TAB VALUE" lines; empty lines and lines
// starting with '#' are skipped. InvalidArgument names the first line that
// does not have exactly one tab.
absl::StatusOr<TableRows> ParseTableRows(absl::string_view text);

std::array<unsigned char, 16> Md5Digest(absl::string_view data);

}  // namespace c2c_tools

#endif  // TOOLS_C2C_SORTED_ARRAY_BT_WRITER_H_
