// TokenEncodingInterface: turns the token strings of a language whose
// letters lie in one Unicode block into compact byte strings (one byte per
// letter) and back, so that trie keys stay short. Encodings are stored in
// model images after a type-name record and recreated by that name through
// the token-encoding registry (TokenEncodingFactory).
//
// Encoding and decoding append to their output and never clear it; on a
// false answer what was appended before the failure stays. An encoding
// without a block (a new one, or one whose language is not supported)
// encodes and decodes nothing.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_ENCODING_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_ENCODING_INTERFACE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "util/registration/registration.h"
#include "util/utf8/unilib.h"

namespace i18n_input::engine::hmm {

class TokenEncodingInterface {
 public:
  virtual ~TokenEncodingInterface() = default;

  // Sets the language (an i18n::languages::Language value) and its block;
  // false, logged, for a language the encoding has no block for (the
  // language is kept, the block left as it was).
  virtual bool SetLanguage(int32_t language) = 0;
  virtual bool Encode(absl::string_view text, std::string* output) const = 0;
  // The text of all tokens in the bytes, concatenated.
  virtual bool Decode(absl::string_view bytes, std::string* output) const = 0;
  // One string per token.
  virtual bool DecodeToTokens(absl::string_view bytes, std::vector<std::string>* tokens) const = 0;
  // The registered name.
  virtual std::string GetClassName() const = 0;
  // The model contract of storage_utils.h: the bytes of the image, 0 when
  // the chunk is too short.
  virtual uint64_t Load(const MemoryChunk& chunk) = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual uint64_t GetSerializedSizeInBytes() const = 0;
};

using TokenEncodingInterfaceRegisterer =
    util_registration::FactoryRegisterer<TokenEncodingInterface>;

// What the block encodings share: the code point a strict UTF-8 decode
// answers for bytes that are no character (text holding them does not
// encode), and the UTF-8 bytes of a code point appended to `output`.
inline constexpr int32_t kReplacementCharacter = 0xFFFD;
inline void AppendUTF8(int32_t code_point, std::string* output) {
  char buffer[4];
  output->append(buffer, UniLib::EncodeUTF8Char(code_point, buffer));
}

// Creates encodings by registered name (no aliases).
class TokenEncodingFactory {
 public:
  // A new encoding without a block, or null for a name that is not
  // registered.
  static std::unique_ptr<TokenEncodingInterface> CreateByTypeName(const std::string& name) {
    return TokenEncodingInterfaceRegisterer::CreateByName(name);
  }
};

}  // namespace i18n_input::engine::hmm

#define I18N_INPUT_TOKEN_ENCODING_CONCAT_(a, b) a##b
// A name of its own for each registration in a translation unit, which may
// hold several sources (__COUNTER__, not __LINE__).
#define I18N_INPUT_TOKEN_ENCODING_REGISTRATION_(id) \
  I18N_INPUT_TOKEN_ENCODING_CONCAT_(kTokenEncodingRegistration, id)
// Registers the class, default-constructed, under `name`.
#define REGISTER_TOKEN_ENCODING(cls, name)                                                   \
  static const bool I18N_INPUT_TOKEN_ENCODING_REGISTRATION_(__COUNTER__) = [] {             \
    ::i18n_input::engine::hmm::TokenEncodingInterfaceRegisterer::RegisterStatically(        \
        name, __FILE__, [] {                                                                 \
          return std::unique_ptr<::i18n_input::engine::hmm::TokenEncodingInterface>(new cls()); \
        });                                                                                  \
    return true;                                                                             \
  }()

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_ENCODING_INTERFACE_H_
