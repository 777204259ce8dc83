/*
 * Builds and queries the word and morpheme tables of one language, and prices candidate parts of a
 * compound against them. Creation validates the morpheme lists first and only then copies and
 * sorts the packed word entries, so a scorer exists only when no list holds a duplicate. A lookup
 * lower-cases the text, hashes it and binary-searches the entries, and the count found becomes a
 * cost through the logarithm. Scoring retries a final part without its end morphemes, while the
 * variant forms are generated from the lists alone, with no lookup. Morphemes are compared byte
 * for byte in the case given, unlike words.
 */
#include "nlp/morphology/compound_splitting/compound_splitter_scorer.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/types/optional.h"
#include "i18n/utf8/encoding_utils.h"
#include "i18n/utf8/utf8_conversion.h"
#include "util/hash/hash.h"

namespace nlp {
namespace {

// "key/value" cut at the first '/' (text after a second '/' dropped); an
// entry without '/' gives the key and no value.
std::pair<std::string, absl::optional<std::string>> CutEntry(
    absl::string_view entry) {
  const size_t slash = entry.find('/');
  // No value and an empty value differ: "ef" yields none, "ef/" yields "". FillAffixMap depends on
  // this, as the first maps "ef" to itself and the second to the empty text.
  if (slash == absl::string_view::npos) return {std::string(entry), {}};
  absl::string_view value = entry.substr(slash + 1);
  // When no second '/' follows, find returns npos and substr keeps the whole rest; "en/um/ignored"
  // gives "um".
  value = value.substr(0, value.find('/'));
  return {std::string(entry.substr(0, slash)), std::string(value)};
}

// Stops at the first repeated entry and leaves the earlier ones in `out`, so a caller must discard
// the set on failure.
absl::Status FillSet(const google::protobuf::RepeatedPtrField<std::string>& list,
                     std::set<std::string>* out) {
  for (const std::string& entry : list) {
    if (!out->insert(entry).second) {
      return absl::InvalidArgumentError(absl::StrCat("duplicate value: ", entry));
    }
  }
  return absl::OkStatus();
}

// Affix maps: an entry without '/' maps the affix to itself.
absl::Status FillAffixMap(
    const google::protobuf::RepeatedPtrField<std::string>& list,
    std::map<std::string, std::string>* out) {
  for (const std::string& entry : list) {
    auto [key, value] = CutEntry(entry);
    const std::string replacement = value.has_value() ? *value : key;
    // Only the key has to be unique: "ab/x" followed by "ab" fails although the replacements
    // differ.
    if (!out->emplace(key, replacement).second) {
      return absl::InvalidArgumentError(absl::StrCat("duplicate key: ", key));
    }
  }
  return absl::OkStatus();
}

// Scans all affixes because byte-wise order puts a shorter prefix before its extension: for
// "abcdef", "ab" is taken first and then replaced by "abc". Length is in bytes. The replacement
// may be empty, so a match is recognized by a non-empty first element.
std::pair<std::string, std::string> LongestAffix(
    const std::map<std::string, std::string>& affixes, absl::string_view word,
    bool at_end) {
  std::pair<std::string, std::string> best;
  for (const auto& [affix, replacement] : affixes) {
    // An affix must be strictly longer than the best so far, which also keeps an empty affix from
    // ever being chosen.
    if (affix.size() <= best.first.size()) continue;
    const bool matches = at_end ? absl::EndsWith(word, affix)
                                : absl::StartsWith(word, affix);
    if (matches) best = {affix, replacement};
  }
  return best;
}

}  // namespace

// ------------------------------------------------------------- WordMapper

absl::StatusOr<std::unique_ptr<WordMapper>> WordMapper::Create(
    absl::string_view spec) {
  if (spec != kDefaultWordMapper) {
    return absl::InvalidArgumentError(
        absl::StrCat("Unsupported word mapper spec '", spec, "'; only '",
                     kDefaultWordMapper, "' is known"));
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<WordMapper>(new WordMapper);
}

std::string WordMapper::MapWord(int32_t language,
                                absl::string_view word) const {
  (void)language;
  std::string lower;
  utf8_conversion::ToLower(word, &lower);
  return lower;
}

// ------------------------------------------------------- HashedVocabulary

bool HashedVocabulary::PackedHashAndValueSortVocabulary::operator()(
    PackedHashAndValue a, PackedHashAndValue b) const {
  const uint64_t ha = a & kHashMask;
  const uint64_t hb = b & kHashMask;
  if (ha != hb) return ha < hb;
  // The higher count sorts first within one hash: 900 precedes 5. HasWord relies on this to get
  // the largest count from the first entry it reaches.
  return (a >> kHashBits) > (b >> kHashBits);
}

HashedVocabulary::HashedVocabulary(int32_t language,
                                   const CompoundVocabulary& vocabulary,
                                   const WordMapper* word_mapper)
    : word_mapper_(word_mapper),
      language_(language),
      entries_(vocabulary.hashed_words().begin(),
               vocabulary.hashed_words().end()),
      minimal_word_length_(vocabulary.minimal_word_length()),
      maximal_word_length_(vocabulary.maximal_word_length()) {
  // The binary search in HasWord needs this order; the model's own order is not relied on.
  std::sort(entries_.begin(), entries_.end(),
            PackedHashAndValueSortVocabulary());
}

// Returns all 64 bits; callers mask them to the stored 40. The model's entries must have been made
// with the same function, seed and word mapping, or lookups miss.
uint64_t HashedVocabulary::HashWord(absl::string_view mapped_word) {
  return ZARVOx_Hash64StringWithSeed(mapped_word.data(), mapped_word.size(),
                                     kHashSeed);
}

bool HashedVocabulary::HasWord(absl::string_view word, uint32_t* count) const {
  if (entries_.empty()) return false;
  // Declared outside the block because `word` may be pointed at this string and is still read when
  // hashing.
  std::string mapped;
  if (word_mapper_ != nullptr) {
    mapped = word_mapper_->MapWord(language_, word);
    word = mapped;
  }
  const uint64_t hash = HashWord(word) & kHashMask;
  // Compares hashes alone, which agrees with the sort order, and so lands on the first entry of a
  // run with equal hashes.
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), hash,
      [](PackedHashAndValue entry, uint64_t h) { return (entry & kHashMask) < h; });
  if (it != entries_.end() && (*it & kHashMask) == hash) {
    *count = static_cast<uint32_t>(*it >> kHashBits);
    return true;
  }
  *count = 0;
  return false;
}

