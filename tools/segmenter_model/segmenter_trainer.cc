/*
 * Builds the training corpus, picks the vocabularies and trains the network that is exported as
 * segmenter weights. The calls go in that order: BuildCorpus labels lines with ICU and splits
 * them, ChooseVocabularies counts the training part, and Train turns lines into examples through
 * Encoder and runs them through Network in batches. Vocabulary positions become embedding rows, so
 * Train and the written model need the same lists in the same order. Random choices come from one
 * small generator seeded by the options, so the sequence of draws is part of the result.
 */
#include "tools/segmenter_model/segmenter_trainer.h"

#include <openssl/evp.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "nlp/brell/components/segmentation/mobile/segmenter_utils.h"
#include "tools/segmenter_model/training_kernels.h"

namespace segmenter_model {
namespace {

using nlp_brell::mobile::SegmenterUtils;

// Sizes of the compiled-in model.
constexpr int kNumChars = 6000;
// Together with the character count above, an upper limit: Train sizes the embeddings from the
// lists it is given.
constexpr int kNumBigrams = 15000;
constexpr int kBigramDim = 16;
constexpr int kCharDim = 32;
constexpr int kBigramSlots = 4;
constexpr int kCharSlots = 7;
// 4 * 16 + 7 * 32 = 288 inputs, bigram slots first.
constexpr int kInput = kBigramSlots * kBigramDim + kCharSlots * kCharDim;
constexpr int kHidden = 256;
constexpr int kClasses = 2;

// splitmix64: a small generator whose sequence is fixed by this file.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // The output depends on the seed and the number of earlier calls alone, so adding or removing a
  // draw anywhere changes all later ones.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  float NextFloat() { return static_cast<float>(Next() >> 40) * 0x1p-24f; }
  // Uniform in [-limit, limit).
  float Symmetric(float limit) { return (2.0f * NextFloat() - 1.0f) * limit; }
  // n must not be 0. The remainder slightly favours small results, which is negligible while n is
  // far below 2^64.
  uint64_t Below(uint64_t n) { return Next() % n; }

