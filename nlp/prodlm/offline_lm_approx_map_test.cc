#include "nlp/prodlm/offline_lm_approx_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "nlp/approx_map/approx_params.pb.h"
#include "nlp/common/word_id_map.h"
#include "tools/lm_image/aligned_image.h"
#include "tools/lm_image/lm_image_writer.h"
#include "tools/testing/log_capture.h"

namespace {

using nlp::StructuredParams;
using tools::lm_image::AlignedImage;
using tools::lm_image::LmImageOptions;
using tools::lm_image::LmImageParts;
using tools::LogCapture;
using tools::lm_image::Ngram;
using tools::lm_image::TableKind;
using Ids = std::vector<uint32_t>;

constexpr char kArpa[] = R"(
A small model.
\data\
ngram 1=6
ngram 2=5
ngram 3=3

\1-grams:
-1.0	<s>	-0.5
-1.2	</s>
-0.8	the	-0.3
-1.5	house	-0.2
-2.0	is	-0.4
-2.5	big

\2-grams:
-0.3	<s> the	-0.1
-0.6	the house	-0.2
-0.9	house is	-0.1
-0.7	is big
-0.4	big </s>

\3-grams:
-0.2	<s> the house
-0.1	the house is
-0.05	the house big
\end\
)";

std::vector<Ngram> SmallModel() {
  absl::StatusOr<std::vector<Ngram>> ngrams = tools::lm_image::ParseArpa(kArpa);
  CHECK(ngrams.ok()) << ngrams.status();
  return *ngrams;
}

// What a lookup must answer, from the entries the writer stores and the
// quantizers the metadata describes.
class Reference {
 public:
  Reference(const std::vector<Ngram>& ngrams, const LmImageOptions& options,
            const ProdLMMetaData& metadata)
      : direction_(options.direction), max_order_(metadata.maxorder()) {
    absl::StatusOr<std::vector<tools::lm_image::LmEntry>> entries =
        tools::lm_image::ComputeLmEntries(ngrams, options);
    CHECK(entries.ok());
    for (const auto& entry : *entries) {
      const int k = static_cast<int>(entry.ids.size()) - 1;
      EqualSizeBinQuantizer q(metadata.maxvalue(k), metadata.nbits(k));
      scores_[entry.ids] = q.Decode(q.Encode(entry.cost));
    }
  }

  bool Lookup(const Ids& window, int* nfound, float* score) const {
    const int n = static_cast<int>(window.size());
    if (n > max_order_ || n == 0) return false;
    *nfound = 0;
    for (int j = 1; j <= n; ++j) {
      const Ids key = direction_ == StructuredParams::Reverse ? Ids(window.end() - j, window.end())
                                                             : Ids(window.begin(), window.begin() + j);
      const auto it = scores_.find(key);
      if (it == scores_.end()) break;
      *nfound = j;
      *score = it->second;
    }
    return *nfound > 0;
  }

  const std::map<Ids, float>& scores() const { return scores_; }

 private:
  int direction_;
  int max_order_;
  std::map<Ids, float> scores_;
};

uint32_t Id(const std::string& word) {
  if (word == "<s>") return 0;
  if (word == "</s>") return 1;
  nlp::FingerprintVocabInfoProtocol info;
  info.set_num_bits(31);
  info.set_fingerprint_function("Thumbprint");
  return WordIdSimpleFingerprintMap(info.SerializeAsString()).WordToId(word);
}

struct Loaded {
  std::unique_ptr<AlignedImage> image;
  std::unique_ptr<OfflineLMApproxMap> lm;
  bool success = false;
  uint64_t bytes_loaded = 0;
};

Loaded Load(const std::string& bytes, int padding_factor) {
  Loaded loaded;
  loaded.image = std::make_unique<AlignedImage>(bytes);
  loaded.lm = std::make_unique<OfflineLMApproxMap>(loaded.image->data(), loaded.image->size(),
                                                   padding_factor, &loaded.success,
                                                   &loaded.bytes_loaded);
  return loaded;
}

