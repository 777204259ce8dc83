// The translation options of one sentence: for every source phrase (a run
// of source words) the target phrases that may translate it, each with a
// score (higher is better), plus what the search needs to know about the
// sentence: its language pair, text, segment and the features with their
// weights. A tablet lives in memory for one decode; the chart keeps its own
// copy.
//
// Iteration order matters: source phrases in SrcPhrase order, and the
// target phrases of one source phrase in TrgPhrase order. The chart creates
// its edges in this order and the search visits them in it.
#ifndef NLP_VESK_MT_PHRASE_TABLET_H_
#define NLP_VESK_MT_PHRASE_TABLET_H_

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "nlp/common/segment.pb.h"
#include "nlp/vesk/base/hybrid_vector.h"
#include "nlp/vesk/mt/ff_spec.pb.h"
#include "nlp/vesk/mt/phrase.pb.h"
#include "nlp/vesk/nlp/config.h"

namespace vesk_mt {

// The feature vector of the search.
using FeatureVector = vesk_base::HybridVectorT<unsigned long long, double>;

// A source phrase. Orders by its words, lexicographically, each word by
// its unsigned bytes (a proper prefix first).
struct SrcPhrase {
  std::vector<std::string> words;

  bool operator<(const SrcPhrase& other) const { return words < other.words; }
  bool operator==(const SrcPhrase& other) const { return words == other.words; }
};

// A target phrase. Its key is (words, src_words, s2t_alignment,
// t2s_alignment, filter_reason); the feature values are not part of it, so
// two phrases that differ only in `ffs` are the same entry.
struct TrgPhrase {
  std::vector<std::string> words;
  // The source side as this entry saw it; empty for phrases the front end
  // adds.
  std::vector<std::string> src_words;
  // The phrase's feature values; the dense part follows the tablet's
  // concatenated feature weights.
  FeatureVector ffs;
  // Bit t of byte s (byte 0 least significant): source word s is aligned
  // to target word t. The t2s form holds bit s of byte t.
  uint64_t s2t_alignment = 0;
  uint64_t t2s_alignment = 0;
  TrgPhrasePB::FilterReason filter_reason = TrgPhrasePB::NOT_FILTERED;

  bool operator<(const TrgPhrase& other) const {
    return std::tie(words, src_words, s2t_alignment, t2s_alignment, filter_reason) <
           std::tie(other.words, other.src_words, other.s2t_alignment, other.t2s_alignment,
                    other.filter_reason);
  }
};

// The phrase map itself: source phrase to (target phrase to score).
// Inserting a target phrase that is already present keeps the entry and
// score there; only an assignment to the mapped score changes it.
class PhraseTablet : public std::map<SrcPhrase, std::map<TrgPhrase, float>> {
 public:
  PhraseTablet(const vesk_nlp::Config& config, const std::string& text,
               const nlp::Segment& preproc, const std::vector<FF>& ffs)
      : config(config), text(text), preproc(preproc), ffs(ffs) {}

  // The language pair of the sentence.
  vesk_nlp::Config config;
  // The sentence text.
  std::string text;
  // The sentence as a segment; the chart reads its surface words and
  // annotations.
  nlp::Segment preproc;
  // The features of the search in order, with their weights.
  std::vector<FF> ffs;
};

// Refills one tablet sentence after sentence without giving its memory
// back: Clear sets the tablet's map nodes aside, and the entries of the
// next sentence are written into them (so their word vectors, strings and
// feature vectors keep their capacity). The tablet comes out exactly as if
// the same entries had been added to an empty one. The tablet must outlive
// the refiller, and nothing else may add to it or take from it.
class PhraseTabletRefiller {
 public:
  using Targets = std::map<TrgPhrase, float>;

  explicit PhraseTabletRefiller(PhraseTablet* tablet) : tablet_(tablet) {}

  // Empties the tablet's phrase map, keeping its nodes.
  void Clear();
  // The targets of `source`, an empty entry added when it is new (as
  // `(*tablet)[source]`).
  Targets& Source(const SrcPhrase& source);
  // Adds `target` with `score`; an equal target already there stays as it
  // is (as `targets->emplace(target, score)`).
  void Add(Targets* targets, const TrgPhrase& target, float score);
  // Adds `target` with `score`, or gives an equal target already there
  // that score (as `(*targets)[target] = score`).
  void Set(Targets* targets, const TrgPhrase& target, float score);

 private:
  // The place of `target` in `targets`, inserted from a kept node when new.
  Targets::iterator Find(Targets* targets, const TrgPhrase& target, float score, bool* added);

  PhraseTablet* tablet_;
  std::vector<PhraseTablet::node_type> sources_;
  std::vector<Targets::node_type> targets_;
};

}  // namespace vesk_mt

#endif  // NLP_VESK_MT_PHRASE_TABLET_H_
