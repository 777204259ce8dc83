/*
 * Builds mutable dictionaries in a two-trie and a single-trie layout. Each Build starts from empty
 * tries and freshly initialized tables, passes their ownership to a new dictionary, and only then
 * adds the entries through that dictionary's own editor. The single-trie builder borrows the trie,
 * metadata and filling helpers of the two-trie one, so a change to a helper affects both layouts.
 * Failures come back as a null pointer, and a partly filled dictionary is destroyed, not returned.
 */
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"
#include "i18n/input/engine/lib/internal/range_table.h"

namespace i18n_input::engine::hmm {

std::unique_ptr<TrieInterface> MutableDictionaryBuilder::BuildEmptyTrie(
    absl::string_view trie_name, const TrieBuilderInterface::Options& options) {
  std::unique_ptr<TrieBuilderInterface> builder =
      TrieBuilderFactory::CreateBuilderByTrieName(trie_name);
  // A trie name without a builder ends here as null, which both Build methods test for before they
  // construct a dictionary.
  if (builder == nullptr) return nullptr;
  std::vector<TrieBuilderInterface::Entry> none;
  return builder->Build(options, &none);
}

TrieBuilderInterface::Options MutableDictionaryBuilder::TrieOptions(const KeySetOptions& key_set,
                                                                    int32_t value_size) {
  TrieBuilderInterface::Options options;
  options.allowed_key_bytes = key_set.allowed_key_bytes;
  // The cast keeps the low eight bits, so a wildcard of -1 would be passed on as 255.
  options.wildcard = static_cast<uint8_t>(key_set.wildcard);
  options.key_order = 0;
  options.inner_trie_name = key_set.inner_trie_name;
  options.value_size = value_size;
  return options;
}

proto::MutableDictionaryMetaData MutableDictionaryBuilder::MetaData(const Options& options) {
  proto::MutableDictionaryMetaData metadata;
  metadata.set_bytes_per_key_value_payload(options.key_value_payload_size);
  metadata.set_bytes_per_value_payload(options.value_payload_size);
  metadata.set_use_key_fingerprint(false);
  metadata.set_use_value_fingerprint(options.store_value_fingerprint);
  metadata.set_supported_token_category(static_cast<int32_t>(options.token_category));
  return metadata;
}

std::unique_ptr<DictionaryInterface> MutableDictionaryBuilder::AddEntries(
    std::unique_ptr<MutableDictionaryInterface> dictionary, std::vector<Entry>* entries) {
  if (dictionary == nullptr || entries == nullptr) return nullptr;
  // Sorts the caller's vector in place, so its order has changed afterwards even if adding fails.
  // Entries that compare equal may end up in either order.
  std::sort(entries->begin(), entries->end(), &DictionaryBuilderInterface::DefaultEntryCompareFunc);
  // Being a local, the editor is destroyed before the dictionary on the failure paths; on success
  // the returned pointer already owns the dictionary when the editor goes.
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(dictionary->Edit());
  if (editor == nullptr) return nullptr;
  for (const Entry& entry : *entries) {
    // One refused entry gives up the whole dictionary, including the entries added before it.
    if (!editor->Add(entry.key, entry.value, entry.key_value_payload, entry.value_payload)) {
      return nullptr;
    }
  }
  return dictionary;
}

std::unique_ptr<DictionaryInterface> MutableDictionaryBuilder::Build(const Options& options,
                                                                     std::vector<Entry>* entries) {
  // Negative payload sizes are "unset" in the options: nothing to build.
  if (options.key_value_payload_size < 0 || options.value_payload_size < 0) {
    LOG(ERROR) << "A mutable dictionary needs both payload sizes.";
    return nullptr;
  }
  // Bytes stored in each value node ahead of the payload size; a fingerprint takes two more. With
  // a payload of 8 the value trie gets a value size of 14 with fingerprints and 12 without.
  const int32_t value_header = options.store_value_fingerprint ? 6 : 4;
  std::unique_ptr<TrieInterface> key_trie =
      BuildEmptyTrie(options.key_set.trie_name, TrieOptions(options.key_set, 4));
  std::unique_ptr<TrieInterface> value_trie =
      BuildEmptyTrie(options.value_set.trie_name,
                     TrieOptions(options.value_set, options.value_payload_size + value_header));
  auto key_ranges = std::make_unique<RangeTable>();
  auto value_ranges = std::make_unique<RangeTable>();
  // The cast relies on the check for negative sizes above: -1 would turn into 4294967295, and
  // adding 4 would wrap around to a record of 3 bytes.
  auto key_value_phrases =
      std::make_unique<FixedPhraseTable>(static_cast<uint32_t>(options.key_value_payload_size) + 4);
  auto value_key_phrases = std::make_unique<FixedPhraseTable>(4);
  // The null tests and the Initialize calls must come before the moves below, since these pointers
  // are empty once the dictionary has taken them over.
  if (key_trie == nullptr || value_trie == nullptr || !key_ranges->Initialize() ||
      !value_ranges->Initialize() || !key_value_phrases->Initialize() ||
      !value_key_phrases->Initialize()) {
    return nullptr;
  }
  auto dictionary = std::make_unique<MutableDictionary>(
      MetaData(options), std::move(key_trie), std::move(value_trie), std::move(key_ranges),
      std::move(value_ranges), std::move(key_value_phrases), std::move(value_key_phrases));
  return AddEntries(std::move(dictionary), entries);
}

std::unique_ptr<DictionaryInterface> SingleTrieMutableDictionaryBuilder::Build(
    const Options& options, std::vector<Entry>* entries) {
  if (options.key_value_payload_size < 0) {
    LOG(ERROR) << "A mutable dictionary needs its key-value payload size.";
    return nullptr;
  }
  // With fingerprints or without: the dictionary stores the same node value.
  std::unique_ptr<TrieInterface> trie = MutableDictionaryBuilder::BuildEmptyTrie(
      options.key_set.trie_name, MutableDictionaryBuilder::TrieOptions(
                                     options.key_set, SingleTrieMutableDictionary::kNodeValueSize));
  auto ranges = std::make_unique<RangeTable>();
  // One phrase table serves this layout, with 8 bytes added to the payload where the two-trie
  // layout adds 4: a payload of 4 gives records of 12 bytes.
  auto phrases =
      std::make_unique<FixedPhraseTable>(static_cast<uint32_t>(options.key_value_payload_size) + 8);
  if (trie == nullptr || !ranges->Initialize() || !phrases->Initialize()) return nullptr;
  auto dictionary = std::make_unique<SingleTrieMutableDictionary>(
      MutableDictionaryBuilder::MetaData(options), std::move(trie), std::move(ranges),
      std::move(phrases));
  return MutableDictionaryBuilder::AddEntries(std::move(dictionary), entries);
}

namespace dictionary_builder_utils {

std::unique_ptr<MutableDictionaryInterface> BuildMutableDictionary(
    absl::string_view dictionary_name, const DictionaryBuilderInterface::Options& options,
    std::vector<DictionaryBuilderInterface::Entry>* entries) {
  std::unique_ptr<DictionaryInterface> built = BuildDictionary(dictionary_name, options, entries);
  // The cast yields null both for a failed build and for a dictionary that cannot be edited; in
  // the second case the built object is freed on return.
  auto* mutable_dictionary = dynamic_cast<MutableDictionaryInterface*>(built.get());
  if (mutable_dictionary == nullptr) return nullptr;
  // Ownership is given up only after the cast has succeeded. Releasing earlier would leak a
  // dictionary of the wrong kind, and not releasing would leave two owners of one object.
  built.release();
  return std::unique_ptr<MutableDictionaryInterface>(mutable_dictionary);
}

}  // namespace dictionary_builder_utils

// The last string matches the class that this builder's Build creates, so the two have to change
// together.
REGISTER_DICTIONARY_BUILDER(MutableDictionaryBuilder, "MutableDictionaryBuilder",
                            "MutableDictionary");
REGISTER_DICTIONARY_BUILDER(SingleTrieMutableDictionaryBuilder,
                            "SingleTrieMutableDictionaryBuilder", "SingleTrieMutableDictionary");

}  // namespace i18n_input::engine::hmm
