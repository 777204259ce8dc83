/*
 * Finds dictionary tokens for altered forms of the input and adds them to the token lattice as
 * correction edges. For each input vertex, FillCorrectionTokens rolls back old state, lets the
 * model append one correction vertex, feeds that vertex's edges to a breadth-first dictionary
 * iterator, and turns the matches into ranked token edges. Input and correction vertices are
 * numbered separately and tied together by vertex_map_. The map, the correction lattice, the
 * iterator and the minimum distances carry over between calls, so ResetFrom has to cut them back
 * together.
 */
#include "i18n/input/engine/hmm/internal/corrector/auto_corrector.h"

#include <glog/logging.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "util/logging/user_text.h"

namespace i18n_input::engine::hmm {
namespace {

// The distance of a vertex that no token reaches.
constexpr int kNoDistance = 32767;

// Property bits 1 to 5 of a path (its correction types) become token-id
// bits 32 to 36.
constexpr int kFirstCorrectionPropertyBit = 1;
constexpr int kLastCorrectionPropertyBit = 5;
constexpr int kCorrectionTokenIdShift = 31;

// The token decoders' auto-corrector: the model, its setting and the
// distance limits come from the decoder setting's corrector setting.
const bool kRegistered = [] {
  // Runs during static initialization; the bool exists only to give the registration call an
  // initializer to live in.
  TokenCorrectorRegisterer::RegisterStatically(
      kAutoCorrectorName, __FILE__,
      [](const InputLattice* input_lattice, const SeparatorManager* separators,
         const TokenDictionaryInterface* dictionary, ObjectSequenceBuckets<int16_t>* input_paths,
         TokenLattice* token_lattice,
         const proto::CorrectorSetting& setting) -> std::unique_ptr<TokenCorrectorInterface> {
        return std::make_unique<AutoCorrector>(
            input_lattice, separators, dictionary, input_paths, token_lattice,
            setting.correction_model_name(), setting.correction_model_setting(),
            setting.max_edit_distance(), setting.corrector_flag_3());
      });
  return true;
}();

}  // namespace

// The input lattice and the separators are dereferenced here, so neither pointer may be null. The
// correction lattice starts with vertex 0, which has no incoming edges, and the distance there is
// 0.
AutoCorrector::AutoCorrector(const InputLattice* input_lattice, const SeparatorManager* separators,
                             const TokenDictionaryInterface* token_dictionary,
                             ObjectSequenceBuckets<int16_t>* input_paths,
                             TokenLattice* token_lattice, absl::string_view model_name,
                             const proto::CorrectionModelSetting& model_setting,
                             int32_t max_edit_distance, bool keep_min_distance)
    : input_lattice_(*input_lattice),
      input_paths_(input_paths),
      token_lattice_(token_lattice),
      separators_(*separators),
      max_edit_distance_(max_edit_distance),
      keep_min_distance_(keep_min_distance),
      correction_lattice_(1),
      min_distances_(1, 0),
      model_(CreateCorrectionModel(model_name, model_setting)) {
  SetTokenDictionary(token_dictionary);
}

AutoCorrector::~AutoCorrector() = default;

void AutoCorrector::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  // The old iterator came from the old dictionary, so it goes first. With a null dictionary none
  // replaces it, and FillCorrectionTokens then returns at once.
  iterator_.reset();
  token_dictionary_ = dictionary;
  if (dictionary == nullptr) return;
  iterator_.reset(dictionary->GetBFSIterator());
  // The iterator calls back into CanPrune to drop paths while it searches.
  if (iterator_ != nullptr) iterator_->SetPruner(this);
}

void AutoCorrector::SetLanguageModel(const LanguageModelReaderBase* language_model) {
  if (model_ != nullptr) model_->SetLanguageModel(language_model);
}

bool AutoCorrector::CanPrune(int32_t /*start*/, int32_t /*end*/, float weight) {
  // Weights are negated edit distances. With a limit of 2, a path at -2 is kept and one at -3 is
  // pruned.
  return weight < -static_cast<float>(max_edit_distance_);
}

