// KoreanJamoCombiner: which two jamo indexes combine into which third one
// (double initials, compound vowels, compound and old-Hangul finals), for
// one index space (KoreanDataUtils::kLead, kVowel or kAnyTail). The pairs
// are data of a dictionary file, not constants of the code.
//
// Record (little-endian): uint16 entry count N, then N entries of three
// uint16 (first, second, combined) in ascending (first, second) order, then
// zero bytes up to a multiple of 8 (an empty combiner takes 8 bytes). The
// index space is not stored: it comes from the constructor.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_JAMO_COMBINER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_JAMO_COMBINER_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

class KoreanJamoCombiner {
 public:
  // Jamo strings (conjoining characters): (first, second) -> combined.
  using JamoPairs = std::map<std::pair<std::string, std::string>, std::string>;

  explicit KoreanJamoCombiner(KoreanDataUtils::JamoType type) : type_(type) {}

  // Takes the pairs whose first jamo, read in final position, is of this
  // combiner's type; an index that cannot be looked up stays 0 and a repeated
  // pair keeps the later value.
  void Init(const JamoPairs& pairs);
  // The bytes the record took; 0, leaving the combiner unchanged, when the
  // chunk is shorter than the record. A repeated pair keeps the later value,
  // so the combiner may hold fewer pairs than the record.
  uint64_t Load(const MemoryChunk& chunk);
  // False also for more than 65535 pairs, which the record cannot count.
  bool Persist(StoragePersisterInterface* persister) const;
  uint64_t GetSerializedSizeInBytes() const;

  bool CombineTwoJamos(uint16_t first, uint16_t second, uint16_t* combined) const;

  KoreanDataUtils::JamoType type() const { return type_; }
  // The number of pairs.
  uint64_t size() const { return combinations_.size(); }

 private:
  std::map<std::pair<uint16_t, uint16_t>, uint16_t> combinations_;
  KoreanDataUtils::JamoType type_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_JAMO_COMBINER_H_
