/*
 * Yields one byte of the focus token's word, or a value above the byte range where there is none,
 * from the sentence alone and without a workspace.
 */
#include "nlp/brell/components/common/mobile/features/word_byte.h"

#include "nlp/brell/components/common/mobile/features/sentence_features.h"

namespace nlp_brell {
namespace mobile {

bool WordByte::Init(TaskContext* context) {
  (void)context;
  set_feature_type(new ByteFeatureType(name()));
  return true;
}

FeatureValue WordByte::Compute(const WorkspaceSet& workspaces,
                               const Sentence& sentence, int focus) const {
  (void)workspaces;
  constexpr FeatureValue kNoByte = 256;
  if (!InSentence(sentence, focus)) return kNoByte;
  const std::string& word = sentence.token(focus).word();
  const int64_t length = static_cast<int64_t>(word.size());
  int64_t position = argument();
  if (position < 0) position += length;
  // An empty word fails this test for every argument.
  if (position < 0 || position >= length) return kNoByte;
  // Plain char may be signed, which would make bytes from 0x80 up negative.
  return static_cast<unsigned char>(word[position]);
}

BRELL_STATIC_REGISTRATION(WordByte);

}  // namespace mobile
}  // namespace nlp_brell
