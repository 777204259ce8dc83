#include "translating/native_app/dictionary/text_rules/spanish_agreement.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/strip.h"
#include "absl/types/optional.h"
#include "translating/native_app/dictionary/word_classes.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

enum class Gender { kMasculine, kFeminine, kUnknown };

struct Agreement {
  Gender gender;
  bool plural;
};

// The words that start a subject, with what they tell of its noun.
const absl::flat_hash_map<absl::string_view, Agreement>& Determiners() {
  static const auto* const determiners = new absl::flat_hash_map<absl::string_view, Agreement>{
      {"el", {Gender::kMasculine, false}},   {"la", {Gender::kFeminine, false}},
      {"los", {Gender::kMasculine, true}},   {"las", {Gender::kFeminine, true}},
      {"un", {Gender::kMasculine, false}},   {"una", {Gender::kFeminine, false}},
      {"unos", {Gender::kMasculine, true}},  {"unas", {Gender::kFeminine, true}},
      {"este", {Gender::kMasculine, false}}, {"esta", {Gender::kFeminine, false}},
      {"estos", {Gender::kMasculine, true}}, {"estas", {Gender::kFeminine, true}},
      {"ese", {Gender::kMasculine, false}},  {"esa", {Gender::kFeminine, false}},
      {"esos", {Gender::kMasculine, true}},  {"esas", {Gender::kFeminine, true}},
      {"mi", {Gender::kUnknown, false}},     {"mis", {Gender::kUnknown, true}},
      {"tu", {Gender::kUnknown, false}},     {"tus", {Gender::kUnknown, true}},
      {"su", {Gender::kUnknown, false}},     {"sus", {Gender::kUnknown, true}},
  };
  return *determiners;
}

// Copulas: singular to plural and back.
const absl::flat_hash_map<absl::string_view, absl::string_view>& Copulas() {
  static const auto* const copulas = [] {
    auto* map = new absl::flat_hash_map<absl::string_view, absl::string_view>();
    for (const auto& [singular, plural] : {std::pair<const char*, const char*>{"es", "son"},
                                           {"está", "están"},
                                           {"era", "eran"},
                                           {"estaba", "estaban"},
                                           {"fue", "fueron"},
                                           {"será", "serán"},
                                           {"estará", "estarán"},
                                           {"sea", "sean"},
                                           {"esté", "estén"},
                                           {"parece", "parecen"}}) {
      map->emplace(singular, plural);
      map->emplace(plural, singular);
    }
    return map;
  }();
  return *copulas;
}

bool IsPlural(absl::string_view copula) { return absl::EndsWith(copula, "n"); }

// Words that end a clause; the adjective before one is the clause's last.
bool EndsClause(absl::string_view word) {
  static const auto* const words = new absl::flat_hash_set<absl::string_view>{
      ".", ",", ";", ":", "!", "?", ")", "y", "e", "o", "u", "pero", "porque", "cuando", "si",
      "que"};
  return words->contains(word);
}

// An article after one of these starts no subject ("una de las casas").
bool IsPreposition(absl::string_view word) {
  static const auto* const words = new absl::flat_hash_set<absl::string_view>{
      "a", "de", "del", "en", "con", "para", "por", "sin", "sobre", "entre", "desde", "hasta"};
  return words->contains(word);
}

// Between a copula and its adjective.
bool IsDegree(absl::string_view word) {
  static const auto* const words = new absl::flat_hash_set<absl::string_view>{
      "muy", "demasiado", "tan", "bastante", "más", "menos", "ya", "también", "siempre", "nunca"};
  return words->contains(word);
}

// Words after a copula that end in -o or -a but are no adjectives.
bool IsNoAdjective(absl::string_view word) {
  static const auto* const words = new absl::flat_hash_set<absl::string_view>{
      "ahora", "nunca", "fuera", "dentro", "encima", "arriba", "abajo", "afuera", "adentro",
      "apenas", "pronto", "tanto", "cuanto", "algo", "nada", "esto", "eso", "aquello", "mucho",
      "poco", "demasiado", "bastante", "medio", "solo", "sólo", "luego", "claro", "temprano",
      "para", "como", "hacia", "contra", "todo", "toda", "aquí", "allí", "ahí", "allá", "acá",
      "así", "hoy", "ayer", "bien", "mal", "además", "todavía", "aún"};
  return words->contains(word) || Determiners().contains(word);
}

