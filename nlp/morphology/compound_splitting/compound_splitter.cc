/*
 * Splits compound words by a cheapest-path search over character boundaries and rewrites whole
 * texts with the result. Create builds one scorer per language and a shared set of exception
 * fingerprints; afterwards the methods only read them. Split finds the scorer, turns away
 * exceptions and hands the word to SplitWord, which removes separable affixes, searches the rest
 * and joins the pieces; Split then reapplies capitalization where SplitWord asks for it.
 * SplitAndReplace runs Split on each blank-separated piece of each tab-separated field.
 */
#include "nlp/morphology/compound_splitting/compound_splitter.h"

#include <glog/logging.h>

#include <algorithm>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "i18n/languages/language_util.h"
#include "i18n/utf8/letter_case.h"
#include "i18n/utf8/utf8_conversion.h"
#include "i18n/utf8/utf8_string_utils.h"
#include "util/hash/hash.h"

namespace nlp {
namespace {

using i18n::languages::Language;

// One search cell per character boundary.
struct BackPointer {
  // The boundary where the part begins. -1 marks a boundary not reached, 0 a part that starts the
  // word. Boundary 0 itself keeps -1 and an empty part.
  int previous = -1;
  std::string part;
};

std::vector<std::string> SplitAtBlanks(absl::string_view text) {
  return absl::StrSplit(text, ' ', absl::SkipEmpty());
}

// Judges the capitalization of the whole input once and applies it to each part, since the search
// works on mapped text and loses the original case.
void RestoreCapitalization(absl::string_view text,
                           std::vector<std::string>* parts) {
  auto lower_all = [parts] {
    for (std::string& part : *parts) {
      std::string lower;
      utf8_conversion::ToLower(part, &lower);
      part = std::move(lower);
    }
  };
  auto upper_first_all = [parts] {
    for (std::string& part : *parts) UTF8UpperFirstChar(&part);
  };
  switch (GetCapitalizationFromUTF8String(text.data(),
                                          static_cast<int>(text.size()))) {
    case 0:
      lower_all();
      break;
    case 1:
      for (std::string& part : *parts) UTF8UpperString(&part);
      break;
    case 2:
      upper_first_all();
      break;
    case 3:
      // This class does not settle the case by itself, so the first character of the input decides
      // for all parts.
      if (UTF8IsFirstCharUpper(text.data(), static_cast<int>(text.size()))) {
        upper_first_all();
      } else {
        lower_all();
      }
      break;
    // The parts stay in the form the search gave them.
    default:
      VLOG(1) << "Keep word " << text << " lowercased";
      break;
  }
}

}  // namespace

absl::StatusOr<std::unique_ptr<CompoundSplitter>> CompoundSplitter::Create(
    const CompoundVocabularies& vocabularies) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<CompoundSplitter> splitter(new CompoundSplitter);
  absl::StatusOr<std::unique_ptr<WordMapper>> mapper =
      WordMapper::Create(kDefaultWordMapper);
  if (!mapper.ok()) return mapper.status();
  // Must be set before the loop, where each scorer is given the raw pointer. The member is
  // declared ahead of scorers_, so it is also destroyed after them.
  splitter->word_mapper_ = *std::move(mapper);
  for (const CompoundVocabulary& vocabulary : vocabularies.vocabularies()) {
    const int32_t language = vocabulary.language();
    VLOG(1) << "Add vocab for: "
            << i18n::languages::LanguageName(static_cast<Language>(language))
            << "\t" << vocabulary.hashed_words_size();
    // Checked explicitly because emplace would silently keep the first scorer and drop the second.
    if (splitter->scorers_.count(language) != 0) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Second compound vocabulary for language ", language));
    }
    for (uint64_t hash : vocabulary.exception_hashes()) {
      // Only the low 32 bits are kept, and Split cuts its fingerprint the same way; the two must
      // change together. The language in the key limits an exception to its own vocabulary.
      splitter->exception_set_.emplace(language, static_cast<uint32_t>(hash));
    }
    absl::StatusOr<std::unique_ptr<CompoundSplitterScorer>> scorer =
        CompoundSplitterScorer::Create(vocabulary, splitter->word_mapper_.get(),
                                       0);
    if (!scorer.ok()) return scorer.status();
    splitter->scorers_.emplace(language, *std::move(scorer));
  }
  return splitter;
}

