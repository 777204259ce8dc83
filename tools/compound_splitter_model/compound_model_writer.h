// Builds compound-splitter models for tests and fixtures: vocabulary
// entries and never-split entries hashed the way the splitter looks words
// up.

#ifndef TOOLS_COMPOUND_SPLITTER_MODEL_COMPOUND_MODEL_WRITER_H_
#define TOOLS_COMPOUND_SPLITTER_MODEL_COMPOUND_MODEL_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/morphology/compound_splitting/compound_vocabulary.pb.h"

namespace tools {
namespace compound_model {

// The hashed_words entry of `word` (lower-cased like the splitter does)
// with a 24-bit count (higher bits are dropped).
uint64_t HashedWordEntry(absl::string_view word, uint32_t count);
// The exception_hashes entry of `word`.
uint64_t ExceptionEntry(absl::string_view word);

// A vocabulary of `language` with the words and their counts.
nlp::CompoundVocabulary MakeVocabulary(
    int32_t language,
    const std::vector<std::pair<std::string, uint32_t>>& words,
    int32_t minimal_word_length, int32_t maximal_word_length);

// A small German model: "haus", "tür", "schlüssel", "bahn", "hof" and
// "haustür" itself, counts chosen so that "Haustür" splits into "Haus Tür",
// the linking element "s" and the end morpheme "en".
nlp::CompoundVocabularies GermanTestModel();

}  // namespace compound_model
}  // namespace tools

#endif  // TOOLS_COMPOUND_SPLITTER_MODEL_COMPOUND_MODEL_WRITER_H_
