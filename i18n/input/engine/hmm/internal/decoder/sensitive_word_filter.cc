/*
 * Decides whether a candidate text must be withheld, judging it as the end of words begun in the
 * typed input and joined with the words before them. Prepare comes first for a given input: it
 * rebuilds the typed text, loads a word iterator and marks as tainted the vertices whose best path
 * ends in flagged text. ShouldFilter then takes one candidate at a time, places it one step after
 * the last vertex and checks the words found against the flags and the taint. Without a blacklist
 * nothing is filtered and prediction stays allowed.
 */
#include "i18n/input/engine/hmm/internal/decoder/sensitive_word_filter.h"

#include <glog/logging.h>

#include <algorithm>

namespace i18n_input::engine::hmm {

namespace {

// The flags are separate bits, so PrepareInternal can OR those of several texts. This one filters
// a word only when the vertex before it is tainted.
constexpr int32_t kSensitive = 1;
constexpr int32_t kAlwaysFiltered = 2;
constexpr int32_t kBlocksPrediction = 4;

// How many words before the end of a best path are joined with it.
constexpr int kTaintWords = 4;
// With the candidate's word added, a joined text spans up to four words, as many as kTaintWords.
constexpr int kJoinWords = 3;

}  // namespace

BFSIteratorInput TypedTextInput(int start, int end, absl::string_view text) {
  BFSIteratorInput input;
  input.start = start;
  input.end = end;
  input.weight = 0;
  input.key = text;
  input.unit_count = 0;
  input.edge_index = 0;
  // Both are set so that the text can begin a word or carry on one begun at an earlier vertex.
  input.can_start = true;
  input.can_extend = true;
  input.extendable = true;
  input.property_bits = 0;
  return input;
}

SensitiveWordFilter::SensitiveWordFilter(const InputLattice* input_lattice,
                                         const StateViterbiDecoder* decoder,
                                         const GenerationModelInterface* generation_model,
                                         const SeparatorManager* separators)
    : input_lattice_(input_lattice),
      decoder_(decoder),
      generation_model_(generation_model),
      separators_(separators) {}

void SensitiveWordFilter::Prepare() {
  if (blacklist_ == nullptr) return;
  PrepareInternal(input_lattice_->last_vertex());
}

bool SensitiveWordFilter::ShouldPerformPrediction() const {
  return blacklist_ == nullptr || !blocked_;
}

bool SensitiveWordFilter::IsTainted(int vertex) const {
  return vertex >= 0 && static_cast<size_t>(vertex) < tainted_.size() && tainted_[vertex];
}

// The search includes the current vertex: a separator above 1 there returns it, and
// PrepareInternal then adds no earlier input to the iterator. Without such a separator the result
// is 0.
int SensitiveWordFilter::FindPreviousSegmentBoundary() const {
  if (current_vertex_ < 1) return current_vertex_;
  for (int u = current_vertex_; u >= 1; --u) {
    if (static_cast<size_t>(u) < separators_->size() && separators_->separator_at(u) > 1) return u;
  }
  return 0;
}

// With offsets_ {0, 2, 3}, the range (1, 2) yields the one byte at position 2. The view points
// into input_text_, so it must not outlive the next PrepareInternal.
absl::string_view SensitiveWordFilter::GetInputString(int i, int j) const {
  const int last = static_cast<int>(offsets_.size()) - 1;
  if (i < 0 || j < i || j > last) return {};
  return absl::string_view(input_text_).substr(offsets_[i], offsets_[j] - offsets_[i]);
}

void SensitiveWordFilter::PrepareInternal(int vertex) {
  current_vertex_ = vertex;
  // The input text, one first text per vertex. A vertex without an edge (the
  // lattice keeps none there) adds no text.
  input_text_.clear();
  offsets_.assign(vertex + 1, 0);
  for (int u = 1; u <= vertex; ++u) {
    const InputEdge* edge = input_lattice_->in_edge_at(u, 0);
    if (edge != nullptr) {
      input_text_ += edge->first_text;
    } else {
      VLOG(1) << "No input edge ends at vertex " << u;
    }
    offsets_[u] = static_cast<int>(input_text_.size());
  }

  GenerationModelInterface::BFSIteratorOptions options;
  options.allow_epsilon = true;
  options.allow_duplicate = false;
  options.min_prefix_match_units = 0;
  options.lookup_type = 0;
  options.new_paths_only_at_start = false;
  options.wildcard = -1;
  options.wildcard_min_byte = 0;
  options.wildcard_max_byte = 255;
  options.max_entries = 0;
  word_iterator_.reset(generation_model_ == nullptr
                           ? nullptr
                           : generation_model_->GetBFSWordIterator(options));
  if (word_iterator_ != nullptr) {
    // The input before the last segment boundary is not looked up again.
    for (int u = FindPreviousSegmentBoundary() + 1; u <= vertex; ++u) {
      const InputEdge* edge = input_lattice_->in_edge_at(u, 0);
      if (edge == nullptr) continue;
      word_iterator_->Add(-1, TypedTextInput(edge->from, u, edge->first_text));
    }
  }

  // Vertices are handled in ascending order because an unflagged one takes over the taint of the
  // vertex where its last word starts.
  tainted_.assign(vertex + 1, false);
  best_paths_.assign(vertex + 1, {});
  blocked_ = false;
  for (int i = 1; i <= vertex; ++i) {
    decoder_->GetBestPaths(i, &best_paths_[i]);
    const StatePath* path = BestWordPath(i);
    if (path == nullptr) continue;
    const DecodingState* last = path->states.back();
    int32_t flag = 0;
    const int words = std::min<int>(kTaintWords, path->states.size());
    // Tests the last word, then the last two, and so on up to four, so a flagged text split over
    // several words is still found.
    for (int k = 1; k <= words; ++k) {
      flag |= Flag(GetInputString(path->states[path->states.size() - k]->start, last->end));
    }
    if (flag != 0) {
      tainted_[i] = true;
      if (i == vertex && (flag & kBlocksPrediction) != 0) {
        blocked_ = true;
        break;
      }
    } else {
      tainted_[i] = IsTainted(last->start);
    }
  }
}

// The pointer refers into best_paths_ and is valid only until that is refilled. Null means that no
// path ends here without auto-completion.
const SensitiveWordFilter::StatePath* SensitiveWordFilter::BestWordPath(int vertex) const {
  if (vertex < 0 || static_cast<size_t>(vertex) >= best_paths_.size()) return nullptr;
  for (const StatePath& path : best_paths_[vertex]) {
    if (!path.states.empty() && !path.states.back()->IsAutoCompletion()) return &path;
  }
  return nullptr;
}

bool SensitiveWordFilter::ShouldFilter(absl::string_view text) {
  if (blacklist_ == nullptr) return false;
  if (blocked_) return true;
  // Not prepared: only what the text is alone is known.
  if (word_iterator_ == nullptr || current_vertex_ < 0) {
    return (Flag(text) & kAlwaysFiltered) != 0;
  }
  const int c = current_vertex_;
  // Step c + 1 is reused for each candidate, so what an earlier call left there has to go first.
  word_iterator_->ResetFrom(c + 1);
  word_iterator_->Add(-1, TypedTextInput(c, c + 1, text));
  word_iterator_->PrepareEntries(c + 1);

  GenerationModelInterface::EntryData entry;
  std::string word;
  std::vector<lib::lattice::EdgeStub> edges;
  std::string joined;
  for (; !word_iterator_->Done(); word_iterator_->Next()) {
    word.clear();
    edges.clear();
    if (!word_iterator_->GetEntryData(&entry) || !word_iterator_->GetWord(&word) ||
        !word_iterator_->GetReversedLatticeEdgePath(entry.path_key, &edges)) {
      continue;
    }
    const int32_t flag = Flag(word);
    if ((flag & kAlwaysFiltered) != 0) return true;
    const int n = static_cast<int>(edges.size());
    // Each edge counts as one step: with c = 5 and two edges, the word starts at vertex 4 and
    // covers one typed step plus the candidate.
    const int start = c + 1 - n;
    if (start < 0) continue;
    if ((flag & kSensitive) != 0 && IsTainted(start)) return true;
    if (n == c + 1) return false;
    const StatePath* path = BestWordPath(start);
    if (path == nullptr) continue;
    const int words = std::min<int>(kJoinWords, path->states.size());
    for (int k = 1; k <= words; ++k) {
      const int from = path->states[path->states.size() - k]->start;
      joined.assign(GetInputString(from, start).data(), GetInputString(from, start).size());
      joined += word;
      const int32_t joined_flag = Flag(joined);
      // Taint is looked up at `from`, not `start`, since the words between them are already part
      // of the joined text.
      if ((joined_flag & kAlwaysFiltered) != 0 ||
          ((joined_flag & kSensitive) != 0 && IsTainted(from))) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace i18n_input::engine::hmm
