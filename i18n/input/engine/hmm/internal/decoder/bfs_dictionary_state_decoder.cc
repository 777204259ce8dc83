/*
 * Builds dictionary-word states from a token lattice, one vertex at a time. For a vertex it feeds
 * the token edges ending there to a breadth-first iterator obtained from the generation model,
 * then drains the entries found, rebuilds the token path behind each and turns it into a scored
 * state in the state lattice. Whether a word may start at a vertex depends on states already in
 * that lattice, so earlier vertices have to be decoded first. The decoder is also the producer of
 * its states and the iterator's pruner factory, so word lookups and pruner requests come back to
 * it.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_dictionary_state_decoder.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "absl/strings/str_replace.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_lattice_path.h"
#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"
#include "i18n/input/engine/hmm/public/token_value.h"

namespace i18n_input::engine::hmm {
namespace {

// Any other iterator type leaves the decoder without an iterator, and it then adds no states.
constexpr int kIteratorTypeToken = 0;
constexpr int kIteratorTypeWord = 1;
// What one token edge adds to the length that a prefix lookup compares with its minimum.
constexpr int kPrefixLengthTokenCount = 0;
constexpr int kPrefixLengthInputUnitCount = 1;
constexpr int kPrefixLengthEncodingStringLength = 2;

bool HasBit(uint64_t id, uint64_t bit) { return (id & bit) != 0; }

}  // namespace

// A require_word_boundary_at_state_start in the sub-setting wins over the general one even when it
// is false. non_exact_capacity_ is twice the completion limit, so 5 gives 10, and a negative limit
// stays negative, which AddStateLattice reads as "do not buffer". non_exact_states_ is sized from
// that field, so the field must be declared before it in the class.
BFSDictionaryStateDecoder::BFSDictionaryStateDecoder(
    const TokenLattice& token_lattice, GenerationModelInterface* model,
    const SeparatorManager& separators, const TokenSelectionManager& token_selection,
    const StateSelectionManager* state_selection, LatticeBestPathFromStartRecorder* from_start,
    LatticeBestPathToEndRecorder* to_end, TokenPathPool* pool, StateLattice* state_lattice,
    const proto::SubStateDecoderSetting& sub_setting, const proto::DecoderSetting& setting)
    : token_lattice_(token_lattice),
      separators_(separators),
      token_selection_(token_selection),
      state_selection_(state_selection),
      from_start_(from_start),
      to_end_(to_end),
      pool_(pool),
      state_lattice_(state_lattice),
      non_exact_capacity_(2 * setting.max_completion_candidates()),
      initial_penalty_(setting.marked_path_state_score()),
      score_offset_(setting.transition_score()),
      beam_(setting.state_score_beam()),
      non_exact_penalty_(sub_setting.non_exact_match_score()),
      iterator_type_(sub_setting.generation_model_iterator_type()),
      allow_expanded_(sub_setting.bfs_flag_7()),
      start_at_separator_(sub_setting.has_require_word_boundary_at_state_start()
                              ? sub_setting.require_word_boundary_at_state_start()
                              : setting.require_word_boundary_at_state_start()),
      free_word_start_(setting.segment_context_by_viterbi()),
      free_character_start_(setting.bfs_enumerate_flag()),
      lazy_(setting.stop_after_token_decoding()),
      initial_range_pruning_(setting.pinyin_initial_optimization_level() == 3),
      initial_filter_(setting.pinyin_initial_optimization_level() == 2 ||
                      setting.pinyin_initial_optimization_level() == 3),
      prefix_length_type_(sub_setting.prefix_length_type()),
      non_exact_states_(static_cast<uint32_t>(std::max(non_exact_capacity_, 0))),
      removed_strings_(sub_setting.removed_substrings().begin(),
                       sub_setting.removed_substrings().end()),
      sub_setting_(sub_setting) {
  options_.allow_epsilon = true;
  options_.allow_duplicate = false;
  // Only prefix lookup with a non-zero threshold gets a decoding arbiter here; otherwise arbiter_
  // is still null when the initial filter below wraps it.
  if (sub_setting.lookup_type() == 1) {
    options_.lookup_type = DictionaryInterface::kPrefixMatch;
    options_.min_prefix_match_units = sub_setting.prefix_length();
    if (sub_setting.path_arbiter_threshold() != 0) {
      if (lazy_) {
        arbiter_ = std::make_unique<LazyDecodingPathArbiter>(
            setting.word_boundary_marks() ? 1 : 0, sub_setting.path_arbiter_threshold(),
            token_lattice_);
      } else {
        arbiter_ = std::make_unique<NormalDecodingPathArbiter>(
            sub_setting.path_arbiter_threshold(), token_lattice_);
      }
    }
  }
  if (initial_filter_) {
    arbiter_ = std::make_unique<PinyinInitialPathArbiter>(std::move(arbiter_));
  }
  // The options hold a plain pointer while arbiter_ keeps ownership, so it is taken only after the
  // wrapping above and arbiter_ must not be replaced while an iterator uses these options.
  options_.path_arbiter = arbiter_.get();
  // The presence of the first field alone switches the wildcard on; the byte bounds are then
  // copied whether or not they were set.
  if (sub_setting.has_bfs_limit_21()) {
    options_.wildcard = sub_setting.bfs_limit_21();
    options_.wildcard_min_byte = sub_setting.bfs_limit_23();
    options_.wildcard_max_byte = sub_setting.bfs_limit_24();
  }
  // The iterator receives the same non-exact penalty and start recorder that AddStateLattice
  // scores with, along with a cap on its entries.
  if (sub_setting.use_state_lattice_limit()) {
    options_.max_entries = setting.state_lattice_max_in_edges();
    options_.non_exact_match_penalty = sub_setting.non_exact_match_score();
    options_.best_path_recorder = from_start_;
  }
  // An empty set means no language filtering.
  languages_.insert(sub_setting.token_languages().begin(), sub_setting.token_languages().end());
  // This has to follow all the option setup, since the iterator is created from options_.
  if (model != nullptr) SetGenerationModel(model);
  if (sub_setting.has_path_based_pruner_name()) {
    if (sub_setting.path_based_pruner_name() == "LatinPathBasedStatePruner") {
      path_pruner_ = std::make_unique<LatinPathBasedStatePruner>();
    } else {
      // An unknown name is only logged: path_pruner_ stays null and no path is marked as pruned.
      LOG(ERROR) << "Invalid path based pruning arbiter name: "
                 << sub_setting.path_based_pruner_name();
    }
  }
}

BFSDictionaryStateDecoder::~BFSDictionaryStateDecoder() = default;

// The objects dereferenced here must exist. The model, the state selection and both recorders may
// be null as far as this class is concerned, but the pool and the state lattice are used without a
// check once decoding runs.
std::unique_ptr<StateDecoderBase> BFSDictionaryStateDecoder::Create(
    const SubStateDecoderContext& context) {
  return std::make_unique<BFSDictionaryStateDecoder>(
      *context.token_lattice, context.generation_model, *context.separator_manager,
      *context.token_selection_manager, context.state_selection_manager,
      context.from_start_recorder, context.to_end_recorder, context.token_path_pool,
      context.state_lattice, *context.sub_setting, *context.decoder_setting);
}

REGISTER_SUB_STATE_DECODER(BFSDictionaryStateDecoder, BFS_DICTIONARY_STATE_DECODER);

// The state id is looked up in the current model. The removed substrings are then cut out one
// after another, each from the result of the last, so removing "-" turns "a-b" into "ab".
bool BFSDictionaryStateDecoder::GetWord(const DecodingState& state, std::string* word) const {
  if (model_ == nullptr || !model_->GetWord(state.state_id, word)) return false;
  for (const std::string& removed : removed_strings_) {
    if (!removed.empty()) *word = absl::StrReplaceAll(*word, {{removed, ""}});
  }
  return true;
}

// The fingerprint is the model's own and does not take removed_strings_ into account.
bool BFSDictionaryStateDecoder::GetWordFingerprint(const DecodingState& state,
                                                   uint16_t* fingerprint) const {
  return model_ != nullptr && model_->GetWordFingerprint(state.state_id, fingerprint);
}

int BFSDictionaryStateDecoder::GetPrimaryDataSource(const DecodingState& state) const {
  return model_ == nullptr ? -1 : model_->GetPrimarySourceIndex(state.state_id);
}

int BFSDictionaryStateDecoder::GetCandidateType(const DecodingState& state) const {
  return (state.flags & DecodingState::kExactMatch) != 0 ? 2 : 4;
}

// The order matters: the iterator is cleared from this vertex on, then given the vertex's edges,
// and only then asked for entries.
void BFSDictionaryStateDecoder::DecodeVertexPreViterbi(int vertex) {
  ResetFrom(vertex);
  Enumerate(vertex);
  AddNewStates(vertex);
}

// All states are added before Viterbi, so there is never a vertex to redo.
void BFSDictionaryStateDecoder::DecodeFromPostViterbi(int, int* redo) { *redo = kNoRedoVertex; }

void BFSDictionaryStateDecoder::ResetFrom(int vertex) {
  if (iterator_ != nullptr) iterator_->ResetFrom(vertex);
}

// Replacing the model destroys the old iterator along with the edges fed to it, so vertices have
// to be decoded again before words can run through them. With a null model the iterator stays
// null, and both Enumerate and AddNewStates do nothing.
void BFSDictionaryStateDecoder::SetGenerationModel(GenerationModelInterface* model) {
  model_ = model;
  if (iterator_type_ != kIteratorTypeToken && iterator_type_ != kIteratorTypeWord) return;
  iterator_.reset();
  if (model_ == nullptr) return;
  iterator_.reset(iterator_type_ == kIteratorTypeWord ? model_->GetBFSWordIterator(options_)
                                                      : model_->GetBFSTokenIterator(options_));
  if (iterator_ != nullptr) iterator_->SetPrunerFactory(this);
}

void BFSDictionaryStateDecoder::SetTokenDictionary(TokenDictionaryInterface*) {}

// The caller takes ownership of the pruner. A beam of 0 means no pruning rather than the tightest
// one.
BFSPrunerInterface* BFSDictionaryStateDecoder::CreatePruner() {
  if (beam_ == 0) return nullptr;
  return new BFSPathPruner(beam_);
}

void BFSDictionaryStateDecoder::Enumerate(int vertex) {
  if (iterator_ == nullptr || vertex < 0 ||
      static_cast<uint64_t>(vertex) >= token_lattice_.vertex_count()) {
    return;
  }
  // Without a state selection the end is 0, so every edge that does not start at vertex 0 counts
  // as beyond the selection.
  const int selected_end =
      state_selection_ == nullptr ? 0 : state_selection_->GetSelectedRange().end;
  const bool prefix = options_.lookup_type == DictionaryInterface::kPrefixMatch;
  for (int i = 0; i < token_lattice_.in_edge_count(vertex); ++i) {
    const TokenEdge& edge = *token_lattice_.in_edge_at(vertex, i);
    const uint64_t id = edge.value.token_id;
    const bool selected = token_selection_.IsTokenEdgeSelected(edge);
    const bool initial = HasBit(id, token_utils::kInitialTokenBit);
    // A token whose id differs from its original one is used only if it is confident or the
    // sub-setting allows such tokens.
    if (!allow_expanded_ && !edge.confident && id != edge.original_value.token_id) continue;
    if (initial_filter_ && !selected && !edge.confident && initial) continue;
    if (!languages_.empty() && languages_.count(edge.value.language_id) == 0) continue;
    if (!token_selection_.IsTokenEdgeCompatible(edge)) continue;

    BFSIteratorInput input;
    input.start = edge.from;
    input.end = vertex;
    input.weight = edge.score;
    input.key = edge.value.encoded_string;
    input.unit_count = 0;
    // An edge with a 3-byte encoded string over 2 input units counts as 1, 3 or 2, depending on
    // the type. An unknown type leaves 0.
    if (prefix) {
      if (prefix_length_type_ == kPrefixLengthTokenCount) {
        input.unit_count = 1;
      } else if (prefix_length_type_ == kPrefixLengthEncodingStringLength) {
        input.unit_count = static_cast<int32_t>(edge.value.encoded_string.size());
      } else if (prefix_length_type_ == kPrefixLengthInputUnitCount) {
        input.unit_count = static_cast<int32_t>(edge.input_path_length);
      }
    }
    // Saved token paths name a token by its position among the vertex's in-edges, so that order
    // must not change while states refer to it.
    input.edge_index = i;
    const int from = edge.from;
    // A word may start only where a chain of states already leads from vertex 0; otherwise it
    // could never be part of a full path. The range is checked before the lattice is asked.
    bool can_start;
    if (from == 0) {
      can_start = true;
    } else if (from < 0 || static_cast<uint64_t>(from) > state_lattice_->vertex_count()) {
      can_start = false;
    } else {
      can_start = state_lattice_->IsReachable(0, from);
    }
    // This bars an initial only from starting a word; it may still extend one. Unselected initials
    // that get here are confident, because this level also turns on initial_filter_.
    if (initial_range_pruning_ && !selected && initial && from > selected_end) can_start = false;
    // With start_at_separator_ the rule covers every token; the other branch holds only character
    // tokens to it. Vertex 0 is exempt from both.
    if (start_at_separator_ && from != 0) {
      if (!separators_.IsWordSeparator(from)) can_start = false;
    } else if (free_word_start_ && !free_character_start_ && from != 0 &&
               HasBit(id, token_utils::kCharacterTokenBit)) {
      if (!separators_.IsWordSeparator(from)) can_start = false;
    }
    // No word may cross a separator: with one at vertex 3, an edge from 3 to 4 can start a word
    // but cannot continue one that ended at 3.
    const bool joinable = !HasBit(id, token_utils::kNotJoinableBit);
    input.can_start = can_start;
    input.can_extend = joinable && !separators_.IsWordSeparator(from);
    input.extendable = joinable;
    input.property_bits =
        initial || HasBit(edge.original_value.token_id, token_utils::kInitialTokenBit) ? 1 : 0;
    // The word iterator is given -1 in place of the token's category.
    iterator_->Add(iterator_type_ == kIteratorTypeWord ? -1 : token_utils::GetCategory(id), input);
  }
}

void BFSDictionaryStateDecoder::AddNewStates(int vertex) {
  if (iterator_ == nullptr) return;
  iterator_->PrepareEntries(vertex);
  non_exact_states_.clear();
  initial_states_.clear();
  // Paths that start before this vertex would run across a separator and are dropped in the loop.
  const int word_start = LastWordSeparator(separators_, vertex);
  // Successive entries often share a path, so its details and pool offset are kept until the key
  // changes: keys 7, 7, 9 save two paths. have_path is needed because 0 could be a real key.
  uint64_t path_key = 0;
  bool have_path = false;
  TokenPathInfo info;
  uint32_t offset = object_sequence::kInvalidOffset;
  float best_from_start = 0;
  for (; !iterator_->Done(); iterator_->Next()) {
    GenerationModelInterface::EntryData entry;
    if (!iterator_->GetEntryData(&entry)) {
      LOG(ERROR) << "Can't get the entry data.";
      continue;
    }
    if (!have_path || entry.path_key != path_key) {
      TokenPathInfo next;
      if (!UpdateTokenPathInfo(entry.path_key, &next)) {
        // The cached path is left as it was, so a later entry with the earlier key can still use
        // it.
        LOG(ERROR) << "Update token path info fail.";
        continue;
      }
      info = std::move(next);
      path_key = entry.path_key;
      have_path = true;
      offset = SaveTokenPath(info, vertex);
      best_from_start =
          from_start_ == nullptr ? 0.0f : from_start_->GetBestScoreFromStart(info.start);
    }
    // A path too long for the pool cannot be referred to by a state.
    if (offset == object_sequence::kInvalidOffset) continue;
    if (info.pruned || info.start < word_start) continue;
    // Unless words may start freely, a full word has to begin at vertex 0 or at a separator;
    // entries that are not full words may begin elsewhere.
    if (!free_word_start_ && entry.full_word && info.start != 0 &&
        !separators_.IsWordSeparator(info.start)) {
      continue;
    }
    AddStateLattice(info, entry, offset, vertex, best_from_start);
  }
  // The buffered states are added only now, since the bounded lists must see all entries of the
  // vertex before their contents are final.
  for (const DecodingState& state : non_exact_states_) state_lattice_->AddEdge(state);
  for (const auto& [span, states] : initial_states_) {
    for (const DecodingState& state : states) state_lattice_->AddEdge(state);
  }
}

// The flags and totals accumulate over the edges, so info must be freshly constructed. One edge
// that is neither confident nor selected is enough to set has_unselected. The pruner runs last
// because it judges the finished totals.
bool BFSDictionaryStateDecoder::UpdateTokenPathInfo(uint64_t path_key, TokenPathInfo* info) const {
  std::vector<const TokenEdge*> edges;
  if (!GetBFSLatticePath(*iterator_, token_lattice_, path_key, &info->path, &edges, &info->start,
                         &info->weight)) {
    return false;
  }
  for (const TokenEdge* edge : edges) {
    info->has_initial |= HasBit(edge->original_value.token_id, token_utils::kInitialTokenBit);
    info->has_correction |= edge->is_correction != 0;
    info->has_unselected |= !edge->confident && !token_selection_.IsTokenEdgeSelected(*edge);
    info->correction_total += edge->correction_cost;
    info->input_unit_total += static_cast<int32_t>(edge->input_path_length);
  }
  info->pruned = path_pruner_ != nullptr && path_pruner_->ShouldPrune(*info);
  return true;
}

// Indices are stored in 16 bits, so a vertex's in-edge positions must not exceed 32767.
uint32_t BFSDictionaryStateDecoder::SaveTokenPath(const TokenPathInfo& info, int vertex) {
  std::vector<int16_t> indices;
  indices.reserve(info.path.size());
  for (const lib::lattice::EdgeStub& stub : info.path) {
    indices.push_back(static_cast<int16_t>(stub.edge_index));
  }
  return pool_->SaveObjects(vertex, indices.begin(), indices.end());
}

void BFSDictionaryStateDecoder::AddStateLattice(const TokenPathInfo& info,
                                                const GenerationModelInterface::EntryData& entry,
                                                uint32_t offset, int vertex,
                                                float best_from_start) {
  // An entry with this bit becomes a state only on an exact match without corrections whose tokens
  // are all selected or confident.
  const bool offensive = (entry.attributes & 1) != 0;
  float channel = entry.system_key_score + info.weight;
  if (!entry.exact_match) {
    if (offensive) return;
    channel += non_exact_penalty_;
  }
  if ((info.has_correction || info.has_unselected) && offensive) return;
  if (info.has_initial) channel += initial_penalty_;

  DecodingState state;
  state.state_id = entry.entry_id;
  state.producer = this;
  state.word_id = entry.ngram_word_id;
  state.entry_value = entry.value_info;
  state.token_path = object_sequence::PackRun(offset, static_cast<uint32_t>(info.path.size()));
  state.start = static_cast<int16_t>(info.start);
  state.end = static_cast<int16_t>(vertex);
  state.channel_score = channel;
  state.word_score = entry.interpolated_score;
  // Ranking includes the best score up to the start vertex. With offset -1, channel -2, word score
  // -3 and best_from_start -4 it is -10.
  state.ranking_score = score_offset_ + (channel + state.word_score + best_from_start);
  state.score_adjustment = 0;
  state.data_source = entry.data_source_mask;
  // An exact full word whose tokens are all selected or confident, with nothing else set, gets
  // 0x0008 + 0x0010 + 0x0200 = 0x0218. Attribute bit 4 sets 0x0080 and also blocks 0x0004.
  uint16_t flags = 0;
  if (entry.single_source) flags |= 0x0001;
  if (entry.user_score != GenerationModelInterface::kMissingScore) flags |= 0x0002;
  if ((entry.attributes & 4) == 0 && entry.setting_flag) flags |= 0x0004;
  if (entry.exact_match) flags |= 0x0008;
  if (entry.full_word) flags |= 0x0010;
  if (info.has_correction) flags |= 0x0020;
  if ((entry.attributes & 4) != 0) flags |= 0x0080;
  if ((entry.attributes & 2) != 0) flags |= 0x0100;
  if (!info.has_unselected) flags |= 0x0200;
  if (info.has_initial) flags |= 0x0400;
  state.flags = flags;

  // The end is fixed within a vertex, so each span stands for one start: at vertex 5, span 3 means
  // start 2. Multi-token paths with an initial thus compete only with others from the same start.
  // A negative non_exact_capacity_ lets non-exact states fall through to the later branches.
  const int span = state.end - state.start;
  if (!entry.exact_match && non_exact_capacity_ >= 0) {
    non_exact_states_.push(state);
  } else if (info.has_initial && info.path.size() > 1 &&
             sub_setting_.grouped_completion_capacity() > 0) {
    auto it = initial_states_.find(span);
    if (it == initial_states_.end()) {
      it = initial_states_
               .emplace(span, StateList(static_cast<uint32_t>(
                                  sub_setting_.grouped_completion_capacity())))
               .first;
    }
    it->second.push(state);
  } else {
    state_lattice_->AddEdge(state);
  }
  // This is the score of the edge alone, without best_from_start: -6 in the example above. The
  // recorders get it even when the state went to a bounded list that may not keep it.
  const ScoredEdge edge{state.start, state.end, channel + state.word_score + score_offset_};
  if (from_start_ != nullptr) from_start_->AddEdge(edge);
  if (to_end_ != nullptr) to_end_->AddEdge(edge);
}

}  // namespace i18n_input::engine::hmm
