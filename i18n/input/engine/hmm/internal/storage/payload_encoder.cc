/*
 * Packs an entry's count, flags and day into six bytes and unpacks them again. Both writers build
 * a 32-bit word and hand it to WriteWordAndDay, which does all the work on the output chunk. Both
 * readers call ReadWordAndSharedFields first, then decode the bits that differ between the layouts
 * from the word it returns. Nothing in the bytes tells the layouts apart, so a payload must be
 * read by the class that wrote it.
 */
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"

#include <algorithm>

namespace i18n_input::engine::hmm {
namespace {

constexpr uint32_t kModifiedBit = 1u << 31;
constexpr uint32_t kCompleteKeyBit = 1u << 30;
constexpr uint32_t kTargetKeyBit = 1u << 27;
constexpr int kExpansionTypeShift = 28;

// Writes `word` and `day` little-endian into a 6-byte payload.
bool WriteWordAndDay(uint32_t word, uint16_t day, MemoryChunk* payload) {
  if (payload == nullptr) return false;
  // Longer chunks are resized too, so no old bytes trail the six written here.
  if (payload->GetSize() != PayloadEncoderInterface::kPayloadSize &&
      !payload->Resize(PayloadEncoderInterface::kPayloadSize)) {
    return false;
  }
  char* p = payload->GetBasePointer();
  if (p == nullptr) return false;
  // Shifting picks bytes by value, so the stored order does not depend on the CPU: 0x98000005
  // becomes 05 00 00 98.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(word >> (8 * i));
  p[4] = static_cast<char>(day & 0xFF);
  p[5] = static_cast<char>(day >> 8);
  return true;
}

// Reads the word, and the fields both layouts share that are asked for.
// False, with the outputs unchanged, when the payload is too short: 4 bytes
// for the word, 6 when the day is asked for.
bool ReadWordAndSharedFields(const MemoryChunk& payload, uint32_t max_count,
                             uint32_t* word, int32_t* count, bool* modified,
                             bool* complete_key, uint16_t* day) {
  const uint64_t needed = day != nullptr ? PayloadEncoderInterface::kPayloadSize : 4;
  // Must stay ahead of the first store, or a failed read would leave some outputs changed.
  if (payload.GetSize() < needed) return false;
  // Unsigned bytes matter: a signed char holding 0x98 would widen to 0xFFFFFF98 and spoil the
  // higher bytes.
  const auto* p =
      reinterpret_cast<const unsigned char*>(payload.GetConstBasePointer());
  *word = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
          uint32_t{p[3]} << 24;
  if (day != nullptr) *day = static_cast<uint16_t>(p[4] | p[5] << 8);
  // The limit doubles as a bit mask, which works only while it is a run of low one bits.
  if (count != nullptr) *count = static_cast<int32_t>(*word & max_count);
  if (modified != nullptr) *modified = (*word & kModifiedBit) != 0;
  if (complete_key != nullptr) *complete_key = (*word & kCompleteKeyBit) != 0;
  return true;
}

uint32_t FlagBits(bool modified, bool complete_key) {
  return (modified ? kModifiedBit : 0) | (complete_key ? kCompleteKeyBit : 0);
}

}  // namespace

bool PayloadEncoderV21::WriteToPayload(int32_t count, bool modified,
                                       bool complete_key, bool target_key,
                                       uint16_t day, int32_t expansion_type,
                                       MemoryChunk* payload) const {
  // Clamping comes before the flags are added: 200000000 is 0xBEBC200, whose bit 27 would
  // otherwise read back as target_key.
  uint32_t word = std::min(static_cast<uint32_t>(count), kMaxCount);
  word |= FlagBits(modified, complete_key);
  if (target_key) word |= kTargetKeyBit;
  // Without the mask, a type of 5 would also set bit 30, complete_key; with it, 5 is stored as 1.
  word |= (static_cast<uint32_t>(expansion_type) & 3u) << kExpansionTypeShift;
  return WriteWordAndDay(word, day, payload);
}

bool PayloadEncoderV21::FromPayload(const MemoryChunk& payload, int32_t* count,
                                    bool* modified, bool* complete_key,
                                    bool* target_key, uint16_t* day,
                                    int32_t* expansion_type) const {
  uint32_t word = 0;
  if (!ReadWordAndSharedFields(payload, kMaxCount, &word, count, modified,
                               complete_key, day)) {
    return false;
  }
  if (target_key != nullptr) *target_key = (word & kTargetKeyBit) != 0;
  if (expansion_type != nullptr) {
    *expansion_type = static_cast<int32_t>((word >> kExpansionTypeShift) & 3u);
  }
  return true;
}

bool PayloadEncoderV10::WriteToPayload(int32_t count, bool modified,
                                       bool complete_key, bool /*target_key*/,
                                       uint16_t day, int32_t /*expansion_type*/,
                                       MemoryChunk* payload) const {
  uint32_t word = std::min(static_cast<uint32_t>(count), kMaxCount);
  word |= FlagBits(modified, complete_key);
  return WriteWordAndDay(word, day, payload);
}

bool PayloadEncoderV10::FromPayload(const MemoryChunk& payload, int32_t* count,
                                    bool* modified, bool* complete_key,
                                    bool* target_key, uint16_t* day,
                                    int32_t* expansion_type) const {
  uint32_t word = 0;
  if (!ReadWordAndSharedFields(payload, kMaxCount, &word, count, modified,
                               complete_key, day)) {
    return false;
  }
  if (target_key != nullptr) *target_key = false;
  // Tested on the word rather than through complete_key, which may be null.
  if (expansion_type != nullptr) {
    *expansion_type = (word & kCompleteKeyBit) != 0 ? 0 : 2;
  }
  return true;
}

}  // namespace i18n_input::engine::hmm
