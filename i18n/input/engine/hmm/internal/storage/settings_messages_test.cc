// The scheme and settings messages against the layout the data files use:
// each message is written field by field from its numbers and wire types
// (testing/full_schemes.h), parsed with the generated code and read back
// field by field; then defaults, closed enums and re-serialization.
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/keyboard_layout.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/sub_state_decoder_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/testing/full_schemes.h"
#include "i18n/input/engine/hmm/internal/storage/testing/wire.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using testing_models::F;
using testing_models::I;
using testing_models::S;
using testing_models::Wire;

// Parses the bytes of a hand-written message and checks that serializing gives them back. EXPECT
// is used because gtest's ASSERT macros need a function returning void; after a failure the
// message is still returned and the caller's field checks run on whatever was read.
template <typename M>
M Parse(const Wire& wire) {
  M message;
  EXPECT_TRUE(message.ParseFromString(wire.str()));
  // Every field is known and written in number order: the generated writer
  // gives the same bytes back.
  EXPECT_EQ(message.SerializeAsString(), wire.str());
  return message;
}

// Checks one DataInfo entry. Only the string fields carry the suffix, so the two entries of the
// scheme differ in their text while numbers, flags and enums are the same.
void ExpectDataInfo(const proto::DataInfo& info, const std::string& suffix) {
  EXPECT_EQ(info.data_type(), proto::CHAR_ID_TABLE_DATA);
  EXPECT_EQ(info.data_id(), S(2) + suffix);
  EXPECT_EQ(info.location_type(), proto::RUNFILES_RELATIVE_PATH_LOCATION);
  EXPECT_EQ(info.location(), S(4) + suffix);
  EXPECT_EQ(info.aux_number(), I(5));
  EXPECT_TRUE(info.aux_flag());
  EXPECT_EQ(info.type_name(), S(7) + suffix);
  EXPECT_EQ(info.load_option().token_category(), I(1));
  EXPECT_TRUE(info.load_option().with_payload_encoder());
  EXPECT_EQ(info.creator_type_name(), S(9) + suffix);
}

// The argument of I, F and S tells which stored value is expected, so a field read under another
// field's number shows up as a wrong value. The second data_info entry is checked with suffix "b"
// to prove that the order of repeated messages is kept.
TEST(DataSchemeMessagesTest, ReadFieldByField) {
  const auto scheme = Parse<proto::DataScheme>(testing_models::FullDataScheme());
  ASSERT_EQ(scheme.data_info_size(), 2);
  ExpectDataInfo(scheme.data_info(0), "");
  ExpectDataInfo(scheme.data_info(1), "b");
  EXPECT_EQ(scheme.bundle_library_file(), S(2));
  EXPECT_EQ(scheme.base_directory(), S(3));
  EXPECT_EQ(scheme.format_version(), I(4));

  const auto params = Parse<proto::InstallDataParams>(testing_models::FullInstallDataParams());
  EXPECT_EQ(params.installer_type(), S(1));
  EXPECT_EQ(params.first_argument(), S(2));
  EXPECT_EQ(params.second_argument(), S(3));
}

// The four flags expected false here (bfs_flag_7, track_best_confident_path, lookup_whole_words,
// keep_confident_progress) default to true in DefaultsOfAbsentFields. Storing false therefore
// proves that the value came from the bytes and not from the default; the flags that default to
// false are stored as true.
void ExpectSubStateDecoderSetting(const proto::SubStateDecoderSetting& s) {
  // UNKNOWN_STATE_DECODER is a stored value with its own name. An absent decoder_type reads as
  // UNKNOWN_STATE_DECODER_TYPE, as the undefined enum test below shows.
  EXPECT_EQ(s.decoder_type(), proto::SubStateDecoderSetting::UNKNOWN_STATE_DECODER);
  EXPECT_EQ(s.lookup_type(), proto::SubStateDecoderSetting::PREFIX);
  EXPECT_EQ(s.prefix_length(), I(3));
  EXPECT_EQ(s.max_prefix_count(), I(4));
  EXPECT_EQ(s.non_exact_match_score(), F(5));
  EXPECT_EQ(s.generation_model_iterator_type(), proto::SubStateDecoderSetting::WORD_ITERATOR);
  EXPECT_FALSE(s.bfs_flag_7());
  // The second element is negative, which checks that the sign of an int32 survives. Protobuf
  // writes a negative int32 as a ten-byte varint, sign-extended to 64 bits.
  EXPECT_THAT(s.token_languages(), ElementsAre(I(8), -I(8)));
  EXPECT_EQ(s.prefix_length_type(), proto::SubStateDecoderSetting::ENCODING_STRING_LENGTH);
  EXPECT_EQ(s.path_arbiter_threshold(), F(10));
  EXPECT_FALSE(s.track_best_confident_path());
  EXPECT_EQ(s.path_based_pruner_name(), S(12));
  EXPECT_TRUE(s.word_from_input_string());
  EXPECT_FALSE(s.lookup_whole_words());
  EXPECT_FALSE(s.keep_confident_progress());
  EXPECT_TRUE(s.viterbi_mark_for_token_path_states());
  EXPECT_EQ(s.completion_score_17(), F(17));
  EXPECT_TRUE(s.require_word_boundary_at_state_start());
  EXPECT_THAT(s.removed_substrings(), ElementsAre(S(19), S(19) + "b"));
  EXPECT_EQ(s.grouped_completion_capacity(), I(20));
  EXPECT_EQ(s.bfs_limit_21(), I(21));
  EXPECT_TRUE(s.use_state_lattice_limit());
  EXPECT_EQ(s.bfs_limit_23(), I(23));
  EXPECT_EQ(s.bfs_limit_24(), I(24));
}

