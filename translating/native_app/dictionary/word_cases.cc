#include "translating/native_app/dictionary/word_cases.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "util/utf8/unilib.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using tolvane::device::mt::embedded::FileHandle;
using tolvane::device::mt::embedded::StringFileHandle;

static_assert(sizeof(kWordCaseIndexMagic) - 1 == kWordIndexMagicSize,
              "the index starts with 8 bytes");
// The bytes of a word besides its letters: its end, three counts, forms.
constexpr size_t kBytesPerWord = 4 + 12 + 1;

// The bits of the forms byte.
constexpr uint8_t kSmall = 1;
constexpr uint8_t kCapitalised = 2;
constexpr uint8_t kCapitals = 4;
constexpr uint8_t kAllForms = kSmall | kCapitalised | kCapitals;

enum class Line { kGood, kBad, kNotUtf8 };

// The count of a field: decimal digits, at most 2^32 - 1.
bool ReadCount(absl::string_view field, uint32_t* count) {
  if (field.empty() || field.size() > 10) return false;
  uint64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  *count = static_cast<uint32_t>(value);
  return true;
}

// Reads one line of the table ("word\tsmall\tcapitalised\tcapitals\tforms")
// into its word, counts and forms bits. One pass over the bytes: the text
// path reads each line twice.
Line ParseLine(absl::string_view line, absl::string_view* word, uint32_t counts[3],
               uint8_t* forms) {
  absl::string_view fields[5];
  size_t k = 0;
  const char* field = line.data();
  const char* const end = line.data() + line.size();
  for (const char* c = field; c != end; ++c) {
    if (*c != '\t') continue;
    if (k == 4) return Line::kBad;
    fields[k++] = absl::string_view(field, static_cast<size_t>(c - field));
    field = c + 1;
  }
  if (k != 4) return Line::kBad;
  fields[4] = absl::string_view(field, static_cast<size_t>(end - field));
  if (fields[0].empty() || fields[4].empty()) return Line::kBad;
  for (size_t n = 0; n < 3; ++n) {
    if (!ReadCount(fields[n + 1], &counts[n])) return Line::kBad;
  }
  *forms = 0;
  if (fields[4] != "-") {
    for (const char form : fields[4]) {
      const uint8_t bit = form == 's'   ? kSmall
                          : form == 'c' ? kCapitalised
                          : form == 'u' ? kCapitals
                                        : uint8_t{0};
      if (bit == 0 || (*forms & bit) != 0) return Line::kBad;
      *forms |= bit;
    }
  }
  *word = fields[0];
  const bool ascii = std::all_of(word->begin(), word->end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii || UniLib::IsStructurallyValid(*word) ? Line::kGood : Line::kNotUtf8;
}

// The number of the line of `text` that starts `offset` bytes into it.
size_t LineNumberAt(absl::string_view text, size_t offset) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// The error of line `number`.
absl::Status BadLine(size_t number, Line problem) {
  return absl::InvalidArgumentError(problem == Line::kNotUtf8
                                        ? absl::StrCat("word cases: line ", number, " is not UTF-8")
                                        : absl::StrCat("word cases: bad line ", number));
}

absl::Status BadCaseIndex(absl::string_view what) {
  return absl::InvalidArgumentError(absl::StrCat("word case index: ", what));
}

}  // namespace

