#include "translating/native_app/dictionary/text_rules/english_to_spanish_rewrites.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Words before a noun pair that say it is one: determiners and prepositions.
bool IsDeterminerOrPreposition(absl::string_view word) {
  static const auto* const words = new absl::flat_hash_set<absl::string_view>{
      "the",  "a",    "an",   "this", "that", "these", "those", "no",   "each", "every",
      "any",  "some", "all",  "your", "its",  "their", "our",   "my",   "his",  "her",
      "of",   "in",   "for",  "on",   "with", "from",  "by",    "at",   "into", "per",
      "as"};
  return words->contains(word);
}

// Words before a noun that say it is one.
bool IsDeterminer(absl::string_view word) {
  static const auto* const words = new absl::flat_hash_set<absl::string_view>{
      "the", "a",   "an",   "this", "that", "these", "those", "no",  "each",
      "every", "any", "some", "your", "its", "their", "our",  "my",  "his", "her"};
  return words->contains(word);
}

// Words that start a verb's object: the word after "to" is a verb there,
// not a noun ("a way to change the file").
bool StartsObject(absl::string_view word) {
  return IsDeterminer(word) || word == "it" || word == "them" || word == "me" || word == "us" ||
         word == "all" || word == "more";
}

// Nouns whose infinitive Spanish joins with "de" ("una forma de cifrar");
// the others take "para" ("una herramienta para hacer").
bool TakesDe(absl::string_view noun) {
  static const auto* const nouns = new absl::flat_hash_set<absl::string_view>{
      "way",       "ways",        "time",     "chance",    "chances", "right",   "rights",
      "attempt",   "attempts",    "ability",  "possibility", "opportunity", "opportunities",
      "permission", "permissions", "decision", "intention", "desire",  "idea",    "need",
      "courage",   "freedom",     "power",    "obligation", "duty"};
  return nouns->contains(noun);
}

// Verbs whose object is the subject of an infinitive after it ("allow a
// city to grow", "cause the villagers to flee"): that "to" stays.
bool TakesObjectAndInfinitive(absl::string_view verb) {
  static const auto* const verbs = new absl::flat_hash_set<absl::string_view>{
      "allow", "cause", "enable", "let", "permit", "force", "tell", "told", "ask", "want",
      "require", "help", "get", "expect", "invite", "urge", "order", "persuade", "set",
      "for"};  // "for a city to grow"
  for (absl::string_view ending : {"", "s", "ed", "d", "ing"}) {
    if (absl::EndsWith(verb, ending) &&
        verbs->contains(verb.substr(0, verb.size() - ending.size()))) {
      return true;
    }
  }
  return false;
}

// Words after "is" that are no adjectives ("is very", "is not").
bool IsEnglishDegree(absl::string_view word) {
  static const auto* const words = new absl::flat_hash_set<absl::string_view>{
      "very", "too", "so", "quite", "rather", "more", "most", "less", "not", "also", "only",
      "still", "always", "never", "often", "already", "just", "now", "then", "there", "here"};
  return words->contains(word);
}

// Words the entries may show after "the" and "this" that modify a noun
// before it as no noun does ("the first warrior", "two dynasties"), or that
// join clauses.
bool IsQuantifierOrOrdinal(absl::string_view word) {
  static const auto* const words = new absl::flat_hash_set<absl::string_view>{
      "first", "second", "third", "fourth", "fifth", "last",  "next",    "same",    "other",
      "own",   "only",   "such",  "many",   "much",  "few",   "several", "various", "both",
      "either", "neither", "one", "two",    "three", "four",  "five",    "six",     "seven",
      "eight", "nine",   "ten",   "hundred", "thousand", "million",
      // Conjunctions the entries show as nouns too ("for a while").
      "while", "once", "since", "until"};
  return words->contains(word);
}