// Checks the corrector setting and the model setting nested in it. The nested message numbers its
// fields from 1 again, so I(2) above belongs to the outer message and F(1) below to the inner one.
void ExpectCorrectorSetting(const proto::CorrectorSetting& s) {
  EXPECT_EQ(s.correction_model_name(), S(1));
  EXPECT_EQ(s.max_edit_distance(), I(2));
  EXPECT_TRUE(s.corrector_flag_3());
  const proto::CorrectionModelSetting& m = s.correction_model_setting();
  EXPECT_EQ(m.typo_score(), F(1));
  EXPECT_EQ(m.correction_chars(), S(2));
  // flag_3 defaults to true, so false can only come from the stored bytes.
  EXPECT_FALSE(m.flag_3());
  EXPECT_TRUE(m.flag_4());
  EXPECT_EQ(m.float_5(), F(5));
  // The map holds a single pair on purpose of comparison: protobuf does not fix the order in which
  // map entries are serialized, so with a second pair the byte comparison in Parse could fail
  // although the content is right.
  EXPECT_THAT(m.misorder_pairs(), UnorderedElementsAre(Pair("ng", "gn")));
  EXPECT_EQ(m.float_7(), F(7));
  EXPECT_EQ(m.float_8(), F(8));
  EXPECT_EQ(m.token_viterbi_beam_width(), I(9));
  EXPECT_EQ(m.token_viterbi_nbest(), I(10));
}

