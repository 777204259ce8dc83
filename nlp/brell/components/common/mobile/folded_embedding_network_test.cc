#include "nlp/brell/components/common/mobile/folded_embedding_network.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp_brell {
namespace mobile {
namespace {

// Two embedding spaces (UINT8 rows of 8 columns in 3 slots, float rows of
// 4 columns in 2 slots), two hidden layers and an output layer, weights
// drawn from a seeded generator. The output layer's class columns are one
// random column plus `spread` times another: a small spread makes the
// classes' scores nearly equal, so that the last bits of the sums decide.
struct NetworkOptions {
  int hidden0 = 24;
  int hidden1 = 16;
  int classes = 2;
  float spread = 1.0f;
  int hidden_layers = 2;
};

constexpr int kRows[2] = {50, 30};
constexpr int kCols[2] = {8, 4};
constexpr int kSlots[2] = {3, 2};

float Uniform(std::mt19937* rng, float low, float high) {
  return low + (high - low) * static_cast<float>((*rng)() >> 8) / (1 << 24);
}

void FillDense(std::mt19937* rng, int rows, int cols, float scale,
               MatrixParams* m) {
  m->set_rows(rows);
  m->set_cols(cols);
  for (int i = 0; i < rows * cols; ++i) m->add_value(Uniform(rng, -scale, scale));
}

std::unique_ptr<EmbeddingNetworkProto> RandomNetwork(
    const NetworkOptions& options, uint32_t seed) {
  std::mt19937 rng(seed);
  auto proto = std::make_unique<EmbeddingNetworkProto>();
  MatrixParams* quantized = proto->add_embeddings();
  quantized->set_rows(kRows[0]);
  quantized->set_cols(kCols[0]);
  quantized->set_quant_type(static_cast<int32_t>(QuantizationType::UINT8));
  std::string bytes, scales;
  for (int r = 0; r < kRows[0]; ++r) {
    for (int c = 0; c < kCols[0]; ++c) bytes.push_back(static_cast<char>(rng()));
    scales.append("\x80\x3C", 2);  // 1/64
  }
  quantized->set_quant_weights(bytes);
  quantized->set_col_scales(scales);
  FillDense(&rng, kRows[1], kCols[1], 1.0f, proto->add_embeddings());
  proto->add_embedding_num_features(kSlots[0]);
  proto->add_embedding_num_features(kSlots[1]);

  int inputs = kCols[0] * kSlots[0] + kCols[1] * kSlots[1];
  const int sizes[2] = {options.hidden0, options.hidden1};
  for (int l = 0; l < options.hidden_layers; ++l) {
    FillDense(&rng, inputs, sizes[l], 0.5f, proto->add_hidden());
    FillDense(&rng, sizes[l], 1, 0.2f, proto->add_hidden_bias());
    inputs = sizes[l];
  }
  MatrixParams* softmax = proto->mutable_softmax();
  softmax->set_rows(inputs);
  softmax->set_cols(options.classes);
  for (int r = 0; r < inputs; ++r) {
    const float base = Uniform(&rng, -0.5f, 0.5f);
    for (int c = 0; c < options.classes; ++c) {
      softmax->add_value(base + options.spread * Uniform(&rng, -0.5f, 0.5f));
    }
  }
  MatrixParams* softmax_bias = proto->mutable_softmax_bias();
  softmax_bias->set_rows(options.classes);
  softmax_bias->set_cols(1);
  for (int c = 0; c < options.classes; ++c) softmax_bias->add_value(0.1f);
  return proto;
}

// One feature type per slot, and random inputs with one value per slot.
class Inputs {
 public:
  Inputs() {
    for (int e = 0; e < 2; ++e) {
      for (int s = 0; s < kSlots[e]; ++s) {
        types_[e].push_back(std::make_unique<NumericFeatureType>(
            "f" + std::to_string(e) + std::to_string(s), kRows[e]));
        types_[e].back()->set_base(s);
      }
    }
  }

  std::vector<FeatureVector> Random(std::mt19937* rng) const {
    std::vector<FeatureVector> features(2);
    for (int e = 0; e < 2; ++e) {
      for (int s = 0; s < kSlots[e]; ++s) {
        features[e].add(type(e, s), (*rng)() % kRows[e]);
      }
    }
    return features;
  }

  const FeatureType* type(int space, int slot) const {
    return types_[space][slot].get();
  }

