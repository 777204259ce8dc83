/*
 * Turns typed or touched input into ranked candidates and a composition by keeping a chain of
 * lattices in step: input units, tokens, states and Viterbi paths. An edit changes the input
 * lattice and then decodes again from the first vertex it affects, passing through
 * DecodeFromInputLattice, DecodeFromTokenLattice and DecodeFromStateLattice. Selections enter the
 * chain further down and redo just the layers after them. Two marks, pending_input_vertex_ and
 * viterbi_start_vertex_, record how far decoding has got. Most parts exist only after a valid
 * decoder setting has arrived, so public methods test initialized_ before they touch those parts.
 */
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "absl/strings/escaping.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate_list.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate_ranking.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate_status.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/composition_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/contextual_ngram_viterbi_decoder_delegate.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/input_unit.h"
#include "i18n/input/engine/hmm/internal/decoder/ngram_viterbi_decoder_delegate.h"
#include "i18n/input/engine/hmm/internal/decoder/prediction_candidate_list.h"
#include "i18n/input/engine/hmm/internal/decoder/sensitive_word_filter.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_compatible_filter.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_candidate_list.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/touch_point.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/touch_spatial_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"
#include "i18n/input/engine/hmm/internal/storage/input_normalizer_interface.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"
#include "i18n/input/engine/hmm/internal/storage/polyphone_word_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/setting_utils.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/token_value.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "util/logging/user_text.h"
#include "util/utf8/unilib.h"