absl::StatusOr<WordCases> WordCases::Parse(absl::string_view text) {
  if (text.size() > kMaxWordCasesBytes) {
    return absl::InvalidArgumentError(
        absl::StrCat("word cases: ", text.size(), " bytes, more than ", kMaxWordCasesBytes));
  }
  TableLines lines(text);
  absl::string_view line;
  if (!lines.Next(&line) || line != kWordCasesHeader) {
    return absl::InvalidArgumentError(
        absl::StrCat("word cases: the first line is not \"", kWordCasesHeader, "\""));
  }
  const absl::string_view body = lines.rest();
  const char* const limit = text.data() + text.size();
  // A first pass checks the lines and gives the index's size, which is
  // then allocated once, and whether the lines are in the order of their
  // words (the writer's order, which the index keeps).
  size_t count = 0;
  size_t words_size = 0;
  bool in_order = true;
  OrderedWord last;
  size_t number = 1;
  for (TableLines rest(body); rest.Next(&line);) {
    ++number;
    if (line.empty()) continue;
    absl::string_view word;
    uint32_t counts[3];
    uint8_t forms;
    if (const Line problem = ParseLine(line, &word, counts, &forms); problem != Line::kGood) {
      return BadLine(number, problem);
    }
    const OrderedWord ordered(word, limit);
    if (count > 0 && in_order && Compare(last, ordered, limit) > 0) in_order = false;
    last = ordered;
    ++count;
    words_size += word.size();
  }
  if (count == 0) return absl::InvalidArgumentError("word cases: the table lists no words");
  // Where the text's order is not the words', the lines to read into the
  // index, as offsets into the text, in the order of their words.
  std::vector<uint32_t> order;
  if (!in_order) {
    order.reserve(count);
    for (TableLines rest(body); rest.Next(&line);) {
      if (!line.empty()) order.push_back(static_cast<uint32_t>(line.data() - text.data()));
    }
    // The lines are good: each has a tab after its word.
    const auto word_at = [&text](uint32_t at) { return text.substr(at, text.find('\t', at) - at); };
    std::sort(order.begin(), order.end(),
              [&word_at](uint32_t a, uint32_t b) { return word_at(a) < word_at(b); });
  }

  // The layout of word_cases.h; numbers little-endian, as in memory here
  // and in the packages (mergeddictformat.h).
  std::string index(kWordIndexHeaderSize + kBytesPerWord * count + words_size, '\0');
  char* const ends = &index[kWordIndexHeaderSize];
  char* const counts_out = ends + 4 * count;
  char* const forms_out = counts_out + 12 * count;
  char* const words_out = forms_out + count;
  const uint32_t header[2] = {static_cast<uint32_t>(count), static_cast<uint32_t>(words_size)};
  std::memcpy(&index[0], kWordCaseIndexMagic, kWordIndexMagicSize);
  std::memcpy(&index[kWordIndexMagicSize], header, sizeof(header));
  uint64_t small_total = 0;
  uint32_t end = 0;
  absl::string_view previous;
  TableLines in_text(body);
  for (size_t i = 0; i < count; ++i) {
    if (in_order) {
      do {
        in_text.Next(&line);
      } while (line.empty());
    } else {
      const size_t at = order[i];
      line = text.substr(at, std::min(text.find('\n', at), text.size()) - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    // Checked in the first pass.
    absl::string_view word;
    uint32_t counts[3];
    uint8_t forms;
    ParseLine(line, &word, counts, &forms);
    if (i > 0 && word == previous) {
      const size_t a = LineNumberAt(text, previous.data() - text.data());
      const size_t b = LineNumberAt(text, word.data() - text.data());
      return absl::InvalidArgumentError(absl::StrCat(
          "word cases: a word is listed twice, on lines ", std::min(a, b), " and ",
          std::max(a, b)));
    }
    std::memcpy(words_out + end, word.data(), word.size());
    end += static_cast<uint32_t>(word.size());
    std::memcpy(ends + 4 * i, &end, 4);
    std::memcpy(counts_out + 12 * i, counts, 12);
    forms_out[i] = static_cast<char>(forms);
    small_total += counts[0];
    previous = word;
  }
  WordCases cases = View(std::make_shared<StringFileHandle>(std::move(index)));
  // Made right here: nothing to check.
  cases.small_total_ = small_total;
  return cases;
}

absl::StatusOr<WordCases> WordCases::ReadIndex(std::shared_ptr<const FileHandle> index) {
  const absl::StatusOr<WordIndexHeader> header =
      ReadWordIndexHeader(index->data(), index->length(), kWordCaseIndexMagic,
                          kMaxWordCaseIndexBytes, kBytesPerWord);
  if (!header.ok()) return BadCaseIndex(header.status().message());
  const size_t count = header->count;
  if (count == 0) return BadCaseIndex("it holds no words");
  WordCases cases = View(std::move(index));
  // Checked once here: Find then reads only words inside the index, and
  // finds them.
  if (const absl::Status words = cases.words_.Check(header->words_size); !words.ok()) {
    return BadCaseIndex(words.message());
  }
  // All forms at once, 8 at a time.
  uint64_t forms = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, cases.forms_ + i, 8);
    forms |= eight;
  }
  for (; i < count; ++i) forms |= cases.forms_[i];
  if ((forms & ~(kAllForms * 0x0101010101010101)) != 0) {
    const uint8_t* const bad = std::find_if(cases.forms_, cases.forms_ + count,
                                            [](uint8_t f) { return (f & ~kAllForms) != 0; });
    return BadCaseIndex(
        absl::StrCat("word ", bad - cases.forms_ + 1, " has forms of no known kind"));
  }
  // The small counts, four words at a time.
  uint64_t small_total = 0;
  for (i = 0; i + 4 <= count; i += 4) {
    const uint8_t* const four = cases.counts_ + 12 * i;
    small_total +=
        uint64_t{Read32(four)} + Read32(four + 12) + Read32(four + 24) + Read32(four + 36);
  }
  for (; i < count; ++i) small_total += Read32(cases.counts_ + 12 * i);
  cases.small_total_ = small_total;
  return cases;
}

