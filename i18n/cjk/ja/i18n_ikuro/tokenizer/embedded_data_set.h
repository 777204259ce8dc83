// The views of a tokenizer data set (see dataset_reader.h) and the arrays
// the reader builds for them.
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_EMBEDDED_DATA_SET_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_EMBEDDED_DATA_SET_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/pos_matcher.h"

namespace i18n_ikuro {
namespace tokenizer {

template <typename T>
struct ArraySlice {
  const T* data = nullptr;
  uint64_t size = 0;

  const T* begin() const { return data; }
  const T* end() const { return data + size; }
  const T& operator[](size_t i) const { return data[i]; }
};

template <typename K, typename V>
struct KeyAndValue {
  K key;
  V value;
};

// A read-only map over an array of entries sorted ascending by key (string
// keys bytewise as unsigned bytes, a proper prefix first). The writer of the
// data set keeps every map sorted; the reader does not check it.
template <typename K, typename V>
struct EmbeddedMap {
  using Entry = KeyAndValue<K, V>;

  const Entry* begin = nullptr;
  const Entry* end = nullptr;

  bool empty() const { return begin == end; }
  size_t size() const { return end - begin; }

  // The entry with an equal key, or `end`.
  const Entry* find(const K& key) const {
    const Entry* it =
        std::lower_bound(begin, end, key, [](const Entry& e, const K& k) { return e.key < k; });
    return it != end && it->key == key ? it : end;
  }

  // For string keys: the entry whose key is the deepest prefix of `query`
  // that some key continues, or `end`. With the keys a and abc the query abd
  // narrows to abc at depth 2 and then matches nothing, although a is a
  // prefix of it.
  const Entry* LongestPrefixMatch(absl::string_view query) const {
    const Entry* lo = begin;
    const Entry* hi = end;
    size_t depth = 0;
    for (; depth < query.size(); ++depth) {
      const uint8_t c = static_cast<uint8_t>(query[depth]);
      auto byte_at = [depth](const Entry& e) -> uint8_t {
        return depth < e.key.size() ? static_cast<uint8_t>(e.key[depth]) : 0;
      };
      const Entry* first =
          std::lower_bound(lo, hi, c, [&](const Entry& e, uint8_t v) { return byte_at(e) < v; });
      const Entry* last =
          std::upper_bound(first, hi, c, [&](uint8_t v, const Entry& e) { return v < byte_at(e); });
      if (first == last) break;
      lo = first;
      hi = last;
    }
    if (lo != hi && lo->key == query.substr(0, depth)) return lo;
    return end;
  }
};

struct EmbeddedDataSet {
  ArraySlice<char> dictionary_data;
  ArraySlice<char> connection_data;
  ArraySlice<const char*> pos_strings;
  const uint16_t* rule_ids = nullptr;
  const POSMatcher::Range* const* pos_ranges = nullptr;
  EmbeddedMap<absl::string_view, absl::string_view> counter_suffix_pronunciation_types;
  ArraySlice<const char*> kanji_number_readings;
  ArraySlice<KeyAndValue<absl::string_view, uint16_t>> kanji_number_big_units;
  ArraySlice<KeyAndValue<absl::string_view, uint16_t>> kanji_number_small_units;
  EmbeddedMap<uint32_t, uint32_t> kanji_number_euphonic_rules;
  EmbeddedMap<absl::string_view, uint16_t> kanji_number_digits;
  EmbeddedMap<absl::string_view, uint16_t> kanji_number_suffixes;
};

// Owns the arrays the reader builds; must outlive the views into them.
struct AllocatedDataSet {
  std::vector<const char*> pos_strings;
  std::vector<uint16_t> rule_ids;
  std::vector<POSMatcher::Range> pos_ranges;
  std::vector<const POSMatcher::Range*> pos_range_tables;
  std::vector<KeyAndValue<absl::string_view, absl::string_view>> counter_suffix_entries;
  std::vector<const char*> kanji_number_readings;
  std::vector<KeyAndValue<absl::string_view, uint16_t>> kanji_number_big_units;
  std::vector<KeyAndValue<absl::string_view, uint16_t>> kanji_number_small_units;
  std::vector<KeyAndValue<uint32_t, uint32_t>> kanji_number_euphonic_rules;
  std::vector<KeyAndValue<absl::string_view, uint16_t>> kanji_number_digits;
  std::vector<KeyAndValue<absl::string_view, uint16_t>> kanji_number_suffixes;
};

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_EMBEDDED_DATA_SET_H_