// Checks the largest message of the scheme, with its nested settings handed to their own helpers.
// Floats are compared exactly with EXPECT_EQ, since the wire format carries their bits without
// rounding. A field added to the full scheme needs a line here too, because Parse alone only
// proves that the bytes survive and not which accessor returns them.
void ExpectDecoderSetting(const proto::DecoderSetting& s) {
  using D = proto::DecoderSetting;
  EXPECT_THAT(s.no_token_candidate_languages(), ElementsAre(I(1), I(1) + 1));
  // The size is asserted before the elements are indexed. A failed ASSERT in a helper leaves only
  // this helper; the calling test goes on with its next statement.
  ASSERT_EQ(s.candidate_limit_by_data_source_size(), 2);
  EXPECT_EQ(s.candidate_limit_by_data_source(1).data_source_name(), S(1) + "b");
  // The second element differs from the first by "b" and by one, so an element read twice or in
  // the wrong order is noticed.
  EXPECT_EQ(s.candidate_limit_by_data_source(1).max_candidates(), I(2) + 1);
  ASSERT_EQ(s.candidate_separator_rule_size(), 2);
  EXPECT_EQ(s.candidate_separator_rule(0).left_language(), I(1));
  EXPECT_EQ(s.candidate_separator_rule(0).right_language(), I(2));
  EXPECT_EQ(s.candidate_separator_rule(0).separator(), S(3));
  EXPECT_EQ(s.candidate_separator_rule(1).left_language(), I(1) + 1);
  EXPECT_TRUE(s.flag_11());
  EXPECT_TRUE(s.stop_after_token_decoding());
  EXPECT_EQ(s.max_input_length(), I(13));
  EXPECT_EQ(s.input_lattice_max_in_edges(), I(14));
  EXPECT_EQ(s.token_lattice_max_in_edges(), I(15));
  EXPECT_EQ(s.state_lattice_max_in_edges(), I(16));
  EXPECT_TRUE(s.incremental_bulk_input());
  EXPECT_TRUE(s.use_least_initial_filter());
  EXPECT_EQ(s.marked_path_state_score(), F(21));
  EXPECT_EQ(s.max_open_tokens_per_state(), I(22));
  EXPECT_EQ(s.state_score_beam(), F(23));
  EXPECT_EQ(s.max_candidate_count(), I(24));
  EXPECT_TRUE(s.candidate_word_id_check());
  EXPECT_TRUE(s.accept_states_before_range());
  EXPECT_EQ(s.max_multi_char_non_viterbi_candidates(), I(27));
  EXPECT_TRUE(s.require_word_boundary_at_state_start());
  EXPECT_TRUE(s.boost_single_state_viterbi());
  EXPECT_EQ(s.max_viterbi_candidates_before_multi_state(), I(30));
  // Stored as a negative number, but not as -1, which is this field's default and would hide a
  // value that was never read.
  EXPECT_EQ(s.max_completion_candidates(), -I(31));
  // This flag and use_full_range_first_strategy below default to true, so they are stored as
  // false. The same holds for boost_non_completion, candidates_beyond_state_lattice,
  // bfs_enumerate_flag and boost_confident_token_path further down.
  EXPECT_FALSE(s.candidates_from_all_end_vertices());
  EXPECT_TRUE(s.check_single_non_prefix_token());
  EXPECT_FALSE(s.use_full_range_first_strategy());
  ASSERT_EQ(s.sub_state_decoder_size(), 2);
  ExpectSubStateDecoderSetting(s.sub_state_decoder(0));
  // The second decoder is checked by its type alone; the first one already went through all fields
  // in the helper.
  EXPECT_EQ(s.sub_state_decoder(1).decoder_type(),
            proto::SubStateDecoderSetting::BFS_DICTIONARY_STATE_DECODER);
  EXPECT_EQ(s.dictionary_score_weight(), F(36));
  EXPECT_EQ(s.transition_score(), F(37));
  EXPECT_EQ(s.viterbi_nbest(), I(38));
  EXPECT_EQ(s.beam_width(), I(39));
  EXPECT_EQ(s.viterbi_prune_margin(), F(40));
  EXPECT_EQ(s.max_states_per_vertex(), I(41));
  EXPECT_EQ(s.least_initial_filter_language(), I(42));
  EXPECT_TRUE(s.segment_context_by_viterbi());
  EXPECT_EQ(s.single_non_prefix_token_score_threshold(), F(45));
  EXPECT_FALSE(s.boost_non_completion());
  EXPECT_TRUE(s.compose_with_confident_state());
  EXPECT_EQ(s.composition_update_strategy(), D::COMPOSITION_UPDATE_FIRST_CANDIDATE);
  EXPECT_EQ(s.candidate_highlight_strategy(), D::DEFAULT_HIGHLIGHT_HIGHEST_NORMALIZED_SCORE);
  EXPECT_FALSE(s.candidates_beyond_state_lattice());
  ExpectCorrectorSetting(s.corrector_setting());
  // The negative value checks the sign of a float field, as the second element of floats_2 does in
  // the mode transition parameters below.
  EXPECT_EQ(s.confident_path_demotion_threshold(), -F(52));
  EXPECT_EQ(s.token_decoder_setting().token_decoder_name(), S(1));
  EXPECT_TRUE(s.token_decoder_setting().token_start_requires_separator());
  EXPECT_TRUE(s.token_decoder_setting().use_least_unknown_filter());
  EXPECT_EQ(s.script_model_params().string_1(), S(1));
  // The three distributions hold equal values, so one loop serves them all. The pointers refer to
  // submessages owned by s and stay valid for the loop because s is not changed.
  for (const proto::ScriptDistribution* d :
       {&s.script_model_params().distribution_2(), &s.script_model_params().distribution_3(),
        &s.script_model_params().distribution_4()}) {
    EXPECT_EQ(d->float_1(), F(1));
    EXPECT_EQ(d->float_2(), F(2));
    EXPECT_EQ(d->float_3(), F(3));
  }
  const proto::ModeTransitionParams& mode = s.mode_transition_params();
  EXPECT_EQ(mode.int_1(), I(1));
  EXPECT_THAT(mode.floats_2(), ElementsAre(F(2), -F(2)));
  EXPECT_EQ(mode.float_3(), F(3));
  EXPECT_EQ(mode.float_4(), F(4));
  EXPECT_THAT(mode.strings_5(), ElementsAre(S(5), S(5) + "b"));
  EXPECT_TRUE(mode.flag_6());
  EXPECT_TRUE(mode.flag_7());
  EXPECT_FALSE(s.bfs_enumerate_flag());
  EXPECT_TRUE(s.single_data_source_flag());
  EXPECT_TRUE(s.prune_by_history());
  // Enum fields are compared with enumerators and not with numbers, so this also ties the stored
  // number to its generated name.
  EXPECT_EQ(s.lm_score_combining_mode(), D::FALLBACK);
  EXPECT_TRUE(s.word_boundary_marks());
  EXPECT_EQ(s.max_oov_viterbi_candidates(), I(61));
  EXPECT_EQ(s.prediction_dictionary_weight(), F(62));
  EXPECT_TRUE(s.keep_emoji_at_former_position());
  EXPECT_TRUE(s.boost_viterbi_candidates());
  EXPECT_EQ(s.secondary_viterbi_nbest(), I(65));
  EXPECT_TRUE(s.promote_better_scored_candidate());
  EXPECT_TRUE(s.flag_67());
  EXPECT_FALSE(s.boost_confident_token_path());
  EXPECT_TRUE(s.insert_word_boundary_marks());
  EXPECT_TRUE(s.full_range_boost_confident_only());
  EXPECT_EQ(s.suggestion_setting().strategy_sorted_count(), I(1));
  EXPECT_EQ(s.suggestion_setting().max_non_confident_state_candidates(), I(2));
  EXPECT_EQ(s.suggestion_setting().max_initial_expansion_candidates(), I(3));
  EXPECT_EQ(s.suggestion_setting().highlight_score_threshold(), F(4));
  // One stored value equals both names, so the two enumerators share a number. EnumNamesAndRanges
  // finds that number to be 1 when it parses the second name.
  EXPECT_EQ(s.candidate_compare_strategy(), D::CANGJIE_COMPARE_STRATEGY);
  EXPECT_EQ(s.candidate_compare_strategy(), D::CONFIDENT_FULL_RANGE_FIRST_COMPARE_STRATEGY);
  EXPECT_EQ(s.input_normalizer_name(), S(73));
  EXPECT_EQ(s.pinyin_initial_optimization_level(), D::HIGH_OPTIMIZATION);
  EXPECT_TRUE(s.rerank_viterbi_candidates());
  EXPECT_EQ(s.polyphone_dictionary_data_id(), S(76));
  EXPECT_EQ(s.polyphone_fallback_factor(), F(77));
  EXPECT_TRUE(s.use_rt13n_contextual_delegate());
}

