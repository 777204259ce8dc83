/*
 * Pins down how the compound vocabulary messages behave on the wire and which defaults they carry.
 * The tests start from a small valid message or from hand-written bytes, change one thing, and
 * check what the parser accepts and what the accessors then return. Where the encoding itself
 * matters the bytes are spelled out, so a changed field number, packing or default fails here. One
 * test goes a step further and hands the model to CompoundSplitter::Create.
 */
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/languages/language.pb.h"
#include "nlp/morphology/compound_splitting/compound_splitter.h"
#include "nlp/morphology/compound_splitting/compound_vocabulary.pb.h"

namespace nlp {
namespace {

// Sets the three fields without which a vocabulary does not parse, so the result can be serialized
// as it is; everything else stays unset and reads as its default.
CompoundVocabulary Minimal() {
  CompoundVocabulary v;
  v.set_language(i18n::languages::GERMAN);
  v.set_minimal_word_length(3);
  v.set_maximal_word_length(20);
  return v;
}

TEST(CompoundVocabularyTest, EmptyModelParsesAndSupportsNoLanguage) {
  CompoundVocabularies model;
  ASSERT_TRUE(model.ParseFromString(""));
  auto splitter = CompoundSplitter::Create(model);
  ASSERT_TRUE(splitter.ok());
  // Support is asked once by enum value and once by language code; both overloads must give the
  // same answer.
  EXPECT_FALSE((*splitter)->IsSupportedLanguage(i18n::languages::GERMAN));
  EXPECT_FALSE((*splitter)->IsSupportedLanguage("de"));
}

TEST(CompoundVocabularyTest, AbsentWeightsAndMorphemesHaveTheirDefaults) {
  // Reading an unset submessage yields its default instance, so the nested defaults are visible
  // without creating weights or morphemes.
  const CompoundVocabulary v = Minimal();
  EXPECT_EQ(v.weights().word_cost_offset(), 20.0f);
  EXPECT_EQ(v.weights().second_weight(), 0.0f);
  EXPECT_EQ(v.weights().joint_morpheme_cost(), 0.0f);
  EXPECT_EQ(v.weights().substitution_cost(), 1.0f);
  EXPECT_EQ(v.weights().end_morpheme_cost(), 0.0f);
  EXPECT_EQ(v.morphemes().joint_morphemes_size(), 0);
  EXPECT_EQ(v.morphemes().separable_suffixes_size(), 0);
}

TEST(CompoundVocabularyTest, EveryRequiredFieldIsNeededToParse) {
  const struct {
    const char* missing;
    void (*clear)(CompoundVocabulary*);
  } kCases[] = {
      {"language", [](CompoundVocabulary* v) { v->clear_language(); }},
      {"minimal_word_length",
       [](CompoundVocabulary* v) { v->clear_minimal_word_length(); }},
      {"maximal_word_length",
       [](CompoundVocabulary* v) { v->clear_maximal_word_length(); }},
  };
  for (const auto& c : kCases) {
    // Only the second of two vocabularies loses a field, so the check must reach every repeated
    // element and not just the first.
    CompoundVocabularies model;
    *model.add_vocabularies() = Minimal();
    *model.add_vocabularies() = Minimal();
    c.clear(model.mutable_vocabularies(1));
    // The partial form skips the check for required fields, which a plain serialize would run into
    // before the parser is tested.
    const std::string bytes = model.SerializePartialAsString();
    CompoundVocabularies parsed;
    EXPECT_FALSE(parsed.ParseFromString(bytes)) << c.missing;
  }
}

TEST(CompoundVocabularyTest, HashListsAreWrittenPackedAndReadEitherWay) {
  CompoundVocabulary v = Minimal();
  // This value is 2^32, one more than 32 bits can hold; a 32-bit field would bring it back as 0.
  v.add_hashed_words(0x0100000000ULL);
  v.add_hashed_words(7);
  // The language takes the first two bytes (08 05), so offset 2 holds the tag of the hash list: (2
  // << 3) | 2 = 0x12.
  const std::string packed = v.SerializeAsString();
  // Field 2, wire type 2 (packed), right after the language.
  EXPECT_EQ(packed.substr(2, 1), std::string(1, '\x12'));
  // The same two values unpacked: field 2 as varints.
  std::string unpacked = std::string("\x08\x05", 2) +
                         std::string("\x10\x80\x80\x80\x80\x10", 6) +
                         std::string("\x10\x07", 2) +
                         std::string("\x18\x03\x20\x14", 4);
  // In the varint 80 80 80 80 10 the first four bytes carry only zero bits, seven each, so the
  // value is 0x10 << 28 = 2^32. The closing 18 03 20 14 are the two word lengths, 3 and 20, which
  // the parser requires.
  CompoundVocabulary parsed;
  ASSERT_TRUE(parsed.ParseFromString(unpacked));
  EXPECT_THAT(parsed.hashed_words(), ::testing::ElementsAre(0x0100000000ULL, 7));
}

TEST(CompoundVocabularyTest, PhaseTypeOutsideTheEnumIsNotTaken) {
  CompoundPhaseSpec spec;
  // phase_type = 3 on the wire.
  EXPECT_FALSE(spec.ParseFromString(std::string("\x08\x03", 2)));
  // The parser sets an unknown enum value aside with the unknown fields, so phase_type stays unset
  // and the parse fails for lack of a required field.
  EXPECT_FALSE(spec.has_phase_type());
  EXPECT_TRUE(spec.ParseFromString(std::string("\x08\x02", 2)));
  EXPECT_EQ(spec.phase_type(), CompoundPhaseSpec::CS_MERGE);
  EXPECT_EQ(CompoundPhaseSpec_CSPhaseTypes_Name(CompoundPhaseSpec::CS_PARTS),
            "CS_PARTS");
}

TEST(CompoundVocabularyTest, GroupsRoundTripAndKeepTheirDefaults) {
  CompoundParameterSpec spec;
  spec.set_string_param_1("a");
  auto* dictionary = spec.add_dictionaries();
  dictionary->set_string_param_21("x");
  dictionary->set_string_param_22("y");
  CompoundParameterSpec parsed;
  ASSERT_TRUE(parsed.ParseFromString(spec.SerializeAsString()));
  EXPECT_EQ(parsed.dictionaries(0).string_param_22(), "y");
  // Neither parameter was set before serializing, so 500 and true come from the message definition
  // and not from the bytes.
  EXPECT_EQ(parsed.int_param_6(), 500);
  EXPECT_TRUE(parsed.flag_param_8());

  CompoundFinalizeParameterSpec finalize;
  finalize.add_filters()->set_filter_text("f");
  CompoundFinalizeParameterSpec parsed_finalize;
  ASSERT_TRUE(parsed_finalize.ParseFromString(finalize.SerializeAsString()));
  // Only the text of the filter was set; 2 is the default of filter_value.
  EXPECT_EQ(parsed_finalize.filters(0).filter_value(), 2);
  // A group without its required text does not parse.
  finalize.add_filters();
  // The first filter is still complete, so the newly added one alone makes the parse fail.
  EXPECT_FALSE(parsed_finalize.ParseFromString(finalize.SerializePartialAsString()));
}

}  // namespace
}  // namespace nlp
