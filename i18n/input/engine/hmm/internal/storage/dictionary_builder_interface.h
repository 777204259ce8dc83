// DictionaryBuilderInterface: turns a list of entries (key, value, key-value
// payload, value payload) into a new, loaded dictionary. Builders register by
// name in their own registry, with the class name of the dictionary they
// build as alias; DictionaryBuilderFactory and
// dictionary_builder_utils::BuildDictionary find them by that class name.
//
// Builders are stateless and used once. Build sorts the caller's entries in
// place (the strings behind their views must outlive the build) and the
// static builders write entry_id and value_node_id into them. Every failure
// is logged and gives no dictionary.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_INTERFACE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "util/registration/registration.h"

namespace i18n_input::engine::hmm {

class DictionaryBuilderInterface {
 public:
  struct Entry {
    // Shares both chunks; both ids start at 0.
    Entry(absl::string_view key, absl::string_view value, const MemoryChunk& key_value_payload,
          const MemoryChunk& value_payload)
        : key(key),
          value(value),
          key_value_payload(key_value_payload),
          value_payload(value_payload) {}

    // Not owned; the key may be empty (an entry without a key).
    absl::string_view key;
    absl::string_view value;
    // Static dictionaries keep exactly one byte.
    MemoryChunk key_value_payload;
    MemoryChunk value_payload;
    // Written by the static builders: the pair's entry id and the node id of
    // the value in the trie that stores values.
    uint64_t entry_id = 0;
    uint64_t value_node_id = 0;
  };

  // The options of one trie.
  struct KeySetOptions {
    std::vector<char> allowed_key_bytes = TrieBuilderInterface::Options::DefaultAllowedKeyBytes();
    int32_t wildcard = 0;
    // "DATrie", "DartsCloneTrie", "MarisaTrie", "VariableValueLengthTrie".
    std::string trie_name;
    // The inner trie of a "VariableValueLengthTrie".
    std::string inner_trie_name;
  };

  using CompareFunc = bool (*)(const Entry& a, const Entry& b);

  struct Options {
    // The key trie (the data trie of single-trie dictionaries).
    KeySetOptions key_set;
    // The value trie of the two-trie dictionaries.
    KeySetOptions value_set;
    // The static builders' first sort.
    CompareFunc compare_func = &DictionaryBuilderInterface::DefaultEntryCompareFunc;
    int32_t key_value_payload_size = -1;
    int32_t value_payload_size = -1;
    bool store_value_fingerprint = false;
    // The static builders' compact variant.
    bool compact = false;
    // Recorded as the dictionary's supported token category.
    uint32_t token_category = 0;
    // No key trie and no key-value tables.
    bool build_value_only = false;
    uint8_t reserved_flag = 1;
    bool values_are_full_words = true;
  };

  virtual ~DictionaryBuilderInterface() = default;

  // A new, loaded dictionary of the entries, or null.
  virtual std::unique_ptr<DictionaryInterface> Build(const Options& options,
                                                     std::vector<Entry>* entries) = 0;

  // By key, then by value; bytes compare as unsigned, a proper prefix first.
  static bool DefaultEntryCompareFunc(const Entry& a, const Entry& b);
  // True when a has a key and b has none: a stable sort by it moves the
  // entries without a key behind the others.
  static bool EmptyKeyCompareFunc(const Entry& a, const Entry& b);
};

using DictionaryBuilderInterfaceRegisterer =
    util_registration::FactoryRegisterer<DictionaryBuilderInterface>;

class DictionaryBuilderFactory {
 public:
  // A new builder of the dictionary class `dictionary_name` (resolved through
  // the builder alias registry), or null, logged, for a class no builder is
  // registered for.
  static std::unique_ptr<DictionaryBuilderInterface> CreateBuilderByDictionaryName(
      absl::string_view dictionary_name);
};

namespace dictionary_builder_utils {

// Builds the entries into a new dictionary of class `dictionary_name`; null
// when there is no builder for it or the build fails.
std::unique_ptr<DictionaryInterface> BuildDictionary(
    absl::string_view dictionary_name, const DictionaryBuilderInterface::Options& options,
    std::vector<DictionaryBuilderInterface::Entry>* entries);

}  // namespace dictionary_builder_utils

}  // namespace i18n_input::engine::hmm

#define I18N_INPUT_DICTIONARY_BUILDER_CONCAT_(a, b) a##b
// A name of its own for each registration in a translation unit, which may
// hold several sources (__COUNTER__, not __LINE__).
#define I18N_INPUT_DICTIONARY_BUILDER_REGISTRATION_(id) \
  I18N_INPUT_DICTIONARY_BUILDER_CONCAT_(kDictionaryBuilderRegistration, id)
// Registers the builder class, default-constructed, under `name`, then binds
// the dictionary class name `alias` to it.
#define REGISTER_DICTIONARY_BUILDER(cls, name, alias)                                         \
  static const bool I18N_INPUT_DICTIONARY_BUILDER_REGISTRATION_(__COUNTER__) = [] {          \
    ::i18n_input::engine::hmm::DictionaryBuilderInterfaceRegisterer::RegisterStatically(     \
        name, __FILE__, [] {                                                                  \
          return std::unique_ptr<::i18n_input::engine::hmm::DictionaryBuilderInterface>(     \
              new cls());                                                                     \
        });                                                                                   \
    ::util_registration::GetAliasRegistry<::i18n_input::engine::hmm::DictionaryBuilderInterface>() \
        .Insert(alias, name, __FILE__);                                                       \
    return true;                                                                              \
  }()

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_INTERFACE_H_