// A word of lower-case ASCII letters only (no name, acronym, number or
// punctuation).
bool IsLowerWord(absl::string_view word) {
  return !word.empty() &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Short words a title leaves in lower case ("Tools for the Web").
bool IsTitleSmallWord(absl::string_view word) {
  static const auto* const words = new absl::flat_hash_set<absl::string_view>{
      "a",  "an", "the", "and", "or",   "nor",  "but", "of", "in", "on", "at", "to",
      "by", "for", "from", "with", "into", "as", "vs", "via", "per"};
  return words->contains(word);
}

// A word of one capital and lower-case ASCII letters after it ("Level").
bool IsCapitalizedWord(absl::string_view word) {
  return word.size() > 1 && absl::ascii_isupper(word[0]) && IsLowerWord(word.substr(1));
}

// Whether `words` are written as a title ("Ink Level", "Tools for the
// Web"): two or more capitalized words, and no word of lower-case letters
// but the short ones a title leaves so. Its capitals then say nothing of
// names: a word of them is looked up as the lower-case word.
bool IsTitleCase(const std::vector<absl::string_view>& words) {
  size_t capitalized = 0;
  for (absl::string_view word : words) {
    if (IsCapitalizedWord(word)) {
      ++capitalized;
    } else if (IsLowerWord(word) && !IsTitleSmallWord(word)) {
      return false;
    }
  }
  return capitalized >= 2;
}

// What the package's entries tell of words, each question asked once.
class Lexicon {
 public:
  explicit Lexicon(const HasEntry& has_entry) : has_entry_(has_entry) {}

  bool Has(absl::string_view first, absl::string_view second) {
    const std::string key = absl::StrJoin({first, second}, " ");
    const auto found = known_.find(key);
    if (found != known_.end()) return found->second;
    const bool has = has_entry_({first, second});
    known_.emplace(key, has);
    return has;
  }

  bool Singular(absl::string_view word) { return Has("this", word); }
  bool Plural(absl::string_view word) { return Has("these", word); }
  bool Noun(absl::string_view word) {
    return IsLowerWord(word) && word.size() > 1 && !IsQuantifierOrOrdinal(word) &&
           Has("the", word) && (Singular(word) || Plural(word));
  }
  // An adjective or participle after "is", or the negation of one that
  // has no entry of its own there ("invalid": "is valid").
  bool Adjective(absl::string_view word) {
    if (!IsLowerWord(word) || IsEnglishDegree(word)) return false;
    if (Has("is", word)) return true;
    for (absl::string_view prefix : {"un", "in", "im", "non", "dis"}) {
      if (absl::StartsWith(word, prefix) && word.size() >= prefix.size() + 4 &&
          Has("is", word.substr(prefix.size()))) {
        return true;
      }
    }
    return false;
  }
  // Whether `word` may be a verb whose subject is the noun `subject`.
  bool VerbAfter(absl::string_view subject, absl::string_view word) {
    return (Singular(subject) && Has("it", word)) || (Plural(subject) && Has("they", word));
  }
  // The gerund of the verb `verb` (one with an entry after "to") that the
  // entries hold after a preposition, or "".
  std::string Gerund(absl::string_view verb) {
    if (!IsLowerWord(verb) || !Has("to", verb)) return "";
    const std::string v(verb);
    std::vector<std::string> forms;
    if (absl::EndsWith(v, "ie")) forms.push_back(v.substr(0, v.size() - 2) + "ying");
    if (absl::EndsWith(v, "e") && !absl::EndsWith(v, "ee") && v.size() > 2) {
      forms.push_back(v.substr(0, v.size() - 1) + "ing");
    }
    forms.push_back(v + "ing");
    forms.push_back(v + v.back() + "ing");
    for (const std::string& form : forms) {
      if (Has("for", form) || Has("of", form)) return form;
    }
    return "";
  }

 private:
  const HasEntry& has_entry_;
  absl::flat_hash_map<std::string, bool> known_;
};

// The longest run of nouns a rewrite reorders; a longer one stays.
constexpr size_t kMaxNounRun = 4;

// A noun's words in a run: where it starts and how many words it has (two
// where the entries hold the pair, "file names").
struct NounUnit {
  size_t begin;
  size_t length;
};

// The nouns of the run at `words[at]` (written `first` there), or nothing
// where fewer than two nouns would be reordered. The run ends before an
// adjective and before a noun that may be the verb of the one before it
// ("the network traffic monitors it", "the train leaves") but for a pair
// the entries hold ("file names").
std::vector<NounUnit> NounRun(Lexicon& lexicon, const std::vector<absl::string_view>& words,
                              size_t at, absl::string_view first) {
  auto word = [&](size_t k) { return k == at ? first : words[k]; };
  size_t end = at;
  while (end < words.size() && end - at <= kMaxNounRun && lexicon.Noun(word(end)) &&
         !lexicon.Adjective(word(end)) &&
         (end == at || lexicon.Has(word(end - 1), word(end)) ||
          !lexicon.VerbAfter(word(end - 1), word(end)))) {
    ++end;
  }
  std::vector<NounUnit> units;
  if (end - at > kMaxNounRun) return units;
  for (size_t k = at; k < end;) {
    const size_t length = k + 1 < end && lexicon.Has(word(k), word(k + 1)) ? 2 : 1;
    units.push_back({k, length});
    k += length;
  }
  if (units.size() < 2) units.clear();
  return units;
}

}  // namespace

