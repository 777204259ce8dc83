// The general sentence features of the small models, registered in the
// "sentence+index feature function" registry: "capitalization",
// "hashed-char-ngrams", "word-byte" and "offset". Models over parser
// states reach them through the locator "token".

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_SENTENCE_FEATURES_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_SENTENCE_FEATURES_H_

#include <cstddef>

#include "nlp/brell/components/common/mobile/sentence.pb.h"

namespace nlp_brell {
namespace mobile {

// Registers the four features. They also register at start-up when their
// objects are linked; models call this so that programs need not link the
// library whole. Later calls do nothing.
void RegisterSentenceFeatureFunctions();

// Whether the focus names a token of the sentence.
inline bool InSentence(const Sentence& sentence, int focus) {
  return focus >= 0 && focus < sentence.token_size();
}

// The length of a UTF-8 character from the high four bits of its first
// byte: 0x0-0xB one byte, 0xC-0xD two, 0xE three, 0xF four.
inline size_t Utf8CharLength(char first_byte) {
  static constexpr unsigned char kLengths[16] = {1, 1, 1, 1, 1, 1, 1, 1,
                                                 1, 1, 1, 1, 2, 2, 3, 4};
  return kLengths[static_cast<unsigned char>(first_byte) >> 4];
}

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURES_SENTENCE_FEATURES_H_