// The table's classes of `word`, or null (no table, or a word it lacks).
const WordClass* ClassOf(const WordClasses* classes, absl::string_view word) {
  return classes == nullptr ? nullptr : classes->Find(word);
}

// The gender and number of a word the table knows as a noun: kUnknown for
// a noun of either gender, `plural_if_both` for one of both numbers
// ("lunes"). None for a word it does not know as a noun.
absl::optional<Agreement> TableNounAgreement(const WordClass* word, bool plural_if_both) {
  if (word == nullptr || !word->noun) return absl::nullopt;
  const Gender gender = word->masculine && word->feminine ? Gender::kUnknown
                        : word->feminine                  ? Gender::kFeminine
                                                          : Gender::kMasculine;
  return Agreement{gender, word->singular && word->plural ? plural_if_both : word->plural};
}

// `adjective` in the gender and number of `agreement`, where the target
// words hold that form; else as it is. A word the table knows, but not as
// an adjective, stays as it is ("el juego modo", "las chicas juego").
std::string Inflect(const std::string& adjective, Agreement agreement,
                    const std::function<bool(absl::string_view)>& is_word,
                    const WordClasses* classes) {
  if (const WordClass* known = ClassOf(classes, adjective); known != nullptr && !known->adjective) {
    return adjective;
  }
  const absl::string_view a = adjective;
  const bool plural = absl::EndsWith(a, "s");
  const absl::string_view singular = plural ? a.substr(0, a.size() - 1) : a;
  std::vector<std::string> candidates;
  if (singular.size() > 2 && (absl::EndsWith(singular, "o") || absl::EndsWith(singular, "a"))) {
    const absl::string_view stem = singular.substr(0, singular.size() - 1);
    const char ending = agreement.gender == Gender::kUnknown ? singular.back()
                        : agreement.gender == Gender::kMasculine ? 'o'
                                                                 : 'a';
    std::string form(stem);
    form += ending;
    if (agreement.plural) form += 's';
    candidates.push_back(std::move(form));
  } else if (agreement.plural && !plural) {
    candidates = {adjective + "s", adjective + "es"};
    absl::string_view stem = a;
    if (absl::ConsumeSuffix(&stem, "z")) candidates.push_back(absl::StrCat(stem, "ces"));
  } else if (!agreement.plural && plural && a.size() > 3) {
    candidates = {std::string(singular)};
    absl::string_view stem = a;
    if (absl::ConsumeSuffix(&stem, "es")) candidates.emplace_back(stem);
    stem = a;
    if (absl::ConsumeSuffix(&stem, "ces")) candidates.push_back(absl::StrCat(stem, "z"));
  }
  for (const std::string& form : candidates) {
    if (form == adjective) return adjective;
    if (is_word(form)) return form;
  }
  return adjective;
}

// The farthest a copula stands after its subject's noun.
constexpr size_t kMaxWordsBeforeCopula = 4;

