// The two registered compact FST types end to end: conversion, the file
// layout, reading through OpenFst's registry, and refusal of files whose
// sections disagree.
#include "speech/portable/fst/compact/split_compact_fst.h"

#include <fst/equal.h>
#include <fst/fstlib.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "speech/portable/fst/compact/fst_log_capture.h"
#include "speech/portable/fst/compact/binary16.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace speech {
namespace {

using fst::StdArc;
using fst::StdVectorFst;
using ::testing::HasSubstr;
using Weight = fst::TropicalWeight;
using Float16Compactor = SplitCompactor<StdArc, Float16WeightCompactor<Weight>>;

// The type name is stored in the file header and selects the reader in the registry, so a changed
// name would leave files already written without a reader.
constexpr char kFloat16Type[] = "split_compactor_standard_flt16_weight_comp_tropical";
constexpr char kUnweightedType[] = "split_compactor_standard_unweight_comp_tropical";

// Writes the header and would write symbol tables too. The name "src" is what error messages later
// quote.
std::string Write(const fst::Fst<StdArc>& f, bool align = false) {
  std::ostringstream out;
  EXPECT_TRUE(f.Write(out, fst::FstWriteOptions("src", true, true, true, align)));
  return out.str();
}

// Goes through the registry, which picks the concrete type by the name in the header. A refused
// file gives a null pointer, which the refusal tests rely on.
std::unique_ptr<fst::Fst<StdArc>> Read(const std::string& bytes) {
  std::istringstream in(bytes);
  return std::unique_ptr<fst::Fst<StdArc>>(fst::Fst<StdArc>::Read(in, fst::FstReadOptions("src")));
}

// A random FST: epsilons, repeated and negative labels, weights that half
// precision cannot hold, self-loops, unreachable states and finals.
StdVectorFst RandomFst(std::mt19937& rng, int num_states, int max_arcs, bool acceptor) {
  StdVectorFst f;
  for (int s = 0; s < num_states; ++s) f.AddState();
  // Requires num_states > 0, since the remainder by zero is undefined. States that the start does
  // not reach are left in, and the compact form must drop them.
  f.SetStart(rng() % num_states);
  const auto weight = [&rng]() {
    switch (rng() % 6) {
      case 0:
        return Weight(0.0f);
      case 1:
        return Weight(100000.0f);  // becomes +infinity
      case 2:
        return Weight(-static_cast<float>(rng() % 1000) / 7);
      default:
        return Weight(static_cast<float>(rng() % 100000) / 997);
    }
  };
  for (int s = 0; s < num_states; ++s) {
    const int arcs = rng() % (max_arcs + 1);
    for (int k = 0; k < arcs; ++k) {
      // One label in seven is 0. Of the others about one in fifty lies between 1000000 and
      // 1000004, and the rest between 97 and 136, so a few wide labels stand among many narrow
      // ones.
      const int ilabel = rng() % 7 == 0 ? 0 : rng() % 50 == 0 ? 1000000 + rng() % 5 : 97 + rng() % 40;
      const int olabel = acceptor ? ilabel : (rng() % 4 == 0 ? 0 : rng() % 3000);
      // The compiler chooses whether the weight or the destination is drawn first, so one seed may
      // give different FSTs on different compilers. Tests should compare with the source they were
      // given and not with fixed arcs.
      f.AddArc(s, StdArc(ilabel, olabel, weight(), rng() % num_states));
    }
    if (rng() % 3 == 0) f.SetFinal(s, weight());
  }
  return f;
}

// What the compact FST of `source` holds: reachable states renumbered by
// `state_map`, weights as the weight compactor keeps them.
StdVectorFst Expected(const StdVectorFst& source, const std::vector<int32_t>& state_map,
                      bool weighted) {
  const auto convert = [weighted](Weight w) {
    // Zero is infinity in the tropical semiring and marks a state as not final. Without this line
    // the unweighted form would turn it into 0 and make every state final.
    if (w == Weight::Zero()) return w;
    return Weight(weighted ? Binary16::ToFloat(Binary16::FromFloat(w.Value())) : 0.0f);
  };
  StdVectorFst expected;
  int32_t num_states = 0;
  // Adds 1 for each reached state; unreached ones have -1 in the map.
  for (int32_t j : state_map) num_states += j >= 0;
  for (int32_t j = 0; j < num_states; ++j) expected.AddState();
  // The numbering starts at the start state, so the start becomes 0 whatever its number was in the
  // source.
  if (num_states > 0) expected.SetStart(0);
  for (size_t s = 0; s < state_map.size(); ++s) {
    if (state_map[s] < 0) continue;
    for (fst::ArcIterator<StdVectorFst> it(source, s); !it.Done(); it.Next()) {
      StdArc arc = it.Value();
      arc.weight = convert(arc.weight);
      // The destination of an arc that leaves a reached state is reached as well, so this entry of
      // the map cannot be -1.
      arc.nextstate = state_map[arc.nextstate];
      expected.AddArc(state_map[s], arc);
    }
    expected.SetFinal(state_map[s], convert(source.Final(s)));
  }
  return expected;
}

// Every state, arc and final weight of `compact` against `expected`, read
// both through the compact type's own arc iterator and through the generic
// (cached) one.
template <class CompactFst>
void ExpectSame(const fst::Fst<StdArc>& compact, const StdVectorFst& expected) {
  ASSERT_EQ(compact.Start(), expected.Start());
  // The cast does two things: it shows that the registry built the expected class, and it gives
  // access to NumStates and the specialised arc iterator, which the base class does not offer.
  const auto* typed = dynamic_cast<const CompactFst*>(&compact);
  ASSERT_NE(typed, nullptr);
  ASSERT_EQ(typed->NumStates(), expected.NumStates());
  for (StdArc::StateId s = 0; s < expected.NumStates(); ++s) {
    ASSERT_EQ(compact.Final(s), expected.Final(s)) << s;
    ASSERT_EQ(compact.NumArcs(s), expected.NumArcs(s)) << s;
    fst::ArcIterator<StdVectorFst> want(expected, s);
    fst::ArcIterator<CompactFst> direct(*typed, s);
    // Only `want` is tested for its end. That is enough because the arc counts were compared just
    // before.
    for (; !want.Done(); want.Next(), direct.Next()) {
      const StdArc& a = want.Value();
      const StdArc& b = direct.Value();
      ASSERT_EQ(b.ilabel, a.ilabel);
      ASSERT_EQ(b.olabel, a.olabel);
      ASSERT_EQ(b.weight, a.weight);
      ASSERT_EQ(b.nextstate, a.nextstate);
    }
  }
  // Copying into a vector FST reads everything through the generic interface. The tolerance of 0
  // asks for equal weights, not just close ones.
  EXPECT_TRUE(fst::Equal(StdVectorFst(compact), expected, 0.0f));
}

TEST(SplitCompactFstTest, TypeNamesAndRegistration) {
  EXPECT_EQ(Float16SplitCompactFst().Type(), kFloat16Type);
  EXPECT_EQ(UnweightedSplitCompactFst().Type(), kUnweightedType);
  auto* reg = fst::FstRegister<StdArc>::GetRegister();
  for (const char* type : {kFloat16Type, kUnweightedType}) {
    EXPECT_NE(reg->GetReader(type), nullptr) << type;
    EXPECT_NE(reg->GetConverter(type), nullptr) << type;
  }
  // Linking the types makes OpenFst's errors non-fatal.
  EXPECT_FALSE(FLAGS_fst_error_fatal);
}

TEST(SplitCompactFstTest, RandomFstsSurviveAWriteAndARead) {
  std::mt19937 rng(47);
  const tools::TempDir dir("split_compact");
  const std::string path = (dir.path() / "model.fst").string();
  for (int round = 0; round < 40; ++round) {
    // The round number varies the shape: every fourth FST is an acceptor, every third has at most
    // one arc per state, and every second file is written aligned.
    const bool acceptor = round % 4 == 0;
    const StdVectorFst source = RandomFst(rng, 1 + rng() % 60, round % 3 == 0 ? 1 : 6, acceptor);
    std::vector<int32_t> state_map;
    // This compactor is built for its state map alone. The map serves both types, since the
    // numbering depends on the arcs and not on how weights are kept.
    Float16Compactor(source, nullptr, &state_map);
    for (const char* type : {kFloat16Type, kUnweightedType}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " " << type);
      const bool weighted = type == std::string(kFloat16Type);
      const StdVectorFst expected = Expected(source, state_map, weighted);
      // Convert finds the type by name, so this exercises the registered converter and not the
      // constructor.
      std::unique_ptr<fst::Fst<StdArc>> converted(fst::Convert(source, type));
      ASSERT_NE(converted, nullptr);
      tools::WriteFile(path, Write(*converted, round % 2 == 0));
      for (auto mode : {fst::FstReadOptions::READ, fst::FstReadOptions::MAP}) {
        std::ifstream in(path, std::ios::binary);
        // The path has to be the source name here, because mapping opens the file by that name.
        fst::FstReadOptions opts(path);
        opts.mode = mode;
        std::unique_ptr<fst::Fst<StdArc>> read(fst::Fst<StdArc>::Read(in, opts));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Type(), type);
        // With false, only the stored property bits are returned and nothing is computed, so this
        // compares what the file carried.
        EXPECT_EQ(read->Properties(fst::kFstProperties, false),
                  converted->Properties(fst::kFstProperties, false));
        if (weighted) {
          ExpectSame<Float16SplitCompactFst>(*read, expected);
        } else {
          ExpectSame<UnweightedSplitCompactFst>(*read, expected);
        }
      }
    }
  }
}

