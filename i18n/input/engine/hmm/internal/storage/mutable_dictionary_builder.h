// Builders of the mutable dictionaries: each makes its empty tries, range
// tables and phrase tables, assembles the dictionary and adds the entries
// (sorted by key, then value) through the dictionary's own editor, so that
// the dictionary's insertion rules decide how they are stored.
//
//   MutableDictionaryBuilder ("MutableDictionaryBuilder", for
//   "MutableDictionary"): key trie of value size 4; value trie of value size
//   value_payload_size + 4 (+ 2 with store_value_fingerprint); phrase tables
//   of key_value_payload_size + 4 and 4 bytes.
//   SingleTrieMutableDictionaryBuilder ("SingleTrieMutableDictionaryBuilder",
//   for "SingleTrieMutableDictionary"): one trie from the key set, of value
//   size 6 (the dictionary stores 6 bytes for every node it creates, with
//   fingerprints or without, so a trie of 4-byte values could take no
//   entry); one phrase table of key_value_payload_size + 8 bytes.
//
// The options used are the key and value sets, the two payload sizes,
// store_value_fingerprint and token_category; the others are ignored. A
// trie kind without a builder, a builder that refuses the empty entry list
// ("MarisaTrie"), a table that does not initialise or an entry the editor
// refuses gives no dictionary.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_BUILDER_H_

#include <memory>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"

namespace i18n_input::engine::hmm {

class MutableDictionaryBuilder : public DictionaryBuilderInterface {
 public:
  std::unique_ptr<DictionaryInterface> Build(const Options& options,
                                             std::vector<Entry>* entries) override;

  // An empty trie of the kind, or null when the kind has no builder or the
  // builder fails.
  static std::unique_ptr<TrieInterface> BuildEmptyTrie(absl::string_view trie_name,
                                                       const TrieBuilderInterface::Options& options);
  // The trie builder options of a key set, with the given value size.
  static TrieBuilderInterface::Options TrieOptions(const KeySetOptions& key_set,
                                                   int32_t value_size);
  // The metadata both mutable builders record: the payload widths, no key
  // fingerprints, the value fingerprint flag and the token category.
  static proto::MutableDictionaryMetaData MetaData(const Options& options);
  // Adds the entries, sorted by key and then value, through the
  // dictionary's editor; the dictionary, or null when an entry is refused.
  static std::unique_ptr<DictionaryInterface> AddEntries(
      std::unique_ptr<MutableDictionaryInterface> dictionary, std::vector<Entry>* entries);
};

class SingleTrieMutableDictionaryBuilder : public DictionaryBuilderInterface {
 public:
  std::unique_ptr<DictionaryInterface> Build(const Options& options,
                                             std::vector<Entry>* entries) override;
};

namespace dictionary_builder_utils {

// BuildDictionary for the mutable dictionary classes: null when the class
// is not a mutable dictionary or the build fails.
std::unique_ptr<MutableDictionaryInterface> BuildMutableDictionary(
    absl::string_view dictionary_name, const DictionaryBuilderInterface::Options& options,
    std::vector<DictionaryBuilderInterface::Entry>* entries);

}  // namespace dictionary_builder_utils

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_BUILDER_H_