 private:
  uint64_t state_;
};

template <typename T>
void Shuffle(std::vector<T>* items, Random* random) {
  // Fisher-Yates from the back: position i - 1 swaps with one of the first i items, itself
  // included. Lists of zero or one item draw no number. std::shuffle would leave the use of the
  // generator to the library and so could give other orders elsewhere.
  for (size_t i = items->size(); i > 1; --i) {
    std::swap((*items)[i - 1], (*items)[random->Below(i)]);
  }
}

// exp(x) from + - * / and an exact power of two: the same bits on every
// machine, unlike a C library's.
double PortableExp(double x) {
  // exp(700) is still a finite double, and exp(-700) is still above zero.
  if (x > 700.0) x = 700.0;
  if (x < -700.0) x = -700.0;
  // k is x / ln 2 rounded, which leaves a remainder r of at most about 0.35 in magnitude. For x =
  // 1, k is 1 and r about 0.307, so the series gives 1.359 and doubling it 2.718.
  const double k = std::nearbyint(x * 1.4426950408889634);
  // ln 2 is split in two. The first part has few significant bits, so its product with k is exact
  // and the subtraction loses next to nothing.
  const double r = (x - k * 0.693145751953125) - k * 1.4286068203094173e-06;
  double term = 1.0, sum = 1.0;
  // Taylor series to the twelfth power; at the largest remainder the first term left out is about
  // 1.7e-16, below the precision of a double near 1.
  for (int n = 1; n <= 12; ++n) {
    term = term * r / n;
    sum = sum + term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

bool IsBreak(const std::string& c) { return SegmenterUtils::IsBreakChar(c); }

// The string must hold at least one character, since the first element is read without a check.
int FirstCodePoint(const std::string& c) { return DecodeUtf8(c)[0]; }

// The values index the quota lists in ChooseVocabularies, so the order here and the order of the
// numbers there must change together.
enum Category { kHan, kHangul, kKana, kThai, kAscii, kOther, kNumCategories };

// Tests code point ranges only, so unassigned code points inside a range count too. The space
// belongs to kAscii.
Category CategoryOf(int cp) {
  if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
      (cp >= 0xF900 && cp <= 0xFAFF)) {
    return kHan;
  }
  if (cp >= 0xAC00 && cp <= 0xD7A3) return kHangul;
  if (cp >= 0x3041 && cp <= 0x30FF) return kKana;
  if (cp >= 0x0E01 && cp <= 0x0E5B) return kThai;
  if (cp >= 0x20 && cp <= 0x7E) return kAscii;
  return kOther;
}

// Code points of each category's Unicode ranges, for filling a quota.
std::vector<int> RangeFill(Category category) {
  // Each category offers more code points than its character quota in ChooseVocabularies, for
  // example 189 kana for 155 places and 87 Thai for 73. The fill can therefore meet the quotas
  // even with an empty corpus.
  std::vector<std::pair<int, int>> ranges;
  switch (category) {
    case kHan:
      ranges = {{0x4E00, 0x9FFF}};
      break;
    case kHangul:
      ranges = {{0xAC00, 0xD7A3}};
      break;
    case kKana:
      // Leaves out the unassigned 0x3097 and 0x3098, which CategoryOf would still call kana; the
      // Thai ranges below skip a gap in the same way.
      ranges = {{0x3041, 0x3096}, {0x3099, 0x30FF}};
      break;
    case kThai:
      ranges = {{0x0E01, 0x0E3A}, {0x0E3F, 0x0E5B}};
      break;
    case kAscii:
      ranges = {{0x21, 0x7E}};
      break;
    default:
      ranges = {{0x3001, 0x303F}, {0xFF01, 0xFF5E}, {0x2010, 0x2027},
                {0x2030, 0x205E}, {0x00A1, 0x00FF}};
      break;
  }
  std::vector<int> fill;
  for (const auto& range : ranges) {
    for (int cp = range.first; cp <= range.second; ++cp) fill.push_back(cp);
  }
  return fill;
}

// Entries by descending count, then ascending bytes.
std::vector<std::string> ByFrequency(
    const std::unordered_map<std::string, int64_t>& counts) {
  std::vector<std::pair<std::string, int64_t>> entries(counts.begin(),
                                                       counts.end());
  // The comparison of bytes makes the order total. Without it entries with equal counts would
  // follow the hash map's iteration order, which differs between libraries.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::vector<std::string> keys;
  for (auto& entry : entries) keys.push_back(std::move(entry.first));
  return keys;
}

// Chooses `quota[c]` entries per category (most frequent first, then the
// category's fill), then tops up to `total` with the most frequent rest.
// The forced entries come first; the rest is ordered by frequency.
std::vector<std::string> ChooseByQuota(
    const std::vector<std::string>& forced,
    const std::unordered_map<std::string, int64_t>& counts,
    const std::vector<int>& quota, int total,
    Category (*category_of)(const std::string&),
    std::vector<std::string> (*fill_of)(Category)) {
  // Forced entries use up places of their categories as well, so they do not push a category over
  // its quota unless they exceed it by themselves.
  std::set<std::string> chosen(forced.begin(), forced.end());
  std::vector<int> taken(kNumCategories, 0);
  for (const std::string& entry : forced) ++taken[category_of(entry)];
  const std::vector<std::string> ranked = ByFrequency(counts);
  std::vector<std::string> rest;
  for (const std::string& entry : ranked) {
    const Category c = category_of(entry);
    // A full category is skipped, not ended: entries of other categories further down the ranking
    // still get their turn.
    if (chosen.count(entry) || taken[c] >= quota[c]) continue;
    chosen.insert(entry);
    rest.push_back(entry);
    ++taken[c];
  }
  for (int c = 0; c < kNumCategories; ++c) {
    // Without a fill function, as for bigrams, a category may stay below its quota.
    if (fill_of == nullptr) break;
    for (const std::string& entry : fill_of(static_cast<Category>(c))) {
      if (taken[c] >= quota[c]) break;
      if (chosen.count(entry)) continue;
      chosen.insert(entry);
      rest.push_back(entry);
      ++taken[c];
    }
  }
  // Places still free go to the most frequent remaining entries whatever their category, so here a
  // category may exceed its quota.
  for (const std::string& entry : ranked) {
    if (static_cast<int>(forced.size() + rest.size()) >= total) break;
    if (chosen.count(entry)) continue;
    chosen.insert(entry);
    rest.push_back(entry);
  }
  // The passes above appended in their own order, so the list is sorted again by count. Fill
  // entries that do not occur in the corpus count as 0 and go to the end, where the stable sort
  // keeps their code point order.
  std::stable_sort(rest.begin(), rest.end(),
                   [&counts](const std::string& a, const std::string& b) {
                     auto ca = counts.find(a), cb = counts.find(b);
                     const int64_t na = ca == counts.end() ? 0 : ca->second;
                     const int64_t nb = cb == counts.end() ? 0 : cb->second;
                     return na > nb;
                   });
  std::vector<std::string> result = forced;
  result.insert(result.end(), rest.begin(), rest.end());
  // Cuts from the back, so the rarest entries go first and the forced ones last.
  result.resize(std::min<size_t>(result.size(), total));
  return result;
}

Category CharCategory(const std::string& c) {
  return CategoryOf(FirstCodePoint(c));
}

std::vector<std::string> CharFill(Category category) {
  std::vector<std::string> fill;
  for (int cp : RangeFill(category)) fill.push_back(EncodeUtf8(cp));
  return fill;
}

// The pair must decode to at least two characters. Two Han characters give kHan, while a Han
// character next to a letter gives kOther; a letter followed by a space is still kAscii.
Category BigramCategory(const std::string& pair) {
  const std::vector<int> cps = DecodeUtf8(pair);
  const Category a = CategoryOf(cps[0]);
  const Category b = CategoryOf(cps[1]);
  if (a != b || a == kOther) return kOther;
  return a;
}

// One training example: the eleven feature values and the label.
struct Example {
  // Row numbers in the embedding tables, with the special rows behind the vocabulary already
  // applied by Encoder.
  int32_t bigrams[kBigramSlots];
  int32_t chars[kCharSlots];
  int32_t label;
};

// Maps characters and pairs to embedding rows. With n characters, rows 0 to n - 1 are the
// vocabulary, n is a break character, n + 1 an unknown one and n + 2 a place outside the line.
// With m bigrams, row m is unknown and m + 1 outside the line. Network must therefore have n + 3
// and m + 2 rows.
class Encoder {
 public:
  explicit Encoder(const Vocabularies& vocabularies) {
    for (size_t i = 0; i < vocabularies.chars.size(); ++i) {
      chars_[vocabularies.chars[i]] = static_cast<int>(i);
    }
    for (size_t i = 0; i < vocabularies.bigrams.size(); ++i) {
      bigrams_[vocabularies.bigrams[i]] = static_cast<int>(i);
    }
    n_ = static_cast<int>(vocabularies.chars.size());
    m_ = static_cast<int>(vocabularies.bigrams.size());
  }

  // The examples of every position the network decides (not the first
  // character, not a break character, not right after one).
  void Encode(const LabelledLine& line, std::vector<Example>* examples) const {
    const int n = static_cast<int>(line.chars.size());
    // Pairs start out as unknown, and a lookup that succeeds replaces that value.
    std::vector<int> char_values(n), bigram_values(n, m_);
    std::vector<bool> is_break(n);
    for (int i = 0; i < n; ++i) {
      is_break[i] = IsBreak(line.chars[i]);
      if (is_break[i]) {
        // Break characters share one row, whichever character it is, and are not looked up in the
        // vocabulary.
        char_values[i] = n_;
      } else {
        auto it = chars_.find(line.chars[i]);
        char_values[i] = it == chars_.end() ? n_ + 1 : it->second;
      }
      if (i + 1 < n) {
        auto it = bigrams_.find(line.chars[i] + line.chars[i + 1]);
        if (it != bigrams_.end()) bigram_values[i] = it->second;
      }
    }
    for (int i = 1; i < n; ++i) {
      if (is_break[i] || is_break[i - 1]) continue;
      Example example;
      for (int k = 0; k < kBigramSlots; ++k) {
        const int j = i + k - 2;
        // Slots hold the pairs starting at i - 2 to i + 1. The last pair of a line starts at n -
        // 2, so n - 1 is already outside. In a line of 5 at i = 1, only the first slot is outside.
        example.bigrams[k] = j < 0 || j >= n - 1 ? m_ + 1 : bigram_values[j];
      }
      for (int k = 0; k < kCharSlots; ++k) {
        // Three characters on either side of the decided one; at i = 1 the first two slots lie
        // before the line.
        const int j = i + k - 3;
        example.chars[k] = j < 0 || j >= n ? n_ + 2 : char_values[j];
      }
      example.label = line.word_start[i] ? 1 : 0;
      examples->push_back(example);
    }
  }

 private:
  std::unordered_map<std::string, int> chars_;
  std::unordered_map<std::string, int> bigrams_;
  int n_ = 0;
  int m_ = 0;
};

// A parameter array with its Adam state and gradient.
struct Param {
  // Everything starts at zero. Network fills the weights with random values and leaves the biases
  // as they are.
  explicit Param(size_t n) : value(n), grad(n), m(n), v(n) {}
  std::vector<float> value, grad, m, v;
};

// Two hidden layers with rectified units over concatenated embeddings, trained by hand-written
// gradients. Accumulate adds one example's gradients to the grad arrays, and Update applies them
// as one step for the batch. Weight matrices are stored by input, so row j holds the weights
// leaving unit j, which lets both passes work on whole rows. Nothing in this class zeroes grad, so
// batches stay separate only if AdamStep leaves it zeroed.
class Network {
 public:
  Network(int bigram_rows, int char_rows, Random* random)
      : e0_(static_cast<size_t>(bigram_rows) * kBigramDim),
        e1_(static_cast<size_t>(char_rows) * kCharDim),
        w1_(kInput * kHidden),
        b1_(kHidden),
        w2_(kHidden * kHidden),
        b2_(kHidden),
        w3_(kHidden * kClasses),
        b3_(kClasses),
        touched0_(bigram_rows, false),
        touched1_(char_rows, false) {
    // The arrays draw from the shared generator one after another, so their order here determines
    // the initial weights.
    for (float& x : e0_.value) x = random->Symmetric(0.1f);
    for (float& x : e1_.value) x = random->Symmetric(0.1f);
    // The limit shrinks as a layer gets wider, which keeps the size of the signals similar from
    // layer to layer. For 288 inputs and 256 outputs it is about 0.105.
    const float l1 = std::sqrt(6.0f / (kInput + kHidden));
    for (float& x : w1_.value) x = random->Symmetric(l1);
    const float l2 = std::sqrt(6.0f / (kHidden + kHidden));
    for (float& x : w2_.value) x = random->Symmetric(l2);
    const float l3 = std::sqrt(6.0f / (kHidden + kClasses));
    for (float& x : w3_.value) x = random->Symmetric(l3);
  }

  // Forward and backward pass of one example; gradients accumulate.
  // Returns the example's loss.
  double Accumulate(const Example& ex) {
    float x[kInput];
    Gather(ex, x);
    float h1[kHidden], h2[kHidden];
    Forward(x, h1, h2);
    float s[kClasses];
    Output(h2, s);
    // With two classes the softmax depends only on the difference of the scores, so one logistic
    // function gives the probability of class 1.
    const double z = static_cast<double>(s[1]) - s[0];
    const double p1 = 1.0 / (1.0 + PortableExp(-z));
    // The derivative of the loss by the second score is p1 minus the label, and by the first its
    // negative. For p1 = 0.8 and label 1 the pair is 0.2 and -0.2.
    const float ds1 = static_cast<float>(p1 - ex.label);
    const float ds[kClasses] = {-ds1, ds1};
    const double p_true = ex.label ? p1 : 1.0 - p1;

    Axpy(1.0f, ds, b3_.grad.data(), kClasses);
    float dh2[kHidden];
    // A rectified unit at zero passes nothing back, so its outgoing weights get no gradient and
    // its own derivative is 0. For active units the same row serves both the weight gradient and
    // the sum passed down.
    for (int j = 0; j < kHidden; ++j) {
      if (h2[j] > 0.0f) {
        Axpy(h2[j], ds, &w3_.grad[j * kClasses], kClasses);
        dh2[j] = Dot(&w3_.value[j * kClasses], ds, kClasses);
      } else {
        dh2[j] = 0.0f;
      }
    }
    Axpy(1.0f, dh2, b2_.grad.data(), kHidden);
    float dh1[kHidden];
    for (int j = 0; j < kHidden; ++j) {
      if (h1[j] > 0.0f) {
        Axpy(h1[j], dh2, &w2_.grad[j * kHidden], kHidden);
        dh1[j] = Dot(&w2_.value[j * kHidden], dh2, kHidden);
      } else {
        dh1[j] = 0.0f;
      }
    }
    Axpy(1.0f, dh1, b1_.grad.data(), kHidden);
    float dx[kInput];
    // The inputs are embedding values and not rectified, so there is no test of the sign here.
    for (int j = 0; j < kInput; ++j) {
      Axpy(x[j], dh1, &w1_.grad[j * kHidden], kHidden);
      dx[j] = Dot(&w1_.value[j * kHidden], dh1, kHidden);
    }
    // Hands each slot's part of the input gradient back to the row it came from. One row can fill
    // several slots, such as the one for places outside the line; its gradients then add up.
    for (int k = 0; k < kBigramSlots; ++k) {
      const int row = ex.bigrams[k];
      Axpy(1.0f, dx + k * kBigramDim, &e0_.grad[row * kBigramDim], kBigramDim);
      Touch(row, &touched0_, &rows0_);
    }
    for (int k = 0; k < kCharSlots; ++k) {
      const int row = ex.chars[k];
      Axpy(1.0f, dx + kBigramSlots * kBigramDim + k * kCharDim,
           &e1_.grad[row * kCharDim], kCharDim);
      Touch(row, &touched1_, &rows1_);
    }
    // The floor limits the loss of one example to about 27.6 and avoids the logarithm of 0. It
    // affects the reported loss, not the gradients.
    return -std::log(std::max(p_true, 1e-12));
  }

  // One Adam step with the accumulated gradients of `batch` examples.
  void Update(int batch, float learning_rate) {
    // The powers advance once per batch and correct for averages that start at zero. In the first
    // step the factor is sqrt(0.001) / 0.1, about 0.32.
    beta1_power_ *= kBeta1;
    beta2_power_ *= kBeta2;
    const float step = learning_rate *
                       static_cast<float>(std::sqrt(1.0 - beta2_power_) /
                                          (1.0 - beta1_power_));
    // The gradients are sums over the batch; this turns them into means, also for a shorter last
    // batch.
    const float scale = 1.0f / static_cast<float>(batch);
    for (Param* p : {&w1_, &b1_, &w2_, &b2_, &w3_, &b3_}) {
      AdamStep(p->value.data(), p->grad.data(), p->m.data(), p->v.data(),
               static_cast<int>(p->value.size()), scale, step, kBeta1, kBeta2,
               kEpsilon);
    }
    // Only rows used in this batch are updated, which saves passing over thousands of others. The
    // averages of unused rows stand still instead of decaying.
    UpdateRows(&e0_, kBigramDim, &touched0_, &rows0_, scale, step);
    UpdateRows(&e1_, kCharDim, &touched1_, &rows1_, scale, step);
  }

  // Embeddings are reduced to bytes here, while the dense layers stay float. The exported model
  // therefore differs slightly from the trained one by the rounding of its embeddings.
  SegmenterWeights Export() const {
    SegmenterWeights w;
    w.spaces[0] = QuantizeEmbedding(
        e0_.value, static_cast<int>(e0_.value.size() / kBigramDim), kBigramDim);
    w.spaces[1] = QuantizeEmbedding(
        e1_.value, static_cast<int>(e1_.value.size() / kCharDim), kCharDim);
    w.hidden[0] = {kInput, kHidden, w1_.value, b1_.value};
    w.hidden[1] = {kHidden, kHidden, w2_.value, b2_.value};
    w.softmax = {kHidden, kClasses, w3_.value, b3_.value};
    w.features[0] = kBigramSlots;
    w.features[1] = kCharSlots;
    w.task_spec = SegmenterTaskSpec();
    return w;
  }

 private:
  static constexpr float kBeta1 = 0.9f;
  static constexpr float kBeta2 = 0.999f;
  static constexpr float kEpsilon = 1e-8f;

  // Bigram slots take x[0] to x[63] and character slots x[64] to x[287]. Accumulate cuts the input
  // gradient by the same layout, so the two must change together.
  void Gather(const Example& ex, float* x) const {
    for (int k = 0; k < kBigramSlots; ++k) {
      std::copy_n(&e0_.value[ex.bigrams[k] * kBigramDim], kBigramDim,
                  x + k * kBigramDim);
    }
    for (int k = 0; k < kCharSlots; ++k) {
      std::copy_n(&e1_.value[ex.chars[k] * kCharDim], kCharDim,
                  x + kBigramSlots * kBigramDim + k * kCharDim);
    }
  }

  void Forward(const float* x, float* h1, float* h2) const {
    std::copy(b1_.value.begin(), b1_.value.end(), h1);
    for (int j = 0; j < kInput; ++j) {
      Axpy(x[j], &w1_.value[j * kHidden], h1, kHidden);
    }
    // Rectifying has to wait until all inputs are added, because partial sums may be negative and
    // still end above zero.
    for (int j = 0; j < kHidden; ++j) h1[j] = std::max(h1[j], 0.0f);
    std::copy(b2_.value.begin(), b2_.value.end(), h2);
    for (int j = 0; j < kHidden; ++j) {
      // Skipping units at zero saves work and leaves the result the same, since they would add
      // nothing.
      if (h1[j] > 0.0f) Axpy(h1[j], &w2_.value[j * kHidden], h2, kHidden);
    }
    for (int j = 0; j < kHidden; ++j) h2[j] = std::max(h2[j], 0.0f);
  }

  // Gives raw scores without a softmax; Accumulate needs only their difference.
  void Output(const float* h2, float* s) const {
    s[0] = b3_.value[0];
    s[1] = b3_.value[1];
    for (int j = 0; j < kHidden; ++j) {
      if (h2[j] > 0.0f) Axpy(h2[j], &w3_.value[j * kClasses], s, kClasses);
    }
  }

  static void Touch(int row, std::vector<bool>* touched,
                    std::vector<int>* rows) {
    // The flag keeps a row from entering the list twice, which would give it two Adam steps in one
    // batch.
    if (!(*touched)[row]) {
      (*touched)[row] = true;
      rows->push_back(row);
    }
  }

  void UpdateRows(Param* e, int dim, std::vector<bool>* touched,
                  std::vector<int>* rows, float scale, float step) {
    for (int row : *rows) {
      const size_t at = static_cast<size_t>(row) * dim;
      AdamStep(&e->value[at], &e->grad[at], &e->m[at], &e->v[at], dim, scale,
               step, kBeta1, kBeta2, kEpsilon);
      (*touched)[row] = false;
    }
    // Flags and list describe the same set of rows and are reset together, ready for the next
    // batch.
    rows->clear();
  }

  Param e0_, e1_, w1_, b1_, w2_, b2_, w3_, b3_;
  std::vector<bool> touched0_, touched1_;
  std::vector<int> rows0_, rows1_;
  double beta1_power_ = 1.0;
  double beta2_power_ = 1.0;
};

// Two lowercase digits per byte, 64 characters for the 32 bytes of SHA-256.
std::string Sha256Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    absl::StrAppendFormat(&hex, "%02x", digest[i]);
  }
  return hex;
}