TEST(SplitCompactFstTest, EmptyFst) {
  // A state without a start state cannot be reached, so it is dropped and both rounds give the
  // same empty FST.
  for (bool with_unreachable_state : {false, true}) {
    StdVectorFst source;
    if (with_unreachable_state) source.AddState();  // no start state
    const Float16SplitCompactFst compact(source);
    EXPECT_EQ(compact.Start(), fst::kNoStateId);
    EXPECT_EQ(compact.NumStates(), 0);
    const std::string bytes = Write(compact);
    std::istringstream in(bytes);
    fst::FstHeader header;
    ASSERT_TRUE(header.Read(in, "src"));
    EXPECT_EQ(header.Start(), -1);
    EXPECT_EQ(header.NumStates(), 0);
    EXPECT_EQ(header.NumArcs(), 0);
    // The body: magic, version, and arc offsets holding the single value 0.
    in.seekg(9, std::ios::cur);
    // There is one offset more than there are states, the last being the number of arcs. Without
    // states that leaves one entry, 0.
    const absl::optional<EliasFanoArray> offsets = EliasFanoArray::Read(in, false, "");
    ASSERT_TRUE(offsets.has_value());
    ASSERT_EQ(offsets->Size(), 1u);
    EXPECT_EQ(offsets->Get(0), 0u);
    const std::unique_ptr<fst::Fst<StdArc>> read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Start(), fst::kNoStateId);
  }
}

