// Word ids of the language model: fingerprints of the words, computed
// exactly as the model's builder did (digit folding, a 64-bit hash, a
// reduction into the ids above the reserved ones). Ids 0 to 4 are reserved:
// 0 is the sentence start, 1 the sentence end.

#ifndef NLP_COMMON_WORD_ID_MAP_H_
#define NLP_COMMON_WORD_ID_MAP_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"

class WordIdMapBase {
 public:
  virtual ~WordIdMapBase() = default;
  // Reads the map's description; false (with an error log) when invalid.
  virtual bool Initialize(const std::string& spec) = 0;
  virtual uint32_t WordToId(absl::string_view word) = 0;
  // Maps that cannot turn ids back into words keep these.
  virtual bool IdToWord(uint32_t id, std::string* word) {
    (void)id;
    (void)word;
    return false;
  }
  virtual bool HasIdToWord() const { return false; }
};

// Ids from the "Thumbprint" fingerprint of the word. The description is a
// serialized nlp::FingerprintVocabInfoProtocol.
class WordIdSimpleFingerprintMap : public WordIdMapBase {
 public:
  // Not initialized: call Initialize.
  WordIdSimpleFingerprintMap() = default;
  // Initializes from `spec`; an invalid description is fatal, so callers
  // holding data from a file check it with Initialize first.
  explicit WordIdSimpleFingerprintMap(const std::string& spec);

  bool Initialize(const std::string& spec) override;
  uint32_t WordToId(absl::string_view word) override { return Id(word); }
  // The same, for const users.
  uint32_t Id(absl::string_view word) const;

  // `text` with every decimal digit replaced by '#', when it has at least
  // two digits; otherwise `text` unchanged.
  std::string MapDigits(absl::string_view text) const;

  bool map_digits() const { return map_digits_; }
  int num_bits() const { return num_bits_; }
  uint32_t max_id() const { return max_id_; }

 private:
  bool map_digits_ = true;
  int num_bits_ = 0;
  uint32_t max_id_ = 0;
};

// The name of the only fingerprint function.
inline constexpr char kThumbprintFunctionName[] = "Thumbprint";

// The 64-bit "Thumbprint" hash of `len` bytes.
uint64_t ThumbprintHash64(const char* data, size_t len);

#endif  // NLP_COMMON_WORD_ID_MAP_H_
