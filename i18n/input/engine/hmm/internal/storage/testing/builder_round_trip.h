// Helpers for the dictionary builders' tests: entries that own their
// strings, and a dictionary reloaded through the data-model registry.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_BUILDER_ROUND_TRIP_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_BUILDER_ROUND_TRIP_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm::builder_testing {

// One entry as text; payloads as bytes ("" for an empty chunk).
struct TextEntry {
  std::string key;
  std::string value;
  std::string key_value_payload;
  std::string value_payload;
};

// Options with "MarisaTrie" key and value tries.
inline DictionaryBuilderInterface::Options MarisaOptions() {
  DictionaryBuilderInterface::Options options;
  options.key_set.trie_name = "MarisaTrie";
  options.value_set.trie_name = "MarisaTrie";
  return options;
}

// Builder entries viewing `texts`, which must outlive them (so never a
// temporary).
inline std::vector<DictionaryBuilderInterface::Entry> EntriesOf(
    const std::vector<TextEntry>& texts) {
  std::vector<DictionaryBuilderInterface::Entry> entries;
  for (const TextEntry& t : texts) {
    entries.emplace_back(t.key, t.value, chunk_bytes::ChunkOf(t.key_value_payload),
                         chunk_bytes::ChunkOf(t.value_payload));
  }
  return entries;
}

// What `built` persists, loaded into a new model created by `class_name`
// through the data-model registry; null (with a failure) unless it loads
// whole.
template <typename D>
std::unique_ptr<D> ReloadedByName(const DictionaryInterface* built, const std::string& class_name) {
  EXPECT_NE(built, nullptr);
  if (built == nullptr) return nullptr;
  const std::string bytes = chunk_bytes::PersistedBytes(*built);
  EXPECT_EQ(bytes.size(), built->GetSerializedSizeInBytes());
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(class_name);
  auto* typed = dynamic_cast<D*>(model.get());
  EXPECT_NE(typed, nullptr) << class_name;
  if (typed == nullptr) return nullptr;
  const absl::StatusOr<uint64_t> used = typed->LoadFromMemoryChunk(chunk_bytes::ChunkOf(bytes), "");
  EXPECT_TRUE(used.ok()) << used.status();
  if (!used.ok()) return nullptr;
  EXPECT_EQ(*used, bytes.size());
  model.release();
  return std::unique_ptr<D>(typed);
}

// Reads every built entry back from `d` by the ids the builder wrote into
// it: the value, its payload at `width` and (with `fingerprints`) its
// fingerprint by the value node; with `keys`, the key, value and key-value
// payload by the entry id of every entry that has a key.
inline void ExpectEntriesReadBack(const DictionaryInterface& d,
                                  const std::vector<DictionaryBuilderInterface::Entry>& entries,
                                  uint32_t width, bool keys, bool fingerprints) {
  using chunk_bytes::Bytes;
  for (const DictionaryBuilderInterface::Entry& e : entries) {
    SCOPED_TRACE(std::string(e.key) + " -> " + std::string(e.value));
    const uint64_t value_id =
        dictionary_utils::ValueBasedEntryId(static_cast<uint32_t>(e.value_node_id));
    std::string text;
    ASSERT_TRUE(d.GetValue(value_id, &text));
    EXPECT_EQ(text, e.value);
    MemoryChunk payload;
    if (width > 0) {
      ASSERT_TRUE(d.GetValuePayload(value_id, &payload));
      EXPECT_EQ(Bytes(payload),
                Bytes(memory_chunk_utils::ToMemoryChunkOfSize(e.value_payload, width)));
    }
    uint16_t fingerprint = 0;
    EXPECT_EQ(d.GetValueFingerprint(value_id, &fingerprint), fingerprints);
    if (fingerprints) {
      EXPECT_EQ(fingerprint, dictionary_utils::ValueFingerprint(e.value));
    }
    if (!keys || e.key.empty()) continue;
    ASSERT_TRUE(dictionary_utils::IsKeyBasedEntryId(e.entry_id));
    ASSERT_TRUE(d.GetKey(e.entry_id, &text));
    EXPECT_EQ(text, e.key);
    ASSERT_TRUE(d.GetValue(e.entry_id, &text));
    EXPECT_EQ(text, e.value);
    ASSERT_TRUE(d.GetKeyValuePayload(e.entry_id, &payload));
    const std::string expected = Bytes(e.key_value_payload);
    EXPECT_EQ(Bytes(payload), expected.empty() ? std::string(1, '\0') : expected);
  }
}

}  // namespace i18n_input::engine::hmm::builder_testing

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_BUILDER_ROUND_TRIP_H_