TEST(SplitCompactFstTest, AlignmentChangesOnlyTheHeader) {
  std::mt19937 rng(5);
  const StdVectorFst source = RandomFst(rng, 20, 4, false);
  const Float16SplitCompactFst compact(source);
  std::string bodies[2];
  for (bool align : {false, true}) {
    const std::string bytes = Write(compact, align);
    std::istringstream in(bytes);
    fst::FstHeader header;
    ASSERT_TRUE(header.Read(in, "src"));
    EXPECT_EQ(header.Version(), align ? 1 : 2);
    EXPECT_EQ((header.GetFlags() & fst::FstHeader::IS_ALIGNED) != 0, align);
    // The header's end is taken from the stream position, so the comparison covers everything
    // behind it and nothing of it.
    bodies[align] = bytes.substr(in.tellg());
    EXPECT_NE(Read(bytes), nullptr);
  }
  EXPECT_EQ(bodies[0], bodies[1]);
}

// The sections of a written file, to be changed and written again.
struct Parts {
  using ArcStore = ComponentMajorArcStore<StdArc, Float16WeightCompactor<Weight>>;
  using FinalStore = FinalWeightStore<int, Float16WeightCompactor<Weight>>;

  // Sections are read in file order, each starting where the one before it ended. The results are
  // dereferenced without a check, so the bytes must come from a valid file.
  explicit Parts(const std::string& bytes) {
    std::istringstream in(bytes);
    EXPECT_TRUE(header.Read(in, "src"));
    in.seekg(9, std::ios::cur);  // body magic and version
    offsets = *EliasFanoArray::Read(in, false, "");
    arc_store = *ArcStore::Read(Float16WeightCompactor<Weight>(), in, false, "");
    arc_types = *BitVectorArcTypeStore::Read(in);
    dests = fst::ShrunkDataAndReader::Read(in, false, "", false);
    finals = *FinalStore::Read(in, false, "", Float16WeightCompactor<Weight>());
    // Nothing may follow the final weights; a leftover byte would mean that a section was read too
    // short.
    EXPECT_EQ(in.peek(), EOF);
  }