// Checks one key. Only the code moves with the offset: offsets 0 and 1 are the two entries of
// keys, and offset 2 is the single entry of keys_12, so a key landing in the wrong list is noticed
// by its code.
void ExpectKey(const keyboard::decoder::Key& key, int offset) {
  EXPECT_EQ(key.code(), I(1) + offset);
  EXPECT_EQ(key.x(), F(2));
  EXPECT_EQ(key.y(), F(3));
  EXPECT_EQ(key.width(), F(4));
  EXPECT_EQ(key.height(), F(5));
  EXPECT_EQ(key.int_6(), I(6));
  EXPECT_TRUE(key.removed());
  EXPECT_EQ(key.string_9(), S(9));
  EXPECT_EQ(key.int_10(), I(10));
}

// Checks the layout message, which lives in the keyboard::decoder namespace and not with the other
// settings. Sizes are asserted before each indexed access.
void ExpectKeyboardLayout(const keyboard::decoder::KeyboardLayout& layout) {
  EXPECT_EQ(layout.default_key_width(), F(1));
  EXPECT_EQ(layout.default_key_height(), F(2));
  EXPECT_EQ(layout.float_3(), F(3));
  EXPECT_EQ(layout.float_4(), F(4));
  ASSERT_EQ(layout.keys_size(), 2);
  ExpectKey(layout.keys(0), 0);
  ExpectKey(layout.keys(1), 1);
  ASSERT_EQ(layout.dynamic_keys_size(), 1);
  EXPECT_EQ(layout.dynamic_keys(0).int_1(), I(1));
  EXPECT_THAT(layout.dynamic_keys(0).strings_2(), ElementsAre(S(2), S(2) + "b"));
  EXPECT_THAT(layout.dynamic_keys(0).strings_3(), ElementsAre(S(3)));
  ASSERT_EQ(layout.dynamic_rules_size(), 1);
  EXPECT_EQ(layout.dynamic_rules(0).string_1(), S(1));
  EXPECT_EQ(layout.dynamic_rules(0).string_2(), S(2));
  EXPECT_EQ(layout.dynamic_rules(0).string_3(), S(3));
  EXPECT_EQ(layout.x_resolution(), F(8));
  EXPECT_EQ(layout.y_resolution(), F(9));
  EXPECT_EQ(layout.string_10(), S(10));
  EXPECT_EQ(layout.string_11(), S(11));
  ASSERT_EQ(layout.keys_12_size(), 1);
  ExpectKey(layout.keys_12(0), 2);
  EXPECT_EQ(layout.float_13(), F(13));
  EXPECT_EQ(layout.int_14(), I(14));
  // Stored as the physical keyboard mode because an absent decode_mode reads as
  // DM_VIRTUAL_KEYBOARD.
  EXPECT_EQ(layout.decode_mode(), keyboard::decoder::DM_PHYSICAL_KEYBOARD);
}

