#include "translating/native_app/dictionary/word_classes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/strip.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "util/utf8/unilib.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using tolvane::device::mt::embedded::FileHandle;
using tolvane::device::mt::embedded::StringFileHandle;

constexpr size_t kMagicSize = sizeof(kWordClassIndexMagic) - 1;
static_assert(kMagicSize == 8, "the index starts with 8 bytes");
// The magic, the number of words and the bytes of the words.
constexpr size_t kIndexHeaderSize = kMagicSize + 8;

// The bits of WordClass's members (WordClassBits).
enum : uint8_t {
  kNoun = 1,
  kMasculine = 2,
  kFeminine = 4,
  kSingular = 8,
  kPlural = 16,
  kTakesEl = 32,
  kAdjective = 64,
  kVerb = 128,
};

// Whether `text` is the literal `known`: compared with its constant length,
// which the compiler unrolls.
template <size_t N>
bool Is(absl::string_view text, const char (&known)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), known, N - 1) == 0;
}

// The bits of the class text of one line ("n f sg el", "adj", "v"); 0 for
// a text of no known form. Only a feminine singular takes "el" for its
// stressed "a".
uint8_t ClassBits(absl::string_view text) {
  if (Is(text, "adj")) return kAdjective;
  if (Is(text, "v")) return kVerb;
  if (Is(text, "n m sg")) return kNoun | kMasculine | kSingular;
  if (Is(text, "n m pl")) return kNoun | kMasculine | kPlural;
  if (Is(text, "n f sg")) return kNoun | kFeminine | kSingular;
  if (Is(text, "n f pl")) return kNoun | kFeminine | kPlural;
  if (Is(text, "n mf sg")) return kNoun | kMasculine | kFeminine | kSingular;
  if (Is(text, "n mf pl")) return kNoun | kMasculine | kFeminine | kPlural;
  if (Is(text, "n f sg el")) return kNoun | kFeminine | kSingular | kTakesEl;
  return 0;
}

// What a byte is to a word: a byte of a multi-byte character, or none that
// a word has (controls, space, capitals, DEL); 0 for another ASCII byte.
enum : uint8_t { kNonAscii = 1, kNotInWord = 2 };

constexpr std::array<uint8_t, 256> WordByteKinds() {
  std::array<uint8_t, 256> kinds{};
  for (unsigned u = 0; u < 256; ++u) {
    kinds[u] = u >= 0x80                                       ? kNonAscii
               : u <= 0x20 || u == 0x7f || (u >= 'A' && u <= 'Z') ? kNotInWord
                                                                   : 0;
  }
  return kinds;
}
constexpr std::array<uint8_t, 256> kWordByteKinds = WordByteKinds();

// The word that starts `line` and ends at its tab, where it is one as the
// agreement sees it: lower-case, no spaces or control characters,
// well-formed UTF-8. Empty for none (no tab, a byte no word has).
absl::string_view WordBeforeTab(absl::string_view line) {
  const void* const tab = std::memchr(line.data(), '\t', line.size());
  if (tab == nullptr) return absl::string_view();
  const absl::string_view word = line.substr(0, static_cast<const char*>(tab) - line.data());
  uint8_t kinds = 0;
  for (const char c : word) kinds |= kWordByteKinds[static_cast<unsigned char>(c)];
  if ((kinds & kNotInWord) != 0) return absl::string_view();
  if ((kinds & kNonAscii) != 0 && !UniLib::IsStructurallyValid(word)) return absl::string_view();
  return word;
}

constexpr WordClass DecodeBits(unsigned bits) {
  WordClass word;
  word.noun = (bits & kNoun) != 0;
  word.masculine = (bits & kMasculine) != 0;
  word.feminine = (bits & kFeminine) != 0;
  word.singular = (bits & kSingular) != 0;
  word.plural = (bits & kPlural) != 0;
  word.takes_el = (bits & kTakesEl) != 0;
  word.adjective = (bits & kAdjective) != 0;
  word.verb = (bits & kVerb) != 0;
  return word;
}

// Whether some lines of a table give these classes: at least one class; a
// noun of some gender and number; gender, number and "el" only of a noun,
// "el" only of a feminine singular.
constexpr bool IsValidClass(const WordClass& w) {
  if (!w.noun && !w.adjective && !w.verb) return false;
  if (!w.noun) return !w.masculine && !w.feminine && !w.singular && !w.plural && !w.takes_el;
  return (w.masculine || w.feminine) && (w.singular || w.plural) &&
         (!w.takes_el || (w.feminine && w.singular));
}