// The gender and number that the ending of `word` tells of a noun (or of
// the adjective that describes it) after an article, where it tells them
// nearly always: "-o", "-os" masculine, "-a", "-as", "-ción", "-dad", ...
// feminine, but for the common nouns that end otherwise ("el sistema",
// "la mano"). None for other endings and, unless `after_adjective` (an
// adjective stands between the article and the noun: "la nueva agua"), for
// a feminine noun that starts with a stressed "a", which takes "el" ("el
// agua").
absl::optional<Agreement> AgreementOfEnding(absl::string_view word,
                                            bool after_adjective = false) {
  static const auto* const exceptions = new absl::flat_hash_map<absl::string_view, Agreement>{
      {"sistema", {Gender::kMasculine, false}},   {"problema", {Gender::kMasculine, false}},
      {"programa", {Gender::kMasculine, false}},  {"tema", {Gender::kMasculine, false}},
      {"esquema", {Gender::kMasculine, false}},   {"idioma", {Gender::kMasculine, false}},
      {"clima", {Gender::kMasculine, false}},     {"diagrama", {Gender::kMasculine, false}},
      {"mapa", {Gender::kMasculine, false}},      {"día", {Gender::kMasculine, false}},
      {"planeta", {Gender::kMasculine, false}},   {"poema", {Gender::kMasculine, false}},
      {"teorema", {Gender::kMasculine, false}},   {"dilema", {Gender::kMasculine, false}},
      {"síntoma", {Gender::kMasculine, false}},   {"drama", {Gender::kMasculine, false}},
      {"enigma", {Gender::kMasculine, false}},    {"fantasma", {Gender::kMasculine, false}},
      {"panorama", {Gender::kMasculine, false}},  {"pijama", {Gender::kMasculine, false}},
      {"aroma", {Gender::kMasculine, false}},     {"lema", {Gender::kMasculine, false}},
      {"mano", {Gender::kFeminine, false}},       {"radio", {Gender::kFeminine, false}},
      {"foto", {Gender::kFeminine, false}},       {"moto", {Gender::kFeminine, false}},
      {"caos", {Gender::kMasculine, false}},      {"cosmos", {Gender::kMasculine, false}},
      {"atlas", {Gender::kMasculine, false}},     {"lunes", {Gender::kMasculine, false}},
      {"flor", {Gender::kFeminine, false}},       {"labor", {Gender::kFeminine, false}},
  };
  if (!after_adjective && (absl::StartsWith(word, "a") || absl::StartsWith(word, "á") ||
                           absl::StartsWith(word, "ha") || absl::StartsWith(word, "há"))) {
    return absl::nullopt;
  }
  if (const auto found = exceptions->find(word); found != exceptions->end()) {
    return found->second;
  }
  const bool plural = absl::EndsWith(word, "s");
  absl::string_view singular = word;
  if (plural) singular.remove_suffix(1);
  if (const auto found = exceptions->find(singular); plural && found != exceptions->end()) {
    return Agreement{found->second.gender, true};
  }
  if (absl::string_view stem = word; absl::ConsumeSuffix(&stem, "es")) {
    if (const auto found = exceptions->find(stem); found != exceptions->end()) {
      return Agreement{found->second.gender, true};
    }
  }
  for (absl::string_view ending : {"ción", "sión", "dad", "tad", "tud", "umbre"}) {
    if (absl::EndsWith(word, ending)) return Agreement{Gender::kFeminine, false};
  }
  for (absl::string_view ending : {"ciones", "siones", "dades", "tades", "tudes", "umbres"}) {
    if (absl::EndsWith(word, ending)) return Agreement{Gender::kFeminine, true};
  }
  // Nouns of agents and tools in "-or" ("el ordenador", "los editores")
  // and those in "-aje" are masculine; not the comparatives ("una mayor
  // parte", "la mejor").
  if (absl::EndsWith(word, "aje")) return Agreement{Gender::kMasculine, false};
  if (absl::EndsWith(word, "ajes")) return Agreement{Gender::kMasculine, true};
  const bool plural_or = absl::EndsWith(word, "ores");
  absl::string_view or_stem = word;
  if (absl::ConsumeSuffix(&or_stem, plural_or ? "ores" : "or") && or_stem.size() >= 3 &&
      !absl::EndsWith(or_stem, "i") && or_stem != "may" && or_stem != "men" &&
      or_stem != "mej") {
    return Agreement{Gender::kMasculine, plural_or};
  }
  if (singular.size() < 3) return absl::nullopt;
  if (absl::EndsWith(singular, "o")) return Agreement{Gender::kMasculine, plural};
  if (absl::EndsWith(singular, "a")) return Agreement{Gender::kFeminine, plural};
  return absl::nullopt;
}

// Adjectives that stand before their noun ("una nueva herramienta"), by
// their masculine singular form; those whose form there is shortened
// ("buen", "primer") and those of one form for both genders ("gran",
// "mejor") with theirs.
struct PrenominalAdjective {
  absl::string_view masculine;  // masculine singular, or the one singular
  absl::string_view shortened;  // before a masculine singular noun, or ""
  bool one_gender;
};

// The adjective `word` is a form of, or null.
const PrenominalAdjective* PrenominalAdjectiveOf(absl::string_view word) {
  static const auto* const adjectives = [] {
    static const PrenominalAdjective kAdjectives[] = {
        {"nuevo", "", false},    {"viejo", "", false},     {"bueno", "buen", false},
        {"malo", "mal", false},  {"pequeño", "", false},   {"primero", "primer", false},
        {"segundo", "", false},  {"tercero", "tercer", false}, {"último", "", false},
        {"mismo", "", false},    {"otro", "", false},      {"propio", "", false},
        {"único", "", false},    {"cierto", "", false},    {"antiguo", "", false},
        {"verdadero", "", false}, {"grande", "gran", true}, {"mejor", "", true},
        {"peor", "", true},
    };
    auto* map = new absl::flat_hash_map<std::string, const PrenominalAdjective*>();
    for (const PrenominalAdjective& a : kAdjectives) {
      const std::string m(a.masculine);
      map->emplace(m, &a);
      if (!a.shortened.empty()) map->emplace(std::string(a.shortened), &a);
      if (a.one_gender) {
        map->emplace(m + (absl::EndsWith(m, "e") ? "s" : "es"), &a);
      } else {
        const std::string stem = m.substr(0, m.size() - 1);
        for (const char* ending : {"a", "os", "as"}) map->emplace(stem + ending, &a);
      }
    }
    return map;
  }();
  const auto found = adjectives->find(word);
  return found == adjectives->end() ? nullptr : found->second;
}

