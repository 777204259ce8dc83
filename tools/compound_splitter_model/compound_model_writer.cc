/*
 * Produces the hashed word lists a compound splitter model consists of. Each word is lower-cased
 * by the default word mapper before hashing, so the spelling passed in may use capitals.
 * Vocabulary entries pack a count above a truncated hash, while exception entries are a whole
 * fingerprint; the two are not interchangeable.
 */
#include "tools/compound_splitter_model/compound_model_writer.h"

#include "i18n/languages/language.pb.h"
#include "nlp/morphology/compound_splitting/compound_splitter_scorer.h"
#include "util/hash/hash.h"

namespace tools {
namespace compound_model {
namespace {

std::string Lower(absl::string_view word) {
  auto mapper = nlp::WordMapper::Create(nlp::kDefaultWordMapper);
  return (*mapper)->MapWord(0, word);
}

}  // namespace

// The count sits directly above the kHashBits hash bits, and the mask keeps the hash from spilling
// into it. Only the low 24 bits of the count survive, so 0x1000001 is stored as 1.
uint64_t HashedWordEntry(absl::string_view word, uint32_t count) {
  using nlp::HashedVocabulary;
  const uint64_t hash = HashedVocabulary::HashWord(Lower(word));
  return (static_cast<uint64_t>(count & 0xFFFFFF) << HashedVocabulary::kHashBits) |
         (hash & HashedVocabulary::kHashMask);
}

// Uses all 64 bits of the fingerprint of the lower-cased bytes, with no mask and no count.
uint64_t ExceptionEntry(absl::string_view word) {
  const std::string lower = Lower(word);
  return FingerprintInterleavedImplementation(lower.data(), lower.size());
}

nlp::CompoundVocabulary MakeVocabulary(
    int32_t language,
    const std::vector<std::pair<std::string, uint32_t>>& words,
    int32_t minimal_word_length, int32_t maximal_word_length) {
  nlp::CompoundVocabulary vocabulary;
  vocabulary.set_language(language);
  vocabulary.set_minimal_word_length(minimal_word_length);
  vocabulary.set_maximal_word_length(maximal_word_length);
  for (const auto& [word, count] : words) {
    vocabulary.add_hashed_words(HashedWordEntry(word, count));
  }
  return vocabulary;
}

nlp::CompoundVocabularies GermanTestModel() {
  nlp::CompoundVocabularies model;
  // With the default weights a word costs 20 - ln(count): "haus" and "tür"
  // together (about 14.7) undercut "haustür" as one word (about 15.4).
  nlp::CompoundVocabulary* german = model.add_vocabularies();
  *german = MakeVocabulary(i18n::languages::GERMAN,
                           {{"haus", 1000000},
                            {"tür", 100000},
                            {"haustür", 100},
                            {"schlüssel", 50000},
                            {"bahn", 1000000},
                            {"hof", 1000000}},
                           3, 20);
  // Morphemes are separate from the hashed words and carry no count.
  german->mutable_morphemes()->add_joint_morphemes("s");
  german->mutable_morphemes()->add_end_morphemes("en");
  return model;
}

}  // namespace compound_model
}  // namespace tools