void ExpectAnswersAsReference(const OfflineLMApproxMap& lm, const Reference& reference,
                              const std::vector<uint32_t>& vocabulary, const std::string& label) {
  // Every window of up to four words over the vocabulary.
  std::vector<Ids> windows = {{}};
  for (int length = 1; length <= 4; ++length) {
    std::vector<Ids> longer;
    for (const Ids& w : windows) {
      if (static_cast<int>(w.size()) != length - 1) continue;
      for (uint32_t id : vocabulary) {
        Ids next = w;
        next.push_back(id);
        longer.push_back(next);
      }
    }
    windows.insert(windows.end(), longer.begin(), longer.end());
  }
  for (const Ids& window : windows) {
    if (window.empty()) continue;
    int nfound = -1, expected_nfound = -1;
    float score = -1.0f, expected_score = -1.0f;
    const bool found = lm.LookupWithBackoff(window.data(), static_cast<int>(window.size()),
                                            &nfound, &score);
    const bool expected = reference.Lookup(window, &expected_nfound, &expected_score);
    ASSERT_EQ(found, expected) << label << " window of " << window.size();
    ASSERT_EQ(nfound, expected_nfound) << label;
    ASSERT_EQ(score, expected_score) << label;
  }
}

TEST(OfflineLMApproxMapTest, AnswersEveryWindowAsTheNgramList) {
  const std::vector<Ngram> ngrams = SmallModel();
  const std::vector<uint32_t> vocabulary = {0,         1,       Id("the"), Id("house"),
                                            Id("is"), Id("big"), Id("absent")};
  for (TableKind kind : {TableKind::kTestTable, TableKind::kBloomier, TableKind::kFastBloomier,
                         TableKind::kFastOneHashBloomier, TableKind::kFastOneHashHighBitsBloomier,
                         TableKind::kUnaryBloom}) {
    for (int direction : {StructuredParams::Reverse, StructuredParams::Forward}) {
      for (int padding : {1, 8}) {
        LmImageOptions options;
        options.padding_factor = padding;
        options.direction = direction;
        options.table.kind = kind;
        options.table.error_bits = 20;
        absl::StatusOr<LmImageParts> parts = tools::lm_image::BuildLmImage(ngrams, options);
        ASSERT_TRUE(parts.ok()) << parts.status();
        const std::string label = "kind " + std::to_string(static_cast<int>(kind)) +
                                  " direction " + std::to_string(direction) + " padding " +
                                  std::to_string(padding);
        Loaded loaded = Load(tools::lm_image::SerializeLmImage(*parts, padding), padding);
        ASSERT_TRUE(loaded.success) << label << ": " << loaded.lm->load_error();
        EXPECT_EQ(loaded.bytes_loaded, loaded.image->size()) << label;
        EXPECT_EQ(loaded.lm->GetVocabFingerprintingName(), "Thumbprint");
        EXPECT_EQ(loaded.lm->max_order(), 3u);
        ExpectAnswersAsReference(*loaded.lm, Reference(ngrams, options, parts->metadata),
                                 vocabulary, label);
      }
    }
  }
}

TEST(OfflineLMApproxMapTest, LongestStoredSuffixAndItsOrder) {
  LmImageOptions options;
  absl::StatusOr<LmImageParts> parts = tools::lm_image::BuildLmImage(SmallModel(), options);
  ASSERT_TRUE(parts.ok());
  Loaded loaded = Load(tools::lm_image::SerializeLmImage(*parts, 8), 8);
  ASSERT_TRUE(loaded.success);
  const OfflineLMApproxMap& lm = *loaded.lm;

  // (house is) is stored, (big house is) is not: two words, scored with the
  // order-2 quantizer.
  const Ids window = {Id("big"), Id("house"), Id("is")};
  int nfound = 0;
  float score = 0.0f;
  ASSERT_TRUE(lm.LookupWithBackoff(window.data(), 3, &nfound, &score));
  EXPECT_EQ(nfound, 2);
  EqualSizeBinQuantizer order2(parts->metadata.maxvalue(1), parts->metadata.nbits(1));
  EXPECT_EQ(score, order2.Decode(order2.Encode(0.9f)));
  EXPECT_NEAR(score, 0.9f, order2.step());

  // (house big) is not listed: stored by back-off, bo(house) + p(big).
  const Ids house_big = {Id("house"), Id("big")};
  ASSERT_TRUE(lm.LookupWithBackoff(house_big.data(), 2, &nfound, &score));
  EXPECT_EQ(nfound, 2);
  EXPECT_NEAR(score, 2.7f, order2.step());

  // Too long a window: outputs untouched.
  const Ids four = {0, Id("the"), Id("house"), Id("is")};
  nfound = 9;
  score = 9.0f;
  EXPECT_FALSE(lm.LookupWithBackoff(four.data(), 4, &nfound, &score));
  EXPECT_EQ(nfound, 9);
  EXPECT_EQ(score, 9.0f);
  EXPECT_FALSE(lm.LookupWithBackoff(four.data(), -1, &nfound, &score));
  EXPECT_EQ(nfound, 9);
  // A window ending in an unknown word.
  const Ids unknown = {Id("the"), Id("absent")};
  EXPECT_FALSE(lm.LookupWithBackoff(unknown.data(), 2, &nfound, &score));
  EXPECT_EQ(nfound, 0);
}