// The form of `adjective` before a noun of `agreement`.
std::string PrenominalForm(const PrenominalAdjective& adjective, Agreement agreement) {
  const std::string m(adjective.masculine);
  if (adjective.one_gender) {
    if (agreement.plural) return m + (absl::EndsWith(m, "e") ? "s" : "es");
    return adjective.shortened.empty() ? m : std::string(adjective.shortened);
  }
  if (agreement.gender == Gender::kMasculine && !agreement.plural) {
    return adjective.shortened.empty() ? m : std::string(adjective.shortened);
  }
  const std::string stem = m.substr(0, m.size() - 1);
  return stem + (agreement.gender == Gender::kMasculine ? "o" : "a") +
         (agreement.plural ? "s" : "");
}

// The articles that a noun after them may correct: the search chose their
// gender and number on their own. "la", "las" and "los" are also pronouns
// before a verb ("la usa", "los usamos"): they are corrected only before a
// word that is plainly a noun (PlainNounAgreement) or before an adjective
// that stands before its noun.
const absl::flat_hash_map<absl::string_view, Agreement>& CorrectableArticles() {
  static const auto* const articles = new absl::flat_hash_map<absl::string_view, Agreement>{
      {"el", {Gender::kMasculine, false}},  {"la", {Gender::kFeminine, false}},
      {"los", {Gender::kMasculine, true}},  {"las", {Gender::kFeminine, true}},
      {"un", {Gender::kMasculine, false}},  {"una", {Gender::kFeminine, false}},
      {"unos", {Gender::kMasculine, true}}, {"unas", {Gender::kFeminine, true}},
  };
  return *articles;
}

bool IsPronounToo(absl::string_view article) {
  return article == "la" || article == "las" || article == "los";
}

// The gender and number of `word` where it is plainly a noun, never a verb
// form after a pronoun: the endings "-ción", "-dad", ... and their plurals,
// a masculine plural in "-os" (not the verbs' "-mos": "las usamos"), and the
// listed nouns whose ending misleads but that are no verb forms.
absl::optional<Agreement> PlainNounAgreement(absl::string_view word) {
  for (absl::string_view ending : {"ción", "sión", "dad", "tad", "tud", "umbre"}) {
    if (absl::EndsWith(word, ending)) return Agreement{Gender::kFeminine, false};
  }
  for (absl::string_view ending : {"ciones", "siones", "dades", "tades", "tudes", "umbres"}) {
    if (absl::EndsWith(word, ending)) return Agreement{Gender::kFeminine, true};
  }
  static const auto* const verb_forms_too = new absl::flat_hash_set<absl::string_view>{
      "programa", "programas", "tema", "temas", "mapa", "mapas"};
  const absl::optional<Agreement> agreement = AgreementOfEnding(word);
  if (!agreement.has_value() || verb_forms_too->contains(word)) return absl::nullopt;
  if (agreement->gender == Gender::kMasculine && agreement->plural &&
      absl::EndsWith(word, "os") && !absl::EndsWith(word, "mos")) {
    return agreement;
  }
  // The listed nouns: their ending tells another gender than theirs.
  const bool ending_feminine = absl::EndsWith(word, "a") || absl::EndsWith(word, "as");
  const bool ending_masculine = absl::EndsWith(word, "o") || absl::EndsWith(word, "os");
  if ((ending_feminine && agreement->gender == Gender::kMasculine) ||
      (ending_masculine && agreement->gender == Gender::kFeminine)) {
    return agreement;
  }
  return absl::nullopt;
}

// The article of the same kind ("el" definite, "un" indefinite) in another
// gender and number.
absl::string_view ArticleOf(absl::string_view article, Agreement agreement) {
  const bool definite =
      article == "el" || article == "la" || article == "los" || article == "las";
  const bool feminine = agreement.gender == Gender::kFeminine;
  if (definite) return agreement.plural ? (feminine ? "las" : "los") : (feminine ? "la" : "el");
  return agreement.plural ? (feminine ? "unas" : "unos") : (feminine ? "una" : "un");
}