  // Writes the sections back in the same order. The constructor skips the body's magic and
  // version, so they are supplied here. Each section is well formed by itself even after a change,
  // so a refusal comes from comparing sections with each other or with the header.
  std::string Bytes() const {
    std::ostringstream out;
    header.Write(out, "src");
    WriteLittleEndian<uint64_t>(out, 0x4796B2B78B0D308F);
    WriteLittleEndian<uint8_t>(out, 1);
    offsets.Write(out);
    arc_store.Write(out);
    arc_types.Write(out);
    dests->Write(out);
    finals.Write(out);
    return out.str();
  }

  std::vector<uint64_t> Offsets() const {
    std::vector<uint64_t> v;
    for (uint32_t i = 0; i < offsets.Size(); ++i) v.push_back(offsets.Get(i));
    return v;
  }

  std::vector<bool> ArcTypes() const {
    std::vector<bool> v;
    for (uint64_t i = 0; i < arc_types.NumBits(); ++i) v.push_back(arc_types.Get(i));
    return v;
  }

  std::vector<uint64_t> Dests() {
    std::vector<uint64_t> v;
    // Only arcs whose type bit is 0 store a destination, so their number is all bits minus the
    // ones. With 7 bits and 4 ones there are 3. The section itself does not know this count.
    for (uint64_t k = 0; k < arc_types.NumBits() - arc_types.Rank1(arc_types.NumBits()); ++k) {
      v.push_back(dests->Get(k));
    }
    return v;
  }

  fst::FstHeader header;
  EliasFanoArray offsets;
  ArcStore arc_store;
  BitVectorArcTypeStore arc_types;
  // Optional because a shrunk section has no default constructor.
  absl::optional<fst::ShrunkDataAndReader> dests;
  FinalStore finals;
};

TEST(SplitCompactFstTest, BreadthFirstNumbering) {
  // Source states: 3 is the start; 5 cannot be reached. From 3: a self-loop,
  // two arcs to 1 (the first discovers it), one to 0; 1 -> 2 -> 4 -> 3.
  StdVectorFst source;
  for (int s = 0; s < 6; ++s) source.AddState();
  source.SetStart(3);
  source.AddArc(3, StdArc(1, 1, 0.5f, 3));
  source.AddArc(3, StdArc(2, 2, 0.0f, 1));
  source.AddArc(3, StdArc(3, 3, 0.0f, 1));
  source.AddArc(3, StdArc(4, 4, 0.0f, 0));
  source.AddArc(1, StdArc(5, 5, 0.0f, 2));
  source.AddArc(2, StdArc(6, 6, 0.0f, 4));
  source.AddArc(4, StdArc(7, 7, 0.0f, 3));
  source.AddArc(5, StdArc(8, 8, 0.0f, 0));
  source.SetFinal(4, 1.0f);
  source.SetFinal(5, 0.0f);
  std::vector<int32_t> state_map;
  Float16Compactor(source, nullptr, &state_map);
  // The start, 3, becomes 0. Its arcs then discover 1 and 0, which become 1 and 2; state 1 leads
  // to 2, which becomes 3, and that leads to 4, which stays 4. State 5 is not reached and gets -1.
  EXPECT_EQ(state_map, (std::vector<int32_t>{2, 1, 3, 0, 4, -1}));

  Parts parts(Write(Float16SplitCompactFst(source)));
  // The five reached states have 4, 1, 0, 1 and 1 arcs, and the offsets are the running sums.
  // State 2 has no arcs, so 5 appears twice. The arc of the unreached state is not counted, or the
  // last offset would be 8.
  EXPECT_EQ(parts.Offsets(), (std::vector<uint64_t>{0, 4, 5, 5, 6, 7}));
  // State 0's arcs: the self-loop and the second arc to 1 keep their
  // destinations (0 and 1), as does 4's arc back to the start.
  EXPECT_EQ(parts.ArcTypes(), (std::vector<bool>{false, true, false, true, true, true, false}));
  // A tree arc needs no destination because it leads to the next new state: arc 3 has one tree arc
  // before it, so it goes to state 1 + 1 = 2. Other arcs take the next stored value: arc 6 has 4
  // tree arcs before it, so it uses entry 6 - 4 = 2, which is 0.
  EXPECT_EQ(parts.Dests(), (std::vector<uint64_t>{0, 1, 0}));

  const std::unique_ptr<fst::Fst<StdArc>> read = Read(parts.Bytes());
  ASSERT_NE(read, nullptr);
  ExpectSame<Float16SplitCompactFst>(*read, Expected(source, state_map, true));
}

