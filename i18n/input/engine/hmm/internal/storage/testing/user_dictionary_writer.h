// User dictionary images of every major version, for tests and fuzz seeds.
// The header and metadata block are written by hand from their layouts
// (user_dictionary_file.h); the underlying dictionary's image is given.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_USER_DICTIONARY_WRITER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_USER_DICTIONARY_WRITER_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary_file.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm::user_dictionary_writer {

// Zero bytes that make `length` a multiple of 8.
inline std::string Fill(uint64_t length) { return std::string((8 - length % 8) % 8, '\0'); }

// The 16 header bytes; `checksum` 0 computes the right one.
inline std::string Header(uint32_t major_version, uint32_t minor_version, uint64_t checksum = 0) {
  if (checksum == 0) checksum = user_dictionary_file::VersionChecksum(major_version, minor_version);
  return chunk_bytes::Le64(checksum) + chunk_bytes::Le32(major_version) +
         chunk_bytes::Le32(minor_version);
}

// A version-0 to 2 metadata block: the property payload is written only
// when both version numbers are non-zero.
inline std::string LegacyMetaData(uint32_t major_version, uint32_t minor_version,
                                  int64_t dictionary_count, int64_t last_sync_time,
                                  const std::string& property_payload) {
  std::string block = chunk_bytes::Le64(static_cast<uint64_t>(dictionary_count)) +
                      chunk_bytes::Le64(static_cast<uint64_t>(last_sync_time));
  if (major_version != 0 && minor_version != 0) {
    block += chunk_bytes::Le64(property_payload.size()) + property_payload +
             Fill(property_payload.size());
  }
  return block;
}

// A version-3 metadata block.
inline std::string MetaData(const proto::UserDictionaryMetaData& metadata) {
  const std::string message = metadata.SerializeAsString();
  return chunk_bytes::Le32(static_cast<uint32_t>(message.size())) + message +
         Fill(4 + message.size());
}

// A learned entry with its payload fields.
using LearnedEntry = UserDictionary::Entry;

// The underlying dictionary (of class `class_name`) of a user dictionary
// holding `entries`, their payloads packed by `encoder`; null when the build
// fails.
inline std::unique_ptr<MutableDictionaryInterface> Underlying(
    const std::vector<LearnedEntry>& entries, const PayloadEncoderInterface& encoder,
    int32_t token_category = 0, absl::string_view class_name = "MutableDictionary") {
  std::vector<MemoryChunk> payloads(entries.size());
  std::vector<DictionaryBuilderInterface::Entry> built;
  for (size_t i = 0; i < entries.size(); ++i) {
    const LearnedEntry& e = entries[i];
    if (!encoder.WriteToPayload(e.count, e.modified, e.complete_key, e.target_key, e.day,
                                e.expansion_type, &payloads[i])) {
      return nullptr;
    }
    built.emplace_back(e.key, e.value, payloads[i], MemoryChunk());
  }
  return dictionary_builder_utils::BuildMutableDictionary(
      class_name, UserDictionary::UnderlyingOptions(token_category), &built);
}

// A version-3 image of a user dictionary holding `entries`.
inline std::string Image(const std::vector<LearnedEntry>& entries,
                         const proto::UserDictionaryMetaData& metadata,
                         absl::string_view class_name = "MutableDictionary") {
  const std::unique_ptr<MutableDictionaryInterface> dictionary =
      Underlying(entries, PayloadEncoderV21(), 0, class_name);
  if (dictionary == nullptr) return "";
  const std::string underlying = chunk_bytes::PersistedBytes(*dictionary);
  return Header(3, 1) + MetaData(metadata) + underlying + Fill(underlying.size());
}

// The image of `dictionary` as a file of major version 0 to 2 holds it: the
// pieces after the metadata message, behind the 24-byte legacy record.
inline std::string LegacyMutableDictionaryImage(const MutableDictionaryInterface& dictionary) {
  const std::string current = chunk_bytes::PersistedBytes(dictionary);
  uint32_t length = 0;
  if (current.size() < 4) return "";
  std::memcpy(&length, current.data(), 4);
  proto::MutableDictionaryMetaData metadata;
  if (current.size() < 4 + uint64_t{length} ||
      !metadata.ParseFromArray(current.data() + 4, static_cast<int>(length))) {
    return "";
  }
  const uint32_t words[6] = {0,
                             static_cast<uint32_t>(metadata.bytes_per_key_value_payload()),
                             static_cast<uint32_t>(metadata.bytes_per_value_payload()),
                             metadata.use_key_fingerprint() ? 1u : 0u,
                             metadata.use_value_fingerprint() ? 1u : 0u,
                             static_cast<uint32_t>(metadata.size())};
  const uint64_t message = 4 + uint64_t{length};
  return std::string(reinterpret_cast<const char*>(words), sizeof(words)) +
         current.substr(message + buffer_utils::FillSize(message, 8));
}

// A whole legacy image around the underlying dictionary's image.
inline std::string LegacyImage(uint32_t major_version, uint32_t minor_version,
                               int64_t dictionary_count, int64_t last_sync_time,
                               const std::string& property_payload,
                               const std::string& underlying_image) {
  return Header(major_version, minor_version) +
         LegacyMetaData(major_version, minor_version, dictionary_count, last_sync_time,
                        property_payload) +
         underlying_image + Fill(underlying_image.size());
}

}  // namespace i18n_input::engine::hmm::user_dictionary_writer

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_USER_DICTIONARY_WRITER_H_
