// The search lattice of one sentence. A phrase tablet becomes a graph with
// one node per word boundary (n + 1 nodes for n words) and one edge per
// usable (source span, target phrase) pair, in the tablet's order; beside
// the graph stand an edge for the sentence-begin marker "<S>" (span -1..0)
// and one for the sentence-end marker "</S>" (span n..n+1), the longest
// usable phrase start per word, and the reordering constraints: the zone
// and the wall of every position (see rift.h).
//
// The chart owns its tablet: a copy of the one given to Reset, or the one
// the caller refills in place (mutable_tablet) before calling Build. The
// edges point into it, so they stay valid until the tablet changes or the
// chart ends. A chart rebuilt for every sentence keeps the memory of its
// lattice. A built chart is read-only and may be read from several
// threads.
#ifndef NLP_VESK_MT_CHART_H_
#define NLP_VESK_MT_CHART_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nlp/vesk/base/graph.h"
#include "nlp/vesk/mt/chart_spec.pb.h"
#include "nlp/vesk/mt/phrase_tablet.h"

namespace vesk_mt {

// A lattice node; nodes are known by their place in the backbone.
struct ChartNode {
  std::string Label() const { return ""; }
};

// A lattice edge: a target phrase for the source words start..end-1.
struct ChartEdge {
  const SrcPhrase* src = nullptr;
  const TrgPhrase* trg = nullptr;
  // The tablet's score (higher is better); 0 for the marker edges.
  float cost = 0;
  int32_t start = 0;
  int32_t end = 0;

  // "SRC: <words> TRG: <words> SPAN: <start> <end>".
  std::string Label() const;
};

class Chart : public vesk_base::Graph<ChartNode, ChartEdge> {
 public:
  static constexpr char kSentBeg[] = "<S>";
  static constexpr char kSentEnd[] = "</S>";

  // Copies the chart spec and collects its rift tokens per language-pair id; two
  // entries of one pair are a programming error that ends the process.
  explicit Chart(const ChartSpec& spec);

  // Rebuilds the chart from a copy of `tablet`.
  void Reset(const PhraseTablet& tablet);
  // The chart's tablet, for the caller to refill for the next sentence and
  // then call Build; null before the first Reset. While it is being
  // refilled the chart must not be read.
  PhraseTablet* mutable_tablet() { return pt_.get(); }
  // Builds nodes, edges and constraints from the chart's tablet.
  void Build();
  // Sets the zones and walls from the sentence's surface words.
  void ReorderingConstraints(const std::vector<std::string>& surface);

  const std::vector<Node*>& Backbone() const { return backbone_; }
  const ChartEdge& begin_edge() const { return begin_edge_; }
  const ChartEdge& end_edge() const { return end_edge_; }
  const PhraseTablet& tablet() const { return *pt_; }
  const std::vector<FF>& FFs() const { return pt_->ffs; }
  // Per word: the longest usable phrase starting there (0 for none).
  const std::vector<int>& longest_start() const { return longest_start_; }
  // The most words of any source phrase of the tablet.
  int longest_source_phrase() const { return longest_source_phrase_; }
  // n + 2 entries: begin marker, the words, end marker.
  const std::vector<int>& rift() const { return rift_; }
  const std::vector<int>& wall() const { return wall_; }

 private:
  ChartSpec spec_;
  std::map<uint32_t, std::set<std::string>> rift_tokens_;
  SrcPhrase begin_src_, end_src_;
  TrgPhrase begin_trg_, end_trg_;
  ChartEdge begin_edge_, end_edge_;
  std::unique_ptr<PhraseTablet> pt_;
  std::vector<Node*> backbone_;
  std::vector<int> longest_start_;
  int longest_source_phrase_ = 0;
  std::vector<int> rift_;
  std::vector<int> wall_;
};

}  // namespace vesk_mt

#endif  // NLP_VESK_MT_CHART_H_