TEST(SplitCompactFstTest, LinearChainStoresNoDestinations) {
  StdVectorFst chain;
  for (int s = 0; s < 4; ++s) chain.AddState();
  chain.SetStart(0);
  for (int s = 0; s < 3; ++s) chain.AddArc(s, StdArc(10 + s, 10 + s, 0.0f, s + 1));
  chain.SetFinal(3, 0.0f);
  Parts parts(Write(UnweightedSplitCompactFst(chain)));
  // Each arc of a chain discovers a new state, so every bit is 1 and the destination section holds
  // no words.
  EXPECT_EQ(parts.ArcTypes(), std::vector<bool>(3, true));
  EXPECT_EQ(parts.dests->size(), 0u);
  UnweightedSplitCompactFst compact(chain);
  for (int s = 0; s < 3; ++s) {
    fst::ArcIterator<UnweightedSplitCompactFst> it(compact, s);
    // The destination is worked out from the arc's place among the tree arcs alone, as there is no
    // stored value to fall back on.
    EXPECT_EQ(it.Value().nextstate, s + 1);
  }
}

TEST(SplitCompactFstTest, OnlyTheAskedComponentsAreRead) {
  std::mt19937 rng(9);
  const StdVectorFst source = RandomFst(rng, 30, 5, false);
  const Float16SplitCompactFst compact(source);
  const StdVectorFst full(compact);
  for (StdArc::StateId s = 0; s < compact.NumStates(); ++s) {
    fst::ArcIterator<Float16SplitCompactFst> it(compact, s);
    // Asks for the input label only. The checks below fix what the other fields then hold: no
    // label for the output, NaN for the weight, and still the right destination. Code that narrows
    // the flags must not use the output label or the weight.
    it.SetFlags(fst::kArcILabelValue, fst::kArcValueFlags);
    fst::ArcIterator<StdVectorFst> want(full, s);
    for (; !it.Done(); it.Next(), want.Next()) {
      EXPECT_EQ(it.Value().ilabel, want.Value().ilabel);
      EXPECT_EQ(it.Value().olabel, fst::kNoLabel);
      // NaN is not equal to itself, so a comparison with == could not be used here.
      EXPECT_TRUE(std::isnan(it.Value().weight.Value()));
      EXPECT_EQ(it.Value().nextstate, want.Value().nextstate);
    }
  }
}

