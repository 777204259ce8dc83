/*
 * Holds the state and the steps that token decoders share after a dictionary match. An edge is
 * expanded into variants, filtered with the others of its batch, and then added to the token
 * lattice and the path recorders. Edges refer to input paths kept in a separate store, so
 * ResetFrom cuts the lattice, that store, the recorders, the filters and the corrector at the same
 * vertex. ResetDecoderSetting builds the filters and the corrector and sets the limits, so it has
 * to run before decoding for them to apply.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"

#include <glog/logging.h>

#include <limits>
#include <string>

#include "absl/strings/str_format.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/lib/lattice/saturating_add.h"
#include "util/logging/user_text.h"

namespace i18n_input::engine::hmm {
namespace {

using lib::lattice::SaturatingAdd;

// The score of an unknown token: the lowest finite float. Sums that include
// it saturate instead of reaching -infinity.
constexpr float kUnknownTokenScore = std::numeric_limits<float>::lowest();

constexpr proto::TokenExpansionType kExpansionTypes[] = {proto::INITIAL, proto::FUZZY};

// The first code point of the text, or U+F8FF for empty text.
char32_t FirstCodePoint(const std::string& text) {
  if (text.empty()) return token_utils::kEmptyInputCodePoint;
  return static_cast<char32_t>(string_utils::Utf8StringToChar32(text)) &
         token_utils::kCodePointMask;
}

}  // namespace

TokenDecoderBase::TokenDecoderBase(const InputLattice* input_lattice,
                                   const SeparatorManager* separators,
                                   LatticeBestPathToEndRecorder* first_recorder,
                                   LatticeBestPathToEndRecorder* second_recorder,
                                   const proto::TokenDecoderSetting& setting)
    : input_lattice_(*input_lattice),
      separators_(*separators),
      first_recorder_(first_recorder),
      second_recorder_(second_recorder),
      setting_(setting) {}

TokenDecoderBase::~TokenDecoderBase() = default;

LatticePathIterator<InputLattice> TokenDecoderBase::GetIterator(const TokenEdge& edge) const {
  // The edge stores only where its in-edge indices lie; they are resolved against the current
  // input lattice, so the edge must not be older than a change to that part of the input.
  return GetPathIterator(input_lattice_, input_paths_, edge.to, edge.input_path());
}

void TokenDecoderBase::ResetFrom(int vertex) {
  if (vertex < 0) return;
  // The vertex can lie past the token lattice when the latest input produced no tokens; the other
  // stores are still cut.
  if (static_cast<uint64_t>(vertex) < token_lattice_.vertex_count()) {
    token_lattice_.ResetFrom(vertex);
  }
  // Pools can outrun the lattice (paths saved for edges it did not keep).
  input_paths_.Truncate(vertex);
  if (second_recorder_ != nullptr) second_recorder_->ResetFrom(vertex);
  if (first_recorder_ != nullptr) first_recorder_->ResetFrom(vertex);
  for (const auto& filter : filters_) filter->ResetFrom(vertex);
  if (auto_corrector_ != nullptr) auto_corrector_->ResetFrom(vertex);
}

void TokenDecoderBase::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  // Results of the old setting go first, since the filters, the edge limit and the corrector they
  // were made with are replaced below.
  ResetFrom(0);
  token_lattice_.ResetFrom(0);
  token_lattice_.set_in_edge_limit(setting.token_lattice_max_in_edges());

  filters_.clear();
  if (setting.use_least_initial_filter() ||
      setting.pinyin_initial_optimization_level() ==
          proto::DecoderSetting::LEGACY_LEAST_INITIAL_PRUNING) {
    filters_.push_back(
        std::make_unique<LeastInitialFilter>(setting.least_initial_filter_language()));
  }
  // This flag comes from setting_, the token decoder's own setting given at construction, not from
  // the decoder setting passed in.
  if (setting_.use_least_unknown_filter()) {
    filters_.push_back(std::make_unique<LeastUnknownFilter>());
  }
  expansion_allowance_ = setting.max_open_tokens_per_state();
  // Without a positive beam the second recorder is given no edges, though ResetFrom still resets
  // it.
  record_second_ = setting.state_score_beam() > 0;

  auto_corrector_.reset();
  const proto::CorrectorSetting& corrector = setting.corrector_setting();
  // A corrector is made only when its setting is present and names both a model and the model's
  // setting; otherwise the old one is gone and none replaces it.
  if (setting.has_corrector_setting() && corrector.has_correction_model_name() &&
      corrector.has_correction_model_setting()) {
    auto_corrector_ = TokenCorrectorRegisterer::CreateByName(
        kAutoCorrectorName, &input_lattice_, &separators_, forward_dictionary_, &input_paths_,
        &token_lattice_, corrector);
    if (auto_corrector_ == nullptr) {
      // A program that does not link the corrector library.
      VLOG(1) << "No auto-corrector is registered; decoding without corrections.";
    }
  }
}

void TokenDecoderBase::SetForwardOrderTokenDictionary(const TokenDictionaryInterface* dictionary) {
  // The pointer is kept as well as passed on, so that a corrector created later by
  // ResetDecoderSetting receives it too.
  forward_dictionary_ = dictionary;
  if (auto_corrector_ != nullptr) auto_corrector_->SetTokenDictionary(dictionary);
}

void TokenDecoderBase::SetTokenLanguageModel(const LanguageModelReaderBase* model) {
  // Unlike the forward dictionary, the model is not remembered: it has to be set again after
  // ResetDecoderSetting has created a new corrector.
  if (auto_corrector_ != nullptr) auto_corrector_->SetLanguageModel(model);
}

bool TokenDecoderBase::Compact(const lib::lattice::Range& range) {
  // Only a range that runs to the lattice's end is compacted. With last vertex 6, the range 2-6 is
  // accepted, while 2-5 returns false and changes nothing.
  if (range.end != token_lattice_.last_vertex()) return false;
  token_lattice_.Compact(range.start, range.end);
  return true;
}

void TokenDecoderBase::SetTokenExpanderManager(const TokenExpanderManager* manager) {
  // A null manager turns expansion off, and each token then stands for itself.
  expansion_.reset(manager == nullptr ? nullptr : manager->GetIterator(kExpansionTypes));
}

// Replaces the contents of out with the variants of the edge. The result is false only when every
// expansion was dropped.
bool TokenDecoderBase::ExpandTokenEdgeToVector(const TokenEdge& edge, std::vector<TokenEdge>* out) {
  out->clear();
  if (expansion_ == nullptr || !expansion_->Reset(edge.value)) {
    out->push_back(edge);
    return true;
  }
  TokenValue expansion;
  float score = 0;
  for (; expansion_->Get(&expansion, &score); expansion_->Next()) {
    if ((expansion.token_id & token_utils::kDropExpansionBit) != 0) continue;
    // An expansion with the same token id is the token itself and passes the test below even if it
    // is an initial token.
    const bool expanded = expansion.token_id != edge.value.token_id;
    // Initial tokens reached by expanding uncertain input are left out when no open tokens are
    // allowed. The allowance is only compared with zero here, not counted down.
    if (!edge.confident && expanded && (expansion.token_id & token_utils::kInitialTokenBit) != 0 &&
        expansion_allowance_ == 0) {
      continue;
    }
    UpdateEncodedString(&expansion, edge);
    expansion.prefix_matched = edge.value.prefix_matched;
    TokenEdge out_edge = edge;
    out_edge.value = expansion;
    // Keeping the unexpanded value lets later code recognise variants of one token, as the
    // candidate list does when it removes repeats.
    out_edge.original_value = edge.value;
    // The expansion's score is added to both sums: with score -5, ranking score -1 and expansion
    // score -2, the variant gets -7 and -3. Range, input path and confidence come from the copied
    // edge.
    out_edge.score = SaturatingAdd(score, edge.score);
    out_edge.ranking_score = SaturatingAdd(score, edge.ranking_score);
    out->push_back(std::move(out_edge));
  }
  return !out->empty();
}

void TokenDecoderBase::UpdateEncodedString(TokenValue* value, const TokenEdge& edge) const {
  // The same token keeps its encoded string without a dictionary call; a different one needs its
  // own. With no dictionary the string stays as the expansion supplied it.
  if (value->token_id == edge.value.token_id) {
    value->encoded_string = edge.value.encoded_string;
  } else if (token_dictionary_ != nullptr) {
    token_dictionary_->UpdateEncodedString(value);
  }
}

void TokenDecoderBase::AddTokenEdgeToLattice(const TokenEdge& edge) {
  token_lattice_.AddEdge(edge);
  // The recorders follow different sums: the first takes ranking_score, the second the full score.
  if (first_recorder_ != nullptr) {
    first_recorder_->AddEdge({edge.from, edge.to, edge.ranking_score});
  }
  if (record_second_ && second_recorder_ != nullptr) {
    second_recorder_->AddEdge({edge.from, edge.to, edge.score});
  }
}

// Each filter sees the whole batch, not what earlier filters left, and an edge must pass all of
// them. Marks of yes, yes, no and no, yes, yes let only the middle edge through; with no filters
// every edge is added.
void TokenDecoderBase::FilterAndAddTokenEdges(const std::vector<TokenEdge>& edges) {
  kept_.assign(edges.size(), true);
  keep_.clear();
  for (const auto& filter : filters_) {
    filter->Filter(edges, &keep_);
    for (size_t i = 0; i < edges.size(); ++i) {
      // An edge for which the filter gave no mark counts as rejected.
      if (i >= keep_.size() || !keep_[i]) kept_[i] = false;
    }
  }
  for (size_t i = 0; i < edges.size(); ++i) {
    if (kept_[i]) AddTokenEdgeToLattice(edges[i]);
  }
}

// Adds at most one placeholder token ending at the vertex, covering the first confident input
// edge. If no input edge there is confident, nothing is added.
void TokenDecoderBase::AddUnknownTokenToLattice(int vertex) {
  const int count = input_lattice_.in_edge_count(vertex);
  for (int i = 0; i < count; ++i) {
    const InputEdge& input = *input_lattice_.in_edge_at(vertex, i);
    if (!input.confident) continue;
    TokenValue value;
    value.encoded_string = input.first_text;
    value.token_id = token_utils::MakeUnknownTokenId(FirstCodePoint(input.first_text));
    value.language_id = static_cast<int16_t>(input.language);
    const int16_t index = static_cast<int16_t>(i);
    uint32_t offset = 0;
    // The path is the single index, passed as a one-element range. A failed save ends the attempt
    // without trying further edges.
    if (!SaveInputPath(vertex, &index, &index + 1, &offset)) return;
    AddTokenEdgeToLattice(TokenEdge(value, value, true, kUnknownTokenScore, kUnknownTokenScore,
                                    offset, 1, input.from, static_cast<int16_t>(vertex)));
    return;
  }
}

bool TokenDecoderBase::IsReachableFromStart(int vertex) const {
  // Vertex 0 counts as reached even while the lattice is empty; otherwise the first token could
  // never be added.
  if (vertex == 0) return true;
  // A vertex beyond the lattice has no token ending at it, so nothing can connect there.
  if (vertex < 0 || static_cast<uint64_t>(vertex) >= token_lattice_.vertex_count()) return false;
  return token_lattice_.IsReachable(0, vertex);
}

void TokenDecoderBase::DebugLogTokenLattice(int verbosity) const {
  // Leaves early so that no strings are built when the log level is off.
  if (!VLOG_IS_ON(verbosity)) return;
  // The token texts are the user's: they appear only at the user-text level.
  const bool texts = VLOG_USER_TEXT_IS_ON;
  VLOG(verbosity) << ">>>>>>>> Token Lattice >>>>>>>>";
  for (int v = 0; v < static_cast<int>(token_lattice_.vertex_count()); ++v) {
    const int count = token_lattice_.in_edge_count(v);
    VLOG(verbosity) << absl::StrFormat("token lattice at end vertex %d, size: %u", v, count);
    for (int i = 0; i < count; ++i) {
      const TokenEdge& edge = *token_lattice_.in_edge_at(v, i);
      std::string text = "<token>";
      // Without the user-text level or a dictionary, the placeholder is printed in place of the
      // token's text.
      if (texts && token_dictionary_ != nullptr) token_dictionary_->GetToken(edge.value, &text);
      VLOG(verbosity) << absl::StrFormat("[%3d] %d %s %s score:%.2f", i, edge.from, text,
                                         edge.DebugString(), edge.score);
    }
  }
  VLOG(verbosity) << "<<<<<<<< Token Lattice <<<<<<<<";
}

}  // namespace i18n_input::engine::hmm
