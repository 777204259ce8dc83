// The two phrase features of the offline decoder, whose values the front
// end stores in every target phrase:
//
//   "OFFLINE_CDEFAULT"  1 for an identity phrase that copies a word without
//                       translation, 0 for a dictionary candidate;
//   "OFFLINE_PHRASE"    the candidate's cost, 0 for an identity phrase.
//
// Both are registered in the feature-function registry (this library is
// linked whole) and score one value without state.
#ifndef NLP_TAVIK_DECODER_OFFLINE_PHRASE_FEATURES_H_
#define NLP_TAVIK_DECODER_OFFLINE_PHRASE_FEATURES_H_

#include <string>

#include "nlp/vesk/mt/feature_function.h"

namespace vesk_mt {

class OfflineCDefault : public PhraseFeatureFunction {
 public:
  using PhraseFeatureFunction::PhraseFeatureFunction;
  std::string GetFFName() const override { return "OFFLINE_CDEFAULT"; }
};

class OfflinePhrase : public PhraseFeatureFunction {
 public:
  using PhraseFeatureFunction::PhraseFeatureFunction;
  std::string GetFFName() const override { return "OFFLINE_PHRASE"; }
};

}  // namespace vesk_mt

#endif  // NLP_TAVIK_DECODER_OFFLINE_PHRASE_FEATURES_H_