int CountChars(const LabelledLine& line) {
  return static_cast<int>(line.chars.size());
}

}  // namespace

// The first source that cannot be read ends the call; its status code is kept and the path and
// package are added to the message. The digest covers the ICU version, the sources and their lines
// in the given order, but not the options, so another seed or size leaves it the same.
absl::StatusOr<Corpus> BuildCorpus(const std::vector<CorpusSource>& sources,
                                   const TrainingOptions& options) {
  std::string digest_input = absl::StrCat("icu ", U_ICU_VERSION, "\n");
  std::map<std::string, std::vector<std::string>> lines_by_language;
  std::vector<std::string> order;
  std::map<std::string, std::set<std::string>> seen;
  for (const CorpusSource& source : sources) {
    absl::StatusOr<std::vector<std::string>> lines = ReadSourceLines(source);
    if (!lines.ok()) {
      return absl::Status(lines.status().code(),
                          absl::StrCat(source.path, " (package ",
                                       source.package, "): ",
                                       lines.status().message()));
    }
    absl::StrAppend(&digest_input, "source ", source.language, " ",
                    source.path, "\n");
    // The map sorts languages by code, so this list keeps the order of their first source.
    // Shuffling and the result follow it.
    if (!lines_by_language.count(source.language)) {
      order.push_back(source.language);
    }
    std::vector<std::string>& kept = lines_by_language[source.language];
    for (std::string& line : *lines) {
      absl::StrAppend(&digest_input, line, "\n");
      // The digest has taken the line already, repeats included; only its first occurrence in a
      // language is kept. This also keeps the same line from landing in both the held-out and the
      // training part.
      if (seen[source.language].insert(line).second) {
        kept.push_back(std::move(line));
      }
    }
  }
  Corpus corpus;
  corpus.digest = Sha256Hex(digest_input);
  // One generator serves all languages in turn, so a change in the number of lines of one also
  // changes the shuffles of those after it.
  Random random(options.seed);
  for (const std::string& language : order) {
    std::vector<std::string>& lines = lines_by_language[language];
    Shuffle(&lines, &random);
    IcuWordLabeller labeller(language);
    LanguageCorpus lc;
    lc.language = language;
    int heldout = 0, training = 0;
    for (const std::string& line : lines) {
      // Whole lines are taken until the limit is reached, so a part can exceed it by most of a
      // line: with a limit of 100, lines of 60 characters give 120. Held-out lines come first, so
      // a small source may leave little or nothing for training.
      if (heldout < options.heldout_chars) {
        lc.heldout.push_back(labeller.Label(line));
        heldout += CountChars(lc.heldout.back());
      } else if (training < options.training_chars) {
        lc.training.push_back(labeller.Label(line));
        training += CountChars(lc.training.back());
      } else {
        break;
      }
    }
    corpus.languages.push_back(std::move(lc));
  }
  return corpus;
}