// Walks through the top-level scheme, which holds each component's setting as a submessage. Parse
// has already compared the whole message byte by byte, nested ones included, so what follows shows
// that each accessor reaches the right submessage.
TEST(SettingSchemeMessagesTest, ReadFieldByField) {
  const auto scheme = Parse<proto::SettingScheme>(testing_models::FullSettingScheme());
  EXPECT_EQ(scheme.engine_id(), S(1));

  const proto::TokenDictionaryDataSetting& token = scheme.token_dictionary_data_setting();
  EXPECT_THAT(token.data_ids(), ElementsAre(S(1), S(1) + "b"));
  ASSERT_EQ(token.dictionary_iterator_options_size(), 2);
  EXPECT_TRUE(token.dictionary_iterator_options(0).option_flag_1());
  EXPECT_TRUE(token.dictionary_iterator_options(0).option_flag_2());
  EXPECT_EQ(token.dictionary_iterator_options(0).data_id(), S(3));
  // The second entry stores only its data id. The presence check is needed because the getter
  // returns false both for a missing flag and for one stored as false.
  EXPECT_FALSE(token.dictionary_iterator_options(1).has_option_flag_1());
  EXPECT_EQ(token.dictionary_iterator_options(1).data_id(), S(3) + "b");

  // These settings share the DataIdList type and hold the same two ids, so one check in a loop
  // covers them.
  for (const proto::DataIdList* list :
       {&scheme.token_expander_data_setting(), &scheme.language_model_data_setting(),
        &scheme.twiddler_data_setting(), &scheme.phonetic_mappings_setting(),
        &scheme.prediction_language_model_data_setting(),
        &scheme.forward_token_dictionary_data_setting(), &scheme.emoji_dictionary_data_setting(),
        &scheme.blacklist_data_setting(), &scheme.token_language_model_data_setting(),
        &scheme.annotation_dictionary_data_setting()}) {
    EXPECT_THAT(list->data_id(), ElementsAre(S(1), S(1) + "b"));
  }
  // Both dictionary lists have the same content. The type and the source of an item are separate
  // enums and are checked separately: item 0 pairs OPTIONAL_DICTIONARY with PERSONAL_DICTIONARY,
  // so neither can be derived from the other.
  for (const proto::DictionaryDataSetting* dictionaries :
       {&scheme.decoding_dictionary_data_setting(), &scheme.prediction_dictionary_data_setting()}) {
    ASSERT_EQ(dictionaries->item_size(), 2);
    EXPECT_EQ(dictionaries->item(0).dictionary_type(),
              proto::DictionaryDataSetting::OPTIONAL_DICTIONARY);
    EXPECT_EQ(dictionaries->item(0).data_id(), S(2));
    EXPECT_EQ(dictionaries->item(0).data_source(), proto::PERSONAL_DICTIONARY);
    EXPECT_EQ(dictionaries->item(1).dictionary_type(),
              proto::DictionaryDataSetting::SYSTEM_DICTIONARY);
    EXPECT_EQ(dictionaries->item(1).data_source(), proto::SYSTEM_DICTIONARY);
  }
  const proto::ContextModelSetting& context = scheme.context_model_setting();
  EXPECT_EQ(context.string_1(), S(1));
  EXPECT_EQ(context.string_2(), S(2));
  EXPECT_EQ(context.string_3(), S(3));
  EXPECT_EQ(context.float_4(), F(4));
  EXPECT_EQ(context.float_5(), F(5));

  ExpectDecoderSetting(scheme.decoder_setting());

  const proto::GenerationModelSetting& generation = scheme.generation_model_setting();
  ASSERT_EQ(generation.dictionary_setting_size(), 2);
  const proto::GenerationModelSetting::DictionarySetting& dictionary =
      generation.dictionary_setting(0);
  EXPECT_EQ(dictionary.data_id(), S(1));
  EXPECT_EQ(dictionary.base_count(), I(2));
  EXPECT_EQ(dictionary.iterator_limit_floor(), I(3));
  EXPECT_EQ(dictionary.expected_prob_to_beat(), F(4));
  EXPECT_TRUE(dictionary.iterator_option_flag());
  // Another flag stored as false because it defaults to true; property_flag of the accessor
  // setting below is the same.
  EXPECT_FALSE(dictionary.flag_6());
  // The cast gives both sides of the comparison the same unsigned type; default_payload below
  // needs it for the same reason.
  EXPECT_EQ(dictionary.iterator_option_bits(), static_cast<uint32_t>(I(7)));
  EXPECT_EQ(generation.dictionary_setting(1).data_id(), S(1) + "b");
  EXPECT_EQ(generation.default_payload(), static_cast<uint32_t>(I(2)));

  const proto::MutableDictionaryAccessorSetting& accessor =
      scheme.mutable_dictionary_accessor_setting();
  EXPECT_FALSE(accessor.property_flag());
  EXPECT_EQ(accessor.negligible_target_chars(), S(2));
  EXPECT_EQ(accessor.user_dictionary_class_name(), S(3));
  EXPECT_TRUE(accessor.store_target_key());
  EXPECT_EQ(accessor.max_value_length(), I(5));
  EXPECT_TRUE(accessor.skip_reverse_initial());

  // The gesture configuration has no fields: what it carries is kept.
  EXPECT_EQ(scheme.gesture_decoder_setting().SerializeAsString(),
            Wire().Int32(7, I(7)).Bytes(9, S(9)).str());

  const proto::PredictionLstmModelDataSetting& lstm = scheme.prediction_lstm_model_data_setting();
  EXPECT_EQ(lstm.lstm_model_data_id(), S(1));
  EXPECT_EQ(lstm.raw_lstm_model_data_id(), S(2));
  EXPECT_EQ(lstm.model_param_int(), I(3));
  EXPECT_EQ(lstm.model_param_float(), F(4));
  EXPECT_TRUE(lstm.flag_5());
  EXPECT_EQ(scheme.gesture_lstm_model_data_setting().string_1(), S(1));
  ExpectKeyboardLayout(scheme.keyboard_layout_setting().keyboard_layout());
  // 1.5 has an exact binary form, so the double can be compared without a tolerance.
  EXPECT_EQ(scheme.touch_spatial_decoder_setting().double_1(), 1.5);
  EXPECT_TRUE(scheme.touch_spatial_decoder_setting().flag_2());
  EXPECT_EQ(scheme.string_input_lstm_model_data_setting().string_1(), S(1));
  const proto::Seq2SeqInputDecoderSetting& seq2seq = scheme.seq2seq_input_decoder_setting();
  EXPECT_EQ(seq2seq.string_1(), S(1));
  EXPECT_EQ(seq2seq.string_2(), S(2));
  // The options are compared as bytes and not through accessors: the integer under number 4 and
  // the string under number 5 must come back in that order.
  EXPECT_EQ(seq2seq.model_options().SerializeAsString(), Wire().Int32(4, I(4)).Bytes(5, S(5)).str());
  EXPECT_EQ(scheme.version_setting().version(), S(1));
  EXPECT_TRUE(scheme.version_setting().also_unversioned());
  // This setting is stored with the same two values as the prediction model's data ids above, but
  // it is a separate submessage and has to be read on its own.
  EXPECT_EQ(scheme.rerank_lstm_model_data_setting().lstm_model_data_id(), S(1));
  EXPECT_EQ(scheme.rerank_lstm_model_data_setting().raw_lstm_model_data_id(), S(2));
  EXPECT_THAT(scheme.prediction_ngram_model_data_setting().data_ids(),
              ElementsAre(S(1), S(1) + "b"));
  EXPECT_EQ(scheme.prediction_ngram_model_data_setting().ngram_score_parameter(), F(2));
}

