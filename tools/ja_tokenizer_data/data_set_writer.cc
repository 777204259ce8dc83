/*
 * Serializes the parts of a tokenizer data set into one string in a fixed order, with no tags or
 * offsets between them. A reader can only find a part by walking the counts and string terminators
 * before it, so the order of the appends in Write is itself the format. Counts and ids are
 * big-endian, while the dictionary and connection images are copied in as they are. The first
 * failing part ends the write, and its status is returned in place of a partial image.
 */
#include "tools/ja_tokenizer_data/data_set_writer.h"

#include <algorithm>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "tools/ja_tokenizer_data/image_bytes.h"

namespace tools {
namespace ja_tokenizer_data {
namespace {

absl::Status AppendString(const std::string& s, std::string* out) {
  // The NUL is the only mark of a string's end, so one inside would shift everything read after
  // it.
  if (s.find('\0') != std::string::npos) {
    return absl::InvalidArgumentError("a data set string holds a NUL byte");
  }
  out->append(s);
  out->push_back('\0');
  return absl::OkStatus();
}

void AppendCount(size_t count, std::string* out) { AppendBigEndian(count, 4, out); }

absl::Status AppendWords(const DataSetWriter::Words& words, bool sorted, std::string* out) {
  // Sorting works on a copy, which leaves the writer's own list in the caller's order.
  DataSetWriter::Words list = words;
  if (sorted) {
    std::sort(list.begin(), list.end());
    for (size_t i = 1; i < list.size(); ++i) {
      // Once sorted, equal keys are neighbours, so comparing each with the one before finds every
      // repeat. Unsorted lists skip this check.
      if (list[i].first == list[i - 1].first) {
        return absl::InvalidArgumentError(absl::StrCat("the key \"", list[i].first, "\" repeats"));
      }
    }
  }
  AppendCount(list.size(), out);
  for (const auto& [word, id] : list) {
    absl::Status status = AppendString(word, out);
    if (!status.ok()) return status;
    AppendBigEndian(id, 2, out);
  }
  return absl::OkStatus();
}

}  // namespace

absl::StatusOr<std::string> DataSetWriter::Write() const {
  std::string out;
  AppendCount(dictionary.size(), &out);
  out += dictionary;
  while (out.size() % 4 != 0) out.push_back('\0');
  // The padding above counts from the start of the image, so this count and the connection image
  // after it both begin at a multiple of 4.
  AppendCount(connection.size(), &out);
  out += connection;

  absl::Status status;
  AppendCount(pos_strings.size(), &out);
  for (const std::string& s : pos_strings) {
    if (!(status = AppendString(s, &out)).ok()) return status;
  }
  AppendCount(rule_ids.size(), &out);
  for (uint16_t id : rule_ids) {
    if (id == 0xFFFF) return absl::InvalidArgumentError("a rule id of 0xFFFF cannot be stored");
    AppendBigEndian(id, 2, &out);
  }
  AppendCount(range_tables.size(), &out);
  for (const auto& table : range_tables) {
    AppendCount(table.size(), &out);
    for (const auto& [lower, upper] : table) {
      if (lower == 0xFFFF || upper == 0xFFFF) {
        return absl::InvalidArgumentError("a range bound of 0xFFFF cannot be stored");
      }
      AppendBigEndian(lower, 2, &out);
      AppendBigEndian(upper, 2, &out);
    }
  }
  auto suffixes = counter_suffixes;
  // std::string compares its characters as unsigned bytes, so UTF-8 keys come out in plain byte
  // order.
  std::sort(suffixes.begin(), suffixes.end());
  AppendCount(suffixes.size(), &out);
  for (const auto& [key, value] : suffixes) {
    // The || runs left to right: the key is written before its value, and a bad key stops the
    // value from being written.
    if (!(status = AppendString(key, &out)).ok() || !(status = AppendString(value, &out)).ok()) {
      return status;
    }
  }
  AppendCount(kanji_number_readings.size(), &out);
  for (const std::string& s : kanji_number_readings) {
    if (!(status = AppendString(s, &out)).ok()) return status;
  }
  if (!(status = AppendWords(kanji_number_big_units, false, &out)).ok() ||
      !(status = AppendWords(kanji_number_small_units, false, &out)).ok()) {
    return status;
  }
  auto rules = kanji_number_euphonic_rules;
  // Keys sort as numbers, which is also their byte order once they are written big-endian.
  std::sort(rules.begin(), rules.end());
  AppendCount(rules.size(), &out);
  for (const auto& [key, value] : rules) {
    AppendBigEndian(key, 4, &out);
    AppendBigEndian(value, 4, &out);
  }
  if (!(status = AppendWords(kanji_number_digits, true, &out)).ok() ||
      !(status = AppendWords(kanji_number_suffixes, true, &out)).ok()) {
    return status;
  }
  return out;
}

}  // namespace ja_tokenizer_data
}  // namespace tools