// Whether `word` is a name the search passed through as it is written
// ("GNU", "Debian"): letters and digits alone, a capital among them.
bool IsNameToken(absl::string_view word) {
  bool capital = false;
  for (const char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) continue;
    if (!absl::ascii_isalnum(u)) return false;
    capital = capital || absl::ascii_isupper(u);
  }
  return capital;
}

// The most names between an article and its noun ("el GNU Emacs manual").
constexpr size_t kMaxNamesBeforeNoun = 3;

// The gender and number of the noun after the names at `first` of `w`,
// where it is plainly a noun: one the table knows as a noun and neither as
// a verb form nor as an adjective ("el GNU familia": "familia"; not "la
// NASA planea", "el End física"), or for a word it lacks, by an ending only
// nouns have ("el GNU aplicación"). The name may well be the noun itself
// ("el FBI investiga").
absl::optional<Agreement> NounAfterNames(const std::vector<std::string>& w, size_t first,
                                         const WordClasses* classes, bool plural_if_both) {
  size_t n = first;
  while (n < w.size() && n < first + kMaxNamesBeforeNoun && IsNameToken(w[n])) ++n;
  if (n == w.size()) return absl::nullopt;
  const WordClass* noun = ClassOf(classes, w[n]);
  if (noun == nullptr) return PlainNounAgreement(w[n]);
  if (noun->verb || noun->adjective) return absl::nullopt;
  return TableNounAgreement(noun, plural_if_both);
}

}  // namespace

void MakeSpanishArticlesAgree(const std::function<bool(absl::string_view)>& is_word,
                              std::vector<std::string>* words, const WordClasses* classes) {
  std::vector<std::string>& w = *words;
  for (size_t i = 0; i + 1 < w.size(); ++i) {
    const auto article = CorrectableArticles().find(w[i]);
    if (article == CorrectableArticles().end()) continue;
    const bool article_plural = article->second.plural;
    // An adjective before its noun takes the noun's gender and number, as
    // the article does ("un nuevo herramienta": "una nueva herramienta").
    const PrenominalAdjective* adjective = PrenominalAdjectiveOf(w[i + 1]);
    absl::optional<Agreement> noun;
    const WordClass* known = ClassOf(classes, w[i + 1]);
    if (IsNameToken(w[i + 1])) {
      // A noun's gender reaches its article across the names between them.
      noun = NounAfterNames(w, i + 1, classes, article_plural);
    } else if (adjective != nullptr && i + 2 < w.size()) {
      const WordClass* known_noun = ClassOf(classes, w[i + 2]);
      noun = known_noun != nullptr && known_noun->noun
                 ? TableNounAgreement(known_noun, article_plural)
                 : AgreementOfEnding(w[i + 2], /*after_adjective=*/true);
      if (noun.has_value() && noun->gender != Gender::kUnknown) {
        const std::string form = PrenominalForm(*adjective, *noun);
        // A pronoun before "otro" that agrees with the word after it
        // ("caer los otra vez").
        if (form == w[i + 1] && IsPronounToo(w[i]) && adjective->masculine == "otro") continue;
        if (form != w[i + 1] && is_word(form)) w[i + 1] = form;
      }
    } else if (known != nullptr && known->noun) {
      // The table tells a noun; a pronoun is read as one only before a
      // word that is no verb form ("la uso" stays).
      if (IsPronounToo(w[i]) && known->verb) continue;
      noun = TableNounAgreement(known, article_plural);
      // A feminine noun stressed on its opening "a" takes "el" and "un"
      // ("la agua": "el agua"), and "las", "unas" in the plural.
      if (noun.has_value() && known->takes_el && !noun->plural) noun->gender = Gender::kMasculine;
    } else if (known != nullptr && known->verb && IsPronounToo(w[i])) {
      continue;  // "los usa": a pronoun and a verb form
    } else if (IsPronounToo(w[i])) {
      noun = PlainNounAgreement(w[i + 1]);
    } else {
      noun = AgreementOfEnding(w[i + 1]);
    }
    if (!noun.has_value()) continue;
    // A noun of either gender keeps the article's ("la artista").
    if (noun->gender == Gender::kUnknown) noun->gender = article->second.gender;
    if (noun->gender == article->second.gender && noun->plural == article_plural) continue;
    w[i] = std::string(ArticleOf(w[i], *noun));
  }
}

