/*
 * Checks that both features, created by alias through the registry, return the dense value stored
 * at their offset in the edge's target phrase, and that the class name is not itself an alias:
 * asking for it ends the process.
 */
#include "nlp/tavik/decoder/offline_phrase_features.h"

#include <memory>

#include "gtest/gtest.h"
#include "nlp/vesk/mt/chart.h"

namespace vesk_mt {
namespace {

TEST(OfflinePhraseFeaturesTest, ReadTheirValueFromThePhrase) {
  TrgPhrase phrase;
  phrase.ffs = FeatureVector(3, 0);
  *phrase.ffs.mutable_dense() = {1, 0.25, -7};
  ChartEdge edge;
  edge.trg = &phrase;
  for (const char* alias : {"OFFLINE_CDEFAULT", "OFFLINE_PHRASE"}) {
    FFSpec_FF spec;
    spec.set_alias(alias);
    std::unique_ptr<FeatureFunction> ff = FeatureFunctionRegisterer::CreateByAlias(alias, spec);
    EXPECT_EQ(ff->GetFFName(), alias);
    EXPECT_EQ(ff->spec().alias(), alias);
    EXPECT_EQ(ff->GetValueSize(), 1);
    EXPECT_EQ(ff->GetNumStates(), 0);
    EXPECT_EQ(ff->GetNumExposedStates(), 0);
    EXPECT_EQ(ff->GetCategory(), 0);
    EXPECT_FALSE(ff->HasBatchLookup());
    // The offset alone picks the value, whichever alias is in use: offsets 0, 1 and 2 must read 1,
    // 0.25 and -7.
    for (int offset : {0, 1, 2}) {
      ff->set_offset(offset);
      EXPECT_EQ(ff->GetFFScores(nullptr, &edge, FFSpec::NORMAL, nullptr),
                FFScores{static_cast<float>(phrase.ffs.dense()[offset])});
    }
  }
  EXPECT_FALSE(FeatureFunctionRegisterer::IsAlias("OfflinePhrase"));
}

TEST(OfflinePhraseFeaturesDeathTest, UnregisteredAliasesEndTheProcess) {
  EXPECT_DEATH(FeatureFunctionRegisterer::CreateByAlias("OfflinePhrase", FFSpec_FF()),
               "Undefined alias \"OfflinePhrase\"");
}

}  // namespace
}  // namespace vesk_mt