 private:
  std::vector<std::unique_ptr<NumericFeatureType>> types_[2];
};

int NetworkBest(const EmbeddingNetwork& network,
                const std::vector<FeatureVector>& features) {
  EmbeddingNetwork::Vector scores;
  network.ComputeFinalScores(features, &scores);
  int best = 0;
  for (int c = 1; c < static_cast<int>(scores.size()); ++c) {
    if (scores[c] > scores[best]) best = c;
  }
  return best;
}

// The input as one value per slot (the slots of space 0, then of space
// 1), when it gives each slot exactly one value in order.
bool SlotValues(const std::vector<FeatureVector>& features,
                std::vector<int32_t>* values) {
  values->clear();
  for (int e = 0; e < 2; ++e) {
    if (static_cast<int>(features.size()) <= e ||
        features[e].size() != kSlots[e]) {
      return false;
    }
    for (int s = 0; s < kSlots[e]; ++s) {
      const FeatureType* type = features[e].type(s);
      if (type->base() != s || type->is_continuous()) return false;
      values->push_back(static_cast<int32_t>(features[e].value(s)));
    }
  }
  return true;
}

struct Built {
  std::unique_ptr<EmbeddingNetworkParamsFromProto> params;
  std::unique_ptr<EmbeddingNetwork> network;
};

Built Build(std::unique_ptr<EmbeddingNetworkProto> proto) {
  Built built;
  built.params =
      std::make_unique<EmbeddingNetworkParamsFromProto>(std::move(proto));
  EXPECT_TRUE(built.params->is_valid());
  built.network = std::make_unique<EmbeddingNetwork>(built.params.get());
  return built;
}

// The folded decision is the network's on every input. Nearly equal
// classes put many inputs within the bound (the network decides those, and
// a bound too small would show as a different answer); otherwise nearly
// all are decided by the folded scores, so the bound is not vacuous.
TEST(FoldedEmbeddingNetworkTest, DecidesAsTheNetwork) {
  struct Case {
    const char* name;
    NetworkOptions options;
    // Of the inputs, at least these shares are decided by each path.
    double least_folded;
    double least_network;
  };
  const Case kCases[] = {
      {"two classes", {}, 0.95, 0},
      {"three classes", {24, 16, 3, 1.0f}, 0.95, 0},
      {"wide layers", {96, 64, 2, 1.0f}, 0.9, 0},
      {"close classes", {24, 16, 2, 1e-3f}, 0.1, 0.1},
      {"near ties", {24, 16, 2, 1e-7f}, 0, 0.9},
  };
  const Inputs inputs;
  for (const Case& c : kCases) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      Built built = Build(RandomNetwork(c.options, seed));
      FoldedEmbeddingNetwork folded(built.network.get(), built.params.get());
      ASSERT_TRUE(folded.folded()) << c.name;
      FoldedEmbeddingNetwork::Scratch scratch, values_scratch;
      std::mt19937 rng(seed * 7919);
      int differences = 0;
      std::vector<int32_t> values;
      for (int i = 0; i < 3000; ++i) {
        const std::vector<FeatureVector> features = inputs.Random(&rng);
        const int expected = NetworkBest(*built.network, features);
        differences += folded.BestClass(features, &scratch) != expected;
        ASSERT_TRUE(SlotValues(features, &values));
        differences +=
            folded.BestClassOfValues(values.data(), &values_scratch) !=
            expected;
      }
      EXPECT_EQ(differences, 0) << c.name << " seed " << seed;
      EXPECT_EQ(values_scratch.folded_decisions, scratch.folded_decisions);
      EXPECT_EQ(scratch.folded_decisions + scratch.network_decisions, 3000);
      EXPECT_GE(scratch.folded_decisions, c.least_folded * 3000)
          << c.name << " seed " << seed;
      EXPECT_GE(scratch.network_decisions, c.least_network * 3000)
          << c.name << " seed " << seed;
    }
  }
}

// The compact second layer decides most inputs; those within its wider
// bound get the float second layer (many on wide layers, whose bound grows
// with the width), the closest the network; every answer is the network's.
TEST(FoldedEmbeddingNetworkTest, CompactSecondLayerFallsBackWithinItsBound) {
  struct Case {
    const char* name;
    NetworkOptions options;
    // Of the inputs, at least these shares are decided by the compact
    // second layer, by the float one after it, and by the network.
    double least_compact;
    double least_float;
    double least_network;
  };
  const Case kCases[] = {
      {"two classes", {}, 0.8, 0.05, 0},
      {"wide layers", {96, 64, 2, 1.0f}, 0.3, 0.4, 0},
      {"close classes", {24, 16, 2, 1e-3f}, 0.4, 0.05, 0.2},
      {"near ties", {24, 16, 2, 1e-7f}, 0, 0, 0.9},
  };
  const Inputs inputs;
  for (const Case& c : kCases) {
    Built built = Build(RandomNetwork(c.options, 4));
    FoldedEmbeddingNetwork folded(built.network.get(), built.params.get());
    if (!folded.compact()) GTEST_SKIP() << "no byte dot products here";
    FoldedEmbeddingNetwork::Scratch scratch;
    std::mt19937 rng(29);
    int differences = 0;
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
      const std::vector<FeatureVector> features = inputs.Random(&rng);
      differences +=
          folded.BestClass(features, &scratch) !=
          NetworkBest(*built.network, features);
    }
    EXPECT_EQ(differences, 0) << c.name;
    const int64_t by_float =
        scratch.folded_decisions - scratch.compact_decisions;
    EXPECT_GE(scratch.compact_decisions, c.least_compact * n) << c.name;
    EXPECT_GE(by_float, c.least_float * n) << c.name;
    EXPECT_GE(scratch.network_decisions, c.least_network * n) << c.name;
  }
}