namespace {

// Whether `noun`, after "el", "un", "del" or "al" and ending in "-a", is a
// feminine noun that starts with a stressed "a" ("el agua", "un arma"),
// not one of the masculine nouns of that shape ("el artista", "el
// atleta", "el axioma").
bool IsFeminineAfterEl(absl::string_view noun) {
  if (!(absl::StartsWith(noun, "a") || absl::StartsWith(noun, "á") ||
        absl::StartsWith(noun, "ha") || absl::StartsWith(noun, "há"))) {
    return false;
  }
  if (!absl::EndsWith(noun, "a")) return false;
  for (absl::string_view ending : {"ista", "eta", "auta", "ama", "ema", "oma"}) {
    if (absl::EndsWith(noun, ending)) return false;
  }
  const absl::optional<Agreement> agreement = AgreementOfEnding(noun, /*after_adjective=*/true);
  return agreement.has_value() && agreement->gender == Gender::kFeminine;
}

// Words in "-o" after a noun that describe no noun: numbers ("la página
// uno") and the words that are no adjectives.
bool IsNoPostnominalAdjective(absl::string_view word) {
  return word == "uno" || word == "cuatro" || word == "cinco" || word == "ciento" ||
         word == "mismo" || word == "despacio" || word == "tampoco" || word == "junto" ||
         IsNoAdjective(word) || EndsClause(word) || Copulas().contains(word) ||
         IsPreposition(word) || Determiners().contains(word);
}

// Whether `word` is written in lower-case letters only: no name or
// abbreviation ("la VPN servicio"), number or punctuation.
bool IsLowerCaseWord(absl::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !absl::ascii_islower(c)) return false;
  }
  return true;
}

// The gender and number of the noun phrase that `determiner` and `noun`
// start, where they tell them plainly: for a noun the table knows, its
// gender ("mi madre", "el agua") and the number both agree on; else the
// article's, or for "mi", "su", ... the noun's ending; "el agua" feminine.
// None where the two disagree in number, where the noun may be a verb
// after a pronoun ("la compro", "los usamos") or a noun of both genders
// ("su artista").
absl::optional<Agreement> NounPhraseAgreement(absl::string_view determiner,
                                              absl::string_view noun,
                                              const WordClasses* classes) {
  Agreement agreement;
  if (determiner == "del" || determiner == "al") {
    agreement = {Gender::kMasculine, false};
  } else {
    const auto found = Determiners().find(determiner);
    if (found == Determiners().end()) return absl::nullopt;
    agreement = found->second;
  }
  if (const WordClass* known = ClassOf(classes, noun); known != nullptr && known->noun) {
    if (agreement.plural ? !known->plural : !known->singular) return absl::nullopt;
    const absl::optional<Agreement> table = TableNounAgreement(known, agreement.plural);
    if (table->gender == Gender::kUnknown) {
      return agreement.gender == Gender::kUnknown ? absl::nullopt
                                                  : absl::make_optional(agreement);
    }
    // "la uso": a pronoun and a verb form.
    if (agreement.gender != Gender::kUnknown && table->gender != agreement.gender &&
        known->verb) {
      return absl::nullopt;
    }
    return table;
  }
  if (agreement.plural != absl::EndsWith(noun, "s") || absl::EndsWith(noun, "mos") ||
      absl::EndsWith(noun, "ista") || absl::EndsWith(noun, "istas")) {
    return absl::nullopt;
  }
  const absl::optional<Agreement> ending = AgreementOfEnding(noun);
  if (agreement.gender == Gender::kUnknown) {
    if (ending.has_value() && ending->plural != agreement.plural) return absl::nullopt;
    return ending.has_value() ? *ending : agreement;
  }
  if (agreement.gender == Gender::kMasculine && !agreement.plural && IsFeminineAfterEl(noun)) {
    return Agreement{Gender::kFeminine, false};
  }
  if (ending.has_value() && ending->gender != agreement.gender) return absl::nullopt;
  return agreement;
}

// Whether `word` has the ending of a regular participle ("ejecutado",
// "copiadas", "leído").
bool IsParticiple(absl::string_view word) {
  for (absl::string_view ending : {"ado", "ada", "ados", "adas", "ido", "ida", "idos", "idas",
                                   "ído", "ída", "ídos", "ídas"}) {
    if (word.size() > ending.size() && absl::EndsWith(word, ending)) return true;
  }
  return false;
}

