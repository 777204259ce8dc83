// Builds the English-Spanish demo model package from the text data that
// demo_data.py extracts (phrase entries, ARPA language models):
//
//  - merged_dict_en_es_25_both.bin: the character set and the words of both
//    languages;
//  - merged_dict_en_es_25_from_en.bin and ..._from_es.bin: per direction, the
//    target phrases (several candidates or several words), the n-gram
//    entries that chain multi-word sources, the translations of the source
//    words, the target language model, the reordering model of the source
//    words and the decoder options;
//  - merged_dict_en_es_25_update.bin: an update file that patches nothing;
//  - word_classes_es.tsv: the classes of the Spanish words (nouns with their
//    gender and number, adjectives, verb forms), as demo_data.py writes
//    them, for the agreement after the English-to-Spanish search, and
//    word_classes_es.idx, its index (word_classes.h), which the engine
//    reads instead;
//  - word_cases_en.tsv and word_cases_es.tsv: how each language's text
//    writes its words (word_cases.py; translating/native_app/dictionary/
//    word_cases.h), for the rules of names and words in capitals, and
//    word_cases_en.idx and word_cases_es.idx, their indexes, which the
//    engine reads instead;
//
// zipped as the model server serves them ("en_es.zip") and described in the
// model profiles of a resource bundle.
#ifndef TOOLS_DEMO_PACKAGE_DEMO_PACKAGE_BUILDER_H_
#define TOOLS_DEMO_PACKAGE_DEMO_PACKAGE_BUILDER_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "nlp/tavik/decoder/decoder_options.pb.h"

namespace tools {
namespace demo_package {

// One phrase entry: source words, target words (single spaces between) and
// a cost (0 best; hundredths of a log10 unit).
struct PhraseEntry {
  std::string source;
  std::string target;
  uint32_t cost = 0;
};

// Reads "source\ttarget\tcost" lines.
absl::StatusOr<std::vector<PhraseEntry>> ParseLexicon(const std::string& text);

// Whether every character of `word` has a byte in the packages' one-byte
// character set (printable Latin-1).
bool Encodable(const std::string& word);

// The decoder options of one direction, scoring with a language model of
// order `lm_order`; with `reordering` the source words are reordered by the
// direction's reordering model before the search.
tavik::DecoderOptions DemoDecoderOptions(bool english_source, int lm_order, bool reordering);

// The reordering model image of a model file of tools/reordering_trainer
// ("classes", "swap" and "word" lines): a class-pair model whose words are
// found as written and with a capital first letter. InvalidArgument names
// the first bad line.
absl::StatusOr<std::string> ReorderingModelImage(const std::string& text);

struct DemoPackageFiles {
  std::string both;
  std::string from_en;
  std::string from_es;
  std::string update;  // no segments
};

struct DemoInputs {
  std::vector<PhraseEntry> en_es;
  std::vector<PhraseEntry> es_en;
  std::string lm_en_arpa;
  std::string lm_es_arpa;
  // Reordering model images of the directions; empty for none.
  std::string reorder_en_es;
  std::string reorder_es_en;
};

// The three merged-dictionary files.
absl::StatusOr<DemoPackageFiles> BuildDemoPackageFiles(const DemoInputs& inputs);

// Reads the data directory, writes "<out>/en_es.zip" and the model profile
// "<out>/resources/ZarvoTranslate_resource.bundle/profiles_r29.json". With a
// neural model directory (tools/nmt_trainer/model), the package also holds
// the neural model's directories (tools/nmt_converter/neural_package.h).
absl::Status BuildDemoPackage(const std::filesystem::path& data_dir,
                              const std::filesystem::path& out_dir,
                              const std::filesystem::path& neural_model_dir = {});

inline constexpr char kDemoModelName[] = "en_es";
// The Spanish word classes in the data directory and in the package.
inline constexpr char kSpanishWordClassesName[] = "word_classes_es.tsv";
inline constexpr char kSpanishWordClassIndexName[] = "word_classes_es.idx";
inline constexpr int64_t kDemoRevision = 1;

}  // namespace demo_package
}  // namespace tools

#endif  // TOOLS_DEMO_PACKAGE_DEMO_PACKAGE_BUILDER_H_
