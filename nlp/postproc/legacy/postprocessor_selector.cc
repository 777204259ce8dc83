/*
 * Maps a language to a component type, fetches or creates that component and runs it over a text
 * while guarding the token count. PostProcessString loads the text and hands over to PostProcess,
 * which gets its component from ComponentFor. That method asks the process-wide factory first and,
 * on a miss, creates the component from the spec that ComponentSpec builds out of the routing
 * table. The selector has no data of its own: the components live in the factory, and the routing
 * table is built once and only read afterwards.
 */
#include "nlp/postproc/legacy/postprocessor_selector.h"

#include <vector>

#include "absl/base/call_once.h"
#include "absl/container/flat_hash_map.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "glog/logging.h"
#include "i18n/languages/language_util.h"
#include "nlp/postproc/legacy/postproc_component.h"
#include "nlp/postproc/legacy/postproc_component_factory.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using ::i18n::languages::Language;

// Used for every value that the routing table lacks, which includes UNKNOWN_LANGUAGE and even
// numbers outside the enum. The range check is made in ComponentFor, not here.
constexpr char kDefaultComponent[] = "LatinPostprocessor";

// The languages that a script-specific component postprocesses.
const absl::flat_hash_map<Language, const char*>& RoutingTable() {
  // The language guarantees that one thread runs this initialiser while others wait. The map is
  // never deleted, so it stays usable during process exit, and its values are string literals
  // whose pointers remain valid as long.
  static const auto* const table = [] {
    using namespace ::i18n::languages;  // NOLINT: the enum values
    auto* t = new absl::flat_hash_map<Language, const char*>;
    for (Language l : {ARABIC, PASHTO, PERSIAN, SINDHI, URDU}) {
      (*t)[l] = "ArabicPostprocessor";
    }
    for (Language l : {CHINESE, CHINESE_T, CREOLES_AND_PIDGINS_OTHER}) {
      (*t)[l] = "ChinesePostprocessor";
    }
    (*t)[KOREAN] = "KoreanPostprocessor";
    (*t)[JAPANESE] = "JapanesePostprocessor";
    (*t)[KAZAKH] = "KazakhPostprocessor";
    for (Language l : {BURMESE, KHMER, LAOTHIAN, THAI}) {
      (*t)[l] = "ThaiPostprocessor";
    }
    // Marathi is not in this list, so it takes the Latin default and keeps "." where Hindi gets a
    // danda.
    for (Language l : {BENGALI, HINDI, NEPALI, ORIYA, SANSKRIT}) {
      (*t)[l] = "DandaPostprocessor";
    }
    return t;
  }();
  return *table;
}

// Writes a text for the error report: per line "SNT", then per piece of
// the line between spaces "TOKEN: '<piece>'" (empty pieces kept).
void Dump(absl::string_view text) {
  // Splitting an empty string yields one empty piece, so an empty text still writes "SNT" and
  // "TOKEN: ''". A token that itself holds a space is written as two pieces, so the number of
  // TOKEN lines can exceed the token count.
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    VLOG_USER_TEXT << "SNT";
    for (absl::string_view piece : absl::StrSplit(line, ' ')) {
      VLOG_USER_TEXT << "TOKEN: '" << piece << "'";
    }
  }
}

}  // namespace

const PostProcessorSelector*
PostProcessorSelector::GetSingletonPostProcessorSelector() {
  static absl::once_flag once;
  static const PostProcessorSelector* selector = nullptr;
  // Returning from call_once orders the read of the pointer below after the write, so a plain
  // pointer is enough.
  absl::call_once(once, [] { selector = new PostProcessorSelector; });
  return selector;
}

const char* PostProcessorSelector::ComponentType(Language language) {
  const auto& table = RoutingTable();
  auto it = table.find(language);
  return it == table.end() ? kDefaultComponent : it->second;
}

// KAZAKH, for example, gives "KazakhPostprocessor/kk:language=KAZAKH". The factory can look a
// component up by this same string, so a change of format changes the key as well.
std::string PostProcessorSelector::ComponentSpec(Language language) {
  return absl::StrCat(ComponentType(language), "/",
                      i18n::languages::LanguageCode(language),
                      ":language=", i18n::languages::LanguageName(language));
}