// An adjective in "-o" after its noun takes the gender and number of the
// article before the noun ("una casa blanco" -> "una casa blanca", "los
// coches rojo" -> "los coches rojos", "el agua frío" -> "el agua fría"),
// and so does a second one joined to it ("blanca y roja"). Only singular
// "-o" forms are changed: a verb after its subject ("el coche funciona",
// "las casas cuesta") never ends so in the present.
void MakePostnominalAdjectivesAgree(const std::function<bool(absl::string_view)>& is_word,
                                    std::vector<std::string>* words,
                                    const WordClasses* classes) {
  std::vector<std::string>& w = *words;
  for (size_t i = 0; i + 2 < w.size(); ++i) {
    size_t n = i + 1;
    if (PrenominalAdjectiveOf(w[n]) != nullptr) ++n;
    // A participle where the noun should stand ("la generada archivo")
    // tells no noun's place; a noun of that ending that the table knows,
    // and not as an adjective, does ("la partida nueva").
    if (n + 1 >= w.size() || IsNoPostnominalAdjective(w[n]) || !IsLowerCaseWord(w[n])) continue;
    const WordClass* noun = ClassOf(classes, w[n]);
    if (IsParticiple(w[n]) && (noun == nullptr || !noun->noun || noun->adjective)) continue;
    const absl::optional<Agreement> agreement = NounPhraseAgreement(w[i], w[n], classes);
    if (!agreement.has_value()) continue;
    for (size_t a = n + 1; a < w.size(); a += 2) {
      const absl::string_view adjective = w[a];
      if (IsNoPostnominalAdjective(adjective) || !IsLowerCaseWord(adjective) ||
          adjective.size() < 3 || adjective == "no") {
        break;
      }
      // Only a singular in "-o": a plural one after a noun may be a noun
      // itself ("la lista archivos").
      const bool wrong = absl::EndsWith(adjective, "o") &&
                         (agreement->gender == Gender::kFeminine || agreement->plural);
      if (const WordClass* known = ClassOf(classes, adjective); known != nullptr) {
        // The table tells an adjective from a noun ("la partida modo"), and
        // one that is neither a noun nor a verb form too may take any form
        // ("las casas grande"; not "los bloques ficheros").
        if (known->adjective && (wrong || (!known->verb && !known->noun))) {
          w[a] = Inflect(w[a], *agreement, is_word, classes);
        }
      } else {
        // A word in "-o" after a noun may be a noun too ("la prueba
        // archivo"): where its stem makes a verb ("archivar"), its "-a"
        // form is that verb's, not an adjective's.
        const std::string verb = absl::StrCat(adjective.substr(0, adjective.size() - 1), "ar");
        if (wrong && !is_word(verb)) w[a] = Inflect(w[a], *agreement, is_word, classes);
      }
      if (a + 2 >= w.size() || (w[a + 1] != "y" && w[a + 1] != "e")) break;
    }
  }
}

// The most tokens a tag is cut into ("<", "a", "href", "=", ..., ">").
constexpr size_t kMaxTagTokens = 12;