// Arcs are decoded a run at a time: reading them out of order, across runs,
// with fewer components in between, from states visited in any order and
// from two iterators at once must give the same arcs as reading in order.
TEST(SplitCompactFstTest, ArcsReadInAnyOrderAreTheSame) {
  std::mt19937 rng(5);
  const StdVectorFst source = RandomFst(rng, 80, 40, false);
  const Float16SplitCompactFst compact(source);
  const StdVectorFst full(compact);
  const auto same = [](const StdArc& a, const StdArc& b) {
    return a.ilabel == b.ilabel && a.olabel == b.olabel && a.weight == b.weight &&
           a.nextstate == b.nextstate;
  };
  for (int round = 0; round < 200; ++round) {
    const StdArc::StateId s = rng() % compact.NumStates();
    // May be the same state as s, in which case two iterators read the same arcs at different
    // positions.
    const StdArc::StateId t = rng() % compact.NumStates();
    const size_t n = compact.NumArcs(s);
    // A state without arcs has no position to seek to, and the remainder by n below would divide
    // by zero.
    if (n == 0) continue;
    fst::ArcIterator<Float16SplitCompactFst> it(compact, s);
    fst::ArcIterator<Float16SplitCompactFst> other(compact, t);
    for (int k = 0; k < 12; ++k) {
      const size_t pos = rng() % n;
      SCOPED_TRACE(::testing::Message() << "state " << s << " arc " << pos);
      it.Seek(pos);
      fst::ArcIterator<StdVectorFst> expected(full, s);
      expected.Seek(pos);
      // Every third step reads one arc with the input label only and then asks for everything
      // again without reading. The next step must deliver all the fields, even if its arc lies in
      // the run that was decoded for the label alone.
      if (k % 3 == 1) {
        it.SetFlags(fst::kArcILabelValue, fst::kArcValueFlags);
        ASSERT_EQ(it.Value().ilabel, expected.Value().ilabel);
        it.SetFlags(fst::kArcValueFlags, fst::kArcValueFlags);
      } else {
        ASSERT_TRUE(same(it.Value(), expected.Value()));
      }
      if (!other.Done()) {
        fst::ArcIterator<StdVectorFst> other_expected(full, t);
        other_expected.Seek(other.Position());
        ASSERT_TRUE(same(other.Value(), other_expected.Value()));
        // The second iterator moves forward by one arc between the jumps of the first, so any
        // state shared by the two would show up as a wrong arc.
        other.Next();
      }
    }
  }
}

// States read in order have their offsets and arcs decoded a window at a
// time, across states: windows that end inside a state, at its end or after
// many small ones, and orders that leave a window (backwards, every other
// state) must all read the source's arcs.
TEST(SplitCompactFstTest, ArcWindowsAcrossStates) {
  std::mt19937 rng(11);
  struct Case {
    int num_states, max_arcs;
  };
  // Many states with few arcs let one window span several states. States with up to 150 or 70 arcs
  // let windows end inside a state.
  for (const Case& c : {Case{400, 4}, Case{90, 150}, Case{200, 70}}) {
    SCOPED_TRACE(::testing::Message() << c.num_states << " states, " << c.max_arcs << " arcs");
    const StdVectorFst source = RandomFst(rng, c.num_states, c.max_arcs, false);
    std::vector<int32_t> state_map;
    Float16Compactor(source, nullptr, &state_map);
    const StdVectorFst expected = Expected(source, state_map, true);
    const Float16SplitCompactFst compact(source);
    ExpectSame<Float16SplitCompactFst>(compact, expected);
    const StdArc::StateId n = expected.NumStates();
    // Unreached states are dropped, so the compact FST could be much smaller than the source. This
    // makes sure that enough states are left for the orders below to be worth testing.
    ASSERT_GT(n, 64);
    std::vector<StdArc::StateId> order;
    // StateId is signed, so the loop ends when s falls to -1. Together the three loops visit each
    // state twice, first backwards and then by even and odd numbers.
    for (StdArc::StateId s = n - 1; s >= 0; --s) order.push_back(s);
    for (StdArc::StateId s = 0; s < n; s += 2) order.push_back(s);
    for (StdArc::StateId s = 1; s < n; s += 2) order.push_back(s);
    for (const StdArc::StateId s : order) {
      ASSERT_EQ(compact.NumArcs(s), expected.NumArcs(s)) << s;
      fst::ArcIterator<StdVectorFst> want(expected, s);
      fst::ArcIterator<Float16SplitCompactFst> it(compact, s);
      for (; !want.Done(); want.Next(), it.Next()) {
        ASSERT_EQ(it.Value().ilabel, want.Value().ilabel) << s;
        ASSERT_EQ(it.Value().olabel, want.Value().olabel) << s;
        ASSERT_EQ(it.Value().weight, want.Value().weight) << s;
        ASSERT_EQ(it.Value().nextstate, want.Value().nextstate) << s;
      }
    }
  }
}