bool EntryAnswers::Has(const std::vector<absl::string_view>& phrase, const HasEntry& has_entry) {
  std::string key;
  for (absl::string_view word : phrase) absl::StrAppend(&key, word.size(), ":", word);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = answers_.find(key);
    if (found != answers_.end()) return found->second;
  }
  // Asked outside the lock: another thread may ask the same meanwhile, and
  // gets the same answer.
  const bool has = has_entry(phrase);
  std::lock_guard<std::mutex> lock(mutex_);
  if (answers_.size() >= kMaxAnswers) answers_.clear();
  answers_.emplace(key, has);
  return has;
}

std::vector<std::string> RewriteEnglishForSpanish(const std::vector<absl::string_view>& source,
                                                  const HasEntry& has_entry) {
  Lexicon lexicon(has_entry);
  std::vector<std::string> lower;
  for (absl::string_view word : source) lower.push_back(absl::AsciiStrToLower(word));
  const size_t n = source.size();
  // The words as the rules see them: those of a title in lower case.
  std::vector<absl::string_view> words = source;
  if (IsTitleCase(source)) {
    for (size_t i = 0; i < n; ++i) {
      if (IsCapitalizedWord(source[i])) words[i] = lower[i];
    }
  }
  // Whether a determiner stands before word `i`, adjectives and nouns
  // between ("a new network tool"), and no verb of TakesObjectAndInfinitive
  // before it.
  auto determiner_before = [&](size_t i) {
    for (size_t k = i; k-- > 0 && k + 3 >= i;) {
      if (IsDeterminer(lower[k])) return k == 0 || !TakesObjectAndInfinitive(lower[k - 1]);
      if (!lexicon.Adjective(words[k]) && !lexicon.Noun(words[k])) return false;
    }
    return false;
  };
  std::vector<std::string> out;
  out.reserve(n + 2);
  for (size_t i = 0; i < n; ++i) {
    // A run of nouns after a determiner or preposition (or an adjective
    // after one), or one that starts the sentence where its first word is no
    // verb ("copy files"): the head, then each modifier before it after
    // "of", nearest first.
    const bool starts = i == 0 || lower[i - 1] == ":";
    if (i + 1 < n &&
        ((starts && !lexicon.Has("to", lower[i]) && !lexicon.Has("it", lower[i])) ||
         (i >= 1 && IsDeterminerOrPreposition(lower[i - 1])) ||
         (i >= 2 && IsDeterminerOrPreposition(lower[i - 2]) && lexicon.Adjective(words[i - 1])))) {
      // The first word of a sentence may have its capital.
      const absl::string_view first =
          starts && words[i].size() > 1 && absl::ascii_isupper(words[i][0]) &&
                  IsLowerWord(words[i].substr(1))
              ? absl::string_view(lower[i])
              : words[i];
      const std::vector<NounUnit> units = NounRun(lexicon, words, i, first);
      if (!units.empty()) {
        for (size_t u = units.size(); u-- > 0;) {
          if (u + 1 < units.size()) out.emplace_back("of");
          for (size_t k = units[u].begin; k < units[u].begin + units[u].length; ++k) {
            out.emplace_back(k == i ? first : words[k]);
          }
        }
        i = units.back().begin + units.back().length - 1;
        continue;
      }
    }
    // "to" and a verb after a noun: a preposition and the gerund.
    if (lower[i] == "to" && i >= 2 && i + 1 < n && lexicon.Noun(words[i - 1]) &&
        determiner_before(i - 1)) {
      const std::string gerund = lexicon.Gerund(words[i + 1]);
      if (!gerund.empty() &&
          (!lexicon.Noun(words[i + 1]) || (i + 2 < n && StartsObject(lower[i + 2])))) {
        out.emplace_back(TakesDe(words[i - 1]) ? "of" : "for");
        out.push_back(gerund);
        ++i;
        continue;
      }
    }
    out.emplace_back(source[i]);
  }
  return out;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
