// StringPathIterator: the paths of an acyclic FST, depth first, with each
// path's output string (output labels as UTF-8, epsilons left out) and its
// cost (the sum, in single precision from 0, of its arc weights and final
// weight, in path order).
//
// Paths are enumerated from the start state following each state's arcs in
// their stored order; a path ends at every final state it reaches, before
// the walk goes on through that state's arcs. An FST without a start state
// has no paths.
//
// The FST must be acyclic (the n-best result of a shortest-path search is).
// A cycle is not followed: a path longer than the number of states must
// repeat a state, so the walk does not go deeper than that, and the
// iterator stops after `max_paths` paths.
//
// Includes OpenFst: use only in translation units without glog.
#ifndef NLP_PLIMM_TRANSLIT_FST_STRING_PATH_ITERATOR_H_
#define NLP_PLIMM_TRANSLIT_FST_STRING_PATH_ITERATOR_H_

#include <fst/fst.h>
#include <fst/icu.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace translit {
namespace api {

template <class Arc>
class StringPathIterator {
 public:
  using StateId = typename Arc::StateId;
  using Label = typename Arc::Label;

  explicit StringPathIterator(const fst::Fst<Arc>& f,
                              int64_t max_paths = std::numeric_limits<int64_t>::max())
      : fst_(f), max_paths_(max_paths) {
    max_depth_ = 0;
    for (fst::StateIterator<fst::Fst<Arc>> it(f); !it.Done(); it.Next()) ++max_depth_;
    const StateId start = f.Start();
    if (start != fst::kNoStateId) {
      stack_.push_back(Frame{start, 0, 0, 0.0f});
      at_state_ = true;
    }
    Advance();
  }

  bool Done() const { return done_; }
  // The current path's output string.
  std::string OString() const {
    std::string text;
    fst::LabelsToUTF8String(labels_, &text);
    return text;
  }
  // The current path's cost.
  float Cost() const { return cost_; }
  void Next() {
    if (!done_) Advance();
  }

 private:
  struct Frame {
    StateId state;
    size_t next_arc;     // the next arc of `state` to follow
    size_t label_count;  // labels_ size on entering the state
    float cost;          // cost on entering the state
  };

  // Moves to the next path end, or to Done.
  void Advance() {
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      labels_.resize(top.label_count);
      if (at_state_) {
        // Entered a state: it ends a path when it is final.
        at_state_ = false;
        const auto final_weight = fst_.Final(top.state);
        if (final_weight != Arc::Weight::Zero()) {
          if (emitted_ == max_paths_) break;
          ++emitted_;
          cost_ = top.cost + final_weight.Value();
          return;
        }
        continue;
      }
      fst::ArcIterator<fst::Fst<Arc>> arcs(fst_, top.state);
      arcs.Seek(top.next_arc);
      if (arcs.Done() || static_cast<int64_t>(stack_.size()) > max_depth_) {
        stack_.pop_back();
        continue;
      }
      const Arc& arc = arcs.Value();
      ++top.next_arc;
      const float cost = top.cost + arc.weight.Value();
      if (arc.olabel != 0) labels_.push_back(arc.olabel);
      stack_.push_back(Frame{arc.nextstate, 0, labels_.size(), cost});
      at_state_ = true;
    }
    done_ = true;
    stack_.clear();
  }

  const fst::Fst<Arc>& fst_;
  const int64_t max_paths_;
  int64_t max_depth_;
  std::vector<Frame> stack_;
  std::vector<Label> labels_;
  bool at_state_ = false;
  bool done_ = false;
  int64_t emitted_ = 0;
  float cost_ = 0.0f;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_FST_STRING_PATH_ITERATOR_H_
