// HmmEngine: one input-method decoder bound to an engine id and a user id.
//
// The engine owns every decoding component and wires them together: the
// input decoder (input lattice), the token decoder (token lattice), the state
// decoder (state lattice), the Viterbi pass over states, the composition and
// the candidate lists. It subscribes to the settings of its engine id and
// user id: the first decoder setting that parses builds the components that
// depend on it and marks the engine initialized; later decoder settings
// reconfigure the same components. Data models (language models,
// dictionaries, filters) are fetched from the data manager by the data ids
// the settings name, and fetched again when the data manager tags a held
// model obsolete (its data id enrolled again or withdrawn).
//
// Until a decoder setting has initialized it, the engine accepts no input:
// every operation answers its neutral value (-1 for input, false, 0, "").
//
// After every input change the engine decodes forward from the first changed
// vertex: input lattice -> token lattice -> state lattice -> Viterbi ->
// default composition, unless batch editing defers it.
//
// Not thread-safe: one caller at a time. The data manager and the setting
// manager are not owned and must outlive the engine.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_interface.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"

namespace i18n_input::engine::hmm {

class CandidateList;
class CompositionFirstTokenScoreProvider;
class CompositionManager;
class DecodingState;
class GenerationModel;
class InputDecoder;
class InputNormalizerInterface;
class LatticeBestPathFromStartRecorder;
class LatticeBestPathToEndRecorder;
class NGramViterbiDecoderDelegate;
class PredictionCandidateList;
class PredictionLstmModel;
class RerankLstmModel;
class SegmentBuilder;
class SensitiveWordFilter;
class SeparatorManager;
class StateCompatibleFilter;
class StateDecoder;
class StateSelectionManager;
class TokenBuilder;
class TokenCandidateList;
class TokenDecoderBase;
class TokenDictionaryManager;
class TokenExpanderManager;
class TokenSelectionManager;
class TokenStringProvider;
class TouchSpatialDecoder;
class ViterbiDecoder;
class Candidate;

class HmmEngine : public HmmEngineInterface, public SettingDelegate {
 public:
  // Builds the components that need no setting; loads nothing.
  HmmEngine(absl::string_view engine_id, absl::string_view user_id,
            DataManagerInterface* data_manager, SettingManagerInterface* setting_manager);
  ~HmmEngine() override;
  HmmEngine(const HmmEngine&) = delete;
  HmmEngine& operator=(const HmmEngine&) = delete;

  // Runs RefreshData once.
  void Initialize();

  bool initialized() const { return initialized_; }

  // Whether a whole-string Append of `text` onto an empty input stays within
  // the decoder setting's max_input_length: the characters of each word
  // (after the input normalizer, as Append rewrites it) and its boundary
  // marks count. False before initialization and for text that is not
  // valid UTF-8 (Append refuses both).
  bool FitsInput(absl::string_view text) const;
  const proto::DecoderSetting& decoder_setting() const { return decoder_setting_; }

