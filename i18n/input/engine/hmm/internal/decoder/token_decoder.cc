/*
 * Finds dictionary tokens by walking the input lattice backwards from each end vertex in step with
 * a dictionary iterator. TokenArbiter mirrors the walk as query segments in that iterator, and the
 * delegate turns the values of a matched path into token edges. Most edges wait until the vertex's
 * enumeration ends, so that the base class can filter them together; those from paths with a bulk
 * source token go straight into the lattice. End vertices are handled in ascending order, because
 * a path counts only if the token lattice already reaches its start.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_decoder.h"

#include <glog/logging.h>

#include <algorithm>
#include <string>

#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/lib/lattice/saturating_add.h"

namespace i18n_input::engine::hmm {

using lib::lattice::EdgeStub;
using lib::lattice::SaturatingAdd;

REGISTER_TOKEN_DECODER(TokenDecoder, "TokenDecoder");

TokenArbiter::TokenArbiter(const TokenDictionaryInterface* dictionary,
                           const SeparatorManager* separators)
    : iterator_(dictionary->GetIterator()), separators_(*separators) {}

void TokenArbiter::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  iterator_.reset(dictionary->GetIterator());
  // The flags describe the old iterator's query and must not outlive it.
  Reset();
}

bool TokenArbiter::Match(TokenDictionaryIterator** out) {
  if (iterator_ == nullptr || iterator_->Done()) return false;
  *out = iterator_.get();
  return true;
}

bool TokenArbiter::Push(const InputEdge& edge) {
  // A separator closes the path, so nothing more can be pushed until Pop.
  if (separator_pushed_ || iterator_ == nullptr) return false;
  const int segments = iterator_->GetNumQuerySegments();
  // An edge that is not character input is refused once the query holds text, and it closes the
  // path itself below, so it never joins other text in one token.
  if (edge.input_type != kCharacterInput && segments != 0) return false;
  if (edge.first_text.empty()) {
    // An empty text adds no query segment. It is accepted once, and only before any other text,
    // which on this backward walk means at the token's end.
    if (segments != 0 || empty_text_pushed_) return false;
    empty_text_pushed_ = true;
  } else {
    // Edges arrive last first, so each text is reversed to keep the whole query reversed: "ab"
    // followed by "c" is pushed as "c", then "ba", giving "cba".
    const std::string reversed = string_utils::ReverseUTF8String(edge.first_text);
    const bool pushed = edge.input_type == kBulkTargetTokenInput
                            ? iterator_->PushTarget(edge.category, edge.language, reversed)
                            : iterator_->PushSource(edge.category, edge.language, reversed);
    if (!pushed) return false;
  }
  if (edge.from == 0 || edge.input_type != kCharacterInput || separators_.IsSeparator(edge.from)) {
    iterator_->PushSeparator();
    separator_pushed_ = true;
  }
  return true;
}

void TokenArbiter::Pop() {
  // With no segment left, the edge being undone had an empty text, and only its flag needs
  // clearing.
  if (iterator_ != nullptr && iterator_->GetNumQuerySegments() > 0) {
    iterator_->Pop();
  } else {
    empty_text_pushed_ = false;
  }
  // Only the last edge pushed can have closed the path, so undoing it opens the path again.
  separator_pushed_ = false;
}

void TokenArbiter::Reset() {
  if (iterator_ != nullptr) iterator_->Reset();
  separator_pushed_ = false;
  empty_text_pushed_ = false;
}

// Turns each matched run into token edges; the edges of one end vertex are
// filtered together when its enumeration ends.
class TokenDecoder::InputLatticeMatcherDelegate : public Matcher::Delegate {
 public:
  explicit InputLatticeMatcherDelegate(TokenDecoder* decoder) : decoder_(decoder) {}

  void set_selection_manager(const TokenSelectionManager* manager) { selection_manager_ = manager; }

  void OnEnumerateEnd() override {
    decoder_->FilterAndAddTokenEdges(pending_);
    pending_.clear();
  }

  bool OnPathMatched(TokenDictionaryIterator* iterator,
                     const std::vector<EdgeStub>& path) override {
    if (iterator == nullptr || iterator->Done() || path.empty()) return true;
    const InputLattice& lattice = decoder_->input_lattice();
    // The path lists the token's last input edge first: back() gives the start vertex and front()
    // the end.
    const EdgeStub& first_stub = path.back();
    const InputEdge& first = *lattice.in_edge_at(first_stub.end_vertex, first_stub.edge_index);
    const int start = first.from;
    const int end = path.front().end_vertex;
    // The token would not connect to the start of the token lattice.
    if (!decoder_->IsReachableFromStart(start)) return true;

    float score = 0;
    float ranking_score = 0;
    bool confident = true;
    bool has_type_1 = false;
    indices_.clear();
    for (const EdgeStub& stub : path) {
      const InputEdge& edge = *lattice.in_edge_at(stub.end_vertex, stub.edge_index);
      score = SaturatingAdd(score, edge.score);
      ranking_score = SaturatingAdd(ranking_score, edge.ranking_score);
      if (!edge.confident) confident = false;
      if (edge.input_type == kBulkSourceTokenInput) has_type_1 = true;
      indices_.push_back(static_cast<int16_t>(stub.edge_index));
    }
    uint32_t offset = 0;
    // The path is saved once, and all token edges of this run share its offset. If it cannot be
    // saved the run yields no tokens.
    if (!decoder_->SaveInputPath(end, indices_.begin(), indices_.end(), &offset)) return true;
    const bool not_joinable = first.input_type == kBulkSourceTokenInput && first.language == 0;

    TokenValue value;
    for (; !iterator->Done(); iterator->Next()) {
      if (!iterator->GetTokenValue(&value)) continue;
      // The bit is set for each value, before the edge is built, so that value and original_value
      // both carry it.
      if (not_joinable) value.token_id |= token_utils::kNotJoinableBit;
      // The dictionary score enters score but not ranking_score. With input scores summing to -3,
      // ranking scores summing to -1 and a dictionary score of -2, the edge gets -5 and -1.
      const TokenEdge edge(value, value, confident, SaturatingAdd(score, iterator->GetScore()),
                           ranking_score, offset, static_cast<uint32_t>(path.size()),
                           static_cast<int16_t>(start), static_cast<int16_t>(end));
      // Testing before expansion spares the work of expanding a token that conflicts with the
      // selections.
      if (selection_manager_ != nullptr && !selection_manager_->IsTokenEdgeCompatible(edge)) {
        continue;
      }
      decoder_->ExpandTokenEdgeToVector(edge, &expansions_);
      // One bulk source token in the path is enough to bypass the filters; these edges also enter
      // the lattice ahead of the pending ones for this vertex.
      if (has_type_1) {
        for (const TokenEdge& expansion : expansions_) decoder_->AddTokenEdgeToLattice(expansion);
      } else {
        pending_.insert(pending_.end(), expansions_.begin(), expansions_.end());
      }
    }
    return true;
  }

 private:
  TokenDecoder* const decoder_;
  const TokenSelectionManager* selection_manager_ = nullptr;
  std::vector<TokenEdge> pending_;
  std::vector<TokenEdge> expansions_;
  std::vector<int16_t> indices_;
};

TokenDecoder::TokenDecoder(const InputLattice* input_lattice, const SeparatorManager* separators,
                           LatticeBestPathToEndRecorder* first_recorder,
                           LatticeBestPathToEndRecorder* second_recorder,
                           const proto::TokenDecoderSetting& setting)
    : TokenDecoderBase(input_lattice, separators, first_recorder, second_recorder, setting),
      delegate_(std::make_unique<InputLatticeMatcherDelegate>(this)) {}

// Defined here because unique_ptr needs the complete delegate class to delete it.
TokenDecoder::~TokenDecoder() = default;

void TokenDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  set_token_dictionary(dictionary);
  if (dictionary == nullptr) {
    matcher_.reset();
    arbiter_.reset();
    return;
  }
  if (arbiter_ != nullptr) {
    arbiter_->SetTokenDictionary(dictionary);
  } else {
    arbiter_ = std::make_unique<TokenArbiter>(dictionary, &separators());
  }
  // The matcher is built anew over the current arbiter. The delegate is kept, so a selection
  // manager set earlier survives a change of dictionary.
  matcher_ = std::make_unique<Matcher>(&input_lattice(), delegate_.get(), arbiter_.get());
}

void TokenDecoder::SetTokenSelectionManager(const TokenSelectionManager* manager) {
  delegate_->set_selection_manager(manager);
}

int TokenDecoder::DecodeFrom(int first) {
  ResetFrom(first);
  if (input_lattice().vertex_count() == 0) return first;
  const int last = input_lattice().last_vertex();
  // Ascending order matters: a token over 2-3 is accepted only if tokens already lead from 0 to 2.
  for (int v = std::max(first, 0); v <= last; ++v) {
    if (matcher_ != nullptr) matcher_->Enumerate(v);
    FillCorrectionTokens(v);
  }
  return first;
}

}  // namespace i18n_input::engine::hmm
