/*
 * Builds the token lattice one input vertex at a time by running the dictionary's breadth-first
 * iterator alongside the input lattice. For each vertex, Enumerate feeds the incoming input edges
 * to the iterator, then AddNewTokens reads back the entries ending there and traces each one's
 * status id to the input edges it consumed. Those edges supply the token's scores, start vertex
 * and flags. The iterator keeps its state between vertices, so vertices are decoded in ascending
 * order and a re-decode first resets everything from its starting vertex.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_token_decoder.h"

#include <glog/logging.h>

#include <algorithm>

#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/lib/lattice/saturating_add.h"

namespace i18n_input::engine::hmm {
namespace {

using lib::lattice::SaturatingAdd;

constexpr char kEpsilon[] = "<epsilon>";

}  // namespace

REGISTER_TOKEN_DECODER(BFSTokenDecoder, "BFSTokenDecoder");

BFSTokenDecoder::BFSTokenDecoder(const InputLattice* input_lattice,
                                 const SeparatorManager* separators,
                                 LatticeBestPathToEndRecorder* first_recorder,
                                 LatticeBestPathToEndRecorder* second_recorder,
                                 const proto::TokenDecoderSetting& setting)
    : TokenDecoderBase(input_lattice, separators, first_recorder, second_recorder, setting) {}

BFSTokenDecoder::~BFSTokenDecoder() = default;

bool BFSTokenDecoder::CanPrune(int32_t /*start*/, int32_t /*end*/, float /*weight*/) {
  return false;
}

void BFSTokenDecoder::ResetFrom(int vertex) {
  TokenDecoderBase::ResetFrom(vertex);
  // A negative vertex reaches the base class alone; the iterator keeps its state in that case.
  if (bfs_iterator_ != nullptr && vertex >= 0) bfs_iterator_->ResetFrom(vertex);
}

void BFSTokenDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  // The old iterator goes before the dictionary it came from is replaced. With a null dictionary
  // none takes its place, and the other methods check for that.
  bfs_iterator_.reset();
  set_token_dictionary(dictionary);
  if (dictionary == nullptr) return;
  bfs_iterator_.reset(dictionary->GetBFSIterator());
  if (bfs_iterator_ != nullptr) bfs_iterator_->SetPruner(this);
}

int BFSTokenDecoder::DecodeFrom(int first) {
  ResetFrom(first);
  const int last = input_lattice().last_vertex();
  // A negative start decodes from vertex 0, and one past the last vertex decodes nothing; either
  // way the caller gets its own value back.
  for (int v = std::max(first, 0); v <= last && input_lattice().vertex_count() > 0; ++v) {
    Enumerate(v);
    // Entries ending at v exist in the iterator only once the in-edges of v have been added, so
    // this must follow Enumerate.
    AddNewTokens(v);
    FillCorrectionTokens(v);
  }
  return first;
}

bool BFSTokenDecoder::MayStartToken(int from) const {
  // Vertex 0 is exempt from the separator rule, as input begins there without one, but it still
  // has to pass the reachability test.
  if (token_decoder_setting().token_start_requires_separator() && from != 0 && !IsSeparator(from)) {
    return false;
  }
  return IsReachableFromStart(from);
}

void BFSTokenDecoder::Enumerate(int vertex) {
  const int count = input_lattice().in_edge_count(vertex);
  for (int i = 0; i < count; ++i) {
    const InputEdge& edge = *input_lattice().in_edge_at(vertex, i);
    const bool bulk_source = edge.input_type == kBulkSourceTokenInput;
    if (bulk_source && !IsReachableFromStart(edge.from)) continue;
    if (bfs_iterator_ == nullptr) continue;
    TokenDictBFSIteratorInput input;
    input.start = edge.from;
    input.end = edge.to;
    input.weight = edge.ranking_score;
    // An epsilon edge consumes no text, so it is handed over with an empty key, not with its
    // literal marker.
    input.key = edge.first_text == kEpsilon ? absl::string_view() : edge.first_text;
    input.unit_count = 1;
    input.edge_index = i;
    input.can_start = MayStartToken(edge.from);
    // A separator at the edge's start keeps it from continuing an earlier token, though it may
    // still start one. A bulk source edge is a whole token: it neither continues a match nor lets
    // later edges continue it.
    input.can_extend = !IsSeparator(edge.from) && !bulk_source;
    input.extendable = !bulk_source;
    input.property_bits = 0;
    input.input_type = edge.input_type;
    input.category = edge.category;
    input.language = edge.language;
    bfs_iterator_->Add(input);
  }
}

