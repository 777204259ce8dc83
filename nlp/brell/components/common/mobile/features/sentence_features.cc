#include "nlp/brell/components/common/mobile/features/sentence_features.h"

#include <mutex>

#include "nlp/brell/components/common/mobile/features/capitalization.h"
#include "nlp/brell/components/common/mobile/features/hashed_char_ngrams.h"
#include "nlp/brell/components/common/mobile/features/offset.h"
#include "nlp/brell/components/common/mobile/features/word_byte.h"

namespace nlp_brell {
namespace mobile {

void RegisterSentenceFeatureFunctions() {
  // Registries are not synchronized: models built on several threads
  // register one after the other.
  static std::once_flag once;
  std::call_once(once, [] {
    Capitalization::RegisterClass();
    HashedCharNgramsFunction::RegisterClass();
    WordByte::RegisterClass();
    Offset::RegisterClass();
  });
}

}  // namespace mobile
}  // namespace nlp_brell