namespace i18n_input::engine::hmm {
namespace {

using lib::lattice::Range;

// Stands for the last vertex of the lattice an operation works on.
constexpr int kLastVertex = 32767;

// These go into the input lattice as ordinary characters around each word when marker insertion is
// on; StripMarkers takes them out of returned strings.
constexpr char kWordStartMarker[] = "{";
constexpr char kWordEndMarker[] = "}";

// The settings the engine follows, in the order a refresh delivers them:
// the decoder setting first, so that it is applied before any data.
constexpr proto::SettingType kSettingTypes[] = {
    proto::DECODER_SETTING,
    proto::LANGUAGE_MODEL_DATA_SETTING,
    proto::TWIDDLER_DATA_SETTING,
    proto::PHONETIC_MAPPINGS_SETTING,
    proto::PREDICTION_LANGUAGE_MODEL_DATA_SETTING,
    proto::TOKEN_LANGUAGE_MODEL_DATA_SETTING,
    proto::EMOJI_DICTIONARY_DATA_SETTING,
    proto::ANNOTATION_DICTIONARY_DATA_SETTING,
    proto::BLACKLIST_DATA_SETTING,
    proto::PREDICTION_NGRAM_MODEL_DATA_SETTING,
};

// The range with 32767 standing for `last`.
Range Normalize(Range range, int last) {
  // With last = 7, {3, 32767} becomes {3, 7}. Other values pass through unchecked, so callers
  // still have to test the bounds.
  if (range.start == kLastVertex) range.start = last;
  if (range.end == kLastVertex) range.end = last;
  return range;
}

int Normalize(int vertex, int last) { return vertex == kLastVertex ? last : vertex; }

template <typename T>
T* ModelAs(const ScopedTaggedRefcountedPtr<DataModelInterface>& model) {
  // A missing model and a model of another type both give null, so consumers need to handle a
  // single "no model" case.
  return model != nullptr ? dynamic_cast<T*>(model->get()) : nullptr;
}

}  // namespace

// Creates the parts that do not depend on the decoder setting; InitByDecoderSetting makes the
// rest. Members are initialized in the order of their declaration, not of this list, and several
// initializers dereference earlier members. input_decoder_, for one, must be declared before
// sensitive_word_filter_ and prediction_candidate_list_, which take its lattice.
HmmEngine::HmmEngine(absl::string_view engine_id, absl::string_view user_id,
                     DataManagerInterface* data_manager, SettingManagerInterface* setting_manager)
    : engine_id_(engine_id),
      data_manager_(data_manager),
      setting_client_(setting_manager, engine_id, user_id, kSettingTypes,
                      static_cast<int>(std::size(kSettingTypes)), this),
      token_dictionary_manager_(std::make_unique<TokenDictionaryManager>(
          data_manager, setting_manager, engine_id, user_id, /*forward_order=*/false)),
      forward_token_dictionary_manager_(std::make_unique<TokenDictionaryManager>(
          data_manager, setting_manager, engine_id, user_id, /*forward_order=*/true)),
      token_expander_manager_(std::make_unique<TokenExpanderManager>(
          data_manager, setting_manager, engine_id, user_id)),
      prediction_lstm_model_(std::make_unique<PredictionLstmModel>(data_manager, setting_manager,
                                                                   engine_id, user_id)),
      rerank_lstm_model_(
          std::make_unique<RerankLstmModel>(data_manager, setting_manager, engine_id, user_id)),
      input_decoder_(std::make_unique<InputDecoder>()),
      separator_manager_(std::make_unique<SeparatorManager>()),
      first_token_recorder_(std::make_unique<LatticeBestPathToEndRecorder>()),
      second_token_recorder_(std::make_unique<LatticeBestPathToEndRecorder>()),
      decoding_generation_model_(std::make_unique<GenerationModel>(
          data_manager, setting_manager, engine_id, user_id,
          proto::DECODING_DICTIONARY_DATA_SETTING)),
      state_from_start_recorder_(std::make_unique<LatticeBestPathFromStartRecorder>()),
      state_to_end_recorder_(std::make_unique<LatticeBestPathToEndRecorder>()),
      ngram_delegate_(std::make_unique<NGramViterbiDecoderDelegate>()),
      viterbi_decoder_(std::make_unique<ViterbiDecoder>()),
      prediction_generation_model_(std::make_unique<GenerationModel>(
          data_manager, setting_manager, engine_id, user_id,
          proto::PREDICTION_DICTIONARY_DATA_SETTING)),
      composition_score_provider_(std::make_unique<CompositionFirstTokenScoreProvider>()),
      sensitive_word_filter_(std::make_unique<SensitiveWordFilter>(
          &input_decoder_->lattice(), viterbi_decoder_.get(), prediction_generation_model_.get(),
          separator_manager_.get())),
      prediction_candidate_list_(std::make_unique<PredictionCandidateList>(
          &input_decoder_->lattice(), viterbi_decoder_.get(), prediction_generation_model_.get(),
          separator_manager_.get(), state_from_start_recorder_.get(),
          sensitive_word_filter_.get())),
      touch_spatial_decoder_(
          std::make_unique<TouchSpatialDecoder>(engine_id, user_id, setting_manager)) {}

// Defined here, where the headers included above make the types held by the unique_ptr members
// complete.
HmmEngine::~HmmEngine() = default;

// The first refresh delivers the decoder setting, which builds the remaining parts. The Reset at
// its start does nothing yet, because initialized_ is still false.
void HmmEngine::Initialize() { RefreshData(); }

// ---------------------------------------------------------------------------
// Settings and data.

void HmmEngine::RefreshData() {
  // Lattices built from the old data are dropped before that data is replaced.
  Reset();
  // Delivers the settings to OnSettingChanged. Without a usable decoder setting the engine stays
  // uninitialized, and the code below would dereference null parts, hence the return.
  setting_client_.RefreshSetting();
  if (!initialized_) {
    LOG(ERROR) << "Engine not initialized. Check whether decoder settings are specified "
                  "completely.";
    return;
  }
  // Consumers are given the manager again when its refresh reports true; otherwise they keep what
  // they have.
  if (token_dictionary_manager_->RefreshData()) {
    token_decoder_->SetTokenDictionary(token_dictionary_manager_.get());
    state_decoder_->SetTokenDictionary(token_dictionary_manager_.get());
  }
  if (forward_token_dictionary_manager_->RefreshData()) {
    token_decoder_->SetForwardOrderTokenDictionary(forward_token_dictionary_manager_.get());
  }
  if (prediction_lstm_model_->RefreshData()) {
    prediction_candidate_list_->set_lstm_model(prediction_lstm_model_.get());
    prediction_candidate_list_->set_lstm_min_context_word_count(
        prediction_lstm_model_->min_context_word_count());
    prediction_candidate_list_->set_lstm_score_floor(prediction_lstm_model_->score_floor());
  }
  if (rerank_lstm_model_->RefreshData()) {
    candidate_list_->SetRerankModel(rerank_lstm_model_.get());
  }
  // The settings were already delivered above. These calls retry models that are still missing and
  // replace those that have become obsolete.
  RefreshIfObsolete(language_model_, proto::LANGUAGE_MODEL_DATA_SETTING,
                    &HmmEngine::ReloadLanguageModel);
  RefreshIfObsolete(prediction_language_model_, proto::PREDICTION_LANGUAGE_MODEL_DATA_SETTING,
                    &HmmEngine::ReloadPredictionLanguageModel);
  // Shares prediction_language_model_ with the call before it: a live model loaded there makes
  // this one return at once, so here the n-gram setting serves as a fallback.
  RefreshIfObsolete(prediction_language_model_, proto::PREDICTION_NGRAM_MODEL_DATA_SETTING,
                    &HmmEngine::ReloadPredictionNgramModel);
  RefreshIfObsolete(token_language_model_, proto::TOKEN_LANGUAGE_MODEL_DATA_SETTING,
                    &HmmEngine::ReloadTokenLanguageModel);
  if (token_language_model_ != nullptr) {
    token_decoder_->SetTokenLanguageModel(ModelAs<LanguageModelReaderBase>(token_language_model_));
  }
  RefreshIfObsolete(twiddler_, proto::TWIDDLER_DATA_SETTING, &HmmEngine::ReloadTwiddler);
  RefreshIfObsolete(blacklist_, proto::BLACKLIST_DATA_SETTING, &HmmEngine::ReloadBlacklist);
  token_expander_manager_->RefreshData();
  token_decoder_->SetTokenExpanderManager(token_expander_manager_.get());
  decoding_generation_model_->RefreshData();
  prediction_generation_model_->RefreshData();
  state_decoder_->SetGenerationModel(decoding_generation_model_.get());
  // Limits are stored by dictionary index, so this has to follow the refresh of the decoding
  // generation model that supplies the indexes.
  ReloadCandidateLimits();
  touch_spatial_decoder_->RefreshData();
}

void HmmEngine::ResetUserId(absl::string_view user_id) {
  token_expander_manager_->ResetUserId(user_id);
  decoding_generation_model_->ResetUserId(user_id);
  prediction_generation_model_->ResetUserId(user_id);
  // The setting client must know the new user before RefreshData, which fetches the settings
  // through it and resets the current input.
  setting_client_.ResetUserId(user_id);
  RefreshData();
}

// Receives each setting from the setting client and passes its bytes to the matching reload
// method. Types not listed here are ignored.
void HmmEngine::OnSettingChanged(proto::SettingType setting_type, const std::string& setting) {
  switch (setting_type) {
    case proto::LANGUAGE_MODEL_DATA_SETTING:
      ReloadLanguageModel(setting);
      break;
    case proto::TWIDDLER_DATA_SETTING:
      ReloadTwiddler(setting);
      break;
    case proto::DECODER_SETTING:
      ResetDecoderSetting(setting);
      break;
    case proto::PREDICTION_LANGUAGE_MODEL_DATA_SETTING:
      ReloadPredictionLanguageModel(setting);
      break;
    case proto::EMOJI_DICTIONARY_DATA_SETTING:
      ReloadEmojiDictionary(setting);
      break;
    case proto::BLACKLIST_DATA_SETTING:
      ReloadBlacklist(setting);
      break;
    case proto::TOKEN_LANGUAGE_MODEL_DATA_SETTING:
      ReloadTokenLanguageModel(setting);
      break;
    case proto::ANNOTATION_DICTIONARY_DATA_SETTING:
      ReloadAnnotationDictionary(setting);
      break;
    case proto::PREDICTION_NGRAM_MODEL_DATA_SETTING:
      ReloadPredictionNgramModel(setting);
      break;
    default:
      break;
  }
}

// Applies a decoder setting. The first valid one also builds the parts that depend on it; later
// ones reconfigure the existing objects in place, so a different token decoder name does not
// create another decoder. Parsing goes into a local message, so bytes that fail to parse leave the
// current setting as it was.
void HmmEngine::ResetDecoderSetting(const std::string& bytes) {
  proto::DecoderSetting setting;
  if (!setting.ParseFromString(bytes)) {
    LOG(ERROR) << "Parse decoder setting failed.";
    return;
  }
  if (!initialized_) {
    // The token decoder is chosen by name; an unknown name leaves the engine
    // uninitialized instead of half built.
    if (!TokenDecoderBaseRegisterer::IsValidName(
            setting.token_decoder_setting().token_decoder_name())) {
      LOG(ERROR) << "Unknown token decoder: "
                 << absl::CHexEscape(setting.token_decoder_setting().token_decoder_name());
      return;
    }
    // Must come before the resets below, which dereference the objects it creates.
    InitByDecoderSetting(setting);
  }
  // The local message is moved from here; everything below reads the stored copy through s.
  decoder_setting_ = std::move(setting);
  const proto::DecoderSetting& s = decoder_setting_;

  input_decoder_->ResetDecoderSetting(s);
  first_token_recorder_->ResetMaxInEdgeNum(s.token_lattice_max_in_edges());
  second_token_recorder_->ResetMaxInEdgeNum(s.token_lattice_max_in_edges());
  token_decoder_->ResetDecoderSetting(s);
  state_to_end_recorder_->ResetMaxInEdgeNum(s.state_lattice_max_in_edges());

  // A polyphone dictionary calls for a contextual delegate in place of the plain n-gram one. A
  // dictionary that is missing or of another type is passed to the delegate as null.
  if (s.has_polyphone_dictionary_data_id()) {
    polyphone_dictionary_.reset(data_manager_->RefAndGetDataModel(s.polyphone_dictionary_data_id()));
    auto* polyphones = ModelAs<PolyphoneWordDictionaryInterface>(polyphone_dictionary_);
    if (polyphones != nullptr) polyphones->SetFallbackFactor(s.polyphone_fallback_factor());
    std::unique_ptr<ContextualNGramViterbiDecoderDelegate> delegate =
        s.use_rt13n_contextual_delegate()
            ? std::make_unique<ContextualRt13nViterbiDecoderDelegate>()
            : std::make_unique<ContextualNGramViterbiDecoderDelegate>();
    // The language model may not have been delivered yet. ReloadLanguageModel later sets it on
    // whichever delegate is current.
    delegate->SetNGramModelReader(ModelAs<LanguageModelReaderBase>(language_model_));
    delegate->SetPolyphoneWordDictionary(polyphones);
    delegate->SetTokenBuilder(token_builder_.get());
    delegate->SetEndContext(s.polyphone_end_context());
    // Destroys the former delegate, whose raw pointer the Viterbi decoder was given. The
    // Initialize call below hands over the new one and must not be skipped or moved above this.
    ngram_delegate_ = std::move(delegate);
  }
  ngram_delegate_->ResetDecoderSetting(s);

  lib::viterbi::ViterbiDecoderOptions options;
  options.nbest_size = s.viterbi_nbest();
  options.transition_bonus = s.transition_score();
  options.beam = s.viterbi_prune_margin();
  options.keep_nbest = s.prune_by_history();
  viterbi_decoder_->Initialize(options, ngram_delegate_.get(), s.secondary_viterbi_nbest());

  state_decoder_->ResetDecoderSetting(s);
  state_selection_manager_->ResetMaxInEdgeNum(s.state_lattice_max_in_edges());
  candidate_list_->ResetDecoderSetting(s);
  prediction_candidate_list_->ResetDecoderSetting(s);

  // An empty name means no normalizer. An unknown name is logged and has the same result:
  // AppendStr then uses each word as it was typed.
  input_normalizer_.reset();
  if (!s.input_normalizer_name().empty()) {
    input_normalizer_ = InputNormalizerRegisterer::CreateByName(s.input_normalizer_name());
    if (input_normalizer_ == nullptr) {
      LOG(ERROR) << "Unknown input normalizer: " << absl::CHexEscape(s.input_normalizer_name());
    }
  }
  // From here on the public methods stop refusing calls.
  initialized_ = true;

  std::vector<int32_t>* languages =
      token_candidate_list_->mutable_languages_without_token_candidates();
  // Replaces the whole list, so languages named by an earlier setting do not linger.
  languages->assign(s.no_token_candidate_languages().begin(),
                    s.no_token_candidate_languages().end());
  // Separator rules come from the decoder setting alone, so they can be applied at once, unlike
  // the candidate limits, which wait for dictionary indexes.
  ReloadCandidateSeparators();
}

// Builds the parts that depend on the decoder setting, once, along the chain: token decoder, state
// decoder, selection managers, builders, lists, composition. Each constructor takes references or
// raw pointers to earlier objects, so the order is fixed. Where two objects need each other, the
// later one is handed back through a setter.
void HmmEngine::InitByDecoderSetting(const proto::DecoderSetting& setting) {
  token_decoder_ = TokenDecoderBaseRegisterer::CreateByName(
      setting.token_decoder_setting().token_decoder_name(), &input_decoder_->lattice(),
      separator_manager_.get(), first_token_recorder_.get(), second_token_recorder_.get(),
      setting.token_decoder_setting());
  CHECK(token_decoder_ != nullptr) << "checked as registered";
  token_selection_manager_ =
      std::make_unique<TokenSelectionManager>(token_decoder_->token_lattice());
  state_decoder_ = std::make_unique<StateDecoder>(
      token_decoder_->token_lattice(), decoding_generation_model_.get(),
      prediction_generation_model_.get(), *separator_manager_, viterbi_decoder_.get(),
      *token_selection_manager_, state_from_start_recorder_.get(), state_to_end_recorder_.get(),
      second_token_recorder_.get());
  state_selection_manager_ =
      std::make_unique<StateSelectionManager>(state_decoder_->state_lattice());
  // The selection manager is made from the state decoder's own lattice, so it cannot be a
  // constructor argument of the state decoder and is passed back here.
  state_decoder_->set_state_selection_manager(state_selection_manager_.get());
  token_builder_ = std::make_unique<TokenBuilder>(&input_decoder_->lattice(), token_decoder_.get(),
                                                  state_decoder_.get(),
                                                  token_selection_manager_.get());
  // Closes another cycle: the token builder takes the state decoder, which in turn needs the
  // builder.
  state_decoder_->set_token_builder(token_builder_.get());
  segment_builder_ = std::make_unique<SegmentBuilder>(*state_selection_manager_, *token_builder_);
  state_compatible_filter_ =
      std::make_unique<StateCompatibleFilter>(state_selection_manager_.get());
  candidate_list_ = std::make_unique<CandidateList>(
      state_decoder_->state_lattice(), *state_to_end_recorder_, *state_compatible_filter_,
      viterbi_decoder_.get(), *token_builder_, *segment_builder_,
      decoding_generation_model_.get());
  token_string_provider_ =
      std::make_unique<TokenStringProvider>(*token_decoder_, token_dictionary_manager_.get());
  token_candidate_list_ = std::make_unique<TokenCandidateList>(
      &token_decoder_->token_lattice(), token_decoder_.get(), token_string_provider_.get(),
      first_token_recorder_.get(), composition_score_provider_.get());
  composition_manager_ = std::make_unique<CompositionManager>(
      &input_decoder_->lattice(), &state_decoder_->state_lattice(), viterbi_decoder_.get(),
      state_selection_manager_.get(), segment_builder_.get(), composition_score_provider_.get());
  // The token selection manager was made from the token decoder's lattice, so the decoder learns
  // of it afterwards; the string provider on the next line comes late for the same reason.
  token_decoder_->SetTokenSelectionManager(token_selection_manager_.get());
  token_selection_manager_->SetTokenStringProvider(token_string_provider_.get());
  // Data settings delivered before this decoder setting found no list.
  candidate_list_->SetTwiddler(ModelAs<CandidateListTwiddler>(twiddler_));
  candidate_list_->SetEmojiDictionary(ModelAs<DictionaryInterface>(emoji_dictionary_));
  candidate_list_->SetAnnotationDictionary(ModelAs<AnnotationDictionary>(annotation_dictionary_));
}

// Loads the model of the first id and ignores the others: {"a", "b"} loads "a". An empty list
// gives null, so a setting that fails to parse in DataIds unloads the previous model.
HmmEngine::ModelRef HmmEngine::FetchModel(const std::vector<std::string>& data_ids) {
  if (data_ids.empty()) return nullptr;
  return ModelRef(data_manager_->RefAndGetDataModel(data_ids.front()));
}

namespace {

// The data ids of a data id list; none (logged) when it does not parse.
// With `with_bytes` the message ends with the bytes, escaped.
std::vector<std::string> DataIds(const std::string& bytes, const char* message,
                                 bool with_bytes = false) {
  std::vector<std::string> ids;
  if (!setting_utils::ParseDataIds(bytes, &ids)) {
    LOG(ERROR) << message << (with_bytes ? absl::CHexEscape(bytes) : "");
    // A failed parse may have added some ids already; clearing them makes FetchModel return null
    // instead of loading a stray one.
    ids.clear();
  }
  return ids;
}

}  // namespace

void HmmEngine::ReloadLanguageModel(const std::string& bytes) {
  // With an n-best size of 0 no Viterbi pass runs, so the model is not loaded. RefreshIfObsolete
  // makes the same test.
  if (decoder_setting_.viterbi_nbest() == 0) return;
  language_model_ = FetchModel(DataIds(bytes, "Parsing language model setting failed."));
  ngram_delegate_->SetNGramModelReader(ModelAs<LanguageModelReaderBase>(language_model_));
  // Follows the change of model in the delegate the Viterbi decoder scores with.
  viterbi_decoder_->RefreshData();
}

void HmmEngine::ReloadPredictionLanguageModel(const std::string& bytes) {
  prediction_language_model_ =
      FetchModel(DataIds(bytes, "Parsing prediction language model setting failed."));
  prediction_candidate_list_->set_language_model(
      ModelAs<LanguageModelReaderBase>(prediction_language_model_));
  // The n-gram setting shares this list and may have left another floor behind, so it is put back
  // to 0.
  prediction_candidate_list_->set_ngram_score_floor(0.0f);
  // Existing predictions were made with the previous model.
  prediction_candidate_list_->Reset();
}

void HmmEngine::ReloadPredictionNgramModel(const std::string& bytes) {
  proto::PredictionNgramModelDataSetting setting;
  if (!setting.ParseFromString(bytes)) {
    LOG(ERROR) << "Parsing prediction ngram model data setting failed.";
  }
  prediction_language_model_ = FetchModel({setting.data_ids().begin(), setting.data_ids().end()});
  prediction_candidate_list_->set_language_model(
      ModelAs<LanguageModelReaderBase>(prediction_language_model_));
  // The floor applies when the setting carries one; otherwise 0 replaces any value from an earlier
  // setting.
  prediction_candidate_list_->set_ngram_score_floor(
      setting.has_ngram_score_parameter() ? setting.ngram_score_parameter() : 0.0f);
  prediction_candidate_list_->Reset();
}

void HmmEngine::ReloadTokenLanguageModel(const std::string& bytes) {
  token_language_model_ =
      FetchModel(DataIds(bytes, "Parsing token language model setting failed."));
  // The token decoder must not keep a model nothing holds any more.
  if (token_language_model_ == nullptr && token_decoder_ != nullptr) {
    token_decoder_->SetTokenLanguageModel(nullptr);
  }
}

void HmmEngine::ReloadTwiddler(const std::string& bytes) {
  twiddler_ = FetchModel(DataIds(bytes, "Parsing twiddler setting failed."));
  // Before the first decoder setting there is no candidate list. The model is kept in twiddler_
  // and InitByDecoderSetting hands it over; the emoji and annotation dictionaries work the same
  // way.
  if (candidate_list_ != nullptr) {
    candidate_list_->SetTwiddler(ModelAs<CandidateListTwiddler>(twiddler_));
  }
}

void HmmEngine::ReloadEmojiDictionary(const std::string& bytes) {
  emoji_dictionary_ =
      FetchModel(DataIds(bytes, "Parsing emoji dictionary setting failed: ", true));
  auto* dictionary = ModelAs<DictionaryInterface>(emoji_dictionary_);
  if (candidate_list_ != nullptr) candidate_list_->SetEmojiDictionary(dictionary);
  // The prediction list exists from the constructor on, so it needs no null check.
  prediction_candidate_list_->set_emoji_dictionary(dictionary);
}

void HmmEngine::ReloadAnnotationDictionary(const std::string& bytes) {
  annotation_dictionary_ =
      FetchModel(DataIds(bytes, "Parsing annotation dictionary setting failed: ", true));
  if (candidate_list_ != nullptr) {
    candidate_list_->SetAnnotationDictionary(ModelAs<AnnotationDictionary>(annotation_dictionary_));
  }
}

void HmmEngine::ReloadBlacklist(const std::string& bytes) {
  blacklist_ = FetchModel(DataIds(bytes, "Parsing blacklist setting failed."));
  // The filter also exists from the constructor on. A failed fetch passes null, which replaces the
  // previous blacklist.
  sensitive_word_filter_->SetBlacklist(ModelAs<BloomFilterBlacklist>(blacklist_));
}

// Runs `reload` on the stored setting when the model is missing or obsolete. `model` refers to the
// member that `reload` overwrites, so it is not to be read after that call.
void HmmEngine::RefreshIfObsolete(const ModelRef& model, proto::SettingType type,
                                  void (HmmEngine::*reload)(const std::string&)) {
  if (model != nullptr && !model->IsObsolete()) return;
  // Without Viterbi decoding a missing language model is expected: no reload and no warning.
  if (type == proto::LANGUAGE_MODEL_DATA_SETTING && decoder_setting_.viterbi_nbest() == 0) return;
  const std::string* setting = setting_client_.GetSetting(type);
  if (setting == nullptr) {
    if (type == proto::LANGUAGE_MODEL_DATA_SETTING) {
      LOG(WARNING) << "Unable to get language model data setting";
    }
    return;
  }
  (this->*reload)(*setting);
}

// Translates the limits from data source names to dictionary indexes. Old limits are cleared
// first, because a refresh may change the indexes.
void HmmEngine::ReloadCandidateLimits() {
  candidate_list_->ClearCandidatesCountLimits();
  for (const auto& limit : decoder_setting_.candidate_limit_by_data_source()) {
    const int index = decoding_generation_model_->GetDictionaryIndex(limit.data_source_name());
    // A name that no dictionary carries yields a negative index, and its limit is dropped.
    if (index >= 0) candidate_list_->AddCandidatesCountLimits(index, limit.max_candidates());
  }
}

void HmmEngine::ReloadCandidateSeparators() {
  candidate_list_->ClearCandidatesSeparators();
  for (const auto& rule : decoder_setting_.candidate_separator_rule()) {
    candidate_list_->AddCandidatesSeparator(rule.left_language(), rule.right_language(),
                                            rule.separator());
  }
}

// ---------------------------------------------------------------------------
// Positions.

int HmmEngine::InputLastVertex() const { return input_decoder_->last_vertex(); }

// Dereferences the token decoder, so callers must have checked initialized_ first; StateLastVertex
// has the same precondition.
int HmmEngine::TokenLastVertex() const { return token_decoder_->token_lattice().last_vertex(); }

int HmmEngine::StateLastVertex() const { return state_decoder_->state_lattice().last_vertex(); }

// Both flags are needed: marks can be in use without the engine inserting them itself.
bool HmmEngine::MarkersEnabled() const {
  return decoder_setting_.word_boundary_marks() && decoder_setting_.insert_word_boundary_marks();
}

// Leaves the text alone when markers are not inserted, so braces that belong to the text survive
// in that case.
std::string HmmEngine::StripMarkers(std::string text) const {
  if (MarkersEnabled()) string_utils::StripWordSeparatorTags(kWordStartMarker, kWordEndMarker, &text);
  return text;
}

// The common guard of the candidate getters: null before initialization and for an index outside
// the list. The pointer leads into candidate_list_, so it must not be used after the list is
// reset.
const Candidate* HmmEngine::CandidateAt(int index) const {
  if (!initialized_ || index < 0 || index >= candidate_list_->GetCandidateCount()) return nullptr;
  return &candidate_list_->GetCandidate(index);
}

// ---------------------------------------------------------------------------
// Input.

int HmmEngine::Append(const std::vector<ScoredInput>& inputs, InputType input_type) {
  // The limit is tested before pushing: with a maximum of 24, input ending at vertex 23 still
  // takes one more step and input ending at 24 is refused with -1.
  if (!initialized_ || inputs.empty() ||
      InputLastVertex() >= decoder_setting_.max_input_length()) {
    return -1;
  }
  // A whole string must come alone. AppendStr cuts it up and calls back here with single
  // characters.
  if (input_type == kWholeStringInput) {
    return inputs.size() == 1 ? AppendStr(inputs.front()) : -1;
  }
  // An open bulk input is closed and compacted before typed input follows it.
  EndBulkInput();
  const int r = input_decoder_->Push(inputs, input_type);
  // Zero means no vertex has been recorded since a full reset. Later appends leave the mark alone,
  // so within a batch it stays at the earliest undecoded vertex.
  if (pending_input_vertex_ == 0) pending_input_vertex_ = r;
  DecodeFromInputLattice(r);
  return r;
}

// Appends a text word by word and character by character, and returns the last vertex reached. On
// an empty engine without markers, "ni hao" sets word separators at 0 and 2 and returns 5. Text
// made up of spaces alone returns 0 and changes nothing; a failure returns -1 and removes whatever
// this call had appended.
int HmmEngine::AppendStr(const ScoredInput& input) {
  // Refused whole: a character cut short or an ill-formed sequence would
  // otherwise step past the text or into the next word.
  if (!UniLib::IsStructurallyValid(input.text)) {
    LOG(WARNING) << "A string input that is not valid UTF-8 is refused.";
    return -1;
  }
  std::vector<std::string> words = absl::StrSplit(input.text, ' ', absl::SkipEmpty());
  if (words.empty()) return 0;
  // The first vertex this call will create: with vertices 0 to 4 present it is 5, and for an empty
  // lattice it is 1. Both the single decoding pass and the rollback start here.
  const int s = std::max(static_cast<int>(input_decoder_->lattice().vertex_count()), 1);
  const bool markers = decoder_setting_.word_boundary_marks();
  const bool insert_markers = markers && decoder_setting_.insert_word_boundary_marks();
  // Each step is decoded as if it were typed. Unless some state decoder adds
  // states after the Viterbi pass, the steps change only the input lattice
  // and the text is decoded once, from its first vertex, when all of it is
  // in: decoding after every step gives the same lattices (each decoder goes
  // on from the vertex it is given) but builds the states, the Viterbi paths
  // and the composition again for every character. Completions are made
  // after the Viterbi pass at the last vertex of the moment and stay there
  // as input is appended, so with them every step is decoded in turn.
  // Within the caller's own batch edit nothing is decoded.
  const bool batch = !batch_editing_ && !state_decoder_->adds_states_after_viterbi();
  if (batch) batch_editing_ = true;
  const auto decode = [&] {
    if (!batch) return;
    // Must be cleared first: DecodeFromInputLattice returns without doing anything while the flag
    // is set.
    batch_editing_ = false;
    DecodeFromInputLattice(s);
  };
  const auto refuse = [&] {
    // The flag is cleared only if this call set it; a batch opened by the caller stays open.
    if (batch) batch_editing_ = false;
    // Removes the characters of earlier words in this text too, so the caller never sees half a
    // string.
    ResetFrom(s);
    return -1;
  };
  int r = 0;
  for (const std::string& word : words) {
    if (!markers) {
      // The boundary before the word: where this call's input starts for the
      // first word, else after the previous word.
      SetSeparator(r == 0 ? s - 1 : r, kWordSeparator);
    } else if (insert_markers) {
      // The result needs no check for a full lattice: the next append for this word is then
      // refused as well and withdraws everything.
      r = Append({ScoredInput(kWordStartMarker, 0.0f, 0.0f)}, kCharacterInput);
    }
    std::string text = word;
    if (input_normalizer_ != nullptr) {
      std::string normalized = input_normalizer_->NormalizeInput(word);
      // An empty result from the normalizer keeps the word as typed instead of losing it.
      if (!normalized.empty()) text = std::move(normalized);
    }
    std::vector<std::string> characters;
    string_utils::SplitToUTF8Chars(text, &characters);
    for (const std::string& character : characters) {
      // A zero character ends the word: the rest of it is dropped and the next word goes on.
      // FitsInput counts by the same rule.
      if (character.find('\0') != std::string::npos) break;
      // Each character carries the full score of the string; the markers carry 0.
      r = Append({ScoredInput(character, input.score, 0.0f)}, kCharacterInput);
      if (r == -1) return refuse();
    }
    if (insert_markers) {
      r = Append({ScoredInput(kWordEndMarker, 0.0f, 0.0f)}, kCharacterInput);
      // A word whose closing marker does not fit is withdrawn with the rest.
      if (r == -1) return refuse();
    }
  }
  decode();
  return r;
}

// Counts the input units that AppendStr would push for this text, without changing the engine. The
// splitting, normalizing and zero character rules repeat those of AppendStr and must change
// together with them. "ni hao" counts 5 units, or 9 with markers. Input already in the lattice is
// not counted, so the answer holds for an empty engine.
bool HmmEngine::FitsInput(absl::string_view text) const {
  if (!initialized_ || !UniLib::IsStructurallyValid(text)) return false;
  const bool insert_markers =
      decoder_setting_.word_boundary_marks() && decoder_setting_.insert_word_boundary_marks();
  int64_t units = 0;
  for (absl::string_view word : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    if (insert_markers) units += 2;
    std::string rewritten(word);
    if (input_normalizer_ != nullptr) {
      std::string normalized = input_normalizer_->NormalizeInput(rewritten);
      if (!normalized.empty()) rewritten = std::move(normalized);
    }
    std::vector<std::string> characters;
    string_utils::SplitToUTF8Chars(rewritten, &characters);
    for (const std::string& character : characters) {
      if (character.find('\0') != std::string::npos) break;
      ++units;
    }
  }
  // Equality fits: Append refuses once the last vertex has reached the maximum, so exactly that
  // many steps are accepted.
  return units <= decoder_setting_.max_input_length();
}

int HmmEngine::AppendTouchPoint(const keyboard::decoder::TouchPoint& touch_point) {
  if (!initialized_) return -1;
  const std::vector<ScoredInput> inputs = touch_spatial_decoder_->GetNearestInputs(touch_point);
  const auto space = std::find_if(inputs.begin(), inputs.end(),
                                  [](const ScoredInput& input) { return input.text == " "; });
  // Without a space among the nearby keys, the alternatives form one ordinary step.
  if (space == inputs.end()) return Append(inputs, kCharacterInput);

  const int e = InputLastVertex();
  if (e >= decoder_setting_.max_input_length()) return -1;
  int f = e + 1;
  // With word marks, a space becomes two edges, the end of one word and the start of the next. The
  // other keys must then span both to meet at the same vertex: from e = 4, the markers run 4 to 5
  // and 5 to 6, the letters run 4 to 6, and 6 is returned.
  if (decoder_setting_.word_boundary_marks()) {
    const ScoredInput space_input = *space;
    // The end marker costs nothing; the score of the space goes on the start marker, so a path
    // through both counts it once.
    AddInputEdge(e, e + 1, ScoredInput(kWordEndMarker, 0.0f, 0.0f), kCharacterInput);
    AddInputEdge(e + 1, e + 2,
                 ScoredInput(kWordStartMarker, space_input.score, space_input.second_score),
                 kCharacterInput);
    f = e + 2;
  }
  // Finds the best-scoring key other than the space. It stays null if there is none, and the loop
  // below then skips every input before reading it.
  const ScoredInput* best = nullptr;
  for (const ScoredInput& input : inputs) {
    if (input.text != " " && (best == nullptr || input.score > best->score)) best = &input;
  }
  for (const ScoredInput& input : inputs) {
    if (input.text == " ") continue;
    // Equal scores share the flag: two keys that both have the top score are both marked best.
    InternalAddInputEdge(e, f, input, kCharacterInput, input.score == best->score, &best->text);
  }
  return f;
}

int HmmEngine::AddInputEdge(int from, int to, const ScoredInput& input, InputType input_type) {
  if (!initialized_) return -1;
  // A lone edge has no rivals, so it counts as best and needs no text of a better one.
  return InternalAddInputEdge(from, to, input, input_type, true, nullptr);
}

int HmmEngine::InternalAddInputEdge(int from, int to, const ScoredInput& input,
                                    InputType input_type, bool best,
                                    const std::string* best_text) {
  const int r = input_decoder_->AddInputEdge(from, to, input, input_type, best, best_text);
  if (r == -1) return -1;
  EndBulkInput();
  // Unlike an append, an edge may end at an older vertex, so the mark can move back here.
  if (pending_input_vertex_ == 0 || r < pending_input_vertex_) pending_input_vertex_ = r;
  DecodeFromInputLattice(r);
  return r;
}

// Differs from BulkInputTargetTokens in the input type alone; both go through InternalBulkInput.
HmmEngine::Range HmmEngine::BulkInput(const std::vector<ScoredTokenSequence>& sequences,
                                      const Range& range) {
  return InternalBulkInput(sequences, range, kBulkSourceTokenInput);
}

HmmEngine::Range HmmEngine::BulkInputTargetTokens(
    const std::vector<ScoredTokenSequence>& sequences, const Range& range) {
  return InternalBulkInput(sequences, range, kBulkTargetTokenInput);
}

HmmEngine::Range HmmEngine::InternalBulkInput(const std::vector<ScoredTokenSequence>& sequences,
                                              const Range& range, InputType input_type) {
  const Range refused{-1, -1};
  if (!initialized_) return refused;
  const int last = InputLastVertex();
  if (last >= decoder_setting_.max_input_length() || sequences.empty()) return refused;
  Range r = Normalize(range, last);
  // Calls with the same start continue one open bulk input; a different start first closes the one
  // before.
  if (r.start != bulk_input_start_) EndBulkInput();
  int changed = -1;
  // The input decoder may adjust the range through r, which is what the caller gets back, and
  // reports in `changed` the first vertex to decode again.
  if (!input_decoder_->BulkInput(sequences, input_type, &r, &changed)) return refused;
  DecodeFromInputLattice(changed);
  bulk_input_start_ = r.start;
  return r;
}

// Closes an open bulk input and compacts its part of the lattices. A start of -1 means none is
// open; one at or past the last vertex covers nothing, so nothing is done.
void HmmEngine::EndBulkInput() {
  const int last = InputLastVertex();
  if (bulk_input_start_ == -1 || bulk_input_start_ >= last) return;
  input_decoder_->EndBulkInput();
  CompactLattice({bulk_input_start_, last});
  bulk_input_start_ = -1;
}

void HmmEngine::CompactLattice(const Range& range) {
  // Goes from the top layer down and stops at the first refusal. States are built over tokens and
  // tokens over input, so a lower lattice is compacted only after those above it have agreed.
  if (state_decoder_->Compact(range) && token_decoder_->Compact(range)) {
    input_decoder_->Compact(range);
  }
}

// ---------------------------------------------------------------------------
// Separators.

bool HmmEngine::SetSeparator(int position, int level) {
  if (!initialized_) return false;
  const int last = InputLastVertex();
  // 32767 stands for the last vertex. Positions from 0 up to and including the last one are valid;
  // others return false.
  position = Normalize(position, last);
  if (position < 0 || position > last) return false;
  // An unchanged level costs no decoding but still counts as success.
  if (separator_manager_->separator_at(position) != level) {
    EndBulkInput();
    separator_manager_->set_separator_at(position, static_cast<int8_t>(level));
    // Tokens that end at or before the position cannot cross it, so decoding resumes one vertex
    // later: a separator at 2 starts again from 3.
    DecodeFromInputLattice(position + 1);
  }
  return true;
}

bool HmmEngine::SetTokenSeparator(int position) { return SetSeparator(position, kTokenSeparator); }

// Clears the position whatever level it had, so a word separator goes too.
bool HmmEngine::RemoveTokenSeparator(int position) {
  return SetSeparator(position, kNoSeparator);
}

bool HmmEngine::HasTokenSeparator(int position) {
  if (!initialized_) return false;
  const int last = InputLastVertex();
  position = Normalize(position, last);
  if (position < 0 || position > last) return false;
  // Word separators answer false here; GetSeparator returns the level itself.
  return separator_manager_->separator_at(position) == kTokenSeparator;
}

int HmmEngine::GetSeparator(int position) {
  if (!initialized_) return 0;
  return separator_manager_->separator_at(Normalize(position, InputLastVertex()));
}

// ---------------------------------------------------------------------------
// Editing.

int HmmEngine::Delete(const Range& range) {
  if (!initialized_) return 0;
  const int last = InputLastVertex();
  const Range r = Normalize(range, last);
  // Only a deletion that reaches the end of the input is accepted. With the last vertex at 5, {3,
  // 32767} keeps the first three steps, while {1, 3} returns 0 and changes nothing.
  if (r.start < 0 || r.start > r.end || r.end != last) return 0;
  // Vertex r.start ends the input that is kept, so the cut starts one after it.
  ResetFrom(r.start + 1);
  const StateLattice& states = state_decoder_->state_lattice();
  // The kept part may have no state ending at its new last vertex, which would leave nothing to
  // compose; its states are then built again from the tokens. The bounds test must come before
  // in_edge_count.
  if (r.start <= states.last_vertex() && states.in_edge_count(r.start) == 0 &&
      !decoder_setting_.segment_context_by_viterbi()) {
    DecodeFromTokenLattice(r.start);
  }
  EndBulkInput();
  // In this mode no states are built, so there is no composition to update.
  if (decoder_setting_.stop_after_token_decoding()) return 1;
  return UpdateDefaultComposition(StateLastVertex()) ? 1 : 0;
}

void HmmEngine::Reset() {
  if (!initialized_) return;
  ResetFrom(0);
  decoding_generation_model_->UpdateInterpolationQuota();
  prediction_generation_model_->UpdateInterpolationQuota();
  // An open batch ends here too, so input after a Reset is decoded at once.
  batch_editing_ = false;
}

// Cuts each layer back to the vertices before `vertex` and empties the lists made from them.
// Whatever stores data by vertex or points into a lattice has to be reset here together, or it
// would refer to edges that are gone. Nothing is decoded; the two marks at the end show where that
// has to resume.
void HmmEngine::ResetFrom(int vertex) {
  bulk_input_start_ = -1;
  prediction_candidate_list_->Reset();
  composition_manager_->Reset();
  // The upper bound is also the largest int16_t, so the narrowing cast below cannot overflow.
  const int v = std::clamp(vertex, 0, kLastVertex);
  input_decoder_->ResetFrom(v);
  separator_manager_->reset_separator_from(v);
  first_token_recorder_->ResetFrom(v);
  token_decoder_->ResetFrom(v);
  state_decoder_->ResetFrom(v);
  state_from_start_recorder_->ResetFrom(v);
  state_to_end_recorder_->ResetFrom(v);
  viterbi_decoder_->ResetFrom(v);
  candidate_list_->Reset();
  state_compatible_filter_->Reset();
  state_selection_manager_->ResetFrom(static_cast<int16_t>(v));
  token_selection_manager_->ResetFrom(v);
  // The marks only move back here: pending vertex 7 with a cut at 4 becomes 4, while 2 stays 2.
  pending_input_vertex_ = std::min(pending_input_vertex_, v);
  viterbi_start_vertex_ = std::min(viterbi_start_vertex_, v);
}

// Until the batch ends, changes reach the input lattice but DecodeFromInputLattice returns at
// once.
void HmmEngine::BeginBatchEditing() { batch_editing_ = true; }

void HmmEngine::EndBatchEditing() {
  batch_editing_ = false;
  // One pass from the earliest vertex that appends and added edges have left pending.
  if (initialized_) DecodeFromInputLattice(pending_input_vertex_);
}

// ---------------------------------------------------------------------------
// The decoding chain.

void HmmEngine::DecodeFromInputLattice(int vertex) {
  // The gate that makes batch editing work; the steps further down do not test the flag.
  if (batch_editing_) return;
  // The token decoder was built with this recorder, so old entries are cleared before it decodes
  // from the same vertex.
  first_token_recorder_->ResetFrom(vertex);
  // The token decoder returns the vertex from which the states have to follow, which need not be
  // the one it was given.
  const int t = token_decoder_->DecodeFrom(vertex);
  if (decoder_setting_.stop_after_token_decoding()) return;
  DecodeFromTokenLattice(t);
}

void HmmEngine::DecodeFromTokenLattice(int vertex) {
  // The states from `vertex` on are rebuilt: neither the selection nor the
  // candidates may keep pointing at the old ones.
  state_selection_manager_->ResetFrom(static_cast<int16_t>(std::clamp(vertex, 0, kLastVertex)));
  candidate_list_->Reset();
  state_from_start_recorder_->ResetFrom(vertex);
  state_to_end_recorder_->ResetFrom(vertex);
  // Three phases: states that need only tokens, the Viterbi pass over them, then states that
  // depend on its result. If the last phase adds states that belong in the paths, it lowers `redo`
  // and the pass runs again from there; the untouched sentinel means no second pass.
  state_decoder_->DecodeFromPreViterbi(vertex);
  DecodeFromStateLattice(vertex);
  int redo = kLastVertex;
  state_decoder_->DecodeFromPostViterbi(vertex, &redo);
  if (redo != kLastVertex) DecodeFromStateLattice(redo);
}

void HmmEngine::DecodeFromStateLattice(int vertex) {
  const int last = StateLastVertex();
  if (decoder_setting_.viterbi_nbest() >= 1) {
    // Starts at the earlier of the requested vertex and the first stale one, and not below 1,
    // since no state ends at vertex 0. With viterbi_start_vertex_ = 4, vertex = 6 and last = 8,
    // the pass covers 4 to 8 and leaves the mark at 9.
    ViterbiDecode(std::max(std::min(viterbi_start_vertex_, vertex), 1), last);
    viterbi_start_vertex_ = last + 1;
  }
  UpdateDefaultComposition(last);
  // Above the last input vertex, the mark means that nothing is left to decode; other methods
  // compare the two to find out. The minimum of 1 keeps this true for empty input, whose last
  // vertex is 0.
  pending_input_vertex_ = std::max(static_cast<int>(input_decoder_->lattice().vertex_count()), 1);
}

// Rebuilds the paths that end at `start` or later. Up to the end of the selection only selected
// states are offered, which forces the paths through what was chosen; after it, the states of the
// lattice compete.
void HmmEngine::ViterbiDecode(int start, int last) {
  const StateLattice& states = state_decoder_->state_lattice();
  if (last < start || states.last_vertex() < start) return;
  viterbi_decoder_->ResetFrom(start);
  const int selected_end = state_selection_manager_->GetSelectedRange().end;
  std::vector<const DecodingState*> selected;
  for (int i = start; i <= selected_end; ++i) {
    selected.clear();
    if (!state_selection_manager_->GetSelectedDecodingStates(i, &selected)) continue;
    for (const DecodingState* state : selected) {
      viterbi_decoder_->AddState(state->start, state->end, state);
    }
  }
  const int max_states = decoder_setting_.max_states_per_vertex();
  for (int j = std::max(start, selected_end + 1); j <= last; ++j) {
    int added = 0;
    const int count = states.in_edge_count(j);
    // The limit counts accepted states, so the skipped ones do not use it up.
    for (int i = 0; i < count && added < max_states; ++i) {
      const DecodingState* state = states.in_edge_at(j, i);
      if (!state->has_flag(DecodingState::kViterbiEnabled)) continue;
      // A state that starts inside the selection would cut across it. With the selection ending at
      // 3, a state from 2 to 5 is skipped, unless the setting allows such states and it agrees
      // with the selected text; one from 3 to 5 enters.
      if (state->start < selected_end &&
          !(decoder_setting_.accept_states_before_range() &&
            state_compatible_filter_->IsStateCompatible(*state))) {
        continue;
      }
      viterbi_decoder_->AddState(state->start, state->end, state);
      ++added;
    }
  }
  viterbi_decoder_->FinishAddState(last);
}

// Composes from a confident token path that ends at the last vertex, if the setting asks for one
// and it fits the selection, and otherwise from the composition manager's own default.
bool HmmEngine::UpdateDefaultComposition(int last_state_vertex) {
  if (decoder_setting_.compose_with_confident_state()) {
    const StateLattice& states = state_decoder_->state_lattice();
    const int count = states.in_edge_count(last_state_vertex);
    for (int i = 0; i < count; ++i) {
      const DecodingState* state = states.in_edge_at(last_state_vertex, i);
      if (state->GetCandidateType() != proto::CandidateStatus::CONFIDENT_TOKEN_PATH) continue;
      if (state_compatible_filter_->IsStateCompatible(*state, true)) {
        return composition_manager_->UpdateCompositionWithState(*state);
      }
      // Only the first confident state is considered; if it conflicts with the selection, the
      // default below is used.
      break;
    }
  }
  return composition_manager_->UpdateComposition();
}

// ---------------------------------------------------------------------------
// Selection.

int HmmEngine::SelectRange(const Range& range) {
  if (!initialized_) return 0;
  // The selection works on states, so those still pending are built first.
  if (pending_input_vertex_ <= InputLastVertex()) DecodeFromTokenLattice(pending_input_vertex_);
  const Range r = Normalize(range, StateLastVertex());
  // The state lattice supplies the last vertex for 32767, but the range must also lie within the
  // input.
  if (r.start < 0 || r.start > r.end || r.end > InputLastVertex()) return 0;
  int next = 0;
  if (!state_selection_manager_->SelectRange(r, &next)) return 0;
  // `next` is the vertex from which the paths must follow the new selection; tokens and states do
  // not change.
  DecodeFromStateLattice(next);
  return 1;
}

int HmmEngine::SelectRangeText(const Range& range, absl::string_view text) {
  if (!initialized_) return 0;
  const Range r = Normalize(range, StateLastVertex());
  if (r.start < 0 || r.start > r.end || r.end > InputLastVertex()) return 0;
  int next = 0;
  // Selects by converted text instead of by the current best path; the rest follows SelectRange.
  if (!state_selection_manager_->SelectRangeText(r, text, &next)) return 0;
  state_compatible_filter_->SetIgnoreOverlappedRangeString(false);
  DecodeFromStateLattice(next);
  return 1;
}

int HmmEngine::UnconvertSegments(const Range& range) {
  if (!initialized_) return 0;
  const Range r = Normalize(range, StateLastVertex());
  if (r.start < 0 || r.start > r.end || r.end > InputLastVertex()) return 0;
  // An empty range has nothing to undo and counts as success without decoding.
  if (r.start == r.end) return 1;
  int next = 0;
  if (!state_selection_manager_->UnselectRange(r, &next)) return 0;
  DecodeFromStateLattice(next);
  return 1;
}

// With either of these options the token decoder has to run again after a token selection, so
// decoding restarts from the input lattice. Otherwise the tokens stand and just the states above
// them are rebuilt.
void HmmEngine::RedecodeAfterTokenSelection(int vertex) {
  if (decoder_setting_.use_least_initial_filter() ||
      decoder_setting_.pinyin_initial_optimization_level() == 1) {
    DecodeFromInputLattice(vertex);
  } else {
    DecodeFromTokenLattice(vertex);
  }
}

int HmmEngine::UnselectTokens(const Range& range) {
  if (!initialized_) return 0;
  const Range r = Normalize(range, TokenLastVertex());
  if (r.start < 0 || r.start > r.end || r.end > InputLastVertex()) return 0;
  if (r.start == r.end) return 1;
  int next = 0;
  if (!token_selection_manager_->UnselectRange(r, &next)) return 0;
  RedecodeAfterTokenSelection(next);
  return 1;
}

// Selects tokens until one is null or cannot be selected, and returns how many were handled. The
// earlier ones stay selected, and a token that was already selected counts without being selected
// again.
int HmmEngine::SelectTokens(const std::vector<const Token*>& tokens) {
  if (!initialized_) return 0;
  int handled = 0;
  for (const Token* token : tokens) {
    if (token == nullptr) break;
    if (!token->selected && !token_selection_manager_->SelectToken(token->range, token->value)) {
      break;
    }
    ++handled;
  }
  // Decoding restarts at the end of the first token, so the tokens should be given from left to
  // right.
  if (handled > 0) RedecodeAfterTokenSelection(tokens.front()->range.end);
  return handled;
}

// ---------------------------------------------------------------------------
// Token candidates.

int HmmEngine::FillTokenCandidateList(const Range& range) {
  if (!initialized_) return 0;
  const int last_token = TokenLastVertex();
  Range r = Normalize(range, last_token);
  // An end past the token lattice is clipped, not refused: {0, 9} with the last vertex at 5
  // becomes {0, 5}. An empty range is refused below.
  r.end = std::min(r.end, last_token);
  if (r.start < 0 || r.start >= r.end || r.end > InputLastVertex()) return 0;
  return token_candidate_list_->Fill(r) ? 1 : 0;
}

int HmmEngine::GetTokenCandidateCount() {
  // Zero before initialization, so the index tests of the other token candidate methods also cover
  // that case.
  return initialized_ ? static_cast<int>(token_candidate_list_->size()) : 0;
}

std::string HmmEngine::GetTokenCandidateString(int index) {
  if (index < 0 || index >= GetTokenCandidateCount()) return "";
  return token_candidate_list_->GetTokenCandidateString(index);
}

HmmEngine::Range HmmEngine::GetTokenCandidateRange(int index) {
  Range range{-1, -1};
  if (index < 0 || index >= GetTokenCandidateCount()) return range;
  std::vector<const TokenValue*> values;
  if (!token_candidate_list_->GetTokenCandidate(index, &range, &values)) return {-1, -1};
  return range;
}

bool HmmEngine::SelectTokenCandidate(int index) {
  if (index < 0 || index >= GetTokenCandidateCount()) return false;
  Range range;
  std::vector<const TokenValue*> values;
  if (!token_candidate_list_->GetTokenCandidate(index, &range, &values)) return false;
  bool selected = false;
  for (const TokenValue* value : values) {
    // One candidate may stand for several token values, and a single success is enough. The call
    // stands before `|| selected` so that the later values are still tried.
    selected = token_selection_manager_->SelectToken(range, *value) || selected;
  }
  // The same two options as in RedecodeAfterTokenSelection; without them the selected values
  // suffice and the tokens need no new pass.
  if (!decoder_setting_.use_least_initial_filter() &&
      decoder_setting_.pinyin_initial_optimization_level() != 1) {
    if (!selected) return false;
    DecodeFromTokenLattice(range.end);
    return true;
  }
  // Under these options the string is selected as well, even if a value already was, and the
  // tokens are decoded again from the input.
  selected = token_selection_manager_->SelectTokenByString(
                 range, token_candidate_list_->GetTokenCandidateString(index)) ||
             selected;
  if (!selected) return false;
  DecodeFromInputLattice(range.end);
  return true;
}

// ---------------------------------------------------------------------------
// Candidates.

bool HmmEngine::FillCandidateList(const Range& range) {
  if (!initialized_) return false;
  candidate_list_->Reset();
  const int last_input = InputLastVertex();
  // With nothing left to decode, the default composition is brought up to
  // date once: by the Viterbi pass below, which composes anew from the same
  // lattices, or before anything else could change them (a selection), or,
  // when the list cannot be filled, before answering so.
  bool compose = false;
  // The mark lies past the input when everything is decoded; otherwise the pending states are
  // built now, which also updates the composition.
  if (pending_input_vertex_ > last_input) {
    if (decoder_setting_.viterbi_nbest() != 0) {
      compose = true;
    } else {
      UpdateDefaultComposition(StateLastVertex());
    }
  } else {
    DecodeFromTokenLattice(pending_input_vertex_);
  }
  // Used for the refusals before the selection is changed, so a composition update that was put
  // off still takes place.
  const auto refuse = [this, &compose] {
    if (compose) UpdateDefaultComposition(StateLastVertex());
    return false;
  };
  Range r = Normalize(range, last_input);
  const StateLattice& states = state_decoder_->state_lattice();
  const int last_state = states.last_vertex();
  // A range that ends past the states is refused, or clipped to their end if the setting allows
  // it.
  if (!decoder_setting_.candidates_beyond_state_lattice() && r.end > last_state) return refuse();
  r.end = std::min(r.end, last_state);
  // The range must be non-empty, within the input, and end at a vertex where at least one state
  // ends; otherwise there is nothing to list.
  if (r.start < 0 || r.start > last_input || r.end < 0 || r.end > last_input ||
      r.start >= r.end || static_cast<uint64_t>(r.end) >= states.vertex_count() ||
      states.in_edge_count(r.end) == 0) {
    return refuse();
  }
  Range selected = state_selection_manager_->GetSelectedRange();
  if (selected.end < r.start) {
    // Selecting changes what the composition shows: it is brought up to
    // date first, as it was before the range was looked at.
    if (compose) {
      UpdateDefaultComposition(StateLastVertex());
      compose = false;
    }
    // Fixes the text between the selection and the range, since candidates have to follow on from
    // chosen text: with the selection ending at 2 and the range starting at 4, {2, 4} is selected.
    if (SelectRange({selected.end, r.start}) == 0) return false;
    selected = state_selection_manager_->GetSelectedRange();
  }
  // The range begins inside converted text. The selection is then held by its text instead of by
  // particular states, so that other states compatible with that text can appear in the list.
  const bool overlaps = r.start < selected.end;
  if (overlaps) {
    const std::string text = state_compatible_filter_->GetSelectedCompatibleStringInRange(selected);
    int next = 0;
    if (state_selection_manager_->SelectRangeText(selected, text, &next)) {
      pending_input_vertex_ = next;
    }
    state_compatible_filter_->SetIgnoreOverlappedRangeString(true);
  }
  if (decoder_setting_.viterbi_nbest() != 0) {
    // Brings the paths up to date under the current selection and composes, which settles the
    // update that `compose` put off.
    DecodeFromStateLattice(viterbi_start_vertex_);
    // The pass above finished at the last state vertex; the list needs paths that end at r.end.
    viterbi_decoder_->FinishAddState(r.end);
  }
  bool filled = candidate_list_->FillCandidateList(r);
  if (filled) {
    if (overlaps) candidate_list_->BoostSelectedCandidateInRange({r.start, selected.end});
    // One strategy shows the first candidate whatever is highlighted; otherwise the highlighted
    // one is shown.
    const int index = decoder_setting_.composition_update_strategy() ==
                              proto::DecoderSetting::COMPOSITION_UPDATE_FIRST_CANDIDATE
                          ? 0
                          : candidate_list_->GetHighlightedCandidate();
    if (const Candidate* c = CandidateAt(index)) {
      // A candidate that ends before the range does leaves a remainder, which the Viterbi decoder
      // fills in after it. If that is not possible, the composition is made from the candidate
      // alone.
      if (c->GetEndVertexIndex() < r.end && ViterbiDecodeWithHighlightCandidate(*c)) {
        composition_manager_->UpdateComposition();
      } else {
        composition_manager_->UpdateCompositionWithCandidate(*c);
      }
    }
  }
  // The relaxed comparison is meant for this fill only; later decoding must see the strict one
  // again.
  if (overlaps) state_compatible_filter_->SetIgnoreOverlappedRangeString(false);
  return filled;
}

// Finds the best path that continues a candidate, without lasting selection: the candidate's state
// is selected, the paths after it are rebuilt, and the selection is taken back. Returns whether a
// path then reaches the last vertex. Path-based candidates, and those that do not start exactly
// where the selection ends, return false.
bool HmmEngine::ViterbiDecodeWithHighlightCandidate(const Candidate& candidate) {
  if (decoder_setting_.viterbi_nbest() <= 0) return false;
  if (candidate.IsPathBased()) return false;
  if (state_selection_manager_->GetSelectedRange().end != candidate.GetStartVertexIndex()) {
    return false;
  }
  const DecodingState* state = candidate.GetDecodingState();
  int next = 0;
  if (state == nullptr || !state_selection_manager_->Select(*state, &next)) return false;
  const int actual_end = GetActualEndVertexIndex(candidate, decoder_setting_.word_boundary_marks());
  // The paths built below assume the candidate. Marking them stale makes the next
  // DecodeFromStateLattice rebuild them without it.
  viterbi_start_vertex_ = std::min(viterbi_start_vertex_, actual_end);
  const int last = StateLastVertex();
  ViterbiDecode(actual_end, last);
  // Undoes the temporary selection but keeps what came before it: for a candidate from 2 to 4, the
  // reset starts at 3 and the selection up to 2 remains.
  state_selection_manager_->ResetFrom(static_cast<int16_t>(candidate.GetStartVertexIndex() + 1));
  return viterbi_decoder_->HasBestPathEndAt(last);
}

int HmmEngine::GetCandidateCount() { return initialized_ ? candidate_list_->GetCandidateCount() : 0; }

bool HmmEngine::SelectCandidate(int index) {
  const Candidate* c = CandidateAt(index);
  if (c == nullptr) return false;
  int next = 0;
  bool selected;
  // A candidate holds either a sequence of states along a path or a single state, and each is
  // selected through its own overload.
  if (c->IsPathBased()) {
    const ScoredStatePathVector* paths = c->GetStatePaths();
    selected = paths != nullptr && state_selection_manager_->Select(paths->paths(), &next);
  } else {
    selected = c->GetDecodingState() != nullptr &&
               state_selection_manager_->Select(*c->GetDecodingState(), &next);
  }
  if (!selected) return false;
  // Comes after the selection because c points into this list.
  candidate_list_->Reset();
  DecodeFromStateLattice(next);
  return true;
}

bool HmmEngine::DeleteCandidate(int index) {
  const Candidate* c = CandidateAt(index);
  if (c == nullptr) return false;
  // Read before the Reset, after which c must not be used.
  const int start = c->GetStartVertexIndex();
  candidate_list_->Reset();
  // States that begin at the candidate's start end at start + 1 or later, so rebuilding begins
  // there.
  DecodeFromTokenLattice(start + 1);
  return true;
}

bool HmmEngine::IsCandidateCorrected(int index) {
  return CandidateAt(index) != nullptr && candidate_list_->IsCandidateCorrected(index);
}

bool HmmEngine::HighlightCandidate(int index) {
  const Candidate* c = CandidateAt(index);
  if (c == nullptr) return false;
  // Highlighting the same candidate again succeeds without decoding anew.
  if (candidate_list_->GetHighlightedCandidate() == index) return true;
  candidate_list_->HighlightCandidate(index);
  // With this strategy the composition follows the first candidate, so moving the highlight does
  // not change it.
  if (decoder_setting_.composition_update_strategy() ==
      proto::DecoderSetting::COMPOSITION_UPDATE_FIRST_CANDIDATE) {
    return true;
  }
  if (ViterbiDecodeWithHighlightCandidate(*c)) {
    composition_manager_->UpdateComposition();
  } else {
    composition_manager_->UpdateCompositionWithCandidate(*c);
  }
  return true;
}

int HmmEngine::GetHighlightedCandidate() {
  return initialized_ ? candidate_list_->GetHighlightedCandidate() : 0;
}

std::string HmmEngine::GetCandidateString(int index) {
  if (CandidateAt(index) == nullptr) return "";
  return StripMarkers(candidate_list_->GetCandidateString(index));
}

std::string HmmEngine::GetCandidateAnnotation(int index) {
  if (CandidateAt(index) == nullptr) return "";
  return candidate_list_->GetCandidateAnnotation(index);
}

int HmmEngine::GetCandidateSegmentCount(int index) {
  if (CandidateAt(index) == nullptr) return 0;
  return candidate_list_->GetCandidateSegmentCount(index);
}

const Segment* HmmEngine::GetCandidateSegment(int index, int segment_index) {
  // The count is 0 for an invalid candidate, so this test covers both indexes.
  if (segment_index < 0 || segment_index >= GetCandidateSegmentCount(index)) return nullptr;
  return candidate_list_->GetCandidateSegment(index, segment_index);
}

HmmEngine::Range HmmEngine::GetCandidateRange(int index) {
  if (CandidateAt(index) == nullptr) return {-1, -1};
  return candidate_list_->GetCandidateRange(index);
}

int HmmEngine::GetCandidateType(int index) {
  if (CandidateAt(index) == nullptr) return 0;
  return candidate_list_->GetCandidateType(index);
}

bool HmmEngine::IsCandidateDuplicated(int index) {
  return CandidateAt(index) != nullptr && candidate_list_->IsCandidateDuplicated(index);
}

int HmmEngine::GetCandidateTokenCount(int index) {
  if (CandidateAt(index) == nullptr) return 0;
  return candidate_list_->GetCandidateTokenCount(index);
}

const Token* HmmEngine::GetCandidateToken(int index, int token_index) {
  if (token_index < 0 || token_index >= GetCandidateTokenCount(index)) return nullptr;
  return candidate_list_->GetCandidateToken(index, token_index);
}

// Counts the candidate's tokens that show one feature, numbered 1 to 7; other numbers and invalid
// candidates give 0. Each token counts at most once.
int HmmEngine::GetCandidateTokenFeatureCount(int index, int feature) {
  if (feature <= 0 || feature > 7) return 0;
  const int count = GetCandidateTokenCount(index);
  int matched = 0;
  for (int i = 0; i < count; ++i) {
    const Token* token = GetCandidateToken(index, i);
    if (token == nullptr) continue;
    const uint64_t id = token->value.token_id;
    bool match = false;
    switch (feature) {
      case 1:
        // The flag may sit on the token as used or on the one it was derived from, so both ids are
        // tested.
        match = ((id | token->original_value.token_id) & token_utils::kInitialTokenBit) != 0;
        break;
      case 2: {
        // Applies to character input alone; one unit whose edge is not confident is enough to
        // count the token.
        if (token->GetInputType() != kCharacterInput) break;
        for (const InputUnit& unit : token->input_units) {
          if (unit.edge() != nullptr && !unit.edge()->confident) match = true;
        }
        break;
      }
      default:
        // Features 3 to 7: the correction bits 32 to 36 of the id.
        match = ((id >> (29 + feature)) & 1) != 0;
        break;
    }
    if (match) ++matched;
  }
  return matched;
}

int HmmEngine::GetCandidatePrimaryDataSource(int index) {
  const Candidate* c = CandidateAt(index);
  // The failure value is -1 because 0 is a valid dictionary index.
  return c != nullptr ? c->GetPrimaryDataSource() : -1;
}

uint32_t HmmEngine::GetCandidateDataSourceMask(int index) {
  const Candidate* c = CandidateAt(index);
  return c != nullptr ? c->data_source() : 0;
}

bool HmmEngine::IsCandidateFromSingleDataSource(int index) {
  const Candidate* c = CandidateAt(index);
  return c != nullptr && c->IsFromSingleDataSource(decoder_setting_.single_data_source_flag());
}

int HmmEngine::GetDataSourceIndex(absl::string_view name) {
  // Needs no initialization check, since the constructor creates this model. A negative result
  // means an unknown name, as ReloadCandidateLimits relies on.
  return decoding_generation_model_->GetDictionaryIndex(name);
}

float HmmEngine::GetInputChannelScore() {
  return initialized_ ? candidate_list_->GetInputChannelScore() : 0.0f;
}

float HmmEngine::GetCandidateRankingScore(int index) {
  // An invalid index answers 0, as the other score getters do, so the caller has to compare with
  // the count to tell it from a real score.
  if (CandidateAt(index) == nullptr) return 0.0f;
  return candidate_list_->GetCandidateRankingScore(index);
}

float HmmEngine::GetCandidateChannelScore(int index) {
  if (CandidateAt(index) == nullptr) return 0.0f;
  return candidate_list_->GetCandidateChannelScore(index);
}

float HmmEngine::GetCandidateWordScore(int index) {
  if (CandidateAt(index) == nullptr) return 0.0f;
  return candidate_list_->GetCandidateWordScore(index);
}

// ---------------------------------------------------------------------------
// Prediction.

bool HmmEngine::FillPredictionCandidateList() {
  if (!initialized_) return false;
  // Predictions continue the decoded text, so states still pending are built first.
  if (pending_input_vertex_ <= InputLastVertex()) DecodeFromTokenLattice(pending_input_vertex_);
  return prediction_candidate_list_->Fill();
}

int HmmEngine::GetPredictionCandidateCount() {
  // The list exists from the constructor on, so this works before initialization too, and the
  // prediction getters rely on it for their index tests.
  return static_cast<int>(prediction_candidate_list_->size());
}

std::string HmmEngine::GetPredictionCandidateString(int index) {
  if (index < 0 || index >= GetPredictionCandidateCount()) return "";
  return StripMarkers(prediction_candidate_list_->GetPredictionCandidateString(index));
}

uint32_t HmmEngine::GetPredictionCandidateDataSourceMask(int index) {
  if (index < 0 || index >= GetPredictionCandidateCount()) return 0;
  return prediction_candidate_list_->GetPredictionCandidateDataSourceMask(index);
}

int HmmEngine::GetPredictionCandidateContextLength(int index) {
  if (index < 0 || index >= GetPredictionCandidateCount()) return 0;
  return static_cast<int>(prediction_candidate_list_->GetPredictionCandidateContextLength(index));
}

int HmmEngine::GetPredictionCandidateContextWordCount(int index) {
  if (index < 0 || index >= GetPredictionCandidateCount()) return 0;
  return static_cast<int>(
      prediction_candidate_list_->GetPredictionCandidateContextWordCount(index));
}

// ---------------------------------------------------------------------------
// Ranges, segments, tokens and input units.

HmmEngine::Range HmmEngine::GetDecodingRange() {
  return {0, initialized_ ? InputLastVertex() : 0};
}

HmmEngine::Range HmmEngine::GetConvertedSegmentsRange() {
  return initialized_ ? state_selection_manager_->GetSelectedRange() : Range{0, 0};
}

int HmmEngine::GetSegmentCount() {
  // While input is pending, for instance during a batch, the segments would describe older input,
  // so none are reported.
  if (!initialized_ || pending_input_vertex_ <= InputLastVertex()) return 0;
  return composition_manager_->segment_size();
}

const Segment* HmmEngine::GetSegment(int index) {
  if (index < 0 || index >= GetSegmentCount()) return nullptr;
  // Points into the composition manager; fetch it again after any call that composes anew.
  return &composition_manager_->segment(index);
}

bool HmmEngine::IsSegmentConverted(const Segment* segment) {
  return segment != nullptr && segment->converted();
}

bool HmmEngine::IsSegmentConvertible(const Segment* segment) {
  return segment != nullptr && segment->convertible();
}

bool HmmEngine::IsSegmentTargeted(const Segment* segment) {
  return segment != nullptr && segment->targeted();
}

bool HmmEngine::IsSegmentTokenFullyMatched(const Segment* segment) {
  return segment != nullptr && segment->IsTokenFullyMatched();
}

HmmEngine::Range HmmEngine::GetSegmentRange(const Segment* segment) {
  return segment != nullptr ? segment->range() : Range{-1, -1};
}

std::string HmmEngine::GetSegmentConvertedString(const Segment* segment) {
  return segment != nullptr ? StripMarkers(segment->converted_string()) : "";
}

int HmmEngine::GetSegmentTokenCount(const Segment* segment) {
  return segment != nullptr ? static_cast<int>(segment->tokens().size()) : 0;
}

const Token* HmmEngine::GetSegmentToken(const Segment* segment, int index) {
  // A null segment has a token count of 0, so this test covers it as well.
  if (index < 0 || index >= GetSegmentTokenCount(segment)) return nullptr;
  return &segment->tokens()[index];
}

bool HmmEngine::IsTokenSelected(const Token* token) { return token != nullptr && token->selected; }

HmmEngine::Range HmmEngine::GetTokenRange(const Token* token) {
  return token != nullptr ? token->range : Range{-1, -1};
}

std::string HmmEngine::GetTokenString(const Token* token) {
  if (token == nullptr) return "";
  // Token string input takes its text from the token dictionary instead of from its input units.
  if (token->GetInputType() == kTokenStringInput) return GetTokenNormalizedString(token);
  return token->GetString(false);
}

InputType HmmEngine::GetTokenInputType(const Token* token) {
  return token != nullptr ? token->GetInputType() : kCharacterInput;
}

std::string HmmEngine::GetTokenConfidentString(const Token* token) {
  if (token == nullptr) return "";
  if (token->GetInputType() == kTokenStringInput) return GetTokenNormalizedString(token);
  // Passing true asks for the confident text, where GetTokenString passes false.
  return token->GetString(true);
}

bool HmmEngine::IsTokenConfident(const Token* token) { return token != nullptr && token->confident; }

// Looks the token up in the dictionary and returns its text in reading order, without markers. A
// null token and one the dictionary does not know both give an empty string.
std::string HmmEngine::GetTokenNormalizedString(const Token* token) {
  if (token == nullptr) return "";
  std::string text;
  if (!token_dictionary_manager_->GetToken(token->value, &text)) return "";
  if (token_dictionary_manager_->IsTokenStringReversed()) {
    // A dictionary may keep its strings back to front, such as "oah" for "hao"; reversing by UTF-8
    // character keeps multi-byte characters whole.
    text = string_utils::ReverseUTF8String(text);
  }
  return StripMarkers(std::move(text));
}

int HmmEngine::GetTokenCategory(const Token* token) {
  if (token == nullptr || !token->from_token_edge) return -1;
  // The category is held in bits 29 to 31, so the result is 0 to 7: an id of 0x40000000 gives 2.
  // Tokens that do not come from a token edge have none and give -1.
  return static_cast<int>((token->value.token_id >> 29) & 0x7);
}

int HmmEngine::GetTokenLanguage(const Token* token) {
  return token != nullptr ? token->value.language_id : 0;
}

int HmmEngine::GetTokenInputUnitCount(const Token* token) {
  return token != nullptr ? static_cast<int>(token->input_units.size()) : 0;
}

const InputUnit* HmmEngine::GetTokenInputUnit(const Token* token, int index) {
  if (index < 0 || index >= GetTokenInputUnitCount(token)) return nullptr;
  return &token->input_units[index];
}

HmmEngine::Range HmmEngine::GetInputUnitRange(const InputUnit* input_unit) {
  // A unit may lack an edge, so this is tested in addition to the pointer itself.
  if (input_unit == nullptr || input_unit->edge() == nullptr) return {-1, -1};
  return {input_unit->edge()->from, input_unit->edge()->to};
}

std::string HmmEngine::GetInputUnitString(const InputUnit* input_unit) {
  return input_unit != nullptr ? input_unit->GetString(false) : "";
}

std::string HmmEngine::GetInputUnitConfidentString(const InputUnit* input_unit) {
  return input_unit != nullptr ? input_unit->GetString(true) : "";
}

bool HmmEngine::IsInputUnitConfident(const InputUnit* input_unit) {
  return input_unit != nullptr && input_unit->edge() != nullptr && input_unit->edge()->confident;
}

bool HmmEngine::IsInputUnitEmpty(const InputUnit* input_unit) {
  // A missing unit or edge counts as empty, whereas IsInputUnitConfident answers false for it.
  return input_unit == nullptr || input_unit->edge() == nullptr ||
         input_unit->edge()->first_text.empty();
}

void HmmEngine::DebugPrintScoredInputs(const std::vector<ScoredInput>& inputs, int verbosity) {
  // Raises the level to at least the one set for user text, so a lower value from the caller
  // cannot bring typed text into the log.
  const int level = std::max(verbosity, ::util_logging::kUserTextVerbosity);
  // Returns before any line is formatted when the level is off.
  if (!VLOG_IS_ON(level)) return;
  VLOG(level) << ">>>>>>>> Scored Input Vector >>>>>>>>";
  for (size_t i = 0; i < inputs.size(); ++i) {
    VLOG(level) << absl::StrFormat("[%d] %-2s(%8.4f)", i, inputs[i].text, inputs[i].score);
  }
  VLOG(level) << "<<<<<<<< Scored Input Vector <<<<<<<<";
}

void HmmEngine::DebugPrintScoredTokenSequences(const std::vector<ScoredTokenSequence>& sequences,
                                               int verbosity) {
  const int level = std::max(verbosity, ::util_logging::kUserTextVerbosity);
  if (!VLOG_IS_ON(level)) return;
  VLOG(level) << ">>>>>>>> Scored Token Sequence Vector >>>>>>>>";
  for (size_t i = 0; i < sequences.size(); ++i) {
    // Each sequence is gathered into one string, so that it appears as a single log line with both
    // scores at the end.
    std::string line = absl::StrFormat("[%3d] ", i);
    for (const InputToken& token : sequences[i].tokens) {
      absl::StrAppendFormat(&line, " %-6s ", token.text);
    }
    absl::StrAppendFormat(&line, "(%8.4f, %8.4f)", sequences[i].score, sequences[i].second_score);
    VLOG(level) << line;
  }
  VLOG(level) << "<<<<<<<< Scored Token Sequence Vector <<<<<<<<";
}

}  // namespace i18n_input::engine::hmm