// Find answers with these: the index holds bytes, not WordClass records.
constexpr std::array<WordClass, 256> kDecodedBits = [] {
  std::array<WordClass, 256> all{};
  for (unsigned bits = 0; bits < 256; ++bits) all[bits] = DecodeBits(bits);
  return all;
}();
constexpr std::array<bool, 256> kValidBits = [] {
  std::array<bool, 256> all{};
  for (unsigned bits = 0; bits < 256; ++bits) all[bits] = IsValidClass(DecodeBits(bits));
  return all;
}();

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

// A word as the table's lines and the index's words are compared, each
// with the one before: with its first 8 bytes (fewer followed by zeros) as
// a big-endian number, whose order is the words' when the numbers differ.
// Most words differ from the one before in their numbers: one comparison
// of them costs less than a call of memcmp.
struct Ordered {
  Ordered() = default;
  // `word` ends at or before `limit`.
  Ordered(absl::string_view word, const char* limit) : word(word) {
    if (limit - word.data() >= 8) {
      std::memcpy(&first, word.data(), 8);
    } else {
      std::memcpy(&first, word.data(), word.size());
    }
    first = __builtin_bswap64(first);  // little-endian, as everywhere here
    if (word.size() < 8) first &= ~(~uint64_t{0} >> (8 * word.size()));
  }

  absl::string_view word;
  uint64_t first = 0;
};

// Below, equal to or above 0 as `a` comes before `b`, is `b`, or comes
// after it; both end at or before `limit`.
inline int Compare(const Ordered& a, const Ordered& b, const char* limit) {
  if (a.first != b.first) return a.first < b.first ? -1 : 1;
  // One of 8 bytes or fewer is the other's start (and zeros).
  if (a.word.size() <= 8 || b.word.size() <= 8) {
    return a.word.size() < b.word.size() ? -1 : a.word.size() > b.word.size() ? 1 : 0;
  }
  return CompareBytes(a.word.substr(8), b.word.substr(8), limit);
}

absl::Status BadIndex(absl::string_view what) {
  return absl::InvalidArgumentError(absl::StrCat("word class index: ", what));
}

}  // namespace

uint8_t WordClassBits(const WordClass& word) {
  return static_cast<uint8_t>((word.noun ? kNoun : 0) | (word.masculine ? kMasculine : 0) |
                              (word.feminine ? kFeminine : 0) | (word.singular ? kSingular : 0) |
                              (word.plural ? kPlural : 0) | (word.takes_el ? kTakesEl : 0) |
                              (word.adjective ? kAdjective : 0) | (word.verb ? kVerb : 0));
}

absl::StatusOr<WordClasses> WordClasses::Parse(absl::string_view text) {
  if (text.size() > kMaxWordClassesBytes) {
    return absl::InvalidArgumentError(absl::StrCat("word classes: the table has ", text.size(),
                                                   " bytes, more than the ",
                                                   kMaxWordClassesBytes, " a table may have"));
  }
  size_t at = 0;
  // The next line without its end ("\n" or "\r\n"); false after the last.
  const auto next_line = [&text, &at](absl::string_view* line) {
    if (at >= text.size()) return false;
    const void* const newline = std::memchr(text.data() + at, '\n', text.size() - at);
    const size_t end =
        newline == nullptr ? text.size() : static_cast<const char*>(newline) - text.data();
    *line = text.substr(at, end - at);
    absl::ConsumeSuffix(line, "\r");
    at = end + 1;
    return true;
  };
  absl::string_view line;
  if (!next_line(&line) || line != kWordClassesHeader) {
    return absl::InvalidArgumentError(absl::StrCat("word classes: the first line is not \"",
                                                   kWordClassesHeader, "\""));
  }
  // The index's parts; the words take at most the rest of the text, the
  // lines of the demo's table about 15 bytes each.
  const absl::string_view rest = text.substr(std::min(at, text.size()));
  std::vector<uint32_t> ends;
  std::vector<uint8_t> bits;
  std::string words;
  ends.reserve(rest.size() / 16 + 1);
  bits.reserve(rest.size() / 16 + 1);
  words.reserve(rest.size());
  Ordered last;
  for (size_t number = 2; next_line(&line); ++number) {
    const absl::string_view word = WordBeforeTab(line);
    const auto bad = [number](absl::string_view what) {
      return absl::InvalidArgumentError(absl::StrCat("word classes: line ", number, " ", what));
    };
    // The class texts hold no tab.
    const uint8_t classes = word.empty() ? 0 : ClassBits(line.substr(word.size() + 1));
    if (classes == 0) return bad("is no word and class");
    const Ordered ordered(word, text.data() + text.size());
    const int order = bits.empty() ? 1 : Compare(ordered, last, text.data() + text.size());
    if (order < 0) return bad("is out of the order of the words");
    if (order > 0) {
      words.append(word.data(), word.size());
      ends.push_back(static_cast<uint32_t>(words.size()));
      bits.push_back(0);
      last = ordered;
    }
    bits.back() |= classes;
  }
  // The layout of word_classes.h; numbers little-endian, as in memory here
  // and in the packages (mergeddictformat.h).
  const uint32_t header[2] = {static_cast<uint32_t>(ends.size()),
                              static_cast<uint32_t>(words.size())};
  std::string index(kIndexHeaderSize + 5 * ends.size() + words.size(), '\0');
  char* out = &index[0];
  std::memcpy(out, kWordClassIndexMagic, kMagicSize);
  std::memcpy(out + kMagicSize, header, sizeof(header));
  out += kIndexHeaderSize;
  if (!ends.empty()) std::memcpy(out, ends.data(), 4 * ends.size());
  out += 4 * ends.size();
  if (!bits.empty()) std::memcpy(out, bits.data(), bits.size());
  out += bits.size();
  if (!words.empty()) std::memcpy(out, words.data(), words.size());
  // Made right here: nothing to check.
  return View(std::make_shared<StringFileHandle>(std::move(index)));
}