// The fields whose defaults are not zero, read from empty messages.
TEST(SettingsMessagesTest, DefaultsOfAbsentFields) {
  const proto::DataInfo info;
  EXPECT_EQ(info.creator_type_name(), "GenericDataModelCreator");
  // The getter returns the default text while the presence check stays false: a default is never
  // stored in the message, so it would not be serialized either.
  EXPECT_FALSE(info.has_creator_type_name());

  const proto::DecoderSetting decoder;
  EXPECT_EQ(decoder.max_candidate_count(), 1024);
  EXPECT_EQ(decoder.max_multi_char_non_viterbi_candidates(), 10000);
  // Here -1 is the default, and so it is for max_oov_viterbi_candidates below. Code reading these
  // fields must expect a negative number when nothing is set.
  EXPECT_EQ(decoder.max_completion_candidates(), -1);
  EXPECT_TRUE(decoder.candidates_from_all_end_vertices());
  EXPECT_TRUE(decoder.use_full_range_first_strategy());
  EXPECT_EQ(decoder.beam_width(), 77);
  EXPECT_EQ(decoder.least_initial_filter_language(), 26);
  EXPECT_TRUE(decoder.boost_non_completion());
  EXPECT_TRUE(decoder.candidates_beyond_state_lattice());
  EXPECT_TRUE(decoder.bfs_enumerate_flag());
  EXPECT_EQ(decoder.max_oov_viterbi_candidates(), -1);
  // Decimal defaults such as 0.1 have no exact binary form, so they are compared with
  // EXPECT_FLOAT_EQ, which allows a few units in the last place.
  EXPECT_FLOAT_EQ(decoder.prediction_dictionary_weight(), 0.1f);
  EXPECT_TRUE(decoder.boost_confident_token_path());
  // These two fields do read as zero when absent, in contrast to the limits around them.
  EXPECT_EQ(decoder.max_input_length(), 0);
  EXPECT_EQ(decoder.viterbi_nbest(), 0);
  // An absent token decoder setting still names the default class.
  EXPECT_EQ(decoder.token_decoder_setting().token_decoder_name(), "TokenDecoder");
  EXPECT_FALSE(decoder.has_corrector_setting());
  // Reading a submessage that is not set returns its default instance, so the nested defaults are
  // visible without any suggestion setting being stored.
  const proto::SuggestionSetting& suggestion = decoder.suggestion_setting();
  EXPECT_EQ(suggestion.strategy_sorted_count(), 5);
  EXPECT_EQ(suggestion.max_non_confident_state_candidates(), 5);
  EXPECT_EQ(suggestion.max_initial_expansion_candidates(), 10);

  const proto::SubStateDecoderSetting sub;
  EXPECT_EQ(sub.max_prefix_count(), 65536);
  EXPECT_TRUE(sub.bfs_flag_7());
  EXPECT_TRUE(sub.track_best_confident_path());
  EXPECT_TRUE(sub.lookup_whole_words());
  EXPECT_TRUE(sub.keep_confident_progress());
  EXPECT_FLOAT_EQ(sub.completion_score_17(), 4.6f);
  EXPECT_EQ(sub.bfs_limit_24(), 255);

  const proto::GenerationModelSetting::DictionarySetting dictionary;
  EXPECT_EQ(dictionary.iterator_limit_floor(), 1);
  EXPECT_FLOAT_EQ(dictionary.expected_prob_to_beat(), 0.0002f);
  EXPECT_TRUE(dictionary.flag_6());

  const proto::CorrectionModelSetting correction;
  EXPECT_TRUE(correction.flag_3());
  EXPECT_EQ(correction.token_viterbi_beam_width(), 10);
  EXPECT_EQ(correction.token_viterbi_nbest(), 3);

  const proto::MutableDictionaryAccessorSetting accessor;
  EXPECT_TRUE(accessor.property_flag());
  // The default is two characters, a space and an apostrophe. An absent field therefore differs
  // from one stored as an empty string.
  EXPECT_EQ(accessor.negligible_target_chars(), " '");
  EXPECT_EQ(accessor.user_dictionary_class_name(), "DoubleTrieUserDictionary");

  EXPECT_FLOAT_EQ(proto::ContextModelSetting().float_4(), 0.3f);
  EXPECT_EQ(keyboard::decoder::KeyboardLayout().decode_mode(),
            keyboard::decoder::DM_VIRTUAL_KEYBOARD);
}

