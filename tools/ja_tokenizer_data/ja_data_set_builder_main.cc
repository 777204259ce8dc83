// Builds the Japanese tokenizer data set:
//
//   ja_data_set_builder MATRIX LEXICON POS POS_RULES KANJI_NUMBERS OUTPUT
//
// MATRIX is mecab-ipadic's matrix.def ("size size" then "rid lid cost"
// lines); LEXICON and POS are ja_data.py's lexicon.tsv and pos.tsv; the
// rules and the kanji-number model are this folder's tables. Prints the cost
// shift it applied. The same inputs always give the same bytes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "i18n/cjk/ja/i18n_ikuro/base/util.h"
#include "tools/ja_tokenizer_data/ja_data_set_builder.h"

namespace {

using tools::ja_tokenizer_data::DictionaryEntry;
using tools::ja_tokenizer_data::JapaneseLexicon;

// Copies the whole file through its stream buffer, in binary so that no line endings are
// converted. The result tells whether the file opened: a missing path gives false, while an empty
// file gives true and an empty string.
bool ReadText(const char* path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return static_cast<bool>(in);
}

// Hands back the exit status 1, so main can report an error and stop in a single return statement.
int Fail(const std::string& message) {
  std::cerr << "ja_data_set_builder: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return Fail("usage: MATRIX LEXICON POS POS_RULES KANJI_NUMBERS OUTPUT");
  std::string matrix_text, lexicon_text, pos_text, rules, kanji;
  if (!ReadText(argv[1], &matrix_text) || !ReadText(argv[2], &lexicon_text) ||
      !ReadText(argv[3], &pos_text) || !ReadText(argv[4], &rules) || !ReadText(argv[5], &kanji)) {
    return Fail("cannot read an input");
  }
  JapaneseLexicon lexicon;
  // The ids must run 0, 1, 2 and so on in file order, since each one is compared with the number
  // of strings read so far. That makes the id the index into pos_strings; a gap, a repeat or a
  // swapped pair of lines ends the run.
  for (absl::string_view line : absl::StrSplit(pos_text, '\n', absl::SkipEmpty())) {
    const std::vector<std::string> f = absl::StrSplit(line, '\t');
    int id;
    if (f.size() != 2 || !absl::SimpleAtoi(f[0], &id) ||
        id != static_cast<int>(lexicon.pos_strings.size())) {
      return Fail("bad POS line");
    }
    lexicon.pos_strings.push_back(f[1]);
  }
  const int size = static_cast<int>(lexicon.pos_strings.size());
  // Pairs without a line of their own in the matrix file keep the cost 0. The cast comes before
  // the multiplication so that the product is formed in size_t and not in int.
  lexicon.matrix.assign(static_cast<size_t>(size) * size, 0);
  bool header = true;
  for (absl::string_view line : absl::StrSplit(matrix_text, '\n', absl::SkipEmpty())) {
    const std::vector<absl::string_view> f = absl::StrSplit(line, ' ', absl::SkipEmpty());
    int a, b, c = 0;
    // The first non-empty line has two fields and the later ones three. The test of `header`
    // before f[2] keeps the header line from reading a field it does not have.
    if (f.size() != (header ? 2u : 3u) || !absl::SimpleAtoi(f[0], &a) ||
        !absl::SimpleAtoi(f[1], &b) || (!header && !absl::SimpleAtoi(f[2], &c))) {
      return Fail("bad matrix line");
    }
    if (header) {
      if (a != size || b != size) return Fail("the matrix size differs from the POS list");
      header = false;
    } else if (a < 0 || a >= size || b < 0 || b >= size) {
      return Fail("a matrix id is out of range");
    } else {
      // Rows are right ids and columns left ids: with a size of 3, the line "1 2 50" puts 50 at
      // index 1 * 3 + 2 = 5.
      lexicon.matrix[static_cast<size_t>(a) * size + b] = c;
    }
  }
  for (absl::string_view line : absl::StrSplit(lexicon_text, '\n', absl::SkipEmpty())) {
    const std::vector<std::string> f = absl::StrSplit(line, '\t');
    DictionaryEntry entry;
    if (f.size() != 5 || !absl::SimpleAtoi(f[2], &entry.cost) ||
        !absl::SimpleAtoi(f[3], &entry.lid) || !absl::SimpleAtoi(f[4], &entry.rid)) {
      return Fail("bad lexicon line");
    }
    entry.key = f[0];
    i18n_ikuro::Util::KatakanaToHiragana(f[1], &entry.value);
    lexicon.words.push_back(std::move(entry));
  }
  // This has to come before the image is built, because it changes the lexicon's costs in place
  // and BuildJapaneseDataSet accepts only costs already in range.
  auto shift = tools::ja_tokenizer_data::ShiftCosts(&lexicon);
  if (!shift.ok()) return Fail(std::string(shift.status().message()));
  std::cout << "word bias " << shift->word_bias << ", clamped word costs " << shift->clamped_words
            << ", clamped connection costs " << shift->clamped_connections << "\n";
  auto image = tools::ja_tokenizer_data::BuildJapaneseDataSet(lexicon, rules, kanji);
  if (!image.ok()) return Fail(std::string(image.status().message()));
  const std::string output = argv[6];
  // The bytes go to a temporary name first and are renamed only once complete, so a failed write
  // leaves an earlier output file as it was.
  std::ofstream out(output + ".tmp", std::ios::binary);
  out.write(image->data(), static_cast<std::streamsize>(image->size()));
  out.close();
  // The stream is checked after close, since close flushes the last buffered bytes and can itself
  // fail, for instance on a full disk.
  if (!out || std::rename((output + ".tmp").c_str(), output.c_str()) != 0) {
    return Fail("cannot write " + output);
  }
  std::cout << output << ": " << image->size() << " bytes\n";
  return 0;
}