Vocabularies ChooseVocabularies(const Corpus& corpus) {
  std::unordered_map<std::string, int64_t> char_counts, bigram_counts;
  for (const LanguageCorpus& lc : corpus.languages) {
    // Held-out lines are not counted, so the vocabulary carries no knowledge of the text used for
    // evaluation.
    for (const LabelledLine& line : lc.training) {
      for (size_t i = 0; i < line.chars.size(); ++i) {
        const std::string& c = line.chars[i];
        const int cp = FirstCodePoint(c);
        // Also drops the pairs that start with such a character, since Encoder gives break
        // characters a row of their own.
        if (cp < 0x20 || IsBreak(c)) continue;
        ++char_counts[c];
        if (i + 1 < line.chars.size()) {
          const std::string& next = line.chars[i + 1];
          const int next_cp = FirstCodePoint(next);
          // A space is accepted as the second half of a pair even if it is a break character, so a
          // character followed by a space can become an entry. Other break characters are not.
          if (next_cp < 0x20 || (IsBreak(next) && next_cp != 0x20)) continue;
          ++bigram_counts[c + next];
        }
      }
    }
  }
  Vocabularies v;
  // The seven forced entries get rows 0 to 6. The quotas follow the order of Category and add up
  // to 6000, so all places are given out by quota.
  v.chars = ChooseByQuota({"，", "的", "。", "า", "一", "น", "国"},
                          char_counts, {4399, 1129, 155, 73, 92, 152},
                          kNumChars, &CharCategory, &CharFill);
  // These quotas add up to 15000, but there is no fill for pairs, so a small corpus gives a
  // shorter list.
  v.bigrams = ChooseByQuota(
      {"中国", "าร", "อง", "ี่", "กา", "ที", "我们"}, bigram_counts,
      {9217, 2041, 1016, 1282, 685, 759}, kNumBigrams,
      &BigramCategory, nullptr);
  return v;
}

