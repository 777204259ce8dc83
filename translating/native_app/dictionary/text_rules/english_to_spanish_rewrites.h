// Rewrites of an English sentence's words before the phrase-based search
// translates them into Spanish, for two constructions that Spanish builds
// with a preposition English does without, and that the search, which keeps
// the order of the words it gets and writes no word without a source word,
// cannot build from the package's entries alone:
//
//   - nouns that modify the noun after them, where the entries hold no
//     translation of the pair (the texts did not show it): "the network
//     traffic" -> "the traffic of network" ("el tráfico de red"), "the
//     version control tools" -> "the tools of control of version" ("las
//     herramientas de control de versión"); a pair the entries hold stays
//     one noun ("the file names list" -> "the list of file names");
//   - "to" and a verb after a noun: "a tool to do" -> "a tool for doing"
//     ("una herramienta para hacer"), "a way to encrypt" -> "a way of
//     encrypting" ("una forma de cifrar"); the package's entries of a
//     gerund after a preposition give the infinitive.
//
// What a word is, the package's entries tell (`has_entry`: whether a source
// phrase of these words has an entry of its own, the words in lower case): a
// noun has entries after "the" and after "this" or "these", which the
// package makes for nouns only; an adjective or participle after "is"; a
// verb form after "it" (one of the third person singular, or a past) or
// "they". Every rule is conservative: a run of nouns is rewritten only
// after a determiner or a preposition (or an adjective after one), or at the
// start of a sentence whose first word is no verb, so that a verb and its
// object ("copy files") stay; it ends before a noun that may be a verb whose
// subject the noun before is ("the train leaves"); not where a word may be
// an adjective ("the green tool", or "the tool green" as the reordering
// before gives it) or is written with a capital (names, acronyms), but in a
// line written as a title ("Ink Level", "Tools for the Network"), where a
// capital says nothing and the words are taken in lower case; not a run of
// more than four nouns. "to" is rewritten only after a noun after a
// determiner (adjectives and nouns between), and before a verb that is no
// noun or that an object follows ("a way to use the data").
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_ENGLISH_TO_SPANISH_REWRITES_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_ENGLISH_TO_SPANISH_REWRITES_H_

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"

namespace translating {
namespace native_app {
namespace mergeddict {

using HasEntry = std::function<bool(const std::vector<absl::string_view>&)>;

// The answers of a package's HasEntry kept from sentence to sentence (its
// entries do not change): the rewrites ask about the same few words before
// most nouns. Safe to use from several threads; forgets all its answers
// once it holds kMaxAnswers.
class EntryAnswers {
 public:
  static constexpr size_t kMaxAnswers = size_t{1} << 16;

  // The kept answer for `phrase`, or that of `has_entry`, then kept.
  bool Has(const std::vector<absl::string_view>& phrase, const HasEntry& has_entry);

 private:
  // std::mutex rather than absl::Mutex: the thread sanitizer sees its lock
  // and unlock without abseil being built for it.
  std::mutex mutex_;
  // By the phrase's words, each after its length and a colon; guarded by
  // mutex_.
  absl::flat_hash_map<std::string, bool> answers_;
};

// The words of `words` (tokens as the search gets them, in its order) with
// the rewrites above made; unchanged where none applies.
std::vector<std::string> RewriteEnglishForSpanish(const std::vector<absl::string_view>& words,
                                                  const HasEntry& has_entry);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEXT_RULES_ENGLISH_TO_SPANISH_REWRITES_H_