  // HmmEngineInterface:
  void RefreshData() override;
  void ResetUserId(absl::string_view user_id) override;
  int Append(const std::vector<ScoredInput>& inputs, InputType input_type) override;
  int AppendTouchPoint(const keyboard::decoder::TouchPoint& touch_point) override;
  Range BulkInput(const std::vector<ScoredTokenSequence>& sequences,
                  const Range& range) override;
  Range BulkInputTargetTokens(const std::vector<ScoredTokenSequence>& sequences,
                              const Range& range) override;
  int AddInputEdge(int from, int to, const ScoredInput& input, InputType input_type) override;
  bool SetTokenSeparator(int position) override;
  bool RemoveTokenSeparator(int position) override;
  bool HasTokenSeparator(int position) override;
  bool SetSeparator(int position, int level) override;
  int GetSeparator(int position) override;
  int Delete(const Range& range) override;
  int SelectRange(const Range& range) override;
  int SelectRangeText(const Range& range, absl::string_view text) override;
  void Reset() override;
  void BeginBatchEditing() override;
  void EndBatchEditing() override;
  Range GetDecodingRange() override;
  Range GetConvertedSegmentsRange() override;
  int GetSegmentCount() override;
  const Segment* GetSegment(int index) override;
  bool IsSegmentConverted(const Segment* segment) override;
  bool IsSegmentConvertible(const Segment* segment) override;
  bool IsSegmentTargeted(const Segment* segment) override;
  bool IsSegmentTokenFullyMatched(const Segment* segment) override;
  Range GetSegmentRange(const Segment* segment) override;
  std::string GetSegmentConvertedString(const Segment* segment) override;
  int GetSegmentTokenCount(const Segment* segment) override;
  const Token* GetSegmentToken(const Segment* segment, int index) override;
  bool IsTokenSelected(const Token* token) override;
  Range GetTokenRange(const Token* token) override;
  std::string GetTokenString(const Token* token) override;
  InputType GetTokenInputType(const Token* token) override;
  std::string GetTokenConfidentString(const Token* token) override;
  bool IsTokenConfident(const Token* token) override;
  std::string GetTokenNormalizedString(const Token* token) override;
  int GetTokenCategory(const Token* token) override;
  int GetTokenLanguage(const Token* token) override;
  int GetTokenInputUnitCount(const Token* token) override;
  const InputUnit* GetTokenInputUnit(const Token* token, int index) override;
  Range GetInputUnitRange(const InputUnit* input_unit) override;
  std::string GetInputUnitString(const InputUnit* input_unit) override;
  std::string GetInputUnitConfidentString(const InputUnit* input_unit) override;
  bool IsInputUnitConfident(const InputUnit* input_unit) override;
  bool IsInputUnitEmpty(const InputUnit* input_unit) override;
  int FillTokenCandidateList(const Range& range) override;
  int GetTokenCandidateCount() override;
  std::string GetTokenCandidateString(int index) override;
  Range GetTokenCandidateRange(int index) override;
  bool SelectTokenCandidate(int index) override;
  int SelectTokens(const std::vector<const Token*>& tokens) override;
  bool FillCandidateList(const Range& range) override;
  int GetCandidateCount() override;
  bool SelectCandidate(int index) override;
  bool DeleteCandidate(int index) override;
  bool IsCandidateCorrected(int index) override;
  bool HighlightCandidate(int index) override;
  int GetHighlightedCandidate() override;
  std::string GetCandidateString(int index) override;
  std::string GetCandidateAnnotation(int index) override;
  int GetCandidateSegmentCount(int index) override;
  const Segment* GetCandidateSegment(int index, int segment_index) override;
  Range GetCandidateRange(int index) override;
  int GetCandidateType(int index) override;
  bool IsCandidateDuplicated(int index) override;
  int GetCandidateTokenCount(int index) override;
  int GetCandidateTokenFeatureCount(int index, int feature) override;
  const Token* GetCandidateToken(int index, int token_index) override;
  int GetCandidatePrimaryDataSource(int index) override;
  uint32_t GetCandidateDataSourceMask(int index) override;
  bool IsCandidateFromSingleDataSource(int index) override;
  int GetDataSourceIndex(absl::string_view name) override;
  float GetInputChannelScore() override;
  bool FillPredictionCandidateList() override;
  int GetPredictionCandidateCount() override;
  std::string GetPredictionCandidateString(int index) override;
  uint32_t GetPredictionCandidateDataSourceMask(int index) override;
  int GetPredictionCandidateContextLength(int index) override;
  int GetPredictionCandidateContextWordCount(int index) override;
  int UnconvertSegments(const Range& range) override;
  int UnselectTokens(const Range& range) override;
  float GetCandidateRankingScore(int index) override;
  float GetCandidateChannelScore(int index) override;
  float GetCandidateWordScore(int index) override;

  // HmmEngineInterface and SettingDelegate:
  void OnSettingChanged(proto::SettingType setting_type, const std::string& setting) override;

  // Debug dumps of input lists for a developer reading the log; nothing on
  // a decoding path calls them. They show the user's text, so they are
  // logged at `verbosity` but never below the user-text level
  // (util/logging/user_text.h: GLOG_v=5).
  //   ">>>>>>>> Scored Input Vector >>>>>>>>", "[%d] %-2s(%8.4f)" per input
  //   (index, text, score), "<<<<<<<< Scored Input Vector <<<<<<<<".
  static void DebugPrintScoredInputs(const std::vector<ScoredInput>& inputs, int verbosity);
  //   ">>>>>>>> Scored Token Sequence Vector >>>>>>>>", per sequence "[%3d] ",
  //   " %-6s " per token text and "(%8.4f, %8.4f)" (score, second score),
  //   "<<<<<<<< Scored Token Sequence Vector <<<<<<<<".
  static void DebugPrintScoredTokenSequences(const std::vector<ScoredTokenSequence>& sequences,
                                             int verbosity);

 private:
  using ModelRef = ScopedTaggedRefcountedPtr<DataModelInterface>;

  // Settings.
  void ResetDecoderSetting(const std::string& bytes);
  void InitByDecoderSetting(const proto::DecoderSetting& setting);
  void ReloadLanguageModel(const std::string& bytes);
  void ReloadPredictionLanguageModel(const std::string& bytes);
  void ReloadPredictionNgramModel(const std::string& bytes);
  void ReloadTokenLanguageModel(const std::string& bytes);
  void ReloadTwiddler(const std::string& bytes);
  void ReloadEmojiDictionary(const std::string& bytes);
  void ReloadAnnotationDictionary(const std::string& bytes);
  void ReloadBlacklist(const std::string& bytes);
  void ReloadCandidateLimits();
  void ReloadCandidateSeparators();
  // Runs `reload` with the held setting of `type` when `model` is empty or
  // tagged obsolete.
  void RefreshIfObsolete(const ModelRef& model, proto::SettingType type,
                         void (HmmEngine::*reload)(const std::string&));
  ModelRef FetchModel(const std::vector<std::string>& data_ids);

