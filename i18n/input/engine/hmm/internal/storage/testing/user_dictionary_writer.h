// User dictionary images of every major version, for tests and fuzz seeds.
// The header and metadata block are written by hand from their layouts
// (user_dictionary_file.h); the underlying dictionary's image is given.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_USER_DICTIONARY_WRITER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_USER_DICTIONARY_WRITER_H_

#include <cstdint>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/user_dictionary_file.h"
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