bool CompoundSplitter::IsSupportedLanguage(Language language) const {
  return GetScorer(language) != nullptr;
}

bool CompoundSplitter::IsSupportedLanguage(
    absl::string_view language_code) const {
  Language language;
  if (!i18n::languages::LanguageFromCode(language_code, &language)) {
    LOG(ERROR) << "Could not get Language enum from code: " << language_code;
    return false;
  }
  return IsSupportedLanguage(language);
}

// The splitter keeps ownership, so the pointer is good only as long as the splitter lives.
const CompoundSplitterScorer* CompoundSplitter::GetScorer(
    Language language) const {
  auto it = scorers_.find(static_cast<int32_t>(language));
  return it == scorers_.end() ? nullptr : it->second.get();
}

bool CompoundSplitter::Split(absl::string_view text, Language language,
                             const CompoundSplitterOptions& options,
                             std::vector<std::string>* parts,
                             std::vector<std::string>* stems,
                             std::vector<std::string>* joints) const {
  // Emptied before any early return: SplitAndReplace reads empty parts as "keep the word",
  // whatever the return value.
  parts->clear();
  if (joints != nullptr) joints->clear();
  const CompoundSplitterScorer* scorer = GetScorer(language);
  if (scorer == nullptr) {
    VLOG(1) << "Unsupported language " << i18n::languages::LanguageName(language);
    return false;
  }
  const int32_t lang = static_cast<int32_t>(language);
  // The exception test runs on the mapped form of the full word, affixes included, so spellings
  // that map to the same key share one exception.
  const std::string key = word_mapper_->MapWord(lang, text);
  const uint32_t fingerprint = static_cast<uint32_t>(
      FingerprintInterleavedImplementation(key.data(), key.size()));
  if (exception_set_.count({lang, fingerprint}) != 0) {
    VLOG(1) << "Word " << text << " found in exception list";
    return false;
  }
  bool restore_case = false;
  if (!SplitWord(text, *scorer, options, parts, stems, joints, &restore_case)) {
    return false;
  }
  if (restore_case) RestoreCapitalization(text, parts);
  return true;
}