PostProcessorSelector::PostProcessorSelector() = default;

const PostprocComponent* PostProcessorSelector::ComponentFor(
    Language language) const {
  PostprocComponentFactory* factory =
      PostprocComponentFactory::GetSingletonFactory();
  // The usual path once a language has been used. Two threads may both miss here on first use and
  // both go on to create; they still end up with the same component, because a repeated spec
  // yields the first one.
  if (const PostprocComponent* existing = factory->GetComponent(language)) {
    return existing;
  }
  // This has to come before the CHECK: a bad value from a caller should give null and then an
  // error status, not end the process.
  if (language < 0 || language >= i18n::languages::NUM_LANGUAGES) return nullptr;
  // The specs are built from the language table: one that does not make a
  // component is a broken table. Creating a spec twice returns the first.
  const std::string spec = ComponentSpec(language);
  // CHECK evaluates its argument in every build mode, so the creation may stand inside it. With
  // DCHECK the component would not be created in optimised builds.
  CHECK(factory->CreateComponent(spec) != nullptr)
      << "PostprocComponentFactory::GetSingletonFactory()->CreateComponent("
         " spec) != nullptr";
  return factory->GetComponent(language);
}

absl::Status PostProcessorSelector::PostProcessString(
    const Language& language, absl::string_view target_text,
    absl::string_view source_text, bool is_partial_sentence,
    bool is_title_or_headline, PreProcText* text) const {
  // Checked here as well as in PostProcess because Set dereferences the pointer first. The text is
  // loaded before the language is looked at, so a rejected language still leaves the target text
  // in it.
  if (text == nullptr) return absl::InvalidArgumentError("pptext is null");
  text->Set(target_text);
  return PostProcess(language, source_text, is_partial_sentence,
                     is_title_or_headline, text);
}

absl::Status PostProcessorSelector::PostProcess(const Language& language,
                                                absl::string_view source_text,
                                                bool is_partial_sentence,
                                                bool is_title_or_headline,
                                                PreProcText* text) const {
  if (text == nullptr) return absl::InvalidArgumentError("pptext is null");
  // Both values must be taken now, since the component edits the text in place. The string is
  // needed only for the report but is built on each call, as the failure is not known beforehand.
  const int token_count = text->NTokens();
  const std::string raw_before = text->GetRawString(" ", "\n");

  const PostprocComponent* component = ComponentFor(language);
  if (component == nullptr) {
    return absl::InvalidArgumentError(
        absl::StrCat("No postprocessor for language: ",
                     i18n::languages::LanguageName(language)));
  }
  const absl::Status status = component->Postprocess(
      PostprocOptions(language, source_text, is_partial_sentence,
                      is_title_or_headline),
      text);
  // With an equal count the component's own status is passed on, whether good or bad. With a
  // different count that status is dropped in favour of the Internal error, and the text stays as
  // the component left it.
  if (text->NTokens() == token_count) return status;

  // The report names the language, the counts and the flags; the texts
  // themselves are the user's and go to the verbose log only.
  LOG(ERROR) << "Postprocessing changed the number of tokens, which is an "
                "error.";
  LOG(ERROR) << "Language: " << i18n::languages::LanguageName(language);
  LOG(ERROR) << "Number of tokens in raw sentence: " << token_count;
  Dump(raw_before);
  LOG(ERROR) << "Number of tokens in postprocessed sentence: "
             << text->NTokens();
  Dump(text->GetRawString(" ", "\n"));
  VLOG_USER_TEXT << "SOURCE TEXT";
  Dump(source_text);
  LOG(ERROR) << "IS_PARTIAL_SENTENCE: "
             << (is_partial_sentence ? "true" : "false");
  LOG(ERROR) << "IS_TITLE_OR_HEADLINE: "
             << (is_title_or_headline ? "true" : "false");
  return absl::InternalError("Postprocessing changed the number of tokens.");
}

}  // namespace legacy_postproc
}  // namespace nlp