// A network whose compact weights all err the same way: every second-layer
// weight lies just short of half a step above its 8-bit value, and every
// second-layer unit counts for class 1 alone, so the compact scores of
// class 1 fall short by nearly the whole weight term of the bound. The
// output bias splits the inputs between the classes, so that many lie near
// the split: a bound of half its value decides some of them wrongly.
TEST(FoldedEmbeddingNetworkTest, CompactBoundHoldsWhereWeightsErrAlike) {
  auto network = [](float class_bias) {
    auto proto = RandomNetwork({}, 6);
    MatrixParams* second = proto->mutable_hidden(1);
    const int cols = second->cols();
    const float step = 0.5f / 127;
    for (int k = 0; k < second->rows(); ++k) {
      for (int m = 0; m < cols; ++m) {
        second->set_value(k * cols + m,
                          m == 0 ? 0.5f : step * (m % 7 + 0.49f));
      }
    }
    MatrixParams* softmax = proto->mutable_softmax();
    for (int r = 0; r < softmax->rows(); ++r) {
      softmax->set_value(2 * r, 0.0f);
      softmax->set_value(2 * r + 1, 1.0f);
    }
    proto->mutable_softmax_bias()->set_value(1, class_bias);
    return Build(std::move(proto));
  };
  const Inputs inputs;
  std::mt19937 rng(37);
  std::vector<std::vector<FeatureVector>> cases;
  for (int i = 0; i < 4000; ++i) cases.push_back(inputs.Random(&rng));
  // The bias that puts half the inputs on either side.
  std::vector<float> leads;
  {
    Built unbiased = network(0.1f);
    EmbeddingNetwork::Vector scores;
    for (const auto& features : cases) {
      unbiased.network->ComputeFinalScores(features, &scores);
      leads.push_back(scores[1] - scores[0]);
    }
  }
  std::nth_element(leads.begin(), leads.begin() + leads.size() / 2,
                   leads.end());
  Built built = network(0.1f - leads[leads.size() / 2]);
  FoldedEmbeddingNetwork folded(built.network.get(), built.params.get());
  if (!folded.compact()) GTEST_SKIP() << "no byte dot products here";
  FoldedEmbeddingNetwork::Scratch scratch;
  int differences = 0;
  for (const auto& features : cases) {
    differences += folded.BestClass(features, &scratch) !=
                   NetworkBest(*built.network, features);
  }
  EXPECT_EQ(differences, 0);
  EXPECT_GE(scratch.compact_decisions, 1000);
  EXPECT_GE(scratch.folded_decisions - scratch.compact_decisions, 100);
}

