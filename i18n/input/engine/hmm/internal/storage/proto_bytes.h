// Parsing the storage layer's messages from bytes, and writing them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PROTO_BYTES_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PROTO_BYTES_H_

#include <limits>
#include <string>

#include "absl/strings/string_view.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "google/protobuf/message_lite.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// Parses all of `bytes` into `message`; false when they do not parse (or
// pass the 2 GiB the parser can take).
inline bool ParseFromBytes(absl::string_view bytes, google::protobuf::MessageLite* message) {
  return bytes.size() <= static_cast<size_t>(std::numeric_limits<int>::max()) &&
         message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

// The message's bytes, the same for equal messages: map entries in key
// order (the default writer orders them by a hash seeded per map).
inline std::string SerializeDeterministically(const google::protobuf::MessageLite& message) {
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&coded);
  }
  return bytes;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PROTO_BYTES_H_
