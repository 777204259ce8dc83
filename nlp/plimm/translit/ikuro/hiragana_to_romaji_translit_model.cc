/*
 * Romanizes hiragana by replacing the longest known key at each position with its romaji and
 * copying characters that start no key. The keys are compiled in and, on first use, packed into a
 * double array, a byte trie in one flat vector, beside a string of outputs. GetTransliteration
 * walks the input, LookupDoubleArray finds the match and the offset of its output, and the entry
 * there also tells how many matched bytes to read again. Builder and lookup must agree on the cell
 * layout.
 */
#include "nlp/plimm/translit/ikuro/hiragana_to_romaji_translit_model.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

namespace translit {
namespace api {
namespace {

struct RomajiKey {
  const char* key;
  const char* output;
  int rewind;  // bytes of the key read again
};

constexpr RomajiKey kRomajiKeys[] = {
#include "nlp/plimm/translit/ikuro/hiragana_to_romaji_keys.inc"
};

// The byte length of a UTF-8 sequence by its lead byte.
constexpr uint8_t UTF8Length(uint8_t lead) {
  // A stray continuation byte counts as one byte, so malformed input still moves forward.
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// A node with base b keeps its end-of-key cell at b and the child for byte c at b + c + 1; both
// have b as check. An end-of-key cell stores the complement of its output offset, which is
// negative even for offset 0. With the single key "a" (97), the root's base 1 leads to cell 99,
// whose base is 2, and cell 2 holds -1.
struct Tables {
  std::vector<HiraganaToRomajiTranslitModel::Cell> cells;
  std::string outputs;
};

// Places the keys in a double array, first fit, with the root's base at 1.
class DoubleArrayBuilder {
 public:
  using Cell = HiraganaToRomajiTranslitModel::Cell;

  Tables Build() {
    std::vector<std::pair<std::string, int>> keys;  // key, output offset
    for (const RomajiKey& k : kRomajiKeys) {
      const std::string key = k.key;
      // A rewind shorter than the key makes every match advance by at least one byte, without
      // which the lookup loop might not end.
      CHECK(!key.empty() && k.rewind >= 0 && static_cast<size_t>(k.rewind) < key.size())
          << "romaji key " << key;
      // An entry is the output, a zero and the rewind byte: "ka" at offset 0 takes four bytes, and
      // the next entry starts at 4.
      keys.emplace_back(key, static_cast<int>(tables_.outputs.size()));
      tables_.outputs += k.output;
      tables_.outputs.push_back('\0');
      tables_.outputs.push_back(static_cast<char>(k.rewind));
    }
    // Sorting puts keys with a common prefix side by side and a key before its extensions, so
    // Place can treat each subtree as one range.
    std::sort(keys.begin(), keys.end());
    Grow(1);
    occupied_[0] = true;
    tables_.cells[0] = {1, 0};
    used_bases_.assign(2, false);
    // Bases start at 1 and belong to one node each. Unclaimed cells have check 0, so they never
    // match a node.
    used_bases_[1] = true;
    Place(keys, 0, keys.size(), 0, 1);
    // Every cell a lookup can reach lies inside the array.
    int32_t max_base = 0;
    for (const Cell& cell : tables_.cells) max_base = std::max(max_base, cell.base);
    // Byte 0xFF leads to base + 256, so the size must be at least the largest base plus 257.
    Grow(static_cast<size_t>(max_base) + 257);
    return std::move(tables_);
  }

 private:
  void Grow(size_t size) {
    if (tables_.cells.size() < size) {
      tables_.cells.resize(size, Cell{0, 0});
      occupied_.resize(size, false);
    }
  }

  bool Free(size_t cell) { return cell >= occupied_.size() || !occupied_[cell]; }

  // Claims the cells of the node with base `base` whose keys are
  // keys[first, last), all sharing their first `depth` bytes.
  void Place(const std::vector<std::pair<std::string, int>>& keys, size_t first, size_t last,
             size_t depth, int32_t base) {
    std::vector<std::pair<size_t, size_t>> children;  // key ranges by next byte
    for (size_t i = first; i < last;) {
      if (keys[i].first.size() == depth) {
        // A key listed twice would claim this cell twice and stop at the CHECK in Claim.
        Claim(base, base, ~keys[i].second);
        ++i;
        continue;
      }
      size_t j = i;
      while (j < last && keys[j].first.size() > depth &&
             keys[j].first[depth] == keys[i].first[depth]) {
        ++j;
      }
      children.emplace_back(i, j);
      i = j;
    }
    // All children are claimed before any subtree is placed; otherwise FindBase for a deeper node
    // could take a sibling's cell.
    for (const auto& child : children) Claim(ChildCell(keys, child, depth, base), base, 0);
    for (const auto& child : children) {
      const int32_t child_base = FindBase(keys, child.first, child.second, depth + 1);
      tables_.cells[ChildCell(keys, child, depth, base)].base = child_base;
      Place(keys, child.first, child.second, depth + 1, child_base);
    }
  }

  static size_t ChildCell(const std::vector<std::pair<std::string, int>>& keys,
                          const std::pair<size_t, size_t>& child, size_t depth, int32_t base) {
    return static_cast<size_t>(base) + static_cast<uint8_t>(keys[child.first].first[depth]) + 1;
  }

  void Claim(size_t cell, int32_t check, int32_t base) {
    Grow(cell + 1);
    // Claim is the one place that marks cells below the root, so an overlap stops the build
    // instead of corrupting the array.
    CHECK(!occupied_[cell]) << "double array cell " << cell << " taken twice";
    occupied_[cell] = true;
    tables_.cells[cell] = {base, static_cast<uint32_t>(check)};
  }

  // The least unused base whose cells are all free for the node of the
  // keys[first, last) at `depth`.
  int32_t FindBase(const std::vector<std::pair<std::string, int>>& keys, size_t first, size_t last,
                   size_t depth) {
    for (int32_t b = 1;; ++b) {
      // Free cells are not enough: two nodes with the same base would have equal checks, and a
      // lookup could cross from one into the other.
      if (static_cast<size_t>(b) < used_bases_.size() && used_bases_[b]) continue;
      bool fits = true;
      for (size_t i = first; i < last && fits; ++i) {
        const std::string& key = keys[i].first;
        const size_t cell = key.size() == depth
                                ? static_cast<size_t>(b)
                                : static_cast<size_t>(b) + static_cast<uint8_t>(key[depth]) + 1;
        fits = Free(cell);
      }
      if (!fits) continue;
      if (used_bases_.size() <= static_cast<size_t>(b)) used_bases_.resize(b + 1, false);
      used_bases_[b] = true;
      return b;
    }
  }

  Tables tables_;
  std::vector<bool> occupied_;
  std::vector<bool> used_bases_;
};

const Tables& GetTables() {
  // Built once, even with concurrent first calls, and never freed, so the references handed out
  // stay valid.
  static const Tables* const tables = new Tables(DoubleArrayBuilder().Build());
  return *tables;
}

}  // namespace

const std::vector<HiraganaToRomajiTranslitModel::Cell>&
HiraganaToRomajiTranslitModel::DoubleArray() {
  return GetTables().cells;
}

const std::string& HiraganaToRomajiTranslitModel::OutputTable() { return GetTables().outputs; }

int HiraganaToRomajiTranslitModel::OneCharLen(const char* src) const {
  return UTF8Length(static_cast<uint8_t>(*src));
}

// Returns the byte length of the longest key that starts the input, or 0 with *result at -1. With
// keys "a" and "abc", the input "abd" gives 1: the end of "a" is noted before the walk fails at
// "d".
int HiraganaToRomajiTranslitModel::LookupDoubleArray(const char* key, uint32_t length,
                                                     int* result) const {
  const std::vector<Cell>& cells = DoubleArray();
  *result = -1;
  int match = 0;
  uint32_t b = static_cast<uint32_t>(cells[0].base);
  for (uint32_t i = 0; i < length; ++i) {
    if (cells[b].check == b && cells[b].base < 0) {
      match = static_cast<int>(i);
      *result = ~cells[b].base;
    }
    const uint32_t next = b + static_cast<uint8_t>(key[i]) + 1;
    if (cells[next].check != b) return match;
    b = static_cast<uint32_t>(cells[next].base);
  }
  // The loop tests for a key end before reading each byte, so a key that uses up the whole input
  // is caught here.
  if (cells[b].check == b && cells[b].base < 0) {
    *result = ~cells[b].base;
    return static_cast<int>(length);
  }
  return match;
}

void HiraganaToRomajiTranslitModel::GetTransliteration(absl::string_view input,
                                                       std::string* output) const {
  // The output is cleared before the input is read, so the input must not be a view of *output.
  output->clear();
  const std::string& table = OutputTable();
  const char* p = input.data();
  const char* const end = input.data() + input.size();
  while (p < end) {
    int offset = -1;
    const int matched = LookupDoubleArray(p, static_cast<uint32_t>(end - p), &offset);
    if (matched > 0) {
      const char* romaji = table.data() + offset;
      const size_t romaji_length = std::char_traits<char>::length(romaji);
      output->append(romaji, romaji_length);
      const int rewind = static_cast<uint8_t>(romaji[romaji_length + 1]);
      // A 6-byte key with rewind 3 advances 3 bytes, so its second kana also begins the next
      // match.
      p += matched - rewind;
    } else {
      // A last lead byte may announce more bytes than are left.
      const size_t length = std::min<size_t>(OneCharLen(p), end - p);
      output->append(p, length);
      p += length;
    }
  }
}

}  // namespace api
}  // namespace translit