absl::StatusOr<WordClasses> WordClasses::ReadIndex(std::shared_ptr<const FileHandle> index) {
  const size_t length = index->length();
  if (length > kMaxWordClassesBytes) {
    return BadIndex(absl::StrCat("it has ", length, " bytes, more than the ",
                                 kMaxWordClassesBytes, " an index may have"));
  }
  const char* const data = index->data();
  if (length < kIndexHeaderSize || std::memcmp(data, kWordClassIndexMagic, kMagicSize) != 0) {
    return BadIndex("it does not start with its header");
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  const uint64_t count = Read32(bytes + kMagicSize);
  const uint64_t words_size = Read32(bytes + kMagicSize + 4);
  const uint64_t expected = kIndexHeaderSize + 5 * count + words_size;
  if (length != expected) {
    return BadIndex(absl::StrCat("it has ", length, " bytes, not the ", expected,
                                 " its header gives"));
  }
  WordClasses classes = View(std::move(index));
  // Checked once here: Find then reads only words inside the index, and
  // finds them.
  const char* const words_end = classes.words_ + words_size;
  Ordered previous;
  uint32_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t end = Read32(classes.ends_ + 4 * i);
    if (end <= start || end > words_size) {
      return BadIndex(absl::StrCat("word ", i + 1, " ends outside the words"));
    }
    if (!kValidBits[classes.bits_[i]]) {
      return BadIndex(absl::StrCat("word ", i + 1, " has classes of no known form"));
    }
    const Ordered word(absl::string_view(classes.words_ + start, end - start), words_end);
    if (i > 0 && Compare(previous, word, words_end) >= 0) {
      return BadIndex(absl::StrCat("word ", i + 1, " is out of the order of the words"));
    }
    previous = word;
    start = end;
  }
  if (start != words_size) return BadIndex("its words do not end where its header says");
  return classes;
}

WordClasses WordClasses::View(std::shared_ptr<const FileHandle> index) {
  WordClasses classes;
  const auto* bytes = reinterpret_cast<const uint8_t*>(index->data());
  classes.size_ = Read32(bytes + kMagicSize);
  classes.ends_ = bytes + kIndexHeaderSize;
  classes.bits_ = classes.ends_ + 4 * classes.size_;
  classes.words_ = reinterpret_cast<const char*>(classes.bits_ + classes.size_);
  classes.index_ = std::move(index);
  return classes;
}

absl::string_view WordClasses::WordAt(size_t i) const {
  const uint32_t start = i == 0 ? 0 : Read32(ends_ + 4 * (i - 1));
  return absl::string_view(words_ + start, Read32(ends_ + 4 * i) - start);
}

const WordClass* WordClasses::Find(absl::string_view word) const {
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
  return low == size_ || WordAt(low) != word ? nullptr : &kDecodedBits[bits_[low]];
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
