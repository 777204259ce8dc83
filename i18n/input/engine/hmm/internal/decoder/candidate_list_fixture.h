// The world of the candidate list and ranking tests: a state lattice of
// hand-made decoding states whose words, types, sources and fingerprints a
// fake producer answers, a filter that shows each state's word, a token
// builder that hands out prepared tokens, a Viterbi decoder that answers
// prepared paths, and the to-end recorder. A plain class, so that a test can
// mix it into its own fixture or make a fresh one per table case.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_LIST_FIXTURE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_LIST_FIXTURE_H_

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/candidate_list.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path.h"
#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"

namespace i18n_input::engine::hmm {

class FakeStateProducer : public StateInfoProviderInterface {
 public:
  struct Info {
    std::string word;
    int type = proto::CandidateStatus::STATE;
    int source = -1;
    // The word fingerprint the producer gives, when it gives one.
    std::optional<uint16_t> fingerprint;
  };

  bool GetWord(const DecodingState& state, std::string* word) const override {
    *word = infos.at(state.state_id).word;
    return true;
  }
  bool GetWordFingerprint(const DecodingState& state, uint16_t* fingerprint) const override {
    const std::optional<uint16_t>& given = infos.at(state.state_id).fingerprint;
    if (given.has_value()) *fingerprint = *given;
    return given.has_value();
  }
  int GetPrimaryDataSource(const DecodingState& state) const override {
    return infos.at(state.state_id).source;
  }
  int GetCandidateType(const DecodingState& state) const override {
    return infos.at(state.state_id).type;
  }

  std::map<uint64_t, Info> infos;
};

class FakeStateFilter : public StateCompatibleFilterInterface {
 public:
  bool IsStateCompatible(const DecodingState& state, bool) const override {
    return compatible.count(state.state_id) > 0;
  }
  bool IsStateCompatible(const DecodingState& state) const override {
    return IsStateCompatible(state, false);
  }
  std::string GetStateCompatibleString(const DecodingState& state) const override {
    std::string word;
    state.GetWord(&word);
    return word;
  }
  void SetIgnoreOverlappedRangeString(bool) override {}
  std::string GetSelectedCompatibleStringInRange(const lib::lattice::Range&) const override {
    return selected;
  }

  std::set<uint64_t> compatible;
  std::string selected;
};

// The last token of each state, one token edge a state, for the builder's
// full-match-single-token test.
class FakeStatePaths : public StatePathIteratorFactory {
 public:
  FakeStatePaths() { lattice_.set_in_edge_limit(-1); }

  void SetLastToken(const DecodingState& state, int from, bool prefix_matched) {
    TokenEdge edge;
    edge.from = static_cast<int16_t>(from);
    edge.to = state.end;
    edge.value.prefix_matched = prefix_matched;
    const int16_t index = static_cast<int16_t>(lattice_.in_edge_count(state.end));
    lattice_.AddEdge(edge);
    const int16_t run[] = {index};
    runs_[state.state_id] =
        object_sequence::PackRun(pools_.SaveObjects(state.end, run, run + 1), 1);
  }

  LatticePathIterator<TokenLattice> GetIterator(const DecodingState& state) const override {
    const auto run = runs_.find(state.state_id);
    if (run == runs_.end()) return LatticePathIterator<TokenLattice>();
    return GetPathIterator(lattice_, pools_, state.end, run->second);
  }

 private:
  TokenLattice lattice_;
  ObjectSequenceBuckets<int16_t> pools_;
  std::map<uint64_t, uint32_t> runs_;
};

class FakeTokenBuilder : public TokenBuilder {
 public:
  explicit FakeTokenBuilder(const StatePathIteratorFactory* state_paths)
      : TokenBuilder(nullptr, nullptr, state_paths, nullptr) {}

  void GetTokensFromDecodingState(const DecodingState& state,
                                  std::vector<Token>* tokens) const override {
    const auto found = tokens_by_state.find(state.state_id);
    if (found != tokens_by_state.end()) {
      tokens->insert(tokens->end(), found->second.begin(), found->second.end());
    }
  }

  std::map<uint64_t, std::vector<Token>> tokens_by_state;
};

class FakeViterbiDecoder : public ViterbiDecoder {
 public:
  void AppendBestPaths(int vertex, std::vector<StatePath>* paths) const override {
    const auto found = paths_by_end.find(vertex);
    if (found != paths_by_end.end()) {
      paths->insert(paths->end(), found->second.begin(), found->second.end());
    }
  }