void AutoCorrector::ResetFrom(int32_t vertex) {
  if (vertex < 0) return;
  if (model_ != nullptr) model_->ResetFrom(vertex);
  // The minimum distances are indexed by input vertex.
  const size_t kept = std::max<size_t>(static_cast<size_t>(vertex), 1);
  if (min_distances_.size() > kept) min_distances_.resize(kept);
  // Correction vertex 0 stands for the start and is never dropped, so a full reset begins at 1.
  if (vertex == 0) {
    vertex_map_.ResetFromSourceVertex(1);
    ResetFromCorrectionLatticeVertex(1);
    return;
  }
  vertex_map_.ResetFromSourceVertex(vertex);
  // Correction numbers may differ from input numbers, so the cut is found through vertex - 1,
  // which lies before the reset point. If that vertex has correction vertex 5, everything from 6
  // on goes; -1 means it has none.
  const int32_t c = vertex_map_.SourceToCorrection(vertex - 1);
  if (c != -1) ResetFromCorrectionLatticeVertex(c + 1);
}

void AutoCorrector::ResetFromCorrectionLatticeVertex(int correction_vertex) {
  if (iterator_ != nullptr) {
    iterator_->ResetFrom(correction_vertex);
    // The cached path is recognized by its status id, which says nothing reliable once the
    // iterator has been cut back.
    ResetInputPathInfoCache();
  }
  // Only ever shrinks the lattice; a plain resize could add empty vertices.
  if (correction_lattice_.size() > static_cast<size_t>(correction_vertex)) {
    correction_lattice_.resize(correction_vertex);
  }
}

void AutoCorrector::InternalInitialize() {
  correction_lattice_.resize(1);
  min_distances_.assign(1, 0);
}

bool AutoCorrector::IsSeparatorVertex(int input_vertex) const {
  // A correction vertex without an input vertex maps to a negative number, which must not reach
  // IsSeparator.
  return input_vertex >= 0 && separators_.IsSeparator(input_vertex);
}

// Tokens that should compete on distance must already be in the token lattice, because the minimum
// for this vertex is seeded from them. Filling the same vertex again is allowed: its earlier
// correction state is dropped first.
void AutoCorrector::FillCorrectionTokens(int vertex) {
  if (model_ == nullptr || max_edit_distance_ <= 0 || iterator_ == nullptr || vertex <= 0 ||
      vertex > input_lattice_.last_vertex()) {
    return;
  }
  ResetFrom(vertex);

  // Read after the reset, so this is the index the model's new vertex will get.
  const int first_new = static_cast<int>(correction_lattice_.size());
  model_->CorrectInputVertex(input_lattice_, separators_, vertex_map_, vertex,
                             &correction_lattice_);
  // The index is used right away for the map and the edge list. With no vertex appended it would
  // be out of range; with two, the second would never be mapped.
  CHECK_EQ(correction_lattice_.size(), static_cast<size_t>(first_new) + 1)
      << "A correction model appends exactly one correction vertex.";
  const int c = first_new;
  vertex_map_.Set(vertex, c);

  // No correction edge may span the last separator before the vertex.
  int separator = 0;
  const int last_candidate = std::min(vertex - 1, static_cast<int>(separators_.size()) - 1);
  // Searches backwards for the nearest separator, leaving out the vertex itself. If there is none,
  // 0 remains, which blocks nothing because no edge starts before it.
  for (int s = last_candidate; s >= 1; --s) {
    if (separators_.IsSeparator(s)) {
      separator = s;
      break;
    }
  }
  // Edges are numbered by correction vertices, so the separator has to be translated before it is
  // compared with them.
  const int separator_vertex = vertex_map_.SourceToCorrection(separator);
  if (!AddCorrectionEdgesToTokenIter(c, separator_vertex)) return;

  if (keep_min_distance_) {
    if (min_distances_.size() < static_cast<size_t>(vertex) + 1) {
      min_distances_.resize(vertex + 1, kNoDistance);
    }
    // Starts from the best distance of the tokens already ending here. If that is 0, a correction
    // with a total of 1 is dropped below.
    min_distances_[vertex] = GetMinEditDistanceFromTokenLattice(vertex);
  }

  iterator_->PrepareEntries(c);
  // The cache may still describe a path from the previous vertex.
  ResetInputPathInfoCache();
  std::vector<TokenEdge> edges;
  for (; !iterator_->Done(); iterator_->Next()) {
    uint64_t status_id = 0;
    float weight = 0;
    lib::lattice::Range range;
    TokenValue value;
    if (!iterator_->GetStatusId(&status_id) || !iterator_->GetPathWeight(status_id, &weight) ||
        !iterator_->GetPathRange(status_id, &range) || !iterator_->GetTokenValue(&value)) {
      continue;
    }
    // Undoes the negation made when the edges were added: a weight of -2 is distance 2.
    const int distance = static_cast<int>(-weight);
    const int start = vertex_map_.CorrectionToSource(range.start);
    // The models always map a path's start; a path without one has no
    // place in the token lattice.
    if (start < 0) continue;
    const InputPathInfo* info = GetInputPathInfo();
    if (info == nullptr) continue;
    const float score = info->correction_score + iterator_->GetScore();
    // Comes before the distance filter, so a match the model rejects cannot lower the minimum and
    // clear good edges.
    if (model_->ShouldPrune(distance, start, score, value, token_dictionary_)) continue;
    if (keep_min_distance_) {
      const int start_distance =
          static_cast<size_t>(start) < min_distances_.size() ? min_distances_[start] : kNoDistance;
      // An unreached start gives at least 32767 + 1 for a real correction, which exceeds every
      // stored minimum, so the match is dropped. The sum is an int and does not wrap at 16 bits.
      const int total = distance + start_distance;
      if (total > min_distances_[vertex]) continue;
      // A tie is kept beside the earlier edges; a better total discards them. With a minimum of 2
      // and two edges collected, a total of 1 leaves only the new edge, and a later 2 is skipped.
      if (total < min_distances_[vertex]) {
        edges.clear();
        min_distances_[vertex] = total;
      }
    }
    // Has to run before the edge is built from value, or the edge would lack its correction bits.
    UpdateTokenCorrectionType(status_id, &value);
    edges.emplace_back(value, value, /*confident=*/false, /*is_correction=*/true,
                       static_cast<uint16_t>(distance), score, info->correction_score,
                       static_cast<uint32_t>(info->input_path_offset),
                       static_cast<uint32_t>(info->input_path_length), static_cast<int16_t>(start),
                       static_cast<int16_t>(vertex));
  }

  // Ranking comes before removing duplicates: of the edges with the same start and encoded string,
  // the first in ranked order is the one added.
  model_->Rank(&edges, token_dictionary_);
  std::set<std::pair<int16_t, std::string>> added;
  for (const TokenEdge& edge : edges) {
    if (!added.emplace(edge.from, edge.value.encoded_string).second) continue;
    token_lattice_->AddEdge(edge);
  }
}