TEST(SplitCompactFstTest, PropertiesDropTopologicalAndStringBits) {
  StdVectorFst chain;  // a top-sorted string acceptor
  for (int s = 0; s < 3; ++s) chain.AddState();
  chain.SetStart(0);
  chain.AddArc(0, StdArc(1, 1, 0.0f, 1));
  chain.AddArc(1, StdArc(2, 2, 0.0f, 2));
  chain.SetFinal(2, 0.0f);
  // Computes the properties, so that the bits under test are known to be set in the source.
  // Otherwise their absence below would prove nothing.
  const uint64_t source = chain.Properties(fst::kCopyProperties, true);
  ASSERT_TRUE(source & fst::kTopSorted);
  ASSERT_TRUE(source & fst::kString);
  const Float16SplitCompactFst compact(chain);
  // Both bits of each pair go, which in OpenFst means that the property is unknown, not that it is
  // false. That holds even for this chain, where both properties are true of the source. The
  // expanded bit is added because a compact FST knows its number of states.
  const uint64_t dropped = fst::kTopSorted | fst::kNotTopSorted | fst::kString | fst::kNotString;
  EXPECT_EQ(compact.Properties(fst::kFstProperties, false),
            (source & ~dropped) | fst::kExpanded);
  const std::unique_ptr<fst::Fst<StdArc>> read = Read(Write(compact));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Properties(fst::kFstProperties, false), (source & ~dropped) | fst::kExpanded);
}

TEST(SplitCompactFstTest, AFileOfOneTypeIsNotReadAsTheOther) {
  std::mt19937 rng(2);
  const std::string bytes = Write(UnweightedSplitCompactFst(RandomFst(rng, 10, 3, true)));
  std::istringstream in(bytes);
  FstLogCapture log;
  // Calls the typed reader directly, past the registry, so the type name in the header is all that
  // can tell the files apart. The same bytes are read without trouble as their own type.
  EXPECT_EQ(Float16SplitCompactFst::Read(in, fst::FstReadOptions("src")), nullptr);
  ASSERT_NE(Read(bytes), nullptr);
  EXPECT_EQ(Read(bytes)->Type(), kUnweightedType);
}

TEST(SplitCompactFstTest, DamagedFilesAreRefused) {
  std::mt19937 rng(3);
  const std::string good = Write(Float16SplitCompactFst(RandomFst(rng, 12, 3, false)));
  std::istringstream in(good);
  fst::FstHeader header;
  ASSERT_TRUE(header.Read(in, "src"));
  // The source has no symbol tables, so the body starts where the header ends: 8 bytes of magic,
  // then the version byte.
  const size_t body = in.tellg();
  FstLogCapture log;
  std::string bad = good;
  bad[body] ^= 1;
  EXPECT_EQ(Read(bad), nullptr) << "body magic";
  bad = good;
  bad[body + 8] = 2;
  EXPECT_EQ(Read(bad), nullptr) << "body version";
  // Tries every cut, in the header as well as in each section, since a partly copied file may end
  // anywhere.
  for (size_t length = 0; length < good.size(); ++length) {
    EXPECT_EQ(Read(good.substr(0, length)), nullptr) << "cut at " << length;
  }
}