// All examples are held in memory at once. The exported rows follow the given vocabularies, so the
// same lists must be written beside the weights. `log` may be null.
SegmenterWeights Train(const Corpus& corpus, const Vocabularies& vocabularies,
                       const TrainingOptions& options, std::ostream* log) {
  Encoder encoder(vocabularies);
  std::vector<Example> examples;
  for (const LanguageCorpus& lc : corpus.languages) {
    for (const LabelledLine& line : lc.training) encoder.Encode(line, &examples);
  }
  // A changed seed, so the draws here do not repeat the sequence that BuildCorpus used for
  // shuffling.
  Random random(options.seed ^ 0xA5A5A5A5ull);
  // The additional rows are the special values that Encoder hands out behind each vocabulary.
  Network network(static_cast<int>(vocabularies.bigrams.size()) + 2,
                  static_cast<int>(vocabularies.chars.size()) + 3, &random);
  // Rounds up to count a shorter last batch: 1000 examples in batches of 256 make 4 per epoch. The
  // batch size must be positive.
  const int64_t total_batches =
      static_cast<int64_t>(options.epochs) *
      ((static_cast<int64_t>(examples.size()) + options.batch_size - 1) /
       options.batch_size);
  int64_t batch_index = 0;
  for (int epoch = 0; epoch < options.epochs; ++epoch) {
    // Each epoch shuffles the order left by the one before, so the batches differ between epochs.
    Shuffle(&examples, &random);
    double loss = 0.0;
    for (size_t start = 0; start < examples.size();
         start += options.batch_size) {
      const size_t end =
          std::min(examples.size(), start + options.batch_size);
      for (size_t i = start; i < end; ++i) loss += network.Accumulate(examples[i]);
      // Progress starts at 0 and ends one step short of 1, so the rate falls on a straight line
      // from the first value towards the final one without quite reaching it. Four batches in
      // total give 0, 0.25, 0.5 and 0.75.
      const double progress =
          static_cast<double>(batch_index++) / std::max<int64_t>(1, total_batches);
      const float rate = static_cast<float>(
          options.learning_rate +
          (options.final_learning_rate - options.learning_rate) * progress);
      // Passes the actual number of examples, which may be smaller at the end of an epoch, so the
      // mean gradient stays right.
      network.Update(static_cast<int>(end - start), rate);
    }
    // The loss was summed while the weights were changing, so it is a running mean over the epoch
    // and not the loss of the final weights.
    if (log != nullptr) {
      *log << absl::StrFormat("epoch %d: %d examples, mean loss %.4f\n",
                              epoch + 1, examples.size(),
                              loss / std::max<size_t>(1, examples.size()));
    }
  }
  return network.Export();
}

}  // namespace segmenter_model