  // Input and decoding.
  int AppendStr(const ScoredInput& input);
  int InternalAddInputEdge(int from, int to, const ScoredInput& input, InputType input_type,
                           bool best, const std::string* best_text);
  Range InternalBulkInput(const std::vector<ScoredTokenSequence>& sequences,
                          const Range& range, InputType input_type);
  void EndBulkInput();
  void CompactLattice(const Range& range);
  void ResetFrom(int vertex);
  void DecodeFromInputLattice(int vertex);
  void DecodeFromTokenLattice(int vertex);
  void DecodeFromStateLattice(int vertex);
  void ViterbiDecode(int start, int last);
  bool UpdateDefaultComposition(int last_state_vertex);
  bool ViterbiDecodeWithHighlightCandidate(const Candidate& candidate);
  void RedecodeAfterTokenSelection(int vertex);

  // Positions.
  int InputLastVertex() const;
  int TokenLastVertex() const;
  int StateLastVertex() const;
  bool MarkersEnabled() const;
  std::string StripMarkers(std::string text) const;
  const Candidate* CandidateAt(int index) const;

  // Members, in the order they are built; destroyed in reverse.
  std::string engine_id_;
  proto::DecoderSetting decoder_setting_;
  DataManagerInterface* data_manager_;
  SettingClient setting_client_;
  std::unique_ptr<TokenDictionaryManager> token_dictionary_manager_;
  std::unique_ptr<TokenDictionaryManager> forward_token_dictionary_manager_;
  std::unique_ptr<TokenExpanderManager> token_expander_manager_;
  ModelRef language_model_;
  ModelRef prediction_language_model_;
  ModelRef token_language_model_;
  std::unique_ptr<PredictionLstmModel> prediction_lstm_model_;
  std::unique_ptr<RerankLstmModel> rerank_lstm_model_;
  ModelRef emoji_dictionary_;
  ModelRef annotation_dictionary_;
  std::unique_ptr<InputDecoder> input_decoder_;
  std::unique_ptr<SeparatorManager> separator_manager_;
  std::unique_ptr<LatticeBestPathToEndRecorder> first_token_recorder_;
  std::unique_ptr<LatticeBestPathToEndRecorder> second_token_recorder_;
  std::unique_ptr<TokenDecoderBase> token_decoder_;
  std::unique_ptr<TokenSelectionManager> token_selection_manager_;
  ModelRef polyphone_dictionary_;
  std::unique_ptr<GenerationModel> decoding_generation_model_;
  std::unique_ptr<LatticeBestPathFromStartRecorder> state_from_start_recorder_;
  std::unique_ptr<LatticeBestPathToEndRecorder> state_to_end_recorder_;
  std::unique_ptr<NGramViterbiDecoderDelegate> ngram_delegate_;
  std::unique_ptr<ViterbiDecoder> viterbi_decoder_;
  std::unique_ptr<GenerationModel> prediction_generation_model_;
  std::unique_ptr<StateDecoder> state_decoder_;
  std::unique_ptr<StateSelectionManager> state_selection_manager_;
  std::unique_ptr<TokenBuilder> token_builder_;
  std::unique_ptr<SegmentBuilder> segment_builder_;
  std::unique_ptr<StateCompatibleFilter> state_compatible_filter_;
  ModelRef twiddler_;
  std::unique_ptr<CandidateList> candidate_list_;
  std::unique_ptr<TokenStringProvider> token_string_provider_;
  std::unique_ptr<CompositionFirstTokenScoreProvider> composition_score_provider_;
  std::unique_ptr<TokenCandidateList> token_candidate_list_;
  std::unique_ptr<CompositionManager> composition_manager_;
  ModelRef blacklist_;
  std::unique_ptr<SensitiveWordFilter> sensitive_word_filter_;
  std::unique_ptr<PredictionCandidateList> prediction_candidate_list_;
  std::unique_ptr<TouchSpatialDecoder> touch_spatial_decoder_;
  int32_t pending_input_vertex_ = 0;
  int32_t viterbi_start_vertex_ = 0;
  int32_t bulk_input_start_ = -1;
  bool initialized_ = false;
  bool batch_editing_ = false;
  std::unique_ptr<InputNormalizerInterface> input_normalizer_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_H_