// Needs a live iterator, which it uses unchecked. On failure info may be partly filled, so the
// caller must not use it.
bool BFSTokenDecoder::UpdateInputPathInfo(uint64_t status_id, InputPathInfo* info) const {
  *info = InputPathInfo();
  if (!bfs_iterator_->GetReversedLatticeEdgePath(status_id, &info->path) || info->path.empty()) {
    return false;
  }
  const InputEdge* first = nullptr;
  for (const lib::lattice::EdgeStub& stub : info->path) {
    const InputEdge* edge = input_lattice().in_edge_at(stub.end_vertex, stub.edge_index);
    if (edge == nullptr) return false;
    info->score = SaturatingAdd(info->score, edge->score);
    info->ranking_score = SaturatingAdd(info->ranking_score, edge->ranking_score);
    if (!edge->confident) info->confident = false;
    if (edge->input_type == kBulkSourceTokenInput) info->has_type_1 = true;
    // The path runs from the end backwards, so the edge left here after the loop is the token's
    // first one, which decides start and joinable.
    first = edge;
  }
  info->start = first->from;
  info->joinable = first->input_type != kBulkSourceTokenInput || first->language != 0;
  return true;
}

void BFSTokenDecoder::AddNewTokens(int vertex) {
  std::vector<TokenEdge>& pending = pending_;
  std::vector<TokenEdge>& expansions = expansions_;
  pending.clear();
  expansions.clear();
  if (bfs_iterator_ != nullptr) {
    InputPathInfo info;
    bool have_path = false;
    uint64_t path_status = 0;
    uint32_t offset = 0;
    std::vector<int16_t>& indices = indices_;
    indices.clear();
    for (bfs_iterator_->PrepareEntries(vertex); !bfs_iterator_->Done(); bfs_iterator_->Next()) {
      uint64_t status = 0;
      if (!bfs_iterator_->GetStatusId(&status)) {
        LOG(ERROR) << "Error to get status id;";
        continue;
      }
      TokenValue value;
      if (!bfs_iterator_->GetTokenValue(&value)) {
        LOG(ERROR) << "Failed to get token value.";
        continue;
      }
      // Consecutive entries with one status share a saved input path: statuses 7, 7, 9 save two
      // paths, not three. A failed path leaves have_path false, so the next entry tries again.
      if (!have_path || status != path_status) {
        have_path = false;
        if (!UpdateInputPathInfo(status, &info)) {
          LOG(ERROR) << "Fail to get path.";
          continue;
        }
        indices.clear();
        for (const lib::lattice::EdgeStub& stub : info.path) {
          indices.push_back(static_cast<int16_t>(stub.edge_index));
        }
        if (!SaveInputPath(vertex, indices.begin(), indices.end(), &offset)) continue;
        have_path = true;
        path_status = status;
      }
      // The bit is written both ways, so the input path decides it whatever the dictionary's id
      // held.
      if (info.joinable) {
        value.token_id &= ~token_utils::kNotJoinableBit;
      } else {
        value.token_id |= token_utils::kNotJoinableBit;
      }
      // The dictionary's score goes into the first sum only; the ranking score stays that of the
      // input edges.
      const TokenEdge edge(value, value, info.confident,
                           SaturatingAdd(info.score, bfs_iterator_->GetScore()), info.ranking_score,
                           offset, static_cast<uint32_t>(info.path.size()),
                           static_cast<int16_t>(info.start), static_cast<int16_t>(vertex));
      if (selection_manager_ != nullptr && !selection_manager_->IsTokenEdgeCompatible(edge)) {
        continue;
      }
      ExpandTokenEdgeToVector(edge, &expansions);
      // Tokens with a bulk source edge skip the filter and are not counted as pending, so a vertex
      // that has only such tokens can still receive an unknown token below.
      if (info.has_type_1) {
        for (const TokenEdge& expansion : expansions) AddTokenEdgeToLattice(expansion);
      } else {
        pending.insert(pending.end(), expansions.begin(), expansions.end());
      }
    }
  }
  if (!pending.empty()) {
    FilterAndAddTokenEdges(pending);
  } else if (token_decoder_setting().use_least_unknown_filter()) {
    AddUnknownTokenToLattice(vertex);
  }
}

}  // namespace i18n_input::engine::hmm