TEST(SplitCompactFstTest, SectionsThatDisagreeAreRefused) {
  std::mt19937 rng(4);
  // Many arcs, destinations and final weights, so that a column of half the
  // elements is too short for all of them.
  StdVectorFst source = RandomFst(rng, 300, 6, false);
  // The random start is replaced by 0. With the ring of arcs added below, all 300 states are
  // reached and none is dropped.
  source.SetStart(0);
  for (int s = 0; s < 300; ++s) {
    source.AddArc(s, StdArc(5, 6, 1.0f, (s + 1) % 300));  // every state reached
    source.SetFinal(s, Weight(static_cast<float>(s) / 3));
  }
  const std::string good = Write(Float16SplitCompactFst(source));
  // The unchanged file must be accepted, or the refusals below would say nothing about the
  // changes.
  ASSERT_NE(Read(good), nullptr);
  Parts reference(good);
  const std::vector<uint64_t> offsets = reference.Offsets();
  // One offset is the closing total, so the number of states is one less than the number of
  // offsets.
  const uint64_t num_states = offsets.size() - 1;
  const uint64_t num_arcs = offsets.back();
  const std::vector<uint64_t> dests = reference.Dests();
  ASSERT_GT(dests.size(), 100u);
  const Float16WeightCompactor<Weight> weights;

  const struct {
    std::string name;
    std::function<void(Parts*)> change;
    std::string message;
  } cases[] = {
      {"one state more in the header", [](Parts* p) { p->header.SetNumStates(p->header.NumStates() + 1); },
       "arc offsets disagree with the number of states"},
      {"one arc more in the header", [](Parts* p) { p->header.SetNumArcs(p->header.NumArcs() + 1); },
       "arc offsets disagree with the number of arcs"},
      {"first offset not 0",
       [&](Parts* p) {
         std::vector<uint64_t> v = offsets;
         // State 0 has at least one arc, so the second offset is 1 or more and the array still
         // does not decrease. No entry is left out, and the reader itself has to notice that the
         // first is not 0.
         v[0] = 1;
         p->offsets = EliasFanoArray(v, false);
       },
       "arc offsets disagree with the number of arcs"},
      {"2^31 arcs",
       [&](Parts* p) {
         std::vector<uint64_t> v = offsets;
         // 2^31 is one more than the largest signed 32-bit integer. The header is changed to
         // match, so that the limit refuses the file and not a difference between the two counts.
         v.back() = uint64_t{1} << 31;
         p->offsets = EliasFanoArray(v, false);
         p->header.SetNumArcs(v.back());
       },
       "too many arcs"},
      {"one bit fewer",
       [&](Parts* p) {
         std::vector<bool> bits = p->ArcTypes();
         // The number of bits must equal the number of arcs, so that each arc has exactly one.
         bits.pop_back();
         p->arc_types = BitVectorArcTypeStore(bits);
       },
       "arc offsets disagree with the number of arcs"},
      {"a tree arc less",
       [&](Parts* p) {
         std::vector<bool> bits = p->ArcTypes();
         for (size_t i = 0; i < bits.size(); ++i) {
           if (bits[i]) {
             // Every state but the start is discovered by exactly one tree arc, so 300 states need
             // 299 ones. Clearing a single one leaves 298 while the number of bits stays right.
             bits[i] = false;
             break;
           }
         }
         p->arc_types = BitVectorArcTypeStore(bits);
       },
       "tree arcs disagree with the number of states"},
      {"half the destinations",
       [&](Parts* p) {
         // Nothing in the section tells that half the values are gone; it shows only when the
         // words are checked against the number of arcs that need a destination.
         p->dests.emplace(std::vector<uint64_t>(dests.begin(), dests.begin() + dests.size() / 2), 1);
       },
       "arc columns disagree with the number of arcs"},
      {"a destination that is no state",
       [&](Parts* p) {
         std::vector<uint64_t> v = dests;
         // States are numbered from 0 to num_states - 1, so this is the smallest number that is
         // not a state.
         v[v.size() / 2] = num_states;
         p->dests.emplace(v, 3);
       },
       "a destination is not a state"},
      {"input labels of half the arcs",
       [&](Parts* p) {
         std::vector<StdArc> arcs;
         // The store is consistent in itself but covers only half the arcs, which only a check
         // against the header's or the offsets' total can find.
         for (uint64_t i = 0; i < num_arcs / 2; ++i) arcs.push_back(StdArc(1000 + i, 7, 0.5f, 0));
         p->arc_store = Parts::ArcStore(weights, arcs, false, 1);
       },
       "arc columns disagree with the number of arcs"},
      {"a final state that is no state",
       [&](Parts* p) { p->finals = Parts::FinalStore(weights, {{int(num_states), Weight(1.0f)}}); },
       "final weights disagree with the states"},
      {"final weights of half the final states",
       [&](Parts* p) {
         std::vector<uint64_t> states, codes;
         for (uint64_t s = 0; s < num_states; ++s) {
           // All states are listed as final, but only the first half get a weight code, so the two
           // parts of the final-weight store disagree.
           states.push_back(s);
           if (s < num_states / 2) codes.push_back(weights.Compact(Weight(s)));
         }
         p->finals = Parts::FinalStore(weights, EliasFanoArray(states, false),
                                       fst::ShrunkDataAndReader(codes, 1));
       },
       "final weights disagree with the states"},
  };
  for (const auto& c : cases) {
    // Each case starts again from the good bytes, so changes do not add up.
    Parts parts(good);
    c.change(&parts);
    FstLogCapture log;
    EXPECT_EQ(Read(parts.Bytes()), nullptr) << c.name;
    // The message has to match the case: a null result alone would also pass if some other check
    // had refused the file.
    EXPECT_THAT(log.Text(), HasSubstr("SplitCompactor::Read: " + c.message + ": src")) << c.name;
  }
}

}  // namespace
}  // namespace speech