WordCases WordCases::View(std::shared_ptr<const FileHandle> index) {
  WordCases cases;
  const auto* bytes = reinterpret_cast<const uint8_t*>(index->data());
  const size_t count = Read32(bytes + kWordIndexMagicSize);
  const uint8_t* const ends = bytes + kWordIndexHeaderSize;
  cases.counts_ = ends + 4 * count;
  cases.forms_ = cases.counts_ + 12 * count;
  cases.words_ = SortedWords(ends, count, reinterpret_cast<const char*>(cases.forms_ + count));
  cases.index_ = std::move(index);
  return cases;
}

absl::optional<WordCase> WordCases::Find(absl::string_view lower) const {
  const size_t at = words_.Find(lower);
  if (at == words_.size()) return absl::nullopt;
  WordCase word;
  const uint8_t* const counts = counts_ + 12 * at;
  word.small = Read32(counts);
  word.capitalised = Read32(counts + 4);
  word.capitals = Read32(counts + 8);
  word.listed_small = (forms_[at] & kSmall) != 0;
  word.listed_capitalised = (forms_[at] & kCapitalised) != 0;
  word.listed_capitals = (forms_[at] & kCapitals) != 0;
  return word;
}

absl::optional<bool> WordCases::WrittenInCapitals(absl::string_view lower) const {
  const absl::optional<WordCase> word = Find(lower);
  if (!word) return absl::nullopt;
  // A dictionary that also lists the word in small letters ("in": Indiana,
  // "do": a degree) does not make its everyday sense an acronym.
  return (word->listed_capitals && !word->listed_small) ||
         uint64_t{word->capitals} > uint64_t{word->small} + word->capitalised;
}

absl::optional<bool> WordCases::WrittenSmallAlone(absl::string_view lower) const {
  const absl::optional<WordCase> word = Find(lower);
  if (!word) return absl::nullopt;
  return word->listed_small && !word->listed_capitals && word->capitals == 0 &&
         uint64_t{word->small} + word->capitalised > 0;
}

absl::optional<bool> WordCases::WrittenCapitalised(absl::string_view lower) const {
  const absl::optional<WordCase> word = Find(lower);
  if (!word) return absl::nullopt;
  const uint64_t capital = uint64_t{word->capitalised} + word->capitals;
  if (capital + word->small > 0) return capital > 2 * uint64_t{word->small};
  return word->listed_capitalised || word->listed_capitals;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