// What folding does not cover goes to the network, with its answer.
TEST(FoldedEmbeddingNetworkTest, LeavesTheRestToTheNetwork) {
  const Inputs inputs;
  NumericFeatureType continuous("weight-continuous", kRows[1]);
  struct Case {
    const char* name;
    std::function<void(EmbeddingNetworkProto*)> change_model;
    bool fold;
    std::function<void(std::vector<FeatureVector>*)> change_input;
    bool folded;
  };
  auto no_model_change = [](EmbeddingNetworkProto*) {};
  auto no_input_change = [](std::vector<FeatureVector>*) {};
  const float huge = 1e36f;
  const Case kCases[] = {
      {"one hidden layer",
       [](EmbeddingNetworkProto* p) {
         p->mutable_hidden()->RemoveLast();
         p->mutable_hidden_bias()->RemoveLast();
         p->mutable_softmax()->set_rows(24);
         p->mutable_softmax()->clear_value();
         for (int i = 0; i < 24 * 2; ++i) {
           p->mutable_softmax()->add_value(i % 3 == 0 ? 0.3f : -0.2f);
         }
       },
       true, no_input_change, false},
      {"weight not finite",
       [](EmbeddingNetworkProto* p) {
         p->mutable_hidden(1)->set_value(
             5, std::numeric_limits<float>::quiet_NaN());
       },
       true, no_input_change, false},
      {"weight too large",
       [huge](EmbeddingNetworkProto* p) {
         p->mutable_hidden(0)->set_value(3, huge);
       },
       true, no_input_change, false},
      {"folding not asked for", no_model_change, false, no_input_change,
       false},
      {"continuous feature", no_model_change, true,
       [&continuous](std::vector<FeatureVector>* f) {
         (*f)[1].add(&continuous, 3);
       },
       true},
      {"value without a row", no_model_change, true,
       [&inputs](std::vector<FeatureVector>* f) {
         (*f)[1] = FeatureVector();
         (*f)[1].add(inputs.type(1, 0), kRows[1]);
       },
       true},
      {"negative value", no_model_change, true,
       [&inputs](std::vector<FeatureVector>* f) {
         (*f)[0] = FeatureVector();
         for (int s = 0; s < kSlots[0]; ++s) {
           (*f)[0].add(inputs.type(0, s), s == 1 ? -1 : s);
         }
       },
       true},
      {"slot given twice", no_model_change, true,
       [&inputs](std::vector<FeatureVector>* f) {
         (*f)[0].add(inputs.type(0, 1), 7);
       },
       true},
  };
  for (const Case& c : kCases) {
    auto proto = RandomNetwork({}, 5);
    c.change_model(proto.get());
    Built built = Build(std::move(proto));
    FoldedEmbeddingNetwork folded(built.network.get(), built.params.get(),
                                  c.fold);
    EXPECT_EQ(folded.folded(), c.folded) << c.name;
    FoldedEmbeddingNetwork::Scratch scratch, values_scratch;
    std::mt19937 rng(11);
    testing::internal::CaptureStderr();
    std::vector<int32_t> values;
    for (int i = 0; i < 200; ++i) {
      std::vector<FeatureVector> features = inputs.Random(&rng);
      c.change_input(&features);
      const int expected = NetworkBest(*built.network, features);
      ASSERT_EQ(folded.BestClass(features, &scratch), expected) << c.name;
      // The same input given as one value per slot, where it is one.
      if (SlotValues(features, &values)) {
        ASSERT_EQ(folded.BestClassOfValues(values.data(), &values_scratch),
                  expected)
            << c.name;
      }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(scratch.folded_decisions, 0) << c.name;
    EXPECT_EQ(scratch.network_decisions, 200) << c.name;
    EXPECT_EQ(values_scratch.folded_decisions, 0) << c.name;
  }
}

// Past its memory budget the folding stops keeping rows: values not folded
// before have the rows an input needs folded on the spot. Every answer is
// still the network's, and the folded scores still decide nearly all
// inputs, whatever the budget.
TEST(FoldedEmbeddingNetworkTest, FoldsOnTheSpotPastItsBudget) {
  Built built = Build(RandomNetwork({}, 5));
  const Inputs inputs;
  std::mt19937 rng(11);
  std::vector<std::vector<FeatureVector>> cases;
  for (int i = 0; i < 500; ++i) cases.push_back(inputs.Random(&rng));
  for (size_t budget : {size_t{0}, size_t{1} << 12, size_t{1} << 24}) {
    FoldedEmbeddingNetwork folded(built.network.get(), built.params.get(), true, budget);
    FoldedEmbeddingNetwork::Scratch scratch, values_scratch;
    std::vector<int32_t> values;
    for (const auto& features : cases) {
      const int expected = NetworkBest(*built.network, features);
      ASSERT_EQ(folded.BestClass(features, &scratch), expected) << budget;
      ASSERT_TRUE(SlotValues(features, &values));
      ASSERT_EQ(folded.BestClassOfValues(values.data(), &values_scratch),
                expected)
          << budget;
    }
    EXPECT_GE(scratch.folded_decisions, 0.95 * cases.size()) << budget;
    EXPECT_GE(values_scratch.folded_decisions, 0.95 * cases.size()) << budget;
  }
}

// Threads that meet the same values first fold them concurrently and agree.
TEST(FoldedEmbeddingNetworkTest, ThreadsShareTheFoldedRows) {
  Built built = Build(RandomNetwork({}, 9));
  FoldedEmbeddingNetwork folded(built.network.get(), built.params.get());
  const Inputs inputs;
  std::mt19937 rng(3);
  std::vector<std::vector<FeatureVector>> cases;
  std::vector<int> expected;
  for (int i = 0; i < 400; ++i) {
    cases.push_back(inputs.Random(&rng));
    expected.push_back(NetworkBest(*built.network, cases.back()));
  }
  std::vector<int> agreed(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      FoldedEmbeddingNetwork::Scratch scratch;
      for (size_t i = 0; i < cases.size(); ++i) {
        agreed[t] += folded.BestClass(cases[i], &scratch) == expected[i];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(agreed, testing::Each(400));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
