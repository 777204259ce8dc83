// The arc store and the final-weight store with both weight compactors.
#include <fst/arc.h>
#include <fst/fst.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "speech/portable/fst/compact/component_major_arc_store.h"
#include "speech/portable/fst/compact/final_weight_store.h"
#include "speech/portable/fst/compact/section_io.h"
#include "speech/portable/fst/compact/weight_compactors.h"

namespace speech {
namespace {

using fst::StdArc;
using Weight = fst::TropicalWeight;
using Float16 = Float16WeightCompactor<Weight>;
using Unweighted = UnweightedWeightCompactor<Weight>;
template <class C>
using ArcStore = ComponentMajorArcStore<StdArc, C>;
template <class C>
using FinalStore = FinalWeightStore<StdArc::StateId, C>;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Which of output labels, weight codes and next states a written arc store
// holds, read section by section.
std::vector<bool> Columns(const std::string& bytes) {
  std::istringstream in(bytes);
  // Nine header bytes come first, then a vector without a presence flag. Each of the three columns
  // after that starts with one flag byte, and its vector follows only when the flag is not zero. A
  // vector is read even though its contents are dropped, because that moves the stream to the next
  // flag.
  in.seekg(9);
  std::vector<bool> present;
  EXPECT_TRUE(fst::ShrunkDataAndReader::Read(in, false, "", false).has_value());
  for (int k = 0; k < 3; ++k) {
    uint8_t flag = 0;
    EXPECT_TRUE(ReadLittleEndian(in, &flag));
    present.push_back(flag != 0);
    if (flag != 0) {
      EXPECT_TRUE(fst::ShrunkDataAndReader::Read(in, false, "", false).has_value());
    }
  }
  return present;
}

// Returns the store read back from the written bytes, so checks on it cover both directions;
// `bytes` lets the caller inspect the layout too. The input stream is gone by the time the store
// is used.
template <class C>
ArcStore<C> RoundTrip(const ArcStore<C>& store, std::string* bytes) {
  std::ostringstream out;
  EXPECT_TRUE(store.Write(out));
  *bytes = out.str();
  std::istringstream in(*bytes);
  absl::optional<ArcStore<C>> read = ArcStore<C>::Read(C(), in, false, "");
  EXPECT_TRUE(read.has_value());
  return std::move(*read);
}

// Output labels are left out when each equals its input label, weights when all equal 0.0, next
// states when the caller asks for none. -0.0f compares equal to 0.0f and needs no column, while
// NaN differs from everything and forces one. A single differing arc is enough, as with labels 2
// and 5 in the transducer.
TEST(ComponentMajorArcStoreTest, ColumnsThatCarryNothingAreDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::string name;
    std::vector<StdArc> arcs;
    bool next_states;
    std::vector<bool> columns;  // output labels, weights, next states
  } cases[] = {
      {"acceptor of one-weights", {{1, 1, 0.0f, 3}, {2, 2, -0.0f, 4}}, false, {false, false, false}},
      {"transducer", {{1, 1, 0.0f, 3}, {2, 5, 0.0f, 4}}, false, {true, false, false}},
      {"weighted", {{1, 1, 0.0f, 3}, {2, 2, 0.5f, 4}}, false, {false, true, false}},
      {"a NaN weight", {{1, 1, 0.0f, 3}, {2, 2, nan, 4}}, false, {false, true, false}},
      {"with next states", {{1, 1, 0.0f, 3}}, true, {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    ArcStore<Float16> store =
        RoundTrip(ArcStore<Float16>(Float16(), c.arcs, c.next_states, 3), &bytes);
    EXPECT_EQ(Columns(bytes), c.columns);
    for (size_t i = 0; i < c.arcs.size(); ++i) {
      const StdArc arc = store.GetArc(i, fst::kArcValueFlags);
      EXPECT_EQ(arc.ilabel, c.arcs[i].ilabel);
      EXPECT_EQ(arc.olabel, c.arcs[i].olabel);
      // Without the column the target of an arc cannot be known, so 3 and 4 in the table come back
      // as kNoStateId.
      EXPECT_EQ(arc.nextstate, c.next_states ? c.arcs[i].nextstate : fst::kNoStateId);
      // NaN is unequal to itself, so EXPECT_EQ could not pass here.
      if (std::isnan(c.arcs[i].weight.Value())) {
        EXPECT_TRUE(std::isnan(arc.weight.Value()));
      } else {
        EXPECT_EQ(arc.weight.Value(), std::abs(c.arcs[i].weight.Value()));
      }
    }
  }
}

TEST(ComponentMajorArcStoreTest, FlagsSelectTheComponents) {
  // 65520 lies halfway between 65504, the largest finite half-precision value, and 65536. Rounding
  // to nearest would make it infinity, so the 65504 expected below shows truncation.
  const std::vector<StdArc> arcs = {{7, 9, 1.5f, 2}, {-1, 0, kInfinity, 0}, {3, 3, 65520.0f, 1}};
  std::string bytes;
  ArcStore<Float16> store = RoundTrip(ArcStore<Float16>(Float16(), arcs, false, 3), &bytes);
  // Only the input label: no output label, the no-weight NaN.
  const StdArc only_input = store.GetArc(0, fst::kArcILabelValue);
  EXPECT_EQ(only_input.ilabel, 7);
  EXPECT_EQ(only_input.olabel, fst::kNoLabel);
  EXPECT_TRUE(std::isnan(only_input.weight.Value()));
  EXPECT_EQ(only_input.nextstate, fst::kNoStateId);
  const StdArc only_output = store.GetArc(0, fst::kArcOLabelValue);
  EXPECT_EQ(only_output.ilabel, fst::kNoLabel);
  EXPECT_EQ(only_output.olabel, 9);
  // Labels keep their sign; weights become half precision, truncated.
  const StdArc second = store.GetArc(1, fst::kArcValueFlags);
  EXPECT_EQ(second.ilabel, -1);
  EXPECT_EQ(second.weight.Value(), kInfinity);
  EXPECT_EQ(store.GetArc(2, fst::kArcWeightValue).weight.Value(), 65504.0f);
  // An acceptor's output label is its input label, also when only the output
  // label is asked for.
  ArcStore<Float16> acceptor(Float16(), {{4, 4, 0.0f, 1}}, false, 3);
  EXPECT_EQ(acceptor.GetArc(0, fst::kArcOLabelValue).olabel, 4);
}

TEST(ComponentMajorArcStoreTest, UnweightedStoreReadsZeroWeights) {
  // 3.25f makes the source weighted although its code is 0, and labels 1 and 2 differ, so both of
  // those columns are expected.
  const std::vector<StdArc> arcs = {{1, 2, 3.25f, 1}, {2, 2, 0.0f, 0}};
  std::string bytes;
  ArcStore<Unweighted> store = RoundTrip(ArcStore<Unweighted>(Unweighted(), arcs, false, 3), &bytes);
  // The column of zero codes is still written for a weighted source.
  EXPECT_EQ(Columns(bytes), (std::vector<bool>{true, true, false}));
  for (size_t i = 0; i < arcs.size(); ++i) {
    EXPECT_EQ(store.GetArc(i, fst::kArcValueFlags).weight.Value(), 0.0f);
  }
}

TEST(ComponentMajorArcStoreTest, MalformedSectionsAreRefused) {
  std::ostringstream out;
  // Differing labels, weights other than 0.0 and requested next states put all three optional
  // columns into the bytes, so the shortened copies below cut through each of them.
  ASSERT_TRUE(ArcStore<Float16>(Float16(), {{1, 2, 0.5f, 1}, {2, 3, 1.0f, 0}}, true, 3).Write(out));
  const std::string good = out.str();
  // Both altered copies keep the full length, so only the changed byte can cause the refusal:
  // offset 0 in one, and offset 8, the last header byte, in the other.
  std::vector<std::string> bad = {"x" + good.substr(1), good.substr(0, 8) + "\x02" + good.substr(9)};
  for (size_t length = 0; length < good.size(); ++length) bad.push_back(good.substr(0, length));
  for (const std::string& bytes : bad) {
    std::istringstream in(bytes);
    EXPECT_FALSE(ArcStore<Float16>::Read(Float16(), in, false, "").has_value()) << bytes.size();
  }
  std::istringstream in(good);
  absl::optional<ArcStore<Float16>> read = ArcStore<Float16>::Read(Float16(), in, false, "");
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->CheckElements(2, ""));
  EXPECT_FALSE(read->CheckElements(100, ""));
}

TEST(FinalWeightStoreTest, FinalStatesAndWeights) {
  // Four pairs but three final states, since infinity takes state 4 out. The weight of state 9 is
  // 1 plus three quarters of the half-precision step 2^-10, so truncation gives 1.0 where rounding
  // to nearest would give 1.0009765625.
  const std::vector<std::pair<int, Weight>> finals = {
      {1, Weight(0.0f)}, {4, Weight(kInfinity)}, {6, Weight(2.5f)}, {9, Weight(1.000732421875f)}};
  for (bool weighted : {true, false}) {
    SCOPED_TRACE(weighted);
    std::ostringstream out;
    if (weighted) {
      ASSERT_TRUE(FinalStore<Float16>(Float16(), finals).Write(out));
    } else {
      ASSERT_TRUE(FinalStore<Unweighted>(Unweighted(), finals).Write(out));
    }
    // A generic lambda, because the two stores are different types. State 4 has to read as
    // infinity in the unweighted store too; its compactor expands each code to 0.0, so only the
    // state's absence from the stored set can give that result.
    const auto expect = [&](auto store) {
      // Not final: +infinity, also between final states.
      for (int s : {0, 2, 4, 5, 7, 10}) EXPECT_EQ(store.GetFinalWeight(s).Value(), kInfinity) << s;
      EXPECT_EQ(store.GetFinalWeight(1).Value(), 0.0f);
      EXPECT_EQ(store.GetFinalWeight(6).Value(), weighted ? 2.5f : 0.0f);
      EXPECT_EQ(store.GetFinalWeight(9).Value(), weighted ? 1.0f : 0.0f);
      EXPECT_EQ(store.NumFinalStates(), 3u);
      EXPECT_TRUE(store.CheckElements(10, ""));
      EXPECT_FALSE(store.CheckElements(9, ""));  // state 9 is not a state of 9
    };
    std::istringstream in(out.str());
    if (weighted) {
      auto read = FinalStore<Float16>::Read(in, false, "", Float16());
      ASSERT_TRUE(read.has_value());
      expect(std::move(*read));
    } else {
      auto read = FinalStore<Unweighted>::Read(in, false, "", Unweighted());
      ASSERT_TRUE(read.has_value());
      expect(std::move(*read));
    }
  }
}

TEST(FinalWeightStoreTest, OneWeightsStoreNoCodes) {
  std::ostringstream out;
  ASSERT_TRUE(FinalStore<Float16>(Float16(), {{0, Weight(0.0f)}, {3, Weight(-0.0f)}}).Write(out));
  // Magic, version, the Elias-Fano head padded to 32, the 13-byte image of
  // 0 and 3, presence 0.
  ASSERT_EQ(out.str().size(), 32u + 13 + 1);
  EXPECT_EQ(out.str().back(), '\0');
  std::vector<std::string> bad = {"x" + out.str().substr(1)};
  // The longest shortened copy has 45 of the 46 bytes and lacks only the presence flag, so a
  // missing flag must not be taken for 0.
  for (size_t length = 0; length < out.str().size(); ++length) bad.push_back(out.str().substr(0, length));
  for (const std::string& bytes : bad) {
    std::istringstream in(bytes);
    EXPECT_FALSE(FinalStore<Float16>::Read(in, false, "", Float16()).has_value()) << bytes.size();
  }
}

}  // namespace
}  // namespace speech