TEST(OfflineLMApproxMapTest, LargerModelsKeepEveryScore) {
  // 4000 random trigrams over 300 words, their bigrams and unigrams.
  std::mt19937 rng(5);
  std::vector<Ngram> ngrams;
  for (int w = 0; w < 300; ++w) ngrams.push_back({{"w" + std::to_string(w)}, -2.5f, -0.3f});
  std::map<std::vector<std::string>, bool> seen;
  while (ngrams.size() < 4300) {
    std::vector<std::string> words;
    for (int k = 0; k < 3; ++k) words.push_back("w" + std::to_string(rng() % 300));
    if (seen[words]) continue;
    seen[words] = true;
    ngrams.push_back({words, -static_cast<float>(rng() % 1000) / 300.0f, 0.0f});
  }
  for (bool implicit : {false, true}) {
    LmImageOptions options;
    options.table.kind = TableKind::kFastOneHashHighBitsBloomier;
    options.tables_per_set = 4;
    options.implicit_values = implicit;
    options.shared_value_table = implicit;
    absl::StatusOr<LmImageParts> parts = tools::lm_image::BuildLmImage(ngrams, options);
    ASSERT_TRUE(parts.ok()) << parts.status();
    Loaded loaded = Load(tools::lm_image::SerializeLmImage(*parts, 8), 8);
    ASSERT_TRUE(loaded.success) << loaded.lm->load_error();
    const Reference reference(ngrams, options, parts->metadata);
    for (const auto& [ids, expected] : reference.scores()) {
      int nfound = 0;
      float score = 0.0f;
      ASSERT_TRUE(loaded.lm->LookupWithBackoff(ids.data(), static_cast<int>(ids.size()), &nfound,
                                               &score));
      ASSERT_EQ(nfound, static_cast<int>(ids.size()));
      ASSERT_EQ(score, expected);
    }
  }
}

TEST(OfflineLMApproxMapTest, ContainerStartsAtAPaddedOffset) {
  for (int padding : {1, 8}) {
    LmImageOptions options;
    options.padding_factor = padding;
    absl::StatusOr<std::string> image = tools::lm_image::WriteLmImage(SmallModel(), options);
    ASSERT_TRUE(image.ok());
    uint64_t metadata_size = 0;
    std::memcpy(&metadata_size, image->data() + 16, 8);
    const uint64_t offset = 28 + metadata_size + nlp::approx_map::PaddingBytes(28 + metadata_size, padding);
    EXPECT_EQ(image->substr(offset, 8), "APPROX00") << padding;
  }
}

TEST(OfflineLMApproxMapTest, TrailingBytesAreLeftUnread) {
  absl::StatusOr<std::string> image = tools::lm_image::WriteLmImage(SmallModel(), LmImageOptions());
  ASSERT_TRUE(image.ok());
  Loaded loaded = Load(*image + std::string(15, 'x'), 8);
  EXPECT_TRUE(loaded.success);
  EXPECT_EQ(loaded.bytes_loaded, image->size());
}

TEST(OfflineLMApproxMapTest, CarriedMetadataIsIgnored) {
  absl::StatusOr<LmImageParts> parts = tools::lm_image::BuildLmImage(SmallModel(), LmImageOptions());
  ASSERT_TRUE(parts.ok());
  parts->metadata.add_codebooks()->add_centers(1.5f);
  parts->metadata.add_tag_infos()->add_tag_ids(3);
  parts->map.params.set_constraint(StructuredParams::Bounded);
  // Field 15 with a value outside its enumeration.
  std::string bytes = tools::lm_image::SerializeLmImage(*parts, 8);
  Loaded plain = Load(bytes, 8);
  ASSERT_TRUE(plain.success);
  EXPECT_EQ(plain.lm->metadata().codebooks_size(), 1);
  EXPECT_EQ(plain.lm->metadata().data_type(), ProdLMMetaData::prodlm_approx);

  ProdLMMetaData with_unknown = parts->metadata;
  with_unknown.clear_data_type();
  std::string metadata = with_unknown.SerializeAsString() + std::string("\x78\x09", 2);
  ASSERT_TRUE(with_unknown.ParseFromString(metadata));
  EXPECT_EQ(with_unknown.data_type(), ProdLMMetaData::prodlm);
  EXPECT_FALSE(with_unknown.unknown_fields().empty());
}

