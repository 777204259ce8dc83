/*
 * Builds at most one confident state per decoded end vertex and puts it into the state lattice.
 * For each vertex, the incoming token edges are filtered, chained into a best token path and fed
 * to a dictionary search; a dictionary word is preferred, and the best token path serves as
 * fallback if the settings track it. Vertices must be decoded in ascending order, since each
 * builds on tables and iterator entries of earlier ones. A state stores only its token path, from
 * which its text is worked out later on request.
 */
#include "i18n/input/engine/hmm/internal/decoder/confident_state_decoder.h"

#include <glog/logging.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "i18n/input/engine/hmm/internal/decoder/bfs_lattice_path.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path.h"
#include "i18n/input/engine/hmm/public/token_value.h"

namespace i18n_input::engine::hmm {
namespace {

// SetGenerationModel refuses any iterator type other than these two.
constexpr int kIteratorTypeToken = 0;
constexpr int kIteratorTypeWord = 1;
// Set in the data-source bits of every confident state.
constexpr uint32_t kConfidentDataSourceBit = uint32_t{1} << 25;
// Tested as a bit of an entry's source mask. Entries that carry it are skipped both when a state
// is chosen and when the text of a whole word is looked up.
constexpr uint32_t kPersonalDictionarySource = 16;

bool HasBit(uint64_t id, uint64_t bit) { return (id & bit) != 0; }

}  // namespace

ConfidentStateDecoder::ConfidentStateDecoder(
    const TokenLattice& token_lattice, GenerationModelInterface* model,
    const SeparatorManager& separators, const TokenSelectionManager& token_selection,
    const TokenBuilder* token_builder, LatticeBestPathFromStartRecorder* from_start,
    LatticeBestPathToEndRecorder* to_end, TokenPathPool* pool, StateLattice* state_lattice,
    const proto::SubStateDecoderSetting& sub_setting)
    : token_lattice_(token_lattice),
      separators_(separators),
      token_selection_(token_selection),
      token_builder_(token_builder),
      from_start_(from_start),
      to_end_(to_end),
      state_lattice_(state_lattice),
      pool_(pool),
      sub_setting_(sub_setting),
      languages_(sub_setting.token_languages().begin(), sub_setting.token_languages().end()),
      best_edge_(1, kInvalidIndex),
      edge_score_(1, 0.0f),
      ranking_score_(1, 0.0f),
      initial_count_(1, kMaxInitialCount),
      iterator_type_(sub_setting.generation_model_iterator_type()),
      boundaries_{0} {
  // Done in the body because it reads the iterator type initialized above. Without a model both
  // iterators stay null and dictionary lookups are off.
  if (model != nullptr) SetGenerationModel(model);
}

ConfidentStateDecoder::~ConfidentStateDecoder() = default;

// The lattice, separators, token selection and settings are dereferenced here and must not be
// null. The model, the token builder and the two recorders may be, as they are tested before use.
std::unique_ptr<StateDecoderBase> ConfidentStateDecoder::Create(
    const SubStateDecoderContext& context) {
  return std::make_unique<ConfidentStateDecoder>(
      *context.token_lattice, context.generation_model, *context.separator_manager,
      *context.token_selection_manager, context.token_builder, context.from_start_recorder,
      context.to_end_recorder, context.token_path_pool, context.state_lattice,
      *context.sub_setting);
}

REGISTER_SUB_STATE_DECODER(ConfidentStateDecoder, CONFIDENT_STATE_DECODER);

bool ConfidentStateDecoder::GetWordFingerprint(const DecodingState&, uint16_t*) const {
  return false;
}

// The source sits in the state id bits covered by kInvalidDataSource; all of them set means no
// source, reported as -1. States built from a plain token path are stored that way.
int ConfidentStateDecoder::GetPrimaryDataSource(const DecodingState& state) const {
  const uint64_t source = state.state_id & kInvalidDataSource;
  return source == kInvalidDataSource ? -1 : static_cast<int>(source);
}

int ConfidentStateDecoder::GetCandidateType(const DecodingState&) const {
  return proto::CandidateStatus::CONFIDENT_TOKEN_PATH;
}

void ConfidentStateDecoder::DecodeVertexPreViterbi(int vertex) { DecodeVertex(vertex, false); }

// All the work is done before the Viterbi step, so no vertex needs decoding again after it.
void ConfidentStateDecoder::DecodeFromPostViterbi(int, int* redo) { *redo = kNoRedoVertex; }

void ConfidentStateDecoder::SetGenerationModel(GenerationModelInterface* model) {
  model_ = model;
  if (iterator_type_ != kIteratorTypeToken && iterator_type_ != kIteratorTypeWord) {
    LOG(ERROR) << "Unknown iterator type : " << iterator_type_;
    return;
  }
  token_iterator_.reset();
  bfs_iterator_.reset();
  // The new iterators know nothing of edges already added, so DecodeVertex refuses vertices above
  // 1 until decoding has begun again from the start.
  model_reset_ = true;
  if (model_ == nullptr) return;
  token_iterator_.reset(model_->GetTokenIterator(DictionaryInterface::kExactMatch));
  GenerationModelInterface::BFSIteratorOptions options;
  options.lookup_type = DictionaryInterface::kExactMatch;
  bfs_iterator_.reset(iterator_type_ == kIteratorTypeWord ? model_->GetBFSWordIterator(options)
                                                          : model_->GetBFSTokenIterator(options));
}

void ConfidentStateDecoder::SetTokenDictionary(TokenDictionaryInterface* dictionary) {
  token_dictionary_ = dictionary;
}

void ConfidentStateDecoder::ResetDecodedResult(int vertex) {
  // Entry 0 is the root of every token path and has to survive, hence the minimum of 1. Resetting
  // from 3 leaves the tables with entries 0 to 2.
  const int v = std::max(vertex, 1);
  // Boundaries are the token starts of the last saved path in ascending order. Those at or after
  // the reset point go, so {0, 2, 3} reset from 3 becomes {0, 2}; 0 is put back if the list runs
  // empty.
  if (sub_setting_.keep_confident_progress()) {
    while (!boundaries_.empty() && boundaries_.back() >= v) boundaries_.pop_back();
    if (boundaries_.empty()) boundaries_.push_back(0);
  }
  best_edge_.resize(v, kInvalidIndex);
  edge_score_.resize(v, 0.0f);
  ranking_score_.resize(v, 0.0f);
  initial_count_.resize(v, kMaxInitialCount);
  if (bfs_iterator_ != nullptr) bfs_iterator_->ResetFrom(v);
}

void ConfidentStateDecoder::ResetFrom(int vertex) {
  ResetDecodedResult(vertex);
  if (!sub_setting_.keep_confident_progress()) return;
  // Copied before the loop because decoding again can replace the boundaries.
  const int boundary = boundaries_.back();
  if (bfs_iterator_ != nullptr) bfs_iterator_->ResetFrom(boundary + 1);
  // Vertices between the last boundary and the reset point are decoded again, now without tokens
  // that start before the boundary. With boundary 2 and a reset from 5, these are 3 and 4.
  for (int v = boundary + 1; v < vertex; ++v) DecodeVertex(v, true);
}

void ConfidentStateDecoder::DecodeVertex(int vertex, bool redo) {
  ResetDecodedResult(vertex);
  // After a model change only vertex 0 or 1 may come first; either of them lifts the block.
  if (vertex > 1 && model_reset_) {
    LOG(WARNING) << "Must decode from start vertex if generation model is "
                 << "reset, " << vertex;
    return;
  }
  model_reset_ = false;
  if (vertex == 0) return;
  Enumerate(vertex, redo);
  UpdateBestConfidentStates(vertex, redo);
}

void ConfidentStateDecoder::Enumerate(int vertex, bool redo) {
  if (vertex < 0 || static_cast<uint64_t>(vertex) >= token_lattice_.vertex_count()) return;
  const size_t size = static_cast<size_t>(vertex) + 1;
  // The reset before this call cut the tables to the entries below this vertex, so room for it has
  // to be made again.
  if (best_edge_.size() < size) {
    best_edge_.resize(size, kInvalidIndex);
    edge_score_.resize(size, 0.0f);
    ranking_score_.resize(size, 0.0f);
    initial_count_.resize(size, kMaxInitialCount);
  }
  best_edge_[vertex] = kInvalidIndex;
  // Edges that start before this separator are dropped below, so no token crosses it.
  const int word_start = LastWordSeparator(separators_, vertex);
  const int count = token_lattice_.in_edge_count(vertex);
  bool any_confident = false;
  // One confident edge shuts out all edges that are not. This is settled before the other filters,
  // so it holds even if that confident edge is itself rejected later, for example for its
  // language.
  for (int i = 0; i < count; ++i) any_confident |= token_lattice_.in_edge_at(vertex, i)->confident;

  for (int i = 0; i < count; ++i) {
    const TokenEdge& edge = *token_lattice_.in_edge_at(vertex, i);
    if (any_confident && !edge.confident) continue;
    const uint64_t id = edge.value.token_id;
    if (HasBit(id, token_utils::kNotJoinableBit) || HasBit(id, token_utils::kUnknownTokenBit)) {
      continue;
    }
    // An empty language set means no restriction.
    if (!languages_.empty() && languages_.count(edge.value.language_id) == 0) continue;
    if (!token_selection_.IsTokenEdgeCompatible(edge) || edge.from < word_start) continue;
    // While decoding again, the path up to the last boundary counts as settled, and tokens that
    // start before it are ignored.
    if (redo && sub_setting_.keep_confident_progress() &&
        (boundaries_.empty() || edge.from < boundaries_.back())) {
      continue;
    }

    const int from = edge.from;
    // An edge can extend the best path only from vertex 0 or from a vertex that already has a best
    // edge, so chains have no gaps. Unless words are taken from the input, the token must also
    // yield a dictionary word by itself.
    if (sub_setting_.track_best_confident_path() &&
        (sub_setting_.word_from_input_string() || HasWord(edge)) &&
        (from == 0 || (static_cast<size_t>(from) < best_edge_.size() &&
                       best_edge_[from] != kInvalidIndex))) {
      const int32_t initials =
          initial_count_[from] +
          (HasBit(edge.original_value.token_id, token_utils::kInitialTokenBit) ? 1 : 0);
      const float rank = ranking_score_[from] + edge.ranking_score;
      // Fewer tokens with the initial bit win first and the ranking sum decides only between equal
      // counts: one initial at -9 beats two at -1. A full tie keeps the earlier edge.
      if (best_edge_[vertex] == kInvalidIndex || initials < initial_count_[vertex] ||
          (initials == initial_count_[vertex] && rank > ranking_score_[vertex])) {
        // An index into the vertex's incoming edges, so it holds only while the token lattice
        // keeps their order.
        best_edge_[vertex] = i;
        edge_score_[vertex] = edge_score_[from] + edge.score;
        ranking_score_[vertex] = rank;
        initial_count_[vertex] = initials;
      }
    }
    if (!sub_setting_.lookup_whole_words()) return;
    if (bfs_iterator_ == nullptr) continue;
    BFSIteratorInput input;
    input.start = from;
    input.end = vertex;
    input.weight = edge.score;
    input.key = edge.value.encoded_string;
    input.unit_count = 0;
    input.edge_index = i;
    // Words may begin only right after the last separator, though later tokens can extend them.
    input.can_start = from == word_start;
    input.can_extend = true;
    input.extendable = true;
    input.property_bits = 0;
    // The word iterator is given -1 in place of a category; the token iterator gets the token's
    // own.
    bfs_iterator_->Add(iterator_type_ == kIteratorTypeWord ? -1 : token_utils::GetCategory(id),
                       input);
  }
}

void ConfidentStateDecoder::UpdateBestConfidentStates(int vertex, bool redo) {
  DecodingState state;
  // The token path is tried only when the dictionary gives no state, including when its path could
  // not be saved.
  if (!UpdateBestStateFromDict(vertex, &state) &&
      !(sub_setting_.track_best_confident_path() && UpdateBestStateFromTokenPath(vertex, &state))) {
    return;
  }
  if (!redo) {
    state_lattice_->AddEdge(state);
    const ScoredEdge edge{state.start, state.end, kDefaultStateScore};
    if (from_start_ != nullptr) from_start_->AddEdge(edge);
    if (to_end_ != nullptr) to_end_->AddEdge(edge);
    return;
  }
  // A vertex decoded again already had its turn, so its first confident state is overwritten in
  // place and the recorders are not told. If there is none, nothing is added.
  StateLattice::InEdges* states = state_lattice_->mutable_in_edges(vertex);
  if (states == nullptr) return;
  for (size_t i = 0; i < states->size(); ++i) {
    if ((*states)[i].GetCandidateType() == proto::CandidateStatus::CONFIDENT_TOKEN_PATH) {
      states->mutable_element(i) = state;
      return;
    }
  }
}

bool ConfidentStateDecoder::UpdateTokenPathInfo(uint64_t path_key, TokenPathInfo* info) const {
  std::vector<const TokenEdge*> edges;
  if (!GetBFSLatticePath(*bfs_iterator_, token_lattice_, path_key, &info->path, &edges, &info->start,
                         &info->weight)) {
    return false;
  }
  // The flags are only ever switched on, so `info` must come in fresh.
  for (const TokenEdge* edge : edges) {
    info->has_initial |= HasBit(edge->value.token_id, token_utils::kInitialTokenBit);
    info->has_word_token |= !HasBit(edge->value.token_id, token_utils::kCharacterTokenBit);
  }
  return true;
}

uint32_t ConfidentStateDecoder::SaveTokenPath(const TokenPathInfo& info, int vertex) {
  std::vector<int16_t> indices;
  std::deque<int32_t> starts;
  // The path runs from the last token back to the first. Indices keep that order, while starts are
  // pushed to the front to come out ascending: edges (2, 4), (0, 2) give starts {0, 2}.
  for (const lib::lattice::EdgeStub& stub : info.path) {
    indices.push_back(static_cast<int16_t>(stub.edge_index));
    starts.push_front(token_lattice_.in_edge_at(stub.end_vertex, stub.edge_index)->from);
  }
  const uint32_t offset = pool_->SaveObjects(vertex, indices.begin(), indices.end());
  // Boundaries change only once the path is stored, so a failed save leaves the earlier progress
  // intact.
  if (offset != object_sequence::kInvalidOffset && sub_setting_.keep_confident_progress()) {
    boundaries_ = std::move(starts);
  }
  return offset;
}

bool ConfidentStateDecoder::UpdateBestStateFromDict(int vertex, DecodingState* state) {
  if (!sub_setting_.lookup_whole_words() || bfs_iterator_ == nullptr) return false;
  bfs_iterator_->PrepareEntries(vertex);
  if (bfs_iterator_->Done()) return false;
  const int word_start = LastWordSeparator(separators_, vertex);

  GenerationModelInterface::EntryData best;
  TokenPathInfo best_info;
  float best_total = -std::numeric_limits<float>::infinity();
  bool have_best = false;
  bool have_complete = false;
  uint64_t path_key = 0;
  bool have_path = false;
  bool path_ok = false;
  TokenPathInfo info;
  for (; !bfs_iterator_->Done(); bfs_iterator_->Next()) {
    GenerationModelInterface::EntryData entry;
    if (!bfs_iterator_->GetEntryData(&entry)) {
      LOG(ERROR) << "Can't get the entry data.";
      continue;
    }
    const bool offensive = (entry.attributes & 1) != 0;
    // Once an entry that is not offensive leads, offensive ones are out of the running whatever
    // their score.
    if (have_complete && offensive) continue;
    if ((entry.data_source_mask & kPersonalDictionarySource) != 0) continue;
    // Entries in a row with the same path key share one token path, so it is rebuilt only when the
    // key changes. A failed rebuild skips the entry and leaves the cached path as it was.
    if (!have_path || entry.path_key != path_key) {
      TokenPathInfo next;
      if (!UpdateTokenPathInfo(entry.path_key, &next)) {
        LOG(ERROR) << "Update token path info fail.";
        continue;
      }
      info = std::move(next);
      path_key = entry.path_key;
      have_path = true;
      // The path has to begin at the last separator; one that starts later would leave tokens in
      // front uncovered.
      path_ok = info.start == word_start;
    }
    if (!path_ok) continue;
    const float total = entry.system_key_score + info.weight + entry.interpolated_score;
    // An entry that is not offensive replaces an offensive best whatever
    // its score; otherwise the higher total wins and ties keep the earlier.
    if (!(total > best_total) && (have_complete || offensive)) continue;
    best = entry;
    best_info = info;
    best_total = total;
    have_best = true;
    // An offensive entry at -2 that leads so far gives way to another kind at -7; from then on an
    // offensive one at -1 is passed over.
    have_complete = !offensive;
  }
  if (!have_best) return false;

  // Saved after the loop, so that only the winner's path takes space in the pool and sets the
  // boundaries.
  const uint32_t offset = SaveTokenPath(best_info, vertex);
  if (offset == object_sequence::kInvalidOffset) return false;
  const uint64_t counter = state_counter_++;
  *state = DecodingState();
  state->state_id = MakeStateId(counter, static_cast<uint64_t>(
                                             model_->GetPrimarySourceIndex(best.entry_id)));
  // The state points back at this decoder, which must outlive it.
  state->producer = this;
  uint16_t flags = DecodingState::kConfident;
  if (best.single_source) flags |= DecodingState::kSingleDataSource;
  if (best.user_score != GenerationModelInterface::kMissingScore) {
    flags |= DecodingState::kHasUserScore;
  }
  // Emoji entries, and paths with a token that lacks the character bit, do not get the Viterbi
  // flag.
  if ((best.attributes & 4) == 0 && !best_info.has_word_token) {
    flags |= DecodingState::kViterbiEnabled;
  }
  if (best.exact_match) flags |= DecodingState::kExactMatch;
  if (best.full_word) flags |= DecodingState::kFullWord;
  if ((best.attributes & 4) != 0) flags |= DecodingState::kEmoji;
  if ((best.attributes & 2) != 0) flags |= DecodingState::kEmojiKeyword;
  state->flags = flags;
  state->word_id = best.ngram_word_id;
  state->entry_value = best.value_info;
  state->token_path =
      object_sequence::PackRun(offset, static_cast<uint32_t>(best_info.path.size()));
  state->start = static_cast<int16_t>(best_info.start);
  state->end = static_cast<int16_t>(vertex);
  // Takes the word part back out of the total, leaving key score plus path weight. With -1, -2 and
  // an interpolated score of -3, the total is -6, the channel score -3 and the word score -3.
  state->channel_score = best_total - best.interpolated_score;
  state->word_score = best.interpolated_score;
  state->ranking_score = best_total;
  state->data_source = best.data_source_mask | kConfidentDataSourceBit;
  return true;
}

bool ConfidentStateDecoder::UpdateBestStateFromTokenPath(int vertex, DecodingState* state) {
  const int word_start = LastWordSeparator(separators_, vertex);
  std::vector<int16_t> indices;
  std::deque<int32_t> starts;
  bool has_word_token = false;
  // Follows the best edges back from the vertex to the last separator. A vertex without one, or a
  // path too long for a packed run, means no state; nothing has been stored by then.
  for (int v = vertex; v > word_start;) {
    if (static_cast<size_t>(v) >= best_edge_.size() || best_edge_[v] == kInvalidIndex) {
      return false;
    }
    const TokenEdge* edge = token_lattice_.in_edge_at(v, best_edge_[v]);
    if (edge == nullptr || indices.size() >= object_sequence::kMaxRunLength) return false;
    indices.push_back(static_cast<int16_t>(best_edge_[v]));
    has_word_token |= !HasBit(edge->value.token_id, token_utils::kCharacterTokenBit);
    v = edge->from;
    starts.push_front(v);
  }
  const uint32_t offset = pool_->SaveObjects(vertex, indices.begin(), indices.end());
  if (offset == object_sequence::kInvalidOffset) return false;
  if (sub_setting_.keep_confident_progress()) boundaries_ = std::move(starts);

  const uint64_t counter = state_counter_++;
  *state = DecodingState();
  state->state_id = MakeStateId(counter, kInvalidDataSource);
  state->producer = this;
  // The two values differ only in bit 0x4, which is left out when a token lacks the character bit
  // and the setting does not ask for the mark.
  state->flags = has_word_token && !sub_setting_.viterbi_mark_for_token_path_states() ? 0x308
                                                                                      : 0x30C;
  state->token_path = object_sequence::PackRun(offset, static_cast<uint32_t>(indices.size()));
  state->start = static_cast<int16_t>(word_start);
  state->end = static_cast<int16_t>(vertex);
  state->channel_score = edge_score_[vertex];
  state->word_score = kDefaultStateScore;
  state->ranking_score = state->channel_score + kDefaultStateScore;
  state->data_source = kConfidentDataSourceBit;
  return true;
}

// Only success counts; the word itself is discarded.
bool ConfidentStateDecoder::HasWord(const TokenEdge& edge) const {
  std::string word;
  return GetWordPerEdge({&edge}, &word);
}

bool ConfidentStateDecoder::GetWholeWord(const std::vector<const TokenEdge*>& edges,
                                         std::string* word) const {
  if (token_iterator_ == nullptr) return false;
  std::string key;
  const int category = token_utils::GetCategory(edges.front()->value.token_id);
  for (const TokenEdge* edge : edges) {
    // The joined key is looked up under one category, so a path of mixed categories cannot be a
    // whole word. `edges` must not be empty, as the first one supplies that category.
    if (token_utils::GetCategory(edge->value.token_id) != category) return false;
    key += edge->value.encoded_string;
  }
  if (key.empty()) return false;
  // The iterator is a cursor shared with the per-edge lookup, so each use has to start by
  // resetting it.
  token_iterator_->Reset();
  if (!token_iterator_->PushTokenString(category, key)) return false;
  bool found = false;
  float best = 0;
  for (; !token_iterator_->Done(); token_iterator_->Next()) {
    GenerationModelInterface::EntryData entry;
    if (!token_iterator_->GetEntryData(&entry) ||
        (entry.data_source_mask & kPersonalDictionarySource) != 0) {
      continue;
    }
    // The highest score wins and a tie keeps the earlier entry. The best score moves only after
    // the text was obtained, so an entry without text cannot block a lower one.
    if (found && !(entry.interpolated_score > best)) continue;
    std::string text;
    if (!token_iterator_->GetWord(&text)) continue;
    *word = std::move(text);
    best = entry.interpolated_score;
    found = true;
  }
  return found;
}

bool ConfidentStateDecoder::GetWordPerEdge(const std::vector<const TokenEdge*>& edges,
                                           std::string* word) const {
  if (token_iterator_ == nullptr) return false;
  std::string out;
  // Goes from the last edge to the first and inserts in front, which gives text order. Each edge
  // contributes its first entry, whatever its score or source, and one edge without a word fails
  // the whole call.
  for (auto it = edges.rbegin(); it != edges.rend(); ++it) {
    const TokenEdge& edge = **it;
    token_iterator_->Reset();
    std::string text;
    if (!token_iterator_->PushTokenString(token_utils::GetCategory(edge.value.token_id),
                                          edge.value.encoded_string) ||
        token_iterator_->Done() || !token_iterator_->GetWord(&text)) {
      return false;
    }
    out.insert(0, text);
  }
  *word = std::move(out);
  return true;
}

bool ConfidentStateDecoder::GetWord(const DecodingState& state, std::string* word) const {
  // The state's token edges in text order.
  std::vector<const TokenEdge*> edges;
  for (auto it = GetPathIterator(token_lattice_, *pool_, state.end, state.token_path); !it.Done();
       it.Next()) {
    edges.push_back(&it.edge());
  }
  if (edges.empty()) return false;
  // Paths are stored last token first, while the lookups below join their pieces in text order.
  std::reverse(edges.begin(), edges.end());
  // A failed whole-word lookup is no error: the text is then put together token by token.
  if (sub_setting_.lookup_whole_words() && GetWholeWord(edges, word)) return true;
  // With this setting the text comes from the typed input, and the per-edge dictionary lookup is
  // not tried even if a helper is missing.
  if (sub_setting_.word_from_input_string()) {
    if (token_dictionary_ == nullptr || token_builder_ == nullptr) return false;
    std::string text;
    for (const TokenEdge* edge : edges) {
      Token token;
      token_builder_->GetTokenFromTokenEdge(*edge, &token);
      text += token.GetString(true);
    }
    *word = std::move(text);
    return true;
  }
  return GetWordPerEdge(edges, word);
}

}  // namespace i18n_input::engine::hmm