bool HashedVocabulary::HasWord(absl::string_view word) const {
  uint32_t count = 0;
  return HasWord(word, &count);
}

std::vector<uint64_t> HashedVocabulary::Print() const {
  std::vector<uint64_t> out(entries_.begin(), entries_.end());
  // Sorts by the whole 64-bit value, hence by count first and hash second. That is not the lookup
  // order, so it must be done on a copy.
  std::sort(out.begin(), out.end());
  return out;
}

// ------------------------------------------------------------ CSMorphology

absl::StatusOr<CSMorphology> CSMorphology::Create(
    const CompoundMorphemes& morphemes) {
  // The lists are filled into a local object that is dropped on error, so a half-filled one never
  // gets out. Each step runs only if the previous one succeeded, and the first failure is the one
  // reported.
  CSMorphology m;
  absl::Status status = FillSet(morphemes.joint_morphemes(), &m.joint_);
  if (status.ok()) status = FillSet(morphemes.end_morphemes(), &m.end_);
  if (status.ok()) {
    status = FillSet(morphemes.stemmer_suffixes(), &m.stemmer_suffixes_);
  }
  if (status.ok()) status = FillSet(morphemes.stem_endings(), &m.stem_endings_);
  if (!status.ok()) return status;
  for (const std::string& entry : morphemes.morpheme_substitutions()) {
    auto [ending, replacement] = CutEntry(entry);
    const std::string r = replacement.value_or("");
    // Uniqueness is kept per ending: "en/e" and "n/e" can coexist, while "en/e" and "en/e/x"
    // collide because both are cut to "e".
    if (!m.substitutions_[ending].insert(r).second) {
      return absl::InvalidArgumentError(absl::StrCat("duplicate value: ", r));
    }
  }
  status = FillAffixMap(morphemes.separable_prefixes(), &m.separable_prefixes_);
  if (status.ok()) {
    status =
        FillAffixMap(morphemes.separable_suffixes(), &m.separable_suffixes_);
  }
  if (!status.ok()) return status;
  return m;
}

// -------------------------------------------------- CompoundSplitterScorer

absl::StatusOr<std::unique_ptr<CompoundSplitterScorer>>
CompoundSplitterScorer::Create(const CompoundVocabulary& vocabulary,
                               const WordMapper* word_mapper,
                               int32_t joint_length_limit) {
  // A null mapper ends the process, whereas bad model data comes back as a status.
  CHECK(word_mapper != nullptr) << "word_mapper != nullptr";
  absl::StatusOr<CSMorphology> morphology =
      CSMorphology::Create(vocabulary.morphemes());
  if (!morphology.ok()) return morphology.status();
  return std::unique_ptr<CompoundSplitterScorer>(new CompoundSplitterScorer(
      vocabulary, word_mapper, *std::move(morphology), joint_length_limit));
}

CompoundSplitterScorer::CompoundSplitterScorer(
    const CompoundVocabulary& vocabulary, const WordMapper* word_mapper,
    CSMorphology morphology, int32_t joint_length_limit)
    : language_(vocabulary.language()),
      morphology_(std::move(morphology)),
      vocabulary_(std::make_unique<HashedVocabulary>(vocabulary.language(),
                                                     vocabulary, word_mapper)),
      word_cost_offset_(vocabulary.weights().word_cost_offset()),
      joint_morpheme_cost_(vocabulary.weights().joint_morpheme_cost()),
      end_morpheme_cost_(vocabulary.weights().end_morpheme_cost()),
      substitution_cost_(vocabulary.weights().substitution_cost()),
      joint_length_limit_(joint_length_limit),
      minimal_word_length_(vocabulary.minimal_word_length()) {}

