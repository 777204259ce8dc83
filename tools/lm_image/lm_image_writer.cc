/*
 * Parses ARPA text into n-grams and turns an n-gram list into the bytes of a quantized, hashed
 * language model. ParseArpa stands alone; WriteLmImage calls BuildLmImage, which gets its entries
 * from ComputeLmEntries, and then passes the parts to SerializeLmImage. The entries arrive sorted
 * by length, which is how BuildLmImage finds the highest order. One maximum cost per order sets up
 * the quantizer and also goes into the metadata, so the two must stay in step. The optional stats
 * object is passed down the chain, and each stage fills in its share.
 */
#include "tools/lm_image/lm_image_writer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/hash/hash.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "nlp/approx_map/approx_params.pb.h"
#include "nlp/common/quantizer.h"
#include "nlp/common/word_id_map.h"
#include "nlp/prodlm/offline_lm_approx_map.h"
#include "tools/lm_image/approx_writer.h"

namespace tools {
namespace lm_image {

namespace {

absl::Status LineError(int line, absl::string_view what) {
  return absl::InvalidArgumentError(absl::StrCat("ARPA line ", line, ": ", what));
}

using Ids = std::vector<uint32_t>;

struct Scores {
  float log10_prob;
  float backoff;
};

}  // namespace

// Works as a line-by-line state machine that moves from preamble to counts to sections to end.
// Text before "\data\" is skipped, and blank lines are allowed throughout, even after "\end\".
absl::StatusOr<std::vector<Ngram>> ParseArpa(absl::string_view text) {
  std::vector<Ngram> ngrams;
  std::map<int, uint64_t> declared;
  // Having a key here also marks an order's section as opened, which is how a second section for
  // the same order is refused.
  std::map<int, uint64_t> found;
  enum { kPreamble, kCounts, kSection, kEnd } state = kPreamble;
  int order = 0;
  int line_number = 0;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    ++line_number;
    // Stripping also removes the '\r' of files with Windows line ends.
    line = absl::StripAsciiWhitespace(line);
    if (state == kPreamble) {
      if (line == "\\data\\") state = kCounts;
      continue;
    }
    if (line.empty()) continue;
    if (state == kEnd) return LineError(line_number, "text after \\end\\");
    if (line == "\\end\\") {
      state = kEnd;
      continue;
    }
    // Both Consume calls shorten `line`: "\2-grams:" becomes "2-grams:" and then "2", which is
    // read as the order. Sections may come in any sequence, but each order must have been
    // declared.
    if (absl::ConsumePrefix(&line, "\\")) {
      int n = 0;
      if (!absl::ConsumeSuffix(&line, "-grams:") || !absl::SimpleAtoi(line, &n) || n < 1 ||
          declared.count(n) == 0 || found.count(n) != 0) {
        return LineError(line_number, "expected a \\N-grams: section of a declared order");
      }
      order = n;
      found[n] = 0;
      state = kSection;
      continue;
    }
    if (state == kCounts) {
      // A line without '=' leaves the second half empty, so the number check below refuses it. For
      // "ngram 2=1" the head shrinks to "2" and the count is 1.
      std::pair<absl::string_view, absl::string_view> count =
          absl::StrSplit(line, absl::MaxSplits('=', 1));
      absl::string_view head = count.first;
      int n = 0;
      uint64_t c = 0;
      if (!absl::ConsumePrefix(&head, "ngram ") ||
          !absl::SimpleAtoi(absl::StripAsciiWhitespace(head), &n) ||
          !absl::SimpleAtoi(absl::StripAsciiWhitespace(count.second), &c) || n < 1 ||
          n > nlp::kMaxStructuredKeyLength) {
        return LineError(line_number, "expected \"ngram N=count\" with N in 1..32");
      }
      declared[n] = c;
      continue;
    }
    std::vector<absl::string_view> fields =
        absl::StrSplit(line, absl::ByAnyChar(" \t"), absl::SkipEmpty());
    // At order 2 a line has three fields, or four with a back-off. The count alone decides whether
    // the last field is a weight or a word.
    if (fields.size() != static_cast<size_t>(order) + 1 &&
        fields.size() != static_cast<size_t>(order) + 2) {
      return LineError(line_number, absl::StrCat("expected a log probability, ", order,
                                                 " words and an optional back-off"));
    }
    Ngram ngram;
    // SimpleAtof accepts "inf" and "nan", hence the separate finiteness checks. With no back-off
    // field the weight keeps its default of 0, which is a factor of 1.
    if (!absl::SimpleAtof(fields[0], &ngram.log10_prob) || !std::isfinite(ngram.log10_prob) ||
        (fields.size() == static_cast<size_t>(order) + 2 &&
         (!absl::SimpleAtof(fields.back(), &ngram.backoff) || !std::isfinite(ngram.backoff)))) {
      return LineError(line_number, "unreadable number");
    }
    for (int i = 1; i <= order; ++i) ngram.words.emplace_back(fields[i]);
    ngrams.push_back(std::move(ngram));
    ++found[order];
  }
  if (state != kEnd) return absl::InvalidArgumentError("ARPA text without \\data\\ or \\end\\");
  // Looking at the declared orders is enough, since no section opens without a declaration.
  // found[n] yields 0 for an order that had no section, so "ngram 3=0" needs none.
  for (const auto& [n, count] : declared) {
    if (found[n] != count) {
      return absl::InvalidArgumentError(absl::StrCat("ARPA declares ", count, " ", n,
                                                     "-grams and lists ", found[n]));
    }
  }
  return ngrams;
}

// The same bytes set up the word-id map in ComputeLmEntries and go into the metadata. Both must
// come from the same options, or a reader would derive other ids than the ones stored.
std::string FingerprintDescription(const LmImageOptions& options) {
  nlp::FingerprintVocabInfoProtocol info;
  info.set_num_bits(options.fingerprint_bits);
  info.set_map_digits(options.map_digits);
  info.set_fingerprint_function(kThumbprintFunctionName);
  return info.SerializeAsString();
}

absl::StatusOr<std::vector<LmEntry>> ComputeLmEntries(const std::vector<Ngram>& ngrams,
                                                      const LmImageOptions& options,
                                                      LmImageStats* stats) {
  LmImageStats local_stats;
  if (stats == nullptr) stats = &local_stats;
  WordIdSimpleFingerprintMap word_ids;
  if (!word_ids.Initialize(FingerprintDescription(options))) {
    return absl::InvalidArgumentError(
        absl::StrCat("word ids of ", options.fingerprint_bits, " bits; 3 to 32 are possible"));
  }
  if (options.direction != nlp::StructuredParams::Forward &&
      options.direction != nlp::StructuredParams::Reverse) {
    return absl::InvalidArgumentError("the direction is Forward or Reverse");
  }
  // Written as a negated comparison so that NaN is refused too: every comparison with NaN is
  // false.
  if (!(options.max_cost >= 0.0f) || !std::isfinite(options.max_cost)) {
    return absl::InvalidArgumentError("the largest cost must be finite and non-negative");
  }

  // 1. Ids.
  absl::flat_hash_map<Ids, Scores> listed;
  listed.reserve(ngrams.size());
  for (const Ngram& ngram : ngrams) {
    if (ngram.words.empty() || ngram.words.size() > nlp::kMaxStructuredKeyLength) {
      return absl::InvalidArgumentError(
          absl::StrCat("an n-gram of ", ngram.words.size(), " words; 1 to 32 are possible"));
    }
    Ids ids;
    ids.reserve(ngram.words.size());
    for (const std::string& word : ngram.words) {
      // The sentence markers bypass the word-id map and take the fixed ids 0 and 1.
      ids.push_back(word == "<s>" ? 0 : word == "</s>" ? 1 : word_ids.Id(word));
    }
    // Distinct words can share an id, so two different n-grams may arrive at the same key.
    auto [it, inserted] = listed.try_emplace(std::move(ids), Scores{ngram.log10_prob, ngram.backoff});
    if (!inserted) {
      ++stats->merged_by_id;
      // Probability and back-off are replaced together, so the pair always comes from one n-gram.
      // On a tie the first one stays.
      if (ngram.log10_prob > it->second.log10_prob) {
        it->second = Scores{ngram.log10_prob, ngram.backoff};
      }
    }
  }

  // 2. Affix closure with back-off probabilities.
  absl::flat_hash_map<Ids, float> added;
  // log10 p(last word | the others) of `ids` by back-off.
  std::function<absl::StatusOr<float>(const Ids&)> log_prob =
      [&](const Ids& ids) -> absl::StatusOr<float> {
    // A listed score always wins over a derived one. Each recursive call drops the first word, so
    // the depth is bounded by the n-gram's length.
    if (auto it = listed.find(ids); it != listed.end()) return it->second.log10_prob;
    if (auto it = added.find(ids); it != added.end()) return it->second;
    // Back-off ends at single words, which have nothing shorter to fall back on, so a missing
    // unigram is an error.
    if (ids.size() == 1) {
      return absl::InvalidArgumentError(
          absl::StrCat("word id ", ids[0], " ends an n-gram but has no unigram"));
    }
    const Ids context(ids.begin(), ids.end() - 1);
    const auto context_it = listed.find(context);
    // A context that is not listed has no weight and adds 0, the log10 of 1. An added affix counts
    // as not listed here, since it carries no weight of its own.
    const float backoff = context_it == listed.end() ? 0.0f : context_it->second.backoff;
    // With bo(y z) = -0.75 and a listed logp(z w) = -0.125, (y z w) gets -0.875.
    absl::StatusOr<float> shorter = log_prob(Ids(ids.begin() + 1, ids.end()));
    if (!shorter.ok()) return shorter.status();
    return backoff + *shorter;
  };
  for (const auto& [ids, scores] : listed) {
    // For (a b c) this visits (b c) and (c) in a reverse map, and (a b) and (a) in a forward one.
    // One pass is enough: an affix of an added affix is also an affix of the listed n-gram.
    // Insertions go to `added` alone, so the iteration over `listed` stays valid.
    for (size_t k = 1; k < ids.size(); ++k) {
      const Ids affix = options.direction == nlp::StructuredParams::Reverse
                            ? Ids(ids.begin() + k, ids.end())
                            : Ids(ids.begin(), ids.end() - k);
      if (listed.contains(affix) || added.contains(affix)) continue;
      absl::StatusOr<float> p = log_prob(affix);
      if (!p.ok()) return p.status();
      added.emplace(affix, *p);
    }
  }

  // 3. Costs.
  std::vector<LmEntry> entries;
  entries.reserve(listed.size() + added.size());
  // With a limit of 10, a log probability of -99 costs 10, and one above 0 costs 0.
  const auto cost = [&](float log10_prob) {
    return std::clamp(-log10_prob, 0.0f, options.max_cost);
  };
  for (const auto& [ids, scores] : listed) entries.push_back({ids, cost(scores.log10_prob), false});
  for (const auto& [ids, p] : added) entries.push_back({ids, cost(p), true});
  // Hash map iteration has no fixed order, so sorting is what makes the result repeatable. No key
  // is in both maps, so no two entries compare equal.
  std::sort(entries.begin(), entries.end(), [](const LmEntry& a, const LmEntry& b) {
    return a.ids.size() != b.ids.size() ? a.ids.size() < b.ids.size() : a.ids < b.ids;
  });
  stats->added_affixes = added.size();
  stats->stored_per_order.clear();
  for (const LmEntry& entry : entries) {
    // Entries come shortest first, so the vector grows as longer orders appear. The affix closure
    // leaves no order below the longest one empty.
    if (stats->stored_per_order.size() < entry.ids.size()) {
      stats->stored_per_order.resize(entry.ids.size(), 0);
    }
    ++stats->stored_per_order[entry.ids.size() - 1];
  }
  return entries;
}

absl::StatusOr<LmImageParts> BuildLmImage(const std::vector<Ngram>& ngrams,
                                          const LmImageOptions& options, LmImageStats* stats) {
  if (options.nbits < 1 || options.nbits > 32) {
    return absl::InvalidArgumentError("quantizers take 1 to 32 bits");
  }
  LmImageStats local_stats;
  if (stats == nullptr) stats = &local_stats;
  absl::StatusOr<std::vector<LmEntry>> entries = ComputeLmEntries(ngrams, options, stats);
  if (!entries.ok()) return entries.status();
  // Must come before back() and quantizers[0] below, which need at least one entry.
  if (entries->empty()) return absl::InvalidArgumentError("no n-grams");

  LmImageParts parts;
  // The sort puts the longest n-gram last.
  parts.max_order = static_cast<uint32_t>(entries->back().ids.size());
  std::vector<float> max_cost(parts.max_order, 0.0f);
  for (const LmEntry& entry : *entries) {
    // Order n sits at index n - 1. Scaling each quantizer to its own order's largest cost spends
    // the codes on the range in use.
    float& m = max_cost[entry.ids.size() - 1];
    m = std::max(m, entry.cost);
  }
  std::vector<EqualSizeBinQuantizer> quantizers;
  for (float m : max_cost) quantizers.emplace_back(m, options.nbits);

  StructuredMapInput input;
  input.max_key_len = static_cast<int>(parts.max_order);
  input.direction = options.direction;
  input.seed = options.hash_seed;
  input.tables_per_set = options.tables_per_set;
  input.shared_value_table = options.shared_value_table;
  input.implicit_values = options.implicit_values;
  input.implicit_min = 0;
  // Any quantizer would do, because all orders share `nbits`; 8 bits give 256 codes. Widening
  // before the addition keeps 32 bits from wrapping to 0.
  input.implicit_count = uint64_t{quantizers[0].max_encoded()} + 1;
  input.table = options.table;
  input.random_seed = options.random_seed;
  input.entries.reserve(entries->size());
  for (const LmEntry& entry : *entries) {
    // Entries must be encoded with their own order's quantizer, since the same code means a
    // different cost in another order.
    input.entries.emplace_back(entry.ids, quantizers[entry.ids.size() - 1].Encode(entry.cost));
  }
  absl::StatusOr<StructuredMapImage> map = BuildStructuredMap(input);
  if (!map.ok()) return map.status();
  parts.map = *std::move(map);

  ProdLMMetaData& metadata = parts.metadata;
  metadata.set_maxorder(static_cast<int32_t>(parts.max_order));
  metadata.set_valuetype(ProdLMMetaData::Quantized);
  // The three repeated fields run in parallel, with element k describing order k + 1.
  // stored_per_order was filled by ComputeLmEntries, which is why `stats` is never null here.
  for (uint32_t k = 0; k < parts.max_order; ++k) {
    metadata.add_nbits(options.nbits);
    metadata.add_maxvalue(max_cost[k]);
    metadata.add_ngram_counts(static_cast<int64_t>(stats->stored_per_order[k]));
  }
  metadata.set_build_tag(0);
  // Counts added affixes as well, so it equals the sum of ngram_counts.
  metadata.set_num_ngrams(entries->size());
  metadata.set_data_type(ProdLMMetaData::prodlm_approx);
  metadata.set_fingerprint_vocabinfo(FingerprintDescription(options));
  return parts;
}

// The field sequence and widths are the file format. The metadata has variable length, so its size
// goes in front of it.
std::string SerializeLmImage(const LmImageParts& parts, int padding_factor) {
  ApproxWriter out(padding_factor);
  out.PutBytes(absl::string_view(kApproxMapLMFileCode, 8));
  out.Put<uint64_t>(kDefaultSubTypeCode);
  // The partial form skips protobuf's check for required fields, so metadata is written even if
  // some are unset.
  const std::string metadata = parts.metadata.SerializePartialAsString();
  out.Put<uint64_t>(metadata.size());
  out.PutBytes(metadata);
  out.Put<uint32_t>(parts.max_order);
  out.Pad();
  WriteStructuredMap(parts.map, &out);
  return out.Release();
}

absl::StatusOr<std::string> WriteLmImage(const std::vector<Ngram>& ngrams,
                                         const LmImageOptions& options, LmImageStats* stats) {
  LmImageStats local_stats;
  if (stats == nullptr) stats = &local_stats;
  absl::StatusOr<LmImageParts> parts = BuildLmImage(ngrams, options, stats);
  if (!parts.ok()) return parts.status();
  std::string image = SerializeLmImage(*parts, options.padding_factor);
  // Set after serialization, so a failed build leaves this field as it was.
  stats->image_bytes = image.size();
  return image;
}

}  // namespace lm_image
}  // namespace tools
