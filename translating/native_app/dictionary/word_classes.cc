#include "translating/native_app/dictionary/word_classes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "translating/native_app/dictionary/word_table_parts.h"
#include "util/utf8/unilib.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using tolvane::device::mt::embedded::FileHandle;
using tolvane::device::mt::embedded::StringFileHandle;

static_assert(sizeof(kWordClassIndexMagic) - 1 == kWordIndexMagicSize,
              "the index starts with 8 bytes");

// An index's bytes beside each word: its end and its bits.
constexpr size_t kClassIndexBytesPerWord = 4 + 1;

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
  TableLines lines(text);
  absl::string_view line;
  if (!lines.Next(&line) || line != kWordClassesHeader) {
    return absl::InvalidArgumentError(absl::StrCat("word classes: the first line is not \"",
                                                   kWordClassesHeader, "\""));
  }
  // The index's parts; the words take at most the rest of the text, the
  // lines of the demo's table about 15 bytes each.
  const absl::string_view rest = lines.rest();
  std::vector<uint32_t> ends;
  std::vector<uint8_t> bits;
  std::string words;
  ends.reserve(rest.size() / 16 + 1);
  bits.reserve(rest.size() / 16 + 1);
  words.reserve(rest.size());
  OrderedWord last;
  for (size_t number = 2; lines.Next(&line); ++number) {
    const absl::string_view word = WordBeforeTab(line);
    const auto bad = [number](absl::string_view what) {
      return absl::InvalidArgumentError(absl::StrCat("word classes: line ", number, " ", what));
    };
    // The class texts hold no tab.
    const uint8_t classes = word.empty() ? 0 : ClassBits(line.substr(word.size() + 1));
    if (classes == 0) return bad("is no word and class");
    const OrderedWord ordered(word, text.data() + text.size());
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
  std::string index(kWordIndexHeaderSize + kClassIndexBytesPerWord * ends.size() + words.size(), '\0');
  char* out = &index[0];
  std::memcpy(out, kWordClassIndexMagic, kWordIndexMagicSize);
  std::memcpy(out + kWordIndexMagicSize, header, sizeof(header));
  out += kWordIndexHeaderSize;
  if (!ends.empty()) std::memcpy(out, ends.data(), 4 * ends.size());
  out += 4 * ends.size();
  if (!bits.empty()) std::memcpy(out, bits.data(), bits.size());
  out += bits.size();
  if (!words.empty()) std::memcpy(out, words.data(), words.size());
  // Made right here: nothing to check.
  return View(std::make_shared<StringFileHandle>(std::move(index)));
}

absl::StatusOr<WordClasses> WordClasses::ReadIndex(std::shared_ptr<const FileHandle> index) {
  const absl::StatusOr<WordIndexHeader> header = ReadWordIndexHeader(
      index->data(), index->length(), kWordClassIndexMagic, kMaxWordClassesBytes, kClassIndexBytesPerWord);
  if (!header.ok()) return BadIndex(header.status().message());
  const size_t count = header->count;
  WordClasses classes = View(std::move(index));
  // Checked once here: Find then reads only words inside the index, and
  // finds them.
  if (const absl::Status words = classes.words_.Check(header->words_size); !words.ok()) {
    return BadIndex(words.message());
  }
  for (size_t i = 0; i < count; ++i) {
    if (!kValidBits[classes.bits_[i]]) {
      return BadIndex(absl::StrCat("word ", i + 1, " has classes of no known form"));
    }
  }
  return classes;
}

WordClasses WordClasses::View(std::shared_ptr<const FileHandle> index) {
  WordClasses classes;
  const auto* bytes = reinterpret_cast<const uint8_t*>(index->data());
  const size_t count = Read32(bytes + kWordIndexMagicSize);
  const uint8_t* const ends = bytes + kWordIndexHeaderSize;
  classes.bits_ = ends + 4 * count;
  classes.words_ =
      SortedWords(ends, count, reinterpret_cast<const char*>(classes.bits_ + count));
  classes.index_ = std::move(index);
  return classes;
}

const WordClass* WordClasses::Find(absl::string_view word) const {
  const size_t at = words_.Find(word);
  return at == words_.size() ? nullptr : &kDecodedBits[bits_[at]];
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