  std::map<int, std::vector<StatePath>> paths_by_end;
};

class CandidateListFixture {
 public:
  CandidateListFixture()
      : tokens_(&state_paths_), recorder_(-1), selection_(lattice_), segments_(selection_, tokens_) {
    lattice_.set_in_edge_limit(-1);
  }

  // Adds a state to the lattice; its id. Pointers come from State() once
  // every state is added.
  uint64_t AddState(int start, int end, const std::string& word,
                    int type = proto::CandidateStatus::STATE, float ranking_score = 0,
                    uint16_t flags = DecodingState::kFullWord, uint32_t data_source = 0,
                    int primary_source = -1, std::optional<uint16_t> fingerprint = std::nullopt,
                    float channel_score = 0, float word_score = 0) {
    const uint64_t id = next_id_++;
    producer_.infos[id] = {word, type, primary_source, fingerprint};
    DecodingState state;
    state.state_id = id;
    state.producer = &producer_;
    state.start = static_cast<int16_t>(start);
    state.end = static_cast<int16_t>(end);
    state.flags = flags;
    state.ranking_score = ranking_score;
    state.data_source = data_source;
    state.channel_score = channel_score;
    state.word_score = word_score;
    EXPECT_TRUE(lattice_.AddEdge(state));
    return id;
  }

  const DecodingState* State(uint64_t id) const {
    for (int v = 0; static_cast<uint64_t>(v) < lattice_.vertex_count(); ++v) {
      for (int i = 0; i < lattice_.in_edge_count(v); ++i) {
        if (lattice_.in_edge_at(v, i)->state_id == id) return lattice_.in_edge_at(v, i);
      }
    }
    ADD_FAILURE() << "no state " << id;
    return nullptr;
  }

  // A Viterbi path over the states, ending where its last state ends.
  void AddViterbiPath(const std::vector<uint64_t>& ids, float score,
                      int source = ViterbiDecoder::kMainSource) {
    StatePath path;
    path.score = score;
    path.source = source;
    for (uint64_t id : ids) path.states.push_back(State(id));
    viterbi_.paths_by_end[path.states.back()->end].push_back(path);
  }

  // One token over [from, to) typed as `typed` (shown as `shown`) in
  // `language`, appended to the state's tokens.
  void AddToken(uint64_t id, int from, int to, const std::string& typed, const std::string& shown,
                int language = 26) {
    edges_.emplace_back(0.0f, 0.0f, true, kCharacterInput, typed, shown, from, to);
    Token token;
    token.range = {from, to};
    token.input_units.emplace_back(&edges_.back());
    token.value.language_id = static_cast<int16_t>(language);
    tokens_.tokens_by_state[id].push_back(token);
  }

  // The recorder's lattice ends at `last`, every vertex reaching it at 0.
  void SetLastVertex(int last) {
    for (int v = 0; v < last; ++v) recorder_.AddEdge({static_cast<int16_t>(v),
                                                     static_cast<int16_t>(last), 0.0f});
  }

  // The list over this fixture, with `setting` applied.
  std::unique_ptr<CandidateList> MakeList(const proto::DecoderSetting& setting,
                                          const GenerationModelInterface* model = nullptr) {
    auto list = std::make_unique<CandidateList>(lattice_, recorder_, filter_, &viterbi_, tokens_,
                                                segments_, model);
    list->ResetDecoderSetting(setting);
    return list;
  }

  static std::vector<std::string> Texts(const CandidateList& list) {
    std::vector<std::string> texts;
    for (int k = 0; k < list.GetCandidateCount(); ++k) texts.push_back(list.GetCandidateString(k));
    return texts;
  }

  FakeStateProducer producer_;
  FakeStateFilter filter_;
  FakeStatePaths state_paths_;
  FakeTokenBuilder tokens_;
  FakeViterbiDecoder viterbi_;
  StateLattice lattice_;
  LatticeBestPathToEndRecorder recorder_;
  StateSelectionManager selection_;
  SegmentBuilder segments_;
  std::deque<InputEdge> edges_;
  uint64_t next_id_ = 1;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_LIST_FIXTURE_H_