bool CompoundSplitterScorer::HasJointMorpheme(absl::string_view part) const {
  // The sets are keyed by std::string with the default comparison, so the view has to be copied
  // for the lookup.
  if (morphology_.joint_morphemes().count(std::string(part)) != 0) return true;
  return EncodingUtils::UTF8StrLen(part) <= joint_length_limit_;
}

bool CompoundSplitterScorer::HasEndMorpheme(absl::string_view part) const {
  return morphology_.end_morphemes().count(std::string(part)) != 0;
}

std::pair<std::string, std::string>
CompoundSplitterScorer::GetLongestSeparablePrefix(
    absl::string_view word) const {
  return LongestAffix(morphology_.separable_prefixes(), word, false);
}

std::pair<std::string, std::string>
CompoundSplitterScorer::GetLongestSeparableSuffix(
    absl::string_view word) const {
  return LongestAffix(morphology_.separable_suffixes(), word, true);
}

double CompoundSplitterScorer::WordCost(uint32_t count) const {
  // A more frequent word is cheaper: with an offset of 20, a count of 100 costs about 15.39 and
  // 1000 about 13.09. A count of 0 gives plus infinity, which is above kMaxCost and so loses to
  // any finite cost.
  return word_cost_offset_ - std::log(static_cast<double>(count));
}

absl::string_view CompoundSplitterScorer::StripEnd(absl::string_view part,
                                                   absl::string_view m) {
  if (!m.empty() && m.size() <= part.size() && absl::EndsWith(part, m)) {
    return part.substr(0, part.size() - m.size());
  }
  return part;
}

double CompoundSplitterScorer::Costs(absl::string_view part, bool inner,
                                     bool last) const {
  // Comes before the word lookup, so an inner joint morpheme gets the joint cost even if it is
  // also a word with another cost.
  if (inner && HasJointMorpheme(part)) return joint_morpheme_cost_;
  uint32_t count = 0;
  double cost = HasWord(part, &count) ? WordCost(count) : kMaxCost;
  if (!last) return cost;
  for (const std::string& m : morphology_.end_morphemes()) {
    // When `m` does not end the part, StripEnd returns the part unchanged and it is priced again
    // with the end cost added; the minimum keeps the plain cost unless the end cost is negative.
    if (HasWord(StripEnd(part, m), &count)) {
      cost = std::min(cost, end_morpheme_cost_ + WordCost(count));
    }
  }
  return cost;
}

void CompoundSplitterScorer::NormalizeWord(
    absl::string_view text, std::vector<Candidate>* candidates) const {
  // `text` must not point into `candidates`, whose strings are destroyed here.
  candidates->clear();
  candidates->emplace_back(std::string(text), 0.0);
  for (const std::string& suffix : morphology_.stemmer_suffixes()) {
    // The suffix must be shorter than the text, so that a stem of at least one byte remains.
    if (suffix.size() >= text.size() || !absl::EndsWith(text, suffix)) {
      continue;
    }
    const absl::string_view stem = text.substr(0, text.size() - suffix.size());
    for (const std::string& ending : morphology_.stem_endings()) {
      std::string form = absl::StrCat(stem, ending);
      // The minimum is compared with the length in bytes and applies only to re-inflected forms,
      // not to the text itself or to substitutions.
      if (static_cast<int64_t>(form.size()) >= minimal_word_length_) {
        candidates->emplace_back(std::move(form), 0.0);
      }
    }
  }
  for (const auto& [ending, replacements] : morphology_.substitutions()) {
    // An ending as long as the text is skipped, but an empty ending is let through and appends its
    // replacement: "/x" turns "xyzen" into "xyzenx".
    if (ending.size() >= text.size() && !ending.empty()) continue;
    if (!absl::EndsWith(text, ending)) continue;
    const absl::string_view stem = text.substr(0, text.size() - ending.size());
    for (const std::string& replacement : replacements) {
      std::string form = absl::StrCat(stem, replacement);
      // Drops empty and unchanged forms. Equal forms reached through different endings are all
      // kept.
      if (!form.empty() && form != text) {
        candidates->emplace_back(std::move(form), substitution_cost_);
      }
    }
  }
}

bool CompoundSplitterScorer::HasWordUsingEndMorphemes(absl::string_view word,
                                                      std::string* form,
                                                      uint32_t* count) const {
  form->clear();
  *count = 0;
  double best = kMaxCost;
  // A separate variable, since a failed lookup can write 0 and would otherwise wipe out the best
  // count.
  uint32_t c = 0;
  if (HasWord(word, &c)) {
    *form = std::string(word);
    *count = c;
    best = WordCost(c);
  }
  for (const std::string& m : morphology_.end_morphemes()) {
    const absl::string_view stem = StripEnd(word, m);
    if (!HasWord(stem, &c)) continue;
    const double value = end_morpheme_cost_ + WordCost(c);
    // On equal cost the earlier find stays, so the whole word wins over a stem.
    if (value < best) {
      *form = std::string(stem);
      *count = c;
      best = value;
    }
  }
  return *count != 0;
}

}  // namespace nlp