// A value outside a closed enum leaves the field absent (read as its
// default) and is kept as an unknown field, written back on serialization.
TEST(SettingsMessagesTest, UndefinedEnumValuesStayUnknownFields) {
  // One undefined enum value with the check that belongs to it. The checks are lambdas without
  // captures, which is what lets them convert to the plain function pointer in this struct.
  struct Case {
    const char* name;
    std::string bytes;
    // Returns true when something is wrong: the bytes do not parse, the field counts as present,
    // its getter does not give the default, or a neighbouring field was lost. The loop below
    // therefore expects false.
    bool (*field_present)(const std::string& bytes);
  };
  const Case kCases[] = {
      {"data type 44", Wire().Varint(1, 44).Bytes(2, "id").str(),
       [](const std::string& b) {
         // The undefined value comes first in the bytes, and the id after it must still be read;
         // one unknown enum number may not spoil the rest of the message.
         proto::DataInfo m;
         return !m.ParseFromString(b) || m.has_data_type() ||
                m.data_type() != proto::UNKNOWN_DATA_TYPE || m.data_id() != "id";
       }},
      {"location type 8", Wire().Varint(3, 8).str(),
       [](const std::string& b) {
         proto::DataInfo m;
         return !m.ParseFromString(b) || m.has_location_type();
       }},
      {"composition update strategy 5", Wire().Varint(48, 5).Int32(13, 3).str(),
       [](const std::string& b) {
         // The absent field reads as COMPOSITION_UPDATE_HIGHLIGHTED_CANDIDATE. A reader that must
         // tell this from a stored value has to ask for presence, as is done here.
         proto::DecoderSetting m;
         return !m.ParseFromString(b) || m.has_composition_update_strategy() ||
                m.composition_update_strategy() !=
                    proto::DecoderSetting::COMPOSITION_UPDATE_HIGHLIGHTED_CANDIDATE;
       }},
      {"pinyin optimization level 4", Wire().Varint(74, 4).str(),
       [](const std::string& b) {
         proto::DecoderSetting m;
         return !m.ParseFromString(b) || m.has_pinyin_initial_optimization_level();
       }},
      {"sub-state decoder type 9", Wire().Varint(1, 9).str(),
       [](const std::string& b) {
         proto::SubStateDecoderSetting m;
         return !m.ParseFromString(b) || m.has_decoder_type() ||
                m.decoder_type() != proto::SubStateDecoderSetting::UNKNOWN_STATE_DECODER_TYPE;
       }},
      {"data source 7", Wire().Varint(3, 7).Varint(1, 2).str(),
       [](const std::string& b) {
         // The item has its source (number 3) written before its type (number 1). The undefined
         // source 7 is set aside, and the later 2 is still read as USER_DICTIONARY.
         proto::DictionaryDataSetting::Item m;
         return !m.ParseFromString(b) || m.has_data_source() ||
                m.data_source() != proto::UNKNOWN_SOURCE ||
                m.dictionary_type() != proto::DictionaryDataSetting::USER_DICTIONARY;
       }},
      {"decode mode 3", Wire().Varint(15, 3).str(),
       [](const std::string& b) {
         keyboard::decoder::KeyboardLayout m;
         return !m.ParseFromString(b) || m.has_decode_mode();
       }},
  };
  // The trace adds the case name to a failure message, and EXPECT lets the remaining cases run
  // after one has failed.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.field_present(c.bytes));
  }
  // Written back: the unknown value follows the known fields.
  proto::DecoderSetting decoder;
  // Field 48 stands before field 13 in the input, and the output has them the other way round.
  // Parsing and writing such a message keeps its content but not its exact bytes.
  ASSERT_TRUE(decoder.ParseFromString(Wire().Varint(48, 5).Int32(13, 3).str()));
  EXPECT_EQ(decoder.SerializeAsString(), Wire().Int32(13, 3).Varint(48, 5).str());
  proto::DictionaryDataSetting dictionaries;
  // The same inside a nested message: the unknown value stays with its own item and does not move
  // to the outer message. The item is four bytes long before and after, two for each field, so
  // only the order changes.
  ASSERT_TRUE(dictionaries.ParseFromString(
      Wire().Message(1, Wire().Varint(3, 7).Varint(1, 2)).str()));
  EXPECT_EQ(dictionaries.SerializeAsString(),
            Wire().Message(1, Wire().Varint(1, 2).Varint(3, 7)).str());
}

