/*
 * Offers corrected forms of typed units, then uses a Viterbi search over words to choose which
 * corrected dictionary tokens survive. For a vertex, CorrectInputVertex comes first: it sizes the
 * per-vertex state and adds the uncorrected edge and the typo edges. ShouldPrune then sees the
 * tokens ending there and puts uncorrected ones into the search, and Rank adds the corrected ones,
 * closes the vertex and keeps those that end a best path. The three share the exact reach, the
 * token states and the decoder, whose positions count from the current base vertex.
 */
#include "i18n/input/engine/hmm/internal/corrector/pinyin_correction_model.h"

#include <algorithm>
#include <set>
#include <utility>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"

namespace i18n_input::engine::hmm {
namespace {

// The category starts at this bit of a token_id; kCategoryMask cuts off what lies above it.
constexpr uint64_t kCategoryShift = 29;

}  // namespace

// Vertex 0 begins as exactly reached, since no token is needed to get there.
PinyinCorrectionModel::PinyinCorrectionModel(const proto::CorrectionModelSetting& setting)
    : exact_reach_(1, true),
      setting_(setting),
      delegate_(std::make_unique<TokenViterbiDecoderDelegate>(setting.token_viterbi_beam_width())),
      decoder_(std::make_unique<TokenViterbiDecoder>()) {
  lib::viterbi::ViterbiDecoderOptions options;
  options.nbest_size = setting.token_viterbi_nbest();
  options.transition_bonus = 0;
  options.beam = 0;
  options.keep_nbest = false;
  // The decoder receives a raw pointer, so delegate_ has to outlive its use there.
  decoder_->Initialize(options, delegate_.get());
}

PinyinCorrectionModel::~PinyinCorrectionModel() = default;

// The pointer is not owned and has to stay valid while it is set. Without a model, ShouldPrune
// adds no states and Rank drops its edges.
void PinyinCorrectionModel::SetLanguageModel(const LanguageModelReaderBase* language_model) {
  language_model_ = language_model;
  delegate_->set_language_model(language_model);
  decoder_->RefreshData();
}

void PinyinCorrectionModel::AddCorrectedInputEdge(const VertexContext& context, float score,
                                                  std::string text, int start, uint32_t first,
                                                  uint32_t second, CorrectionType type) {
  const int32_t from = context.vertex_map.SourceToCorrection(start);
  if (from < 0) return;
  CorrectionLattice& lattice = *context.correction_lattice;
  // The edge ends at the newest correction vertex, so this works just while that vertex is the one
  // being corrected. Language and category are fixed here, while the uncorrected edge copies them
  // from the input.
  lattice.back().emplace_back(static_cast<int16_t>(from), static_cast<int16_t>(lattice.size() - 1),
                              score, context.v,
                              CorrectionModelUtils::EncodeEdgeIndex(first, second), kCharacterInput,
                              kChineseLanguage, kAnyCategory, std::move(text), 1.0f, true, type);
}

void PinyinCorrectionModel::CorrectInputVertex(const InputLattice& input_lattice,
                                               const SeparatorManager& separators,
                                               const VertexMap& vertex_map, int v,
                                               CorrectionLattice* correction_lattice) {
  correction_lattice->emplace_back();
  const auto c = static_cast<int16_t>(correction_lattice->size() - 1);
  const auto vertices = static_cast<size_t>(v);

  // Resizing to v and then appending leaves v + 1 entries: going back to an earlier vertex cuts
  // the later ones, and skipped vertices are filled in as not reached.
  exact_reach_.resize(vertices, false);
  exact_reach_.push_back(false);
  // Needed when v is 0, where the line above has just appended false for it.
  exact_reach_[0] = true;
  token_states_.resize(vertices);
  // The new last list owns the states AddState creates for v.
  token_states_.emplace_back();
  // Vertices skipped since the last one corrected keep its base.
  const int16_t last_base = base_vertices_.empty() ? 0 : base_vertices_.back();
  // With bases 0, 0, 2 and v = 5 this gives 0, 0, 2, 2, 2 and then 2 for v. Going back to v = 1
  // cuts the list to one entry and the filling adds nothing, so the later base does not leak back.
  base_vertices_.resize(std::min(base_vertices_.size(), vertices));
  base_vertices_.resize(vertices, last_base);
  base_vertices_.push_back(base_vertices_.empty() ? 0 : base_vertices_.back());
  // The decoder numbers vertices from the base: with base 2, vertex 5 is its position 3.
  decoder_->ResetFrom(v - base_vertices_.back());

  const uint32_t k1 = CorrectionModelUtils::ConfidentInputIndex(input_lattice, v);
  if (k1 == kNoEdgeIndex) {
    // The search restarts here.
    exact_reach_[v] = true;
    // Later vertices inherit this base, and AddState refuses tokens that start before it, so the
    // search does not bridge the gap.
    base_vertices_[v] = static_cast<int16_t>(v);
    return;
  }
  const InputEdge& e1 = *input_lattice.in_edge_at(v, static_cast<int>(k1));
  const int32_t from = vertex_map.SourceToCorrection(e1.from);
  if (from >= 0) {
    // The typed unit itself, at distance 0, lets a token combine plain units with a corrected one.
    // It carries first_text, while the corrections below are built from second_text.
    correction_lattice->back().emplace_back(static_cast<int16_t>(from), c, e1.score, v,
                                            CorrectionModelUtils::EncodeEdgeIndex(k1, kNoEdgeIndex),
                                            e1.input_type, e1.language, e1.category, e1.first_text,
                                            0.0f, true, kNoCorrection);
  }
  // k2 is the confident edge into the vertex where e1 starts. When there is none, the two
  // corrections that need a pair of units return at once.
  const VertexContext context{input_lattice,
                              separators,
                              vertex_map,
                              v,
                              k1,
                              CorrectionModelUtils::ConfidentInputIndex(input_lattice, e1.from),
                              correction_lattice};
  CorrectMisorderTypo(context);
  CorrectRedundancyTypo(context);
  CorrectMissingTypo(context);
  CorrectReplacingTypo(context);
}

void PinyinCorrectionModel::CorrectMisorderTypo(const VertexContext& context) {
  if (context.k1 == kNoEdgeIndex || context.k2 == kNoEdgeIndex) return;
  const InputEdge& e1 = *context.input_lattice.in_edge_at(context.v, context.k1);
  const int p = e1.from;
  // A separator between the two units is a boundary that a swap must not cross.
  if (context.separators.IsSeparator(p)) return;
  const InputEdge& e2 = *context.input_lattice.in_edge_at(p, context.k2);
  if (e1.second_text == e2.second_text) return;
  // The typo score is added once for the pair: with -5 and units at -1 and -2 the swap gets -8.
  AddCorrectedInputEdge(context, setting_.typo_score() + (e1.score + e2.score),
                        absl::StrCat(e1.second_text, e2.second_text), e2.from, context.k1,
                        context.k2, kMisorder);
}

void PinyinCorrectionModel::CorrectRedundancyTypo(const VertexContext& context) {
  if (context.k1 == kNoEdgeIndex || context.k2 == kNoEdgeIndex) return;
  const InputEdge& e1 = *context.input_lattice.in_edge_at(context.v, context.k1);
  const int p = e1.from;
  if (context.separators.IsSeparator(p)) return;
  const InputEdge& e2 = *context.input_lattice.in_edge_at(p, context.k2);
  // The first unit of a search is never dropped.
  if (e2.from == base_vertex()) return;
  // Keeps the later unit and drops the one before it, yet counts both scores. With units x, y, z
  // from base 0, vertex 3 offers "z" from vertex 1, dropping y; vertex 2 offers nothing, as x is
  // the first unit.
  AddCorrectedInputEdge(context, setting_.typo_score() + (e1.score + e2.score), e1.second_text,
                        e2.from, context.k1, context.k2, kRedundancy);
}

void PinyinCorrectionModel::CorrectMissingTypo(const VertexContext& context) {
  if (context.k1 == kNoEdgeIndex) return;
  const InputEdge& e1 = *context.input_lattice.in_edge_at(context.v, context.k1);
  const std::string& unit = e1.second_text;
  const float score = e1.score + setting_.typo_score();
  // Iterates over bytes, so this works for letters of one byte.
  for (const char letter : setting_.correction_chars()) {
    // Skips both positions. For the unit "n", adding "n" before or after gives the same "nn"; for
    // "an" it leaves out "ann" and "nan".
    if (!unit.empty() && letter == unit.back()) continue;
    AddCorrectedInputEdge(context, score, absl::StrCat(unit, std::string(1, letter)), e1.from,
                          context.k1, kNoEdgeIndex, kMissing);
    AddCorrectedInputEdge(context, score, absl::StrCat(std::string(1, letter), unit), e1.from,
                          context.k1, kNoEdgeIndex, kMissing);
  }
}

void PinyinCorrectionModel::CorrectReplacingTypo(const VertexContext& context) {
  if (context.k1 == kNoEdgeIndex) return;
  const InputEdge& e1 = *context.input_lattice.in_edge_at(context.v, context.k1);
  // The whole unit is the key, so a unit has at most one replacement and a longer unit that merely
  // contains a key is not matched.
  const auto replacement = setting_.misorder_pairs().find(e1.second_text);
  if (replacement == setting_.misorder_pairs().end()) return;
  AddCorrectedInputEdge(context, e1.score + setting_.typo_score(), replacement->second, e1.from,
                        context.k1, kNoEdgeIndex, kFuzzy);
}

bool PinyinCorrectionModel::GetReversedOriginalInputPath(
    const InputLattice& input_lattice, const SeparatorManager& /*separators*/,
    const CorrectionEdge& edge, std::vector<lib::lattice::EdgeStub>* path) const {
  path->clear();
  uint32_t first = 0;
  uint32_t second = 0;
  CorrectionModelUtils::DecodeEdgeIndex(edge.input_edge_indexes, &first, &second);
  // The path runs from the last unit back. A swap at vertex 3 with positions 0 and 1, whose last
  // unit starts at 2, gives {3, 0} and then {2, 1}.
  path->push_back({edge.input_vertex, static_cast<int32_t>(first)});
  // An edge no longer in the lattice leaves its stub to be refused by the
  // caller.
  const InputEdge* replaced = input_lattice.in_edge_at(edge.input_vertex, static_cast<int>(first));
  if (second != kNoEdgeIndex && replaced != nullptr) {
    path->push_back({replaced->from, static_cast<int32_t>(second)});
  }
  return true;
}

// An empty result stands for a missing dictionary, a failed lookup or a token that does not have
// exactly one text; ShouldPrune discards such tokens.
std::string PinyinCorrectionModel::GetTokenStringFromTokenValue(
    const TokenValue& value, const TokenDictionaryInterface* dictionary) {
  if (dictionary == nullptr) return std::string();
  int32_t position = 0;
  std::vector<std::string> texts;
  std::vector<int32_t> languages;
  const auto category =
      static_cast<int32_t>((value.token_id >> kCategoryShift) & token_utils::kCategoryMask);
  if (!dictionary->GetTokenStringsFromEncodedString(category, value.encoded_string, &position,
                                                    &texts, &languages) ||
      texts.size() != 1) {
    return std::string();
  }
  return texts[0];
}

void PinyinCorrectionModel::AddState(uint32_t word_id, float score, int from, int to) {
  const int base = base_vertex();
  // Paths never cross a base vertex, whose correction vertex holds no edge.
  if (from < base) return;
  auto state = std::make_unique<TokenState>();
  state->word_id = word_id;
  state->score = score;
  state->from = from;
  state->to = to;
  // The decoder gets the address while token_states_ takes ownership below; moving the unique_ptr
  // does not move the state, so the address stays good.
  decoder_->AddState(from - base, to - base, state.get());
  token_states_.back().push_back(std::move(state));
}

// True removes the token from the candidates. The start vertex is checked against the range first
// because it indexes exact_reach_ further down.
bool PinyinCorrectionModel::ShouldPrune(int edit_distance, int start_vertex, float score,
                                        const TokenValue& value,
                                        const TokenDictionaryInterface* dictionary) {
  if (start_vertex < 0 || static_cast<size_t>(start_vertex) >= exact_reach_.size() ||
      (value.token_id & (token_utils::kTokenKindBit | token_utils::kCorrectableTokenBit)) == 0) {
    return true;
  }
  const std::string text = GetTokenStringFromTokenValue(value, dictionary);
  if (edit_distance > 1 || text.empty()) return true;
  // Tokens with one correction stay out of the search for now; Rank adds them after it has
  // adjusted their scores.
  if (edit_distance == 1) return false;
  // An uncorrected token: it extends the exact reach and competes with the
  // corrections in the search, but is never offered as one.
  const int v = GetEndVertexIndex();
  // Exactness spreads from token to token: from 0, a token 0-2 makes 2 exact, and then a token 2-5
  // makes 5 exact. This needs vertices handled in rising order.
  if (!exact_reach_[v] && exact_reach_[start_vertex]) exact_reach_[v] = true;
  if (language_model_ != nullptr) {
    AddState(language_model_->String2WordID(text), score, start_vertex, v);
  }
  return true;
}

void PinyinCorrectionModel::Rank(std::vector<TokenEdge>* edges,
                                 const TokenDictionaryInterface* dictionary) {
  if (language_model_ == nullptr) {
    edges->clear();
    return;
  }
  const int v = GetEndVertexIndex();
  std::vector<uint32_t> word_ids;
  word_ids.reserve(edges->size());
  // The bonus depends on exact_reach at the end vertex, so ShouldPrune must have seen the
  // uncorrected tokens ending there before this loop. The score is raised before AddState, because
  // the search uses that value.
  for (TokenEdge& edge : *edges) {
    // A correction that fits an exact segmentation on both sides.
    if ((edge.from == 0 || exact_reach(edge.from)) && exact_reach(edge.to)) {
      edge.score += setting_.float_8();
      edge.ranking_score += setting_.float_8();
    }
    // One entry per edge, in the same order, so the filter below can match ids to edges by index.
    word_ids.push_back(
        language_model_->String2WordID(GetTokenStringFromTokenValue(edge.value, dictionary)));
    AddState(word_ids.back(), edge.score, edge.from, edge.to);
  }
  const int end = v - base_vertex();
  // Closes the vertex once its corrected and uncorrected states are in; the best paths are read
  // after this.
  decoder_->FinishAddState(end);

  std::set<std::pair<uint32_t, int32_t>> winners;
  // With no path to this vertex the winners stay empty and no edge is kept.
  if (decoder_->HasBestPathEndAt(end)) {
    std::vector<lib::viterbi::Path<TokenState>> paths;
    decoder_->AppendBestPaths(end, &paths);
    for (const lib::viterbi::Path<TokenState>& path : paths) {
      // A path counts by its last token. An uncorrected token can win too; its pair then keeps a
      // correction just when that has the same word id and start.
      if (!path.states.empty())
        winners.emplace(path.states.back()->word_id, path.states.back()->from);
    }
  }
  std::vector<TokenEdge> kept;
  for (size_t i = 0; i < edges->size(); ++i) {
    if (winners.count({word_ids[i], (*edges)[i].from}) != 0) kept.push_back((*edges)[i]);
  }
  // A stable sort leaves edges that compare equal in the order they came in.
  std::stable_sort(kept.begin(), kept.end(), CorrectionModelUtils::StartVertexAndScoreComparator);
  *edges = std::move(kept);
}

REGISTER_CORRECTION_MODEL(PinyinCorrectionModel, "PinyinCorrectionModel");

}  // namespace i18n_input::engine::hmm