// Returns false only when the model gave no edges; edges that are all skipped here still count as
// true.
bool AutoCorrector::AddCorrectionEdgesToTokenIter(int j, int separator_vertex) {
  const std::vector<CorrectionEdge>& edges = correction_lattice_[j];
  for (size_t i = 0; i < edges.size(); ++i) {
    const CorrectionEdge& edge = edges[i];
    const bool after_separator = IsSeparatorVertex(vertex_map_.CorrectionToSource(edge.from));
    // An edge with no text that leaves a separator is skipped.
    if (after_separator && edge.text.empty()) continue;
    // With the separator at 3, an edge from 2 to 4 is skipped, while 2 to 3 and 3 to 4 pass.
    if (edge.from < separator_vertex && separator_vertex < edge.to) continue;
    VLOG_USER_TEXT << "Add expanded input edge: (" << edge.from << " ," << j << ") \"" << edge.text
                   << "\"  edit distance: " << edge.edit_distance
                   << ", start new root: " << edge.start_new_root;
    TokenDictBFSIteratorInput input;
    input.start = edge.from;
    input.end = j;
    input.weight = -edge.edit_distance;
    input.key = edge.text;
    input.unit_count = 1;
    // Counts skipped edges too, because UpdateLastInputPathInfo later uses this number to find the
    // edge in correction_lattice_[j].
    input.edge_index = static_cast<int32_t>(i);
    input.can_start = edge.start_new_root;
    // A path may not continue across a separator; after one, an edge is usable only where it can
    // start a new path.
    input.can_extend = !after_separator;
    input.extendable = true;
    // UpdateTokenCorrectionType reads these bits back from the finished path.
    input.property_bits = edge.correction_type;
    input.input_type = edge.input_type;
    input.category = edge.category;
    input.language = edge.language;
    iterator_->Add(input);
  }
  return !edges.empty();
}