bool CompoundSplitter::SplitWord(absl::string_view text,
                                 const CompoundSplitterScorer& scorer,
                                 const CompoundSplitterOptions& options,
                                 std::vector<std::string>* parts,
                                 std::vector<std::string>* stems,
                                 std::vector<std::string>* joints,
                                 bool* restore_case) const {
  absl::string_view rest = text;
  const auto [prefix, prefix_replacement] =
      scorer.GetLongestSeparablePrefix(rest);
  // The prefix goes first, so the suffix is sought only in what remains and the two cannot
  // overlap.
  rest.remove_prefix(prefix.size());
  const auto [suffix, suffix_replacement] =
      scorer.GetLongestSeparableSuffix(rest);
  rest.remove_suffix(suffix.size());
  const bool has_affix = !prefix.empty() || !suffix.empty();
  const std::string word = word_mapper_->MapWord(scorer.language(), rest);

  std::vector<absl::string_view> chars;
  // Splitting an empty text yields one empty piece, which would make n 1 instead of 0. The pieces
  // are views into `word`, which must outlive them.
  if (!word.empty()) {
    chars = absl::StrSplit(word, UTF8StringUtils::FixedUTF8Length(1));
  }
  const int n = static_cast<int>(chars.size());
  // Two parts need at least twice the minimal length: with a minimum of 3, five characters are too
  // few. An affix lifts the limit, as it can split the word alone. The cast keeps the doubling
  // from overflowing.
  if (n < 2 * static_cast<int64_t>(scorer.vocabulary().GetMinimalWordLength()) &&
      !has_affix) {
    VLOG(1) << "CS WORD TOO SHORT";
    return false;
  }

  // The search.
  std::vector<double> cost(n + 1, CompoundSplitterScorer::kMaxCost);
  std::vector<BackPointer> cells(n + 1);
  cost[0] = 0;
  const int max_length =
      std::min<int32_t>(scorer.vocabulary().GetMaximalWordLength(), kMaxPartLength);
  std::vector<CompoundSplitterScorer::Candidate> candidates;
  // Parts only lead rightwards, so the cost and cell of `start` are final once the loop gets
  // there. Boundaries no part reaches are skipped.
  for (int start = 0; start < n; ++start) {
    if (cost[start] == CompoundSplitterScorer::kMaxCost) continue;
    const bool previous_is_joint = scorer.HasJointMorpheme(cells[start].part);
    std::string sub;
    for (int end = start + 1; end <= std::min(start + max_length, n); ++end) {
      // Grows by one whole character per step, so a multi-byte character is never cut.
      sub.append(chars[end - 1].data(), chars[end - 1].size());
      scorer.NormalizeWord(sub, &candidates);
      // An inner part touches neither end of the word. With n = 10, characters 4 to 6 are inner,
      // while a part from 0 or up to 10 is not.
      const bool inner = start > 0 && end < n;
      const bool last = end == n;
      for (const auto& [form, extra] : candidates) {
        double p = scorer.Costs(form, inner, last) + extra;
        // Two linking elements may not follow each other inside a word.
        if (inner && previous_is_joint && scorer.HasJointMorpheme(form)) {
          p = CompoundSplitterScorer::kMaxCost;
        }
        bool accept = p < CompoundSplitterScorer::kMaxCost;
        // A last part with an end morpheme may not come directly after a linking element.
        if (accept && last && scorer.HasEndMorpheme(form)) {
          accept = !previous_is_joint;
        }
        // The strict comparison lets the earlier find win a tie. Starts run upwards, so for the
        // same end that is the longer part.
        if (accept && cost[start] + p < cost[end]) {
          cost[end] = cost[start] + p;
          // Stores the normalized form, which can differ from the characters it covers; this form
          // is what the caller gets back.
          cells[end] = {start, form};
          VLOG(3) << "localcosts: " << p << " " << form;
        }
      }
    }
  }

  // 0 means one part covers the whole word, -1 that no chain of parts reaches its end or that the
  // affixes left nothing to search.
  if (cells[n].previous <= 0) {
    if (cells[n].previous == -1 && !has_affix) {
      VLOG(1) << "CS NOTHING FOUND";
      return false;
    }
    // One part (or none): only separable affixes can split the word.
    if (!prefix.empty() && !prefix_replacement.empty()) {
      parts->push_back(prefix_replacement);
    }
    if (has_affix) {
      // The remainder is kept whole even if the vocabulary does not cover it. An affix with an
      // empty replacement is dropped without a trace.
      if (!word.empty()) parts->push_back(word);
      if (!suffix.empty() && !suffix_replacement.empty()) {
        parts->push_back(suffix_replacement);
      }
      VLOG(1) << "CS WORD CAN BE EXPLAINED WITH SEPARABLE AFFIXES";
    } else {
      VLOG(1) << "CS WORD CAN BE EXPLAINED BUT NO SPLITS FOUND";
    }
    return true;
  }

  VLOG(2) << "Scores for word " << text;
  // Collected back to front, suffix first and prefix last, because the cells lead from the end to
  // the start; the reversal below restores reading order. For boundaries 0, 4 and 7 the part 4-7
  // is found before 0-4.
  std::vector<std::string> found;
  if (!suffix.empty() && !suffix_replacement.empty()) {
    found.push_back(suffix_replacement);
  }
  for (int at = n; at > 0; at = cells[at].previous) {
    VLOG(2) << cells[at].part << ":" << cost[at];
    found.push_back(cells[at].part);
  }
  if (!prefix.empty() && !prefix_replacement.empty()) {
    found.push_back(prefix_replacement);
  }
  std::reverse(found.begin(), found.end());

  // Linking elements between parts.
  if (found.size() >= 3) {
    bool previous_was_joint = false;
    // The first and last entries are never taken as linking elements, as they have no part on one
    // side.
    for (size_t k = 1; k + 1 < found.size(); ++k) {
      VLOG(1) << "Compound part: " << found[k];
      if (scorer.HasJointMorpheme(found[k])) {
        if (options.attach_joint_morphemes) found[k - 1] += found[k];
        if (joints != nullptr) joints->push_back(found[k]);
        // Emptied rather than erased, so the indices stay valid. The join then leaves two blanks
        // in a row, which SplitAtBlanks skips; it also cuts any entry that contains a blank
        // itself.
        found[k].clear();
        previous_was_joint = true;
      } else {
        if (joints != nullptr && !previous_was_joint) joints->emplace_back();
        previous_was_joint = false;
      }
    }
  }

  *parts = SplitAtBlanks(absl::StrJoin(found, " "));
  *stems = *parts;
  if (!parts->empty()) {
    std::string form;
    uint32_t count = 0;
    // Only the last part may carry an end morpheme, so only its stem is reduced. Stems keep the
    // case of the search, since Split recapitalizes just the parts.
    scorer.HasWordUsingEndMorphemes(parts->back(), &form, &count);
    stems->back() = form;
  }
  *restore_case = true;
  return true;
}