TEST(OfflineLMApproxMapTest, MalformedImagesAreRefused) {
  absl::StatusOr<LmImageParts> base = tools::lm_image::BuildLmImage(SmallModel(), LmImageOptions());
  ASSERT_TRUE(base.ok());
  auto with = [&](auto change) {
    LmImageParts parts = *base;
    change(parts);
    return tools::lm_image::SerializeLmImage(parts, 8);
  };
  std::string bad_code = with([](LmImageParts&) {});
  bad_code[0] = 'X';
  std::string bad_subtype = with([](LmImageParts&) {});
  bad_subtype[8] = 5;
  bad_subtype[12] = 0;
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"file code", bad_code, "LM file does not contain correct implementation."},
      {"subtype", bad_subtype, "subtype code error: 5"},
      {"metadata without a required field",
       with([](LmImageParts& p) { p.metadata.clear_build_tag(); }),
       "metadata_.ParseFromString(metadata_string)"},
      {"max order", with([](LmImageParts& p) { p.max_order = 4; }),
       "max_order_ == metadata_.maxorder()"},
      {"tagged model", with([](LmImageParts& p) { p.metadata.add_tagged_model_id(1); }),
       "Offline lm should not be tagged model."},
      {"map", with([](LmImageParts& p) { p.map.params.set_direction(2); }), "map_"},
      {"value type", with([](LmImageParts& p) { p.metadata.set_valuetype(ProdLMMetaData::Prob); }),
       "metadata_.valuetype() == ProdLMMetaData::Quantized"},
      {"one nbits too few", with([](LmImageParts& p) { p.metadata.mutable_nbits()->RemoveLast(); }),
       "metadata_.nbits_size() == max_order_"},
      {"one maxvalue too few",
       with([](LmImageParts& p) { p.metadata.mutable_maxvalue()->RemoveLast(); }),
       "metadata_.maxvalue_size() == max_order_"},
      {"nbits 0", with([](LmImageParts& p) { p.metadata.set_nbits(0, 0); }),
       "quantizer of order 1 needs max >= 0 and nbits in 1..32"},
      {"nbits 33", with([](LmImageParts& p) { p.metadata.set_nbits(2, 33); }),
       "quantizer of order 3 needs max >= 0 and nbits in 1..32"},
      {"negative maximum", with([](LmImageParts& p) { p.metadata.set_maxvalue(1, -1.0f); }),
       "quantizer of order 2 needs max >= 0 and nbits in 1..32"},
      {"codes above the quantizer", with([](LmImageParts& p) { p.metadata.set_nbits(0, 2); }),
       "value table of order 1 holds a code above the order's largest quantized code."},
      {"word-id description", with([](LmImageParts& p) {
         nlp::FingerprintVocabInfoProtocol info;
         info.set_num_bits(2);
         info.set_fingerprint_function("Thumbprint");
         p.metadata.set_fingerprint_vocabinfo(info.SerializeAsString());
       }),
       "Invalid word-id fingerprint description."},
      {"empty", "", "reader->Read(&code, sizeof(code))"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    Loaded loaded = Load(c.bytes, 8);
    EXPECT_FALSE(loaded.success) << c.name;
    EXPECT_NE(loaded.lm->load_error().find(c.error), std::string::npos)
        << c.name << ": " << loaded.lm->load_error();
    EXPECT_TRUE(!log.LinesContaining(c.error).empty()) << c.name;
    // A refused model answers nothing.
    const Ids window = {Id("the")};
    int nfound = 7;
    float score = 7.0f;
    EXPECT_FALSE(loaded.lm->LookupWithBackoff(window.data(), 1, &nfound, &score)) << c.name;
    EXPECT_EQ(nfound, 7);
  }
  bool success = true;
  uint64_t bytes_loaded = 1;
  OfflineLMApproxMap null_image(nullptr, 100, 8, &success, &bytes_loaded);
  EXPECT_FALSE(success);
  EXPECT_EQ(bytes_loaded, 0u);
}

TEST(OfflineLMApproxMapTest, TruncatedImagesAreRefused) {
  for (TableKind kind : {TableKind::kTestTable, TableKind::kFastBloomier}) {
    for (int padding : {1, 8}) {
      LmImageOptions options;
      options.padding_factor = padding;
      options.table.kind = kind;
      absl::StatusOr<std::string> image = tools::lm_image::WriteLmImage(SmallModel(), options);
      ASSERT_TRUE(image.ok());
      for (size_t size = 0; size < image->size(); ++size) {
        Loaded loaded = Load(image->substr(0, size), padding);
        ASSERT_FALSE(loaded.success) << size;
        ASSERT_LE(loaded.bytes_loaded, size);
      }
    }
  }
}

}  // namespace