// Pins the edges of the enum ranges. 43 is a valid data type and 44 is not, which is why 44 serves
// as the undefined value in the test above; raising a range means choosing new values there.
TEST(SettingsMessagesTest, EnumNamesAndRanges) {
  EXPECT_TRUE(proto::DataType_IsValid(43));
  EXPECT_FALSE(proto::DataType_IsValid(44));
  EXPECT_FALSE(proto::DataLocationType_IsValid(8));
  EXPECT_EQ(proto::DataType_Name(proto::CHAR_ID_TABLE_DATA), "CHAR_ID_TABLE_DATA");
  // A number without an enumerator has an empty name, so text made from DataType_Name can be
  // blank.
  EXPECT_EQ(proto::DataType_Name(static_cast<proto::DataType>(44)), "");
  proto::DataLocationType location;
  EXPECT_TRUE(proto::DataLocationType_Parse("RELATIVE_PATH_LOCATION", &location));
  EXPECT_EQ(location, proto::RELATIVE_PATH_LOCATION);
  // Parsing takes the full enumerator name only; a lower-case fragment is refused.
  EXPECT_FALSE(proto::DataLocationType_Parse("relative", &location));
  // The setting types have a gap: 0 is valid, 1 to 19 are not, and 46 is the last value checked as
  // valid. A range check between 0 and 46 would wrongly accept the gap, so SettingType_IsValid has
  // to be used.
  for (int type = 1; type <= 19; ++type) EXPECT_FALSE(proto::SettingType_IsValid(type));
  EXPECT_TRUE(proto::SettingType_IsValid(0));
  EXPECT_TRUE(proto::SettingType_IsValid(46));
  EXPECT_FALSE(proto::SettingType_IsValid(47));
  proto::DecoderSetting::CandidateCompareStrategy strategy;
  EXPECT_TRUE(proto::DecoderSetting::CandidateCompareStrategy_Parse(
      "CONFIDENT_FULL_RANGE_FIRST_COMPARE_STRATEGY", &strategy));
  // The number itself is checked because data files store the number and not the name.
  EXPECT_EQ(strategy, 1);
}

// Repeated numbers are written one tag per element; packed input is read too.
TEST(SettingsMessagesTest, RepeatedScalarsAreUnpacked) {
  proto::DecoderSetting decoder;
  decoder.add_no_token_candidate_languages(9);
  decoder.add_no_token_candidate_languages(26);
  // Each element has its own tag: 08 09 08 1a in hex, where 08 is field 1 as a varint, 09 is 9 and
  // 1a is 26.
  EXPECT_EQ(decoder.SerializeAsString(), Wire().Int32(1, 9).Int32(1, 26).str());
  proto::DecoderSetting packed;
  // The packed form has one tag and one length for both values: 0a 02 09 1a in hex. Protobuf
  // parsers accept either form for a repeated number, whichever one the schema would write.
  ASSERT_TRUE(packed.ParseFromString(Wire().Bytes(1, std::string("\x09\x1a", 2)).str()));
  EXPECT_THAT(packed.no_token_candidate_languages(), ElementsAre(9, 26));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
