/*
 * Parses a data set image from front to back with one cursor that each read moves forward, so the
 * order of the reads is the layout of the image. Integers are big-endian, strings end in NUL, and
 * arrays and maps start with a 32-bit count. A read checks the bytes left before it takes them,
 * and the first failure ends the whole parse. Strings and the two large chunks stay in the image,
 * while tables are gathered in the AllocatedDataSet. The finished EmbeddedDataSet points into
 * both, so both must outlive it unchanged.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dataset_reader.h"

#include <glog/logging.h>

#include <cstring>
#include <type_traits>

namespace i18n_ikuro {
namespace tokenizer {
namespace {

// Whether `count` items of at least `min_size` bytes each can fit in the
// bytes left; a count beyond that fails before anything is reserved.
bool CountFits(const absl::string_view& cursor, uint32_t count, size_t min_size) {
  // The product is 64-bit: a count of 0x40000000 with 4-byte items would wrap to 0 in 32 bits and
  // seem to fit.
  return static_cast<uint64_t>(count) * min_size <= cursor.size();
}

// The slice borrows the vector's storage, so it may be taken only once the vector is full. An
// empty vector leaves the slice as constructed.
template <typename T>
ArraySlice<T> SliceOf(const std::vector<T>& v) {
  ArraySlice<T> slice;
  if (!v.empty()) {
    slice.data = v.data();
    slice.size = v.size();
  }
  return slice;
}

// The map is the half-open range over the vector's entries, in the order they were read. Like a
// slice, it is void once the vector grows.
template <typename K, typename V>
EmbeddedMap<K, V> MapOf(const std::vector<KeyAndValue<K, V>>& v) {
  EmbeddedMap<K, V> map;
  map.begin = v.data();
  map.end = v.data() + v.size();
  return map;
}

// Reads a count of items, each at least `min_size` bytes, and reserves room.
template <typename T>
bool ReadCount(absl::string_view* cursor, size_t min_size, const char* what, uint32_t* count,
               std::vector<T>* out) {
  // Clearing first means that a reused vector holds no old items, even when the count turns out to
  // be bad.
  out->clear();
  if (!ReadUint32(cursor, count)) {
    LOG(ERROR) << "Failed to read the size of " << what;
    return false;
  }
  // With 20 bytes left, 10 items of at least 3 bytes need 30 and are refused. Passing proves only
  // that the smallest items would fit, so the reads that follow still check their own bytes.
  if (!CountFits(*cursor, *count, min_size)) {
    LOG(ERROR) << "A count of " << *count << " does not fit the " << cursor->size()
               << " bytes left";
    return false;
  }
  out->reserve(*count);
  return true;
}

// Picks the reader by type, so that ReadPairs can treat keys and values alike. Only the types
// specialized below have a body.
template <typename V>
bool ReadValue(absl::string_view* cursor, V* value);
template <>
bool ReadValue(absl::string_view* cursor, uint16_t* value) {
  return ReadUint16(cursor, value);
}
template <>
bool ReadValue(absl::string_view* cursor, uint32_t* value) {
  return ReadUint32(cursor, value);
}
template <>
bool ReadValue(absl::string_view* cursor, absl::string_view* value) {
  return ReadStringPiece(cursor, value);
}

template <typename V>
constexpr size_t MinSize() {
  // An empty string still takes its NUL, hence 1. A string with a uint16 therefore counts as at
  // least 3 bytes.
  return std::is_same<V, absl::string_view>::value ? 1 : sizeof(V);
}

// Reads each key directly followed by its value. On false the pairs read so far stay in the
// vector.
template <typename K, typename V>
bool ReadPairs(absl::string_view* cursor, const char* what, std::vector<KeyAndValue<K, V>>* out) {
  uint32_t count;
  if (!ReadCount(cursor, MinSize<K>() + MinSize<V>(), what, &count, out)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    KeyAndValue<K, V> entry;
    if (!ReadValue(cursor, &entry.key)) {
      LOG(ERROR) << "Failed to read the " << i << "-th key";
      return false;
    }
    if (!ReadValue(cursor, &entry.value)) {
      LOG(ERROR) << "Failed to read the " << i << "-th value";
      return false;
    }
    out->push_back(entry);
  }
  return true;
}

}  // namespace

// The caller must make sure of 2 bytes, as nothing is checked here. The bytes 0x12 0x34 give
// 0x1234; going through uint8_t keeps a char above 0x7F from being sign-extended into the high
// byte.
uint16_t DeserializeUint16(absl::string_view bytes) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) << 8 |
                               static_cast<uint8_t>(bytes[1]));
}

uint32_t DeserializeUint32(absl::string_view bytes) {
  // Each byte is widened to uint32_t before its shift, since moving a high byte up by 24 would
  // reach the sign bit of an int.
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[3]));
}

// The cursor moves only on success, so a failed read leaves it where it was.
bool ReadUint16(absl::string_view* cursor, uint16_t* value) {
  if (cursor->size() < 2) {
    LOG(ERROR) << "2 bytes are expected for uint16. Actual = " << cursor->size() << " bytes";
    return false;
  }
  *value = DeserializeUint16(*cursor);
  cursor->remove_prefix(2);
  return true;
}

bool ReadUint32(absl::string_view* cursor, uint32_t* value) {
  if (cursor->size() < 4) {
    LOG(ERROR) << "4 bytes are expected for uint32. Actual = " << cursor->size() << " bytes";
    return false;
  }
  *value = DeserializeUint32(*cursor);
  cursor->remove_prefix(4);
  return true;
}

// Hands out the address inside the image and copies nothing.
bool ReadBytes(absl::string_view* cursor, uint64_t count, const char** data) {
  if (cursor->size() < count) {
    LOG(ERROR) << "Cannot read " << count << " bytes from source of length " << cursor->size();
    return false;
  }
  *data = cursor->data();
  cursor->remove_prefix(count);
  return true;
}

// The value leaves out the NUL but the cursor steps over it: "ab" gives a view of 2 bytes and
// moves on by 3. The NUL still follows the view in the image, so its data can serve as a C string.
bool ReadStringPiece(absl::string_view* cursor, absl::string_view* value) {
  if (cursor->empty()) {
    LOG(ERROR) << "At least 1 byte is expected for absl::string_view. Actual = empty";
    return false;
  }
  const void* nul = std::memchr(cursor->data(), '\0', cursor->size());
  if (nul == nullptr) {
    LOG(ERROR) << "A string of the data set has no NUL before the end of the image";
    return false;
  }
  const size_t length = static_cast<const char*>(nul) - cursor->data();
  *value = cursor->substr(0, length);
  cursor->remove_prefix(length + 1);
  return true;
}

bool ReadCharArray(absl::string_view* cursor, ArraySlice<char>* array) {
  uint32_t length;
  if (!ReadUint32(cursor, &length)) {
    LOG(ERROR) << "Failed to read the size of an array";
    return false;
  }
  const char* data;
  // If this fails, the cursor has already passed the length, while the array is still untouched.
  if (!ReadBytes(cursor, length, &data)) {
    LOG(ERROR) << "Failed to read an array of char of size " << length;
    return false;
  }
  array->data = data;
  array->size = length;
  return true;
}

bool Read4ByteAlignedArray(absl::string_view* cursor, ArraySlice<char>* array) {
  if (!ReadCharArray(cursor, array)) {
    LOG(ERROR) << "Failed to read array of char";
    return false;
  }
  // The address itself is tested, not the offset in the image. The first array starts 4 bytes in,
  // after its length, so the image has to be loaded at a multiple of 4.
  if (reinterpret_cast<uintptr_t>(array->data) % 4 != 0) {
    LOG(ERROR) << "Array is not aligned at 4 byte boundary";
    return false;
  }
  return true;
}

bool ReadArrayOfCStrings(absl::string_view* cursor, std::vector<const char*>* array) {
  uint32_t count;
  if (!ReadCount(cursor, 1, "an array", &count, array)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    absl::string_view s;
    if (!ReadStringPiece(cursor, &s)) {
      LOG(ERROR) << "Failed to read " << i << "-th C-string of an array of C-strings";
      return false;
    }
    // The bare pointer is enough, because ReadStringPiece found the closing NUL inside the image.
    array->push_back(s.data());
  }
  return true;
}

bool ReadArrayOfStringPieceAndUint16(absl::string_view* cursor,
                                     std::vector<KeyAndValue<absl::string_view, uint16_t>>* array) {
  return ReadPairs(cursor, "an array", array);
}

bool ReadMapFromUint32ToUint32(absl::string_view* cursor,
                               std::vector<KeyAndValue<uint32_t, uint32_t>>* map) {
  return ReadPairs(cursor, "a map", map);
}

bool ReadMapFromStringPieceToStringPiece(
    absl::string_view* cursor,
    std::vector<KeyAndValue<absl::string_view, absl::string_view>>* map) {
  return ReadPairs(cursor, "a map", map);
}

// On false both outputs may be partly filled, so neither should be used.
bool DeserializeEmbeddedDataSet(absl::string_view image, AllocatedDataSet* allocated,
                                EmbeddedDataSet* data_set) {
  absl::string_view cursor = image;
  if (!Read4ByteAlignedArray(&cursor, &data_set->dictionary_data)) {
    LOG(ERROR) << "Failed to read the dictionary chunk";
    return false;
  }
  // Brings the next chunk back to a multiple of 4. A dictionary of 10 bytes ends at offset 14 and
  // 2 bytes are skipped, so the connection data starts at 20, after its own length. No padding is
  // read after the connection data, since the strings that follow need no alignment.
  if (data_set->dictionary_data.size % 4 != 0) {
    const uint64_t padding = 4 - data_set->dictionary_data.size % 4;
    const char* skipped;
    if (!ReadBytes(&cursor, padding, &skipped)) {
      LOG(ERROR) << "Failed to skip padding: padding size = " << padding;
      return false;
    }
  }
  if (!Read4ByteAlignedArray(&cursor, &data_set->connection_data)) {
    LOG(ERROR) << "Failed to read the connection data chunk";
    return false;
  }
  if (!ReadArrayOfCStrings(&cursor, &allocated->pos_strings)) {
    LOG(ERROR) << "Failed to read the POS string array chunk";
    return false;
  }
  data_set->pos_strings = SliceOf(allocated->pos_strings);

  uint32_t rule_count;
  if (!ReadUint32(&cursor, &rule_count)) {
    LOG(ERROR) << "Failed to read rule ID table size";
    return false;
  }
  allocated->rule_ids.clear();
  // Room is reserved only for a count that can be true. A larger one is not refused here but fails
  // in the loop, when the ids run out.
  if (CountFits(cursor, rule_count, 2)) allocated->rule_ids.reserve(rule_count + 1);
  for (uint32_t i = 0; i < rule_count; ++i) {
    uint16_t id;
    if (!ReadUint16(&cursor, &id)) {
      LOG(ERROR) << "Failed to read rule ID (" << i << "/" << rule_count << ")";
      return false;
    }
    allocated->rule_ids.push_back(id);
  }
  // The data set takes a bare pointer without a size, so this mark is what ends the list.
  allocated->rule_ids.push_back(POSMatcher::kTerminator);
  data_set->rule_ids = allocated->rule_ids.data();

  uint32_t table_count;
  if (!ReadUint32(&cursor, &table_count)) {
    LOG(ERROR) << "Failed to read POSMatcher::Range table size";
    return false;
  }
  // The ranges of all tables share this one vector, one table after another.
  allocated->pos_ranges.clear();
  for (uint32_t t = 0; t < table_count; ++t) {
    uint32_t range_count;
    if (!ReadUint32(&cursor, &range_count)) {
      LOG(ERROR) << "Failed to read POSMatcher::Range table (" << t << "/" << table_count << ")";
      return false;
    }
    // A range takes 4 bytes. As with the rule ids, a count that cannot fit reserves nothing and
    // fails in the loop.
    if (CountFits(cursor, range_count, 4)) {
      allocated->pos_ranges.reserve(allocated->pos_ranges.size() + range_count + 1);
    }
    for (uint32_t j = 0; j < range_count; ++j) {
      POSMatcher::Range range;
      if (!ReadUint16(&cursor, &range.lower)) {
        LOG(ERROR) << "Failed to read lower bound (" << j << "/" << range_count << ")";
        return false;
      }
      if (!ReadUint16(&cursor, &range.upper)) {
        LOG(ERROR) << "Failed to read upper bound (" << j << "/" << range_count << ")";
        return false;
      }
      allocated->pos_ranges.push_back(range);
    }
    // Added for an empty table too, so each table has at least one entry to point at.
    allocated->pos_ranges.push_back({POSMatcher::kTerminator, POSMatcher::kTerminator});
  }
  // Table pointers are taken once every range is stored. A table ends at its
  // first range with a bound of 0xFFFF, so a stored one ends it early.
  allocated->pos_range_tables.clear();
  // The loop above has read at least 4 bytes for each table, so this count is bounded by the size
  // of the image.
  allocated->pos_range_tables.reserve(table_count + 1);
  size_t start = 0;
  // Tables of 2 and 0 ranges are stored as a, b, end, end, which gives pointers to entries 0 and
  // 3. Each round passes one end mark, and at least table_count of them were stored, so start
  // stays inside the vector.
  for (uint32_t t = 0; t < table_count; ++t) {
    allocated->pos_range_tables.push_back(&allocated->pos_ranges[start]);
    while (allocated->pos_ranges[start].lower != POSMatcher::kTerminator &&
           allocated->pos_ranges[start].upper != POSMatcher::kTerminator) {
      ++start;
    }
    ++start;
  }
  // The null pointer ends the list of tables, as no count is handed over.
  allocated->pos_range_tables.push_back(nullptr);
  data_set->pos_ranges = allocated->pos_range_tables.data();

  if (!ReadMapFromStringPieceToStringPiece(&cursor, &allocated->counter_suffix_entries)) {
    LOG(ERROR) << "Failed to read counter suffix pronunciation type chunk";
    return false;
  }
  data_set->counter_suffix_pronunciation_types = MapOf(allocated->counter_suffix_entries);

  // The || operators run these reads from left to right and stop at the first failure, so their
  // order has to match the image.
  if (!ReadArrayOfCStrings(&cursor, &allocated->kanji_number_readings) ||
      !ReadArrayOfStringPieceAndUint16(&cursor, &allocated->kanji_number_big_units) ||
      !ReadArrayOfStringPieceAndUint16(&cursor, &allocated->kanji_number_small_units) ||
      !ReadMapFromUint32ToUint32(&cursor, &allocated->kanji_number_euphonic_rules) ||
      !ReadArrayOfStringPieceAndUint16(&cursor, &allocated->kanji_number_digits) ||
      !ReadArrayOfStringPieceAndUint16(&cursor, &allocated->kanji_number_suffixes)) {
    LOG(ERROR) << "Failed to read Kanji number model chunk";
    return false;
  }
  // Big and small units are handed out as slices, digits and suffixes as maps, although all four
  // are read in the same form.
  data_set->kanji_number_readings = SliceOf(allocated->kanji_number_readings);
  data_set->kanji_number_big_units = SliceOf(allocated->kanji_number_big_units);
  data_set->kanji_number_small_units = SliceOf(allocated->kanji_number_small_units);
  data_set->kanji_number_euphonic_rules = MapOf(allocated->kanji_number_euphonic_rules);
  data_set->kanji_number_digits = MapOf(allocated->kanji_number_digits);
  data_set->kanji_number_suffixes = MapOf(allocated->kanji_number_suffixes);

  // Even one byte left over fails the parse, since it means that the image does not have exactly
  // the layout read here.
  if (!cursor.empty()) {
    LOG(ERROR) << "Unknown data chunk is present";
    return false;
  }
  return true;
}

}  // namespace tokenizer
}  // namespace i18n_ikuro
