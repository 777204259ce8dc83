// Small static dictionaries for tests, fuzz seeds and benchmarks, assembled
// from plain entries through the dictionaries' constructors from parts (so
// that Persist writes their images).
//
// Layouts follow the dictionaries' contracts: a key's values lie in one run,
// in the order the entries give them; in the compact layouts runs lie in key
// node order and keys with one value are not anchors. The single-trie writer
// adds a self pair (V, V) with payload 0 for every value V that has none,
// with the value payload of the first entry that carries V.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_DICTIONARY_WRITER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_DICTIONARY_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"

namespace i18n_input::engine::hmm::dictionary_writer {

struct Entry {
  std::string key;
  std::string value;
  uint8_t key_value_payload = 0;
  // Every value's payload has one width; "" for none.
  std::string value_payload;
};

struct Options {
  bool compact = false;
  bool value_only = false;
  bool fingerprints = true;
  uint32_t token_category = 0;
  bool values_are_full_words = true;
  // The key trie's kind (the data trie's for the single-trie writer); the
  // value trie is a MarisaTrie. The compact layouts need "MarisaTrie".
  std::string key_trie_type = "MarisaTrie";
};

// The entries and a self pair (V, V) for every value V without one, with
// payload 0 and the value payload of the first entry that carries V.
std::vector<Entry> ExtendedEntries(const std::vector<Entry>& entries);

// Null when the tries cannot be built (e.g. no entries) or the entries break
// the run limits.
std::unique_ptr<StaticDictionary> WriteStaticDictionary(const std::vector<Entry>& entries,
                                                        const Options& options);
std::unique_ptr<SingleTrieStaticDictionary> WriteSingleTrieStaticDictionary(
    const std::vector<Entry>& entries, const Options& options);

}  // namespace i18n_input::engine::hmm::dictionary_writer

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_DICTIONARY_WRITER_H_