bool CompoundSplitter::Split(absl::string_view text, Language language,
                             std::vector<std::string>* parts) const {
  std::vector<std::string> stems;
  return Split(text, language, CompoundSplitterOptions(), parts, &stems,
               nullptr);
}

// Clears the parts for an unknown code too, so results of an earlier call cannot be mistaken for
// this one's.
bool CompoundSplitter::Split(absl::string_view text,
                             absl::string_view language_code,
                             std::vector<std::string>* parts) const {
  Language language;
  if (!i18n::languages::LanguageFromCode(language_code, &language)) {
    LOG(ERROR) << "Could not get Language enum from code: " << language_code;
    parts->clear();
    return false;
  }
  return Split(text, language, parts);
}

bool CompoundSplitter::SplitAndReplace(Language language,
                                       const CompoundSplitterOptions& options,
                                       std::string* text) const {
  if (!IsSupportedLanguage(language)) return false;
  bool split_any = false;
  // Empty fields are kept, so the number of tabs does not change. The fields are copies, which
  // lets the text be overwritten at the end.
  std::vector<std::string> fields = absl::StrSplit(*text, '\t');
  std::vector<std::string> parts;
  std::vector<std::string> stems;
  for (std::string& field : fields) {
    VLOG(1) << field;
    std::vector<std::string> pieces;
    for (const std::string& piece : SplitAtBlanks(field)) {
      // The result is not needed: a failure and a word kept whole both leave the parts empty, and
      // the piece is then copied unchanged.
      Split(piece, language, options, &parts, &stems, nullptr);
      if (parts.empty()) {
        pieces.push_back(piece);
      } else {
        pieces.insert(pieces.end(), parts.begin(), parts.end());
        // Also set when a single part comes back, as when an affix is removed without a
        // replacement.
        split_any = true;
      }
    }
    field = absl::StrJoin(pieces, " ");
  }
  *text = absl::StrJoin(fields, "\t");
  VLOG(1) << *text;
  return split_any;
}

bool CompoundSplitter::SplitAndReplace(Language language,
                                       std::string* text) const {
  return SplitAndReplace(language, CompoundSplitterOptions(), text);
}

bool CompoundSplitter::SplitAndReplace(absl::string_view language_code,
                                       std::string* text) const {
  Language language;
  if (!i18n::languages::LanguageFromCode(language_code, &language)) {
    LOG(ERROR) << "Could not get Language enum from code: " << language_code;
    return false;
  }
  return SplitAndReplace(language, text);
}

const CompoundSplitter& GetSingletonCompoundSplitter() {
  // A fatal log ends the process, so no return statement follows.
  LOG(FATAL) << "Not supported for mobile applications";
}

}  // namespace nlp
