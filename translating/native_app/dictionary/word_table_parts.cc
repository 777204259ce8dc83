#include "translating/native_app/dictionary/word_table_parts.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "translating/native_app/dictionary/mergeddictformat.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Below, equal to or above 0 as `a` comes before `b` in byte order, is `b`,
// or comes after it; both end at or before `limit`. Compares 8 bytes at a
// time where both have them before `limit`.
int CompareBytes(absl::string_view a, absl::string_view b, const char* limit) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common;) {
    if (limit - (a.data() + i) >= 8 && limit - (b.data() + i) >= 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x == y) {
        i += 8;
        continue;
      }
      // The first byte that differs: the lowest of the little-endian
      // numbers, as everywhere here.
      i += static_cast<size_t>(__builtin_ctzll(x ^ y)) / 8;
      if (i >= common) break;
    } else if (a[i] == b[i]) {
      ++i;
      continue;
    }
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

int Compare(const OrderedWord& a, const OrderedWord& b, const char* limit) {
  if (a.first != b.first) return a.first < b.first ? -1 : 1;
  // One of 8 bytes or fewer is the other's start (and zeros).
  if (a.word.size() <= 8 || b.word.size() <= 8) {
    return a.word.size() < b.word.size() ? -1 : a.word.size() > b.word.size() ? 1 : 0;
  }
  return CompareBytes(a.word.substr(8), b.word.substr(8), limit);
}

absl::Status SortedWords::Check(size_t words_size) const {
  const char* const words_end = words_ + words_size;
  OrderedWord previous;
  uint32_t start = 0;
  for (size_t i = 0; i < size_; ++i) {
    const uint32_t end = Read32(ends_ + 4 * i);
    if (end <= start || end > words_size) {
      return absl::InvalidArgumentError(absl::StrCat("word ", i + 1, " ends outside the words"));
    }
    const OrderedWord word(absl::string_view(words_ + start, end - start), words_end);
    if (i > 0 && Compare(previous, word, words_end) >= 0) {
      return absl::InvalidArgumentError(
          absl::StrCat("word ", i + 1, " is out of the order of the words"));
    }
    previous = word;
    start = end;
  }
  if (start != words_size) {
    return absl::InvalidArgumentError("its words do not end where its header says");
  }
  return absl::OkStatus();
}

absl::string_view SortedWords::WordAt(size_t i) const {
  const uint32_t start = i == 0 ? 0 : Read32(ends_ + 4 * (i - 1));
  return absl::string_view(words_ + start, Read32(ends_ + 4 * i) - start);
}

size_t SortedWords::Find(absl::string_view word) const {
  size_t low = 0;
  size_t high = size_;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (WordAt(middle) < word) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low == size_ || WordAt(low) != word ? size_ : low;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