// Takes the smallest distance among the start vertices of correctable tokens ending here, without
// adding anything for the tokens themselves. Starts with distances 1 and 0 give 0; with no usable
// token the result is kNoDistance.
int AutoCorrector::GetMinEditDistanceFromTokenLattice(int vertex) const {
  int best = kNoDistance;
  const int count = token_lattice_->in_edge_count(vertex);
  for (int i = 0; i < count; ++i) {
    const TokenEdge& edge = *token_lattice_->in_edge_at(vertex, i);
    if ((edge.value.token_id & token_utils::kCorrectableTokenBit) == 0) continue;
    if (edge.from >= 0 && static_cast<size_t>(edge.from) < min_distances_.size()) {
      best = std::min(best, min_distances_[edge.from]);
    }
  }
  return best;
}

// Several tokens can end on one path and share its status id, so the last record is reused instead
// of saving the same input path again. The pointer is valid only until the next update or cache
// reset.
const AutoCorrector::InputPathInfo* AutoCorrector::GetInputPathInfo() {
  uint64_t status_id = 0;
  if (!iterator_->GetStatusId(&status_id)) {
    LOG(ERROR) << "Can't get bfs status id.";
    return nullptr;
  }
  if (input_path_info_ != nullptr && input_path_info_->status_id == status_id) {
    return input_path_info_.get();
  }
  if (!UpdateLastInputPathInfo(status_id)) return nullptr;
  return input_path_info_.get();
}

// Adds up the model scores along the path and collects the input edges it replaces. An index out
// of range fails the whole path before anything is saved.
bool AutoCorrector::UpdateLastInputPathInfo(uint64_t status_id) {
  correction_path_.clear();
  replaced_edges_.clear();
  input_edge_indexes_.clear();
  // A failed update leaves no record, so the next entry of the same path
  // is not taken for a good one.
  input_path_info_.reset();
  if (!iterator_->GetReversedLatticeEdgePath(status_id, &correction_path_) ||
      correction_path_.empty()) {
    return false;
  }
  auto info = std::make_unique<InputPathInfo>();
  info->status_id = status_id;
  for (const lib::lattice::EdgeStub& stub : correction_path_) {
    if (stub.end_vertex < 0 || static_cast<size_t>(stub.end_vertex) >= correction_lattice_.size() ||
        stub.edge_index < 0 ||
        static_cast<size_t>(stub.edge_index) >= correction_lattice_[stub.end_vertex].size()) {
      return false;
    }
    const CorrectionEdge& edge = correction_lattice_[stub.end_vertex][stub.edge_index];
    // Added before the model is asked for input edges, so an edge that yields none still counts in
    // the score.
    info->correction_score += edge.score;
    if (!model_->GetReversedOriginalInputPath(input_lattice_, separators_, edge,
                                              &replaced_edges_)) {
      continue;
    }
    for (const lib::lattice::EdgeStub& replaced : replaced_edges_) {
      if (replaced.end_vertex < 0 || replaced.end_vertex > input_lattice_.last_vertex() ||
          replaced.edge_index < 0 ||
          replaced.edge_index >= input_lattice_.in_edge_count(replaced.end_vertex)) {
        return false;
      }
      input_edge_indexes_.push_back(replaced.edge_index);
    }
  }
  // The path is reversed, so its front is the last edge and holds the vertex where the path ends.
  const int end = vertex_map_.CorrectionToSource(correction_path_.front().end_vertex);
  const uint32_t offset =
      input_paths_->SaveObjects(end, input_edge_indexes_.begin(), input_edge_indexes_.end());
  if (offset == object_sequence::kInvalidOffset) return false;
  info->input_path_offset = static_cast<int32_t>(offset);
  info->input_path_length = static_cast<int32_t>(input_edge_indexes_.size());
  // Stored only once complete, so every failure above leaves the cache empty.
  input_path_info_ = std::move(info);
  return true;
}

void AutoCorrector::UpdateTokenCorrectionType(uint64_t status_id, TokenValue* value) const {
  const uint32_t property = iterator_->GetBitwiseProperty(status_id);
  for (int bit = kFirstCorrectionPropertyBit; bit <= kLastCorrectionPropertyBit; ++bit) {
    if ((property & (1u << bit)) != 0) {
      // Property bits 1 and 5 set token-id bits 32 and 36; bit 0 is ignored, and the low 32 bits
      // of the id stay as they were. The 64-bit 1 is needed because shifting a 32-bit value this
      // far is undefined.
      value->token_id |= uint64_t{1} << (bit + kCorrectionTokenIdShift);
    }
  }
}

}  // namespace i18n_input::engine::hmm