void MakeWordsAgree(const std::function<bool(absl::string_view)>& is_word,
                    std::vector<std::string>* words, const WordClasses* classes) {
  MakeSpanishArticlesAgree(is_word, words, classes);
  MakePostnominalAdjectivesAgree(is_word, words, classes);
  std::vector<std::string>& w = *words;
  // The last adjective made to agree, past the end before the first.
  size_t agreed = w.size();
  for (size_t i = 0; i + 3 < w.size(); ++i) {
    const auto determiner = Determiners().find(w[i]);
    const absl::string_view noun = w[i + 1];
    // A subject of several nouns ("la casa y el coche son ...", "la casa,
    // el coche") or a part of one ("una de las casas") is left alone; a
    // clause of its own after a comma and a conjunction, or after a clause
    // that ended in an adjective ("la casa es roja y el coche ..."), is not.
    const bool joined =
        i > 0 && (w[i - 1] == "," || ((w[i - 1] == "y" || w[i - 1] == "e" || w[i - 1] == "o" ||
                                       w[i - 1] == "u") &&
                                      i >= 2 && w[i - 2] != "," && agreed != i - 2));
    if (determiner == Determiners().end() || EndsClause(noun) || noun == "de" ||
        Determiners().contains(noun) || joined || (i > 0 && IsPreposition(w[i - 1]))) {
      continue;
    }
    Agreement agreement = determiner->second;
    // The article and the noun disagree in number ("el datos"): which one
    // is right is not known.
    const WordClass* known = ClassOf(classes, noun);
    if (known != nullptr && known->noun) {
      if (agreement.plural ? !known->plural : !known->singular) continue;
    } else if (agreement.plural != absl::EndsWith(noun, "s")) {
      continue;
    }
    // "el agua": a feminine noun that starts with a stressed "a"; the
    // gender of "mi", "su" ... the table or the noun's ending tells.
    if (const absl::optional<Agreement> phrase = NounPhraseAgreement(w[i], noun, classes);
        phrase.has_value()) {
      agreement = *phrase;
    } else if ((w[i] == "el" || w[i] == "un") && absl::EndsWith(noun, "a") &&
               (absl::StartsWith(noun, "a") || absl::StartsWith(noun, "á") ||
                absl::StartsWith(noun, "ha") || absl::StartsWith(noun, "há"))) {
      agreement.gender = Gender::kUnknown;
    }
    size_t c = i + 2;
    while (c < w.size() && c < i + 2 + kMaxWordsBeforeCopula && !Copulas().contains(w[c]) &&
           !EndsClause(w[c])) {
      ++c;
    }
    if (c >= w.size() || !Copulas().contains(w[c])) continue;
    if (IsPlural(w[c]) != agreement.plural) w[c] = std::string(Copulas().at(w[c]));
    // One word between the noun and the copula describes the noun ("la
    // mujer vieja está").
    if (c == i + 3 && !IsNoAdjective(w[i + 2])) {
      w[i + 2] = Inflect(w[i + 2], agreement, is_word, classes);
    }
    size_t a = c + 1;
    while (a < w.size() && IsDegree(w[a])) ++a;
    // An adjective ends the clause; a participle agrees wherever the clause
    // goes on ("una orden es ejecutada por el sistema").
    if (a >= w.size() || IsNoAdjective(w[a]) || EndsClause(w[a]) ||
        (a + 1 < w.size() && !EndsClause(w[a + 1]) && !IsParticiple(w[a]))) {
      continue;
    }
    w[a] = Inflect(w[a], agreement, is_word, classes);
    // A second adjective joined to it ("larga y estrecha").
    if (a + 2 < w.size() && (w[a + 1] == "y" || w[a + 1] == "e") && !IsNoAdjective(w[a + 2]) &&
        !EndsClause(w[a + 2]) && (a + 3 == w.size() || EndsClause(w[a + 3]))) {
      a += 2;
      w[a] = Inflect(w[a], agreement, is_word, classes);
    }
    agreed = a;
    i = a;
  }
}

}  // namespace

void MakeSpanishAgree(const std::function<bool(absl::string_view)>& is_word,
                      std::vector<std::string>* words, const WordClasses* classes) {
  // The words outside the tags and placeholders, and where they stand.
  std::vector<std::string> plain;
  std::vector<size_t> at;
  for (size_t i = 0; i < words->size(); ++i) {
    const std::vector<std::string>& w = *words;
    if (w[i] == "[" && i + 2 < w.size() && w[i + 2] == "]" && !w[i + 1].empty() &&
        std::all_of(w[i + 1].begin(), w[i + 1].end(), absl::ascii_isdigit)) {
      i += 2;
      continue;
    }
    if ((*words)[i] == "<") {
      size_t close = i + 1;
      while (close < words->size() && close <= i + kMaxTagTokens && (*words)[close] != ">" &&
             (*words)[close] != "<") {
        ++close;
      }
      if (close < words->size() && (*words)[close] == ">") {
        i = close;
        continue;
      }
    }
    plain.push_back((*words)[i]);
    at.push_back(i);
  }
  MakeWordsAgree(is_word, &plain, classes);
  // "a" and "de" before the article "el" make one word with it, as the
  // article's agreement or the search may have left them apart.
  for (size_t k = 0; k + 1 < plain.size(); ++k) {
    if (plain[k + 1] == "el" && (plain[k] == "a" || plain[k] == "de") && at[k] + 1 == at[k + 1]) {
      plain[k] = plain[k] == "a" ? "al" : "del";
      plain[k + 1].clear();
    }
  }
  for (size_t k = 0; k < plain.size(); ++k) (*words)[at[k]] = std::move(plain[k]);
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
