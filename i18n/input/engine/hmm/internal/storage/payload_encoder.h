// Payload encoders of the user dictionary: every entry carries a fixed
// 6-byte payload, a u32 flags-and-count word (little-endian) followed by a
// u16 day (little-endian, days since 1970-01-01 UTC modulo 65536).
//
// Two layouts of the word exist:
//
//   bit         PayloadEncoderV21 (major 2, 3)   PayloadEncoderV10 (major 0, 1)
//   31          modified                         modified
//   30          complete_key                     complete_key
//   28..29      expansion_type (2 low bits)      count
//   27          target_key                       count
//   count bits  0..26, clamped to 0x7FFFFFF      0..29, clamped to 0x3FFFFFFF
//
// The count is taken as an unsigned 32-bit number before clamping, so a
// negative count is stored as the encoder's largest count. The V10 layout
// has no target_key and no expansion type: writing ignores them, reading
// reports target_key false and expansion_type 0 when complete_key is set,
// 2 when it is clear.
//
// Encoders hold no state: one object may serve any number of dictionaries
// and threads.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PAYLOAD_ENCODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PAYLOAD_ENCODER_H_

#include <cstdint>

#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm {

class PayloadEncoderInterface {
 public:
  // The size of every payload.
  static constexpr uint64_t kPayloadSize = 6;

  virtual ~PayloadEncoderInterface() = default;

  // Makes `payload` exactly kPayloadSize bytes long and writes the word and
  // the day. False when `payload` is null or cannot be resized or written.
  virtual bool WriteToPayload(int32_t count, bool modified, bool complete_key,
                              bool target_key, uint16_t day,
                              int32_t expansion_type,
                              MemoryChunk* payload) const = 0;

  // Reads the fields that are asked for (non-null outputs). False when the
  // payload has fewer than 4 bytes, or fewer than 6 and `day` is asked for;
  // the outputs are then left unchanged.
  virtual bool FromPayload(const MemoryChunk& payload, int32_t* count,
                           bool* modified, bool* complete_key,
                           bool* target_key, uint16_t* day,
                           int32_t* expansion_type) const = 0;
};

class PayloadEncoderV21 : public PayloadEncoderInterface {
 public:
  static constexpr uint32_t kMaxCount = 0x7FFFFFF;

  bool WriteToPayload(int32_t count, bool modified, bool complete_key,
                      bool target_key, uint16_t day, int32_t expansion_type,
                      MemoryChunk* payload) const override;
  bool FromPayload(const MemoryChunk& payload, int32_t* count, bool* modified,
                   bool* complete_key, bool* target_key, uint16_t* day,
                   int32_t* expansion_type) const override;
};

class PayloadEncoderV10 : public PayloadEncoderInterface {
 public:
  static constexpr uint32_t kMaxCount = 0x3FFFFFFF;

  bool WriteToPayload(int32_t count, bool modified, bool complete_key,
                      bool target_key, uint16_t day, int32_t expansion_type,
                      MemoryChunk* payload) const override;
  bool FromPayload(const MemoryChunk& payload, int32_t* count, bool* modified,
                   bool* complete_key, bool* target_key, uint16_t* day,
                   int32_t* expansion_type) const override;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PAYLOAD_ENCODER_H_
