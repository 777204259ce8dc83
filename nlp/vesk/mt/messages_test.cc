// The search's settings messages: defaults, wire form and merging.
#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "nlp/vesk/mt/chart_spec.pb.h"
#include "nlp/vesk/mt/decoder_spec.pb.h"
#include "nlp/vesk/mt/ff_spec.pb.h"

namespace vesk_mt {
namespace {

// Two fields are set before Clear, so the expectations also show that Clear restores each field's
// declared default and not zero: max_jump_width goes from 9 back to 4.
TEST(MessagesTest, ConfigDefaults) {
  DecoderSpec_Config config;
  config.set_max_jump_width(9);
  config.set_label("x");
  config.Clear();
  EXPECT_EQ(config.label(), "");
  EXPECT_EQ(config.max_phrase_bigrams(), UINT64_MAX);
  EXPECT_EQ(config.max_jump_width(), 4);
  EXPECT_EQ(config.beamsize_cardinality(), 100);
  EXPECT_EQ(config.beamsize_coverage(), 10);
  EXPECT_EQ(config.cube_queue_factor(), 2);
  EXPECT_EQ(config.max_coverage_runs(), 2);
  EXPECT_EQ(config.max_lattice_hyps(), 100);
  EXPECT_EQ(config.prune_mode(), 0);
  // The literal needs its f suffix: 1e20 as a double is a different number from the nearest float,
  // and the comparison is exact.
  EXPECT_EQ(config.beam_width(), 1e20f);
  EXPECT_FALSE(config.single_best_decoding_only());
  EXPECT_TRUE(config.use_rest_cost());
  EXPECT_FALSE(config.release_stacks());
  EXPECT_EQ(config.ffs_size(), 0);
}

TEST(MessagesTest, WireForms) {
  DecoderSpec_Config config;
  config.set_max_phrase_bigrams(UINT64_MAX);
  // A varint carries seven bits per byte, so 64 set bits need ten bytes.
  EXPECT_EQ(config.SerializeAsString().size(), 11u);  // tag and ten value bytes
  config.Clear();
  config.set_beam_width(1e20f);
  // The tag byte is the field number times 8 plus the wire type: 10 * 8 + 5 = 85 = 0x55.
  EXPECT_EQ(config.SerializeAsString().substr(0, 1), std::string(1, '\x55'));  // field 10, fixed32
  FF ff;
  ff.add_weights(1);
  ff.add_weights(2);
  // Unpacked: one tag per weight.
  EXPECT_EQ(ff.SerializeAsString(), std::string("\x11\0\0\0\0\0\0\xf0\x3f\x11\0\0\0\0\0\0\0\x40", 18));
}

// A singular field of `b` replaces the one in `a` only when it is set in `b`, so label and
// max_jump_width survive; repeated fields are concatenated, those of `a` first.
TEST(MessagesTest, MergingAppendsListsAndOverwritesSetFields) {
  DecoderSpec_Config a, b;
  a.set_label("a");
  a.set_max_jump_width(1);
  a.add_ffs()->set_name("X");
  b.set_beamsize_coverage(7);
  b.add_ffs()->set_name("Y");
  a.MergeFrom(b);
  EXPECT_EQ(a.label(), "a");
  EXPECT_EQ(a.max_jump_width(), 1);
  EXPECT_EQ(a.beamsize_coverage(), 7);
  ASSERT_EQ(a.ffs_size(), 2);
  EXPECT_EQ(a.ffs(1).name(), "Y");

  FF x, y;
  x.set_name("x");
  x.add_weights(1);
  y.add_weights(2);
  x.MergeFrom(y);
  EXPECT_EQ(x.name(), "x");
  EXPECT_EQ(x.weights_size(), 2);
}

TEST(MessagesTest, LanguageModelSettingsTravelAsAnExtension) {
  FFSpec_FF_Config config;
  config.set_label("pair");
  FFOfflineLmSpec* lm = config.MutableExtension(ff_offline_lm_spec);
  // Eight different bytes make a truncated or reordered handle show up after the round trip.
  lm->set_lm_handle(0x0102030405060708);
  lm->set_ngram_order(3);
  FFSpec_FF_Config parsed;
  ASSERT_TRUE(parsed.ParseFromString(config.SerializeAsString()));
  // An extension the parser doesn't recognise would land in the unknown fields while parsing still
  // succeeded, so its presence is asserted before its values are read.
  ASSERT_TRUE(parsed.HasExtension(ff_offline_lm_spec));
  EXPECT_EQ(parsed.GetExtension(ff_offline_lm_spec).lm_handle(), 0x0102030405060708u);
  EXPECT_EQ(parsed.GetExtension(ff_offline_lm_spec).ngram_order(), 3u);
  EXPECT_FALSE(parsed.GetExtension(ff_offline_lm_spec).has_lm_file());
}

}  // namespace
}  // namespace vesk_mt
