// Writes bilingual lexicon files ("dictionary.bin") from words and their
// translations.
//
//   LexiconWriter w("en", "de");
//   w.set_build_date("20240102")
//       .AddXToY("bank", "Bank", nlp_lex::NOUN)
//       .AddXToY("bank", "Ufer", nlp_lex::NOUN)
//       .AddYToX("Bank", "bank", nlp_lex::NOUN);
//   std::string bytes = w.Write().value();
//
// The tries come first: every word and translation of a language becomes a
// key of that language's trie, and the trie assigns the key ids. Each
// direction is then laid out by those ids: index entry k belongs to source
// key k, and the translations of the keys follow one another in content in
// key-id order, each word's in the order they were added. Trie images are
// stored 8-byte aligned within the file, so that they can be mapped in place.
//
// Build() returns the file's content as plain data (LexiconFile), which
// SerializeLexiconFile() turns into bytes; a test can change or drop any
// field in between to make the damaged files a reader must refuse.
#ifndef TOOLS_LEXICON_LEXICON_WRITER_H_
#define TOOLS_LEXICON_LEXICON_WRITER_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"

namespace tools {

// One direction of a lexicon file, as stored; an absent member is left out
// of the file.
struct LexiconDirection {
  bool has_index = true;
  bool has_content = true;
  absl::optional<std::vector<uint32_t>> start;
  absl::optional<std::vector<uint8_t>> count;
  absl::optional<std::vector<int32_t>> phrase_encoding;
  absl::optional<std::vector<uint8_t>> part_of_speech;
};

// A lexicon file's fields, as stored; an absent field is left out.
struct LexiconFile {
  absl::optional<std::string> reserved_string_0;
  absl::optional<std::string> x_lang_code;
  absl::optional<std::string> y_lang_code;
  absl::optional<std::string> x_trie;  // trie images
  absl::optional<std::string> y_trie;
  absl::optional<LexiconDirection> x_to_y;
  absl::optional<LexiconDirection> y_to_x;
  absl::optional<std::string> build_date;
  absl::optional<std::string> reserved_string_8;
};

// The file bytes: identifier "BD00", trie images at 8-byte boundaries.
std::string SerializeLexiconFile(const LexiconFile& file);

// The image of a trie of `keys` as the library writes it (default settings).
std::string BuildTrieImage(const std::vector<std::string>& keys);

class LexiconWriter {
 public:
  LexiconWriter(std::string x_lang, std::string y_lang);

  // Stored as given; without a call the file has no build date.
  LexiconWriter& set_build_date(std::string date);
  // A translation of `word` (language x) into `translation` (language y)
  // under a part-of-speech code (nlp_lex::PartOfSpeech, written as given).
  LexiconWriter& AddXToY(absl::string_view word, absl::string_view translation,
                         int part_of_speech);
  // A translation of `word` (language y) into `translation` (language x).
  LexiconWriter& AddYToX(absl::string_view word, absl::string_view translation,
                         int part_of_speech);

  // Fails (InvalidArgument) when a word has more than 255 translations in
  // one direction or a code lies outside 0 to 255.
  absl::StatusOr<LexiconFile> Build() const;
  absl::StatusOr<std::string> Write() const;

 private:
  // word -> (translation, part of speech) in the order added
  using Entries = std::map<std::string, std::vector<std::pair<std::string, int>>>;

  std::string x_lang_;
  std::string y_lang_;
  absl::optional<std::string> build_date_;
  Entries x_to_y_;
  Entries y_to_x_;
};

}  // namespace tools

#endif  // TOOLS_LEXICON_LEXICON_WRITER_H_
