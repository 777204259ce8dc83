/*
 * Builds a small English-Spanish translation package from lexicons, language models, reordering
 * rules and word tables. The shared word lists come first, because both directions refer to words
 * by the numbers assigned there. Each direction then turns its lexicon into a trie of source
 * phrases, from which phrase records, n-gram entries and word translations are written in that
 * order, each stage using numbers from the one before. The resulting dictionary files are zipped
 * with the word tables and optional neural files, and the zip's hash and size go into the profile.
 * The first error ends the build and is returned.
 */
#include "tools/demo_package/demo_package_builder.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/lm_image/lm_image_writer.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/model_package/model_package_writer.h"
#include "tools/model_package/model_profile_writer.h"
#include "tools/nmt_converter/neural_package.h"
#include "tools/reordering_model/reordering_model_writer.h"
#include "translating/native_app/dictionary/word_cases.h"
#include "translating/native_app/dictionary/word_classes.h"

namespace tools {
namespace demo_package {
namespace {

using SegmentId = MergedDictWriter::SegmentId;

// Costs above this are clamped; 4088 and up mean "whole input only".
constexpr uint32_t kMaxCost = 4000;

absl::StatusOr<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return absl::NotFoundError("cannot read " + path.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The source phrases of one direction as a trie over source word numbers:
// a node holds the candidates of the phrase that ends there.
struct Node {
  // The cost comes first in the pair so that plain sorting puts the cheapest candidate in front.
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> candidates;  // cost, words
  std::map<uint32_t, std::unique_ptr<Node>> next;
  uint32_t value = 0;  // packed value of the candidates, 0 for none
};

// Builds one direction into `from`: target phrases, n-gram entries,
// translations of the source words, language model and decoder options.
absl::Status AddDirection(MergedDictWriter& both, SegmentId src_words, SegmentId trg_words,
                          bool english_source, const std::vector<PhraseEntry>& entries,
                          const std::string& lm_arpa, const std::string& reordering,
                          MergedDictWriter& from) {
  // Parity 0 stands for English and 1 for Spanish. The language model is filed under the target's
  // parity, decoder options and reordering under the source's.
  const uint16_t parity_src = english_source ? 0 : 1;  // English is language A
  const uint16_t parity_trg = 1 - parity_src;

  Node root;
  for (const PhraseEntry& e : entries) {
    std::vector<uint32_t> source, target;
    bool known = true;
    for (absl::string_view w : absl::StrSplit(e.source, ' ')) {
      const uint32_t n = both.WordNumber(src_words, std::string(w));
      // A word number of 0 counts as unknown, and one such word on either side drops the whole
      // entry. Splitting here keeps empty pieces, so a doubled space also asks for the number of
      // an empty word.
      known = known && n != 0;
      source.push_back(n);
    }
    for (absl::string_view w : absl::StrSplit(e.target, ' ')) {
      const uint32_t n = both.WordNumber(trg_words, std::string(w));
      known = known && n != 0;
      target.push_back(n);
    }
    // Skipped entries leave no trace in the trie, as nodes are created only after this check.
    // Targets of more than 15 words are skipped too.
    if (!known || source.empty() || target.empty() || target.size() > 15) continue;
    Node* node = &root;
    // Walks down one node per source word, creating nodes as needed. Phrases with a common
    // beginning share nodes, so a node may exist only as a prefix and have no candidates.
    for (uint32_t w : source) {
      std::unique_ptr<Node>& child = node->next[w];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
    // A cost of 5000 is stored as 4000, which stays below the range with the special meaning.
    node->candidates.emplace_back(std::min(e.cost, kMaxCost), std::move(target));
  }

  // Phrases: every node whose candidates are more than one word.
  std::vector<Node*> nodes;
  // Depth-first walk with an explicit stack. Children are pushed in reverse so that they pop in
  // ascending word number, which makes the order of nodes, and hence the output, depend only on
  // the trie. The root stands for the empty phrase and is left out. The raw pointers stay valid
  // because the trie owns its nodes and no longer changes shape.
  std::vector<Node*> stack = {&root};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (node != &root) nodes.push_back(node);
    for (auto it = node->next.rbegin(); it != node->next.rend(); ++it) stack.push_back(it->second.get());
  }
  struct PendingPhrase {
    Node* node;
    PhraseSpec spec;
    std::tuple<bool, size_t, size_t, uint32_t> layout;  // groups equal records into runs
  };
  std::vector<PendingPhrase> pending;
  for (Node* node : nodes) {
    auto& c = node->candidates;
    if (c.empty()) continue;
    // Orders by cost, then by target words, so c[0] is the cheapest and the cost differences taken
    // below cannot go negative.
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end(),
                        [](const auto& a, const auto& b) { return a.second == b.second; }),
            c.end());
    // A single one-word translation needs no phrase record: its word number and cost fit in the
    // value itself.
    if (c.size() == 1 && c[0].second.size() == 1) {
      node->value = PackedValue(c[0].second[0], c[0].first);
      continue;
    }
    PendingPhrase p{node, {}, {}};
    size_t words = 0;
    uint32_t ex = 0;
    // Fixed means at most four options of at most four words each, so that every option length
    // fits in two bits of ex.
    bool fixed = c.size() <= 4;
    // Candidates costing 100, 130 and 150 get option costs 0, 30 and 20; the 100 is packed into
    // the node's value once the phrase has a number.
    for (size_t k = 0; k < c.size(); ++k) {
      // The first option's cost travels with the value pointing at the
      // phrase; each later one adds at least 1.
      p.spec.options.push_back({k == 0 ? 0 : c[k].first - c[k - 1].first, c[k].second});
      words += c[k].second.size();
      fixed = fixed && c[k].second.size() <= 4;
      // Stores length minus one in two bits per option: lengths 1, 3 and 2 give 0 + 8 + 16 = 24. A
      // length over 4 would spill into its neighbour's bits, but it also clears fixed, and ex is
      // then not used.
      if (k < 4 && !c[k].second.empty()) ex |= static_cast<uint32_t>(c[k].second.size() - 1) << (2 * k);
    }
    // Fixed phrases sort first, by option count and then by lengths; the others sort by option
    // count and total words. The unused field is 0 so that it does not split a run.
    p.layout = {!fixed, c.size(), fixed ? 0 : words, fixed ? ex : 0};
    pending.push_back(std::move(p));
  }
  // Sorting has to come before specs is filled: from here on pending[i] and specs[i] describe the
  // same phrase. Being stable, it keeps trie order among equal layouts.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const PendingPhrase& a, const PendingPhrase& b) { return a.layout < b.layout; });
  std::vector<PhraseSpec> specs;
  specs.reserve(pending.size());
  for (const PendingPhrase& p : pending) specs.push_back(p.spec);
  // Phrases and n-grams are filed under the target language, so an English source gives language
  // B; the translations further down are filed under the source language.
  const uint16_t phrase_type = english_source ? kPhrasesLangB : kPhrasesLangA;
  const SegmentId phrases = from.AddPhrases(
      phrase_type, specs, FloatCostMap({-0.01f, -0.01f, -0.01f, 0}, {0, 0, 0, 0}),
      {{}, both.Ref(trg_words)});
  // Checked before any entry numbers are taken from the new segment.
  if (!from.status().ok()) return from.status();
  // Closes the loop left open above: nodes with a phrase record now get its number together with
  // the cost of their cheapest candidate.
  for (size_t i = 0; i < pending.size(); ++i) {
    pending[i].node->value =
        PackedValue(from.EntryNumber(phrases, i), pending[i].node->candidates[0].first);
  }

  // N-gram entries: every node with continuations, numbered in the order
  // they are laid out.
  std::vector<Node*> chained;
  // Only nodes with children need an n-gram entry; a leaf is fully described by its value.
  for (Node* node : nodes) {
    if (!node->next.empty()) chained.push_back(node);
  }
  std::vector<NgramEntrySpec> ngrams(chained.size());
  // Only the keys are filled in here. Entries may point to other entries, so all of them need
  // numbers before any real value can be written.
  for (size_t i = 0; i < chained.size(); ++i) {
    for (const auto& [word, child] : chained[i]->next) ngrams[i].next[word] = 0;
  }
  const uint16_t ngram_type = english_source ? kNgramsLangB : kNgramsLangA;
  // Stays on the phrases when no source phrase has a continuation, so the later segments have
  // something to refer to in either case.
  SegmentId last_target = phrases;
  if (!chained.empty()) {
    const std::vector<uint32_t> numbers =
        MergedDictWriter::NgramNumbers(from.Ref(phrases).nextnum, ngrams);
    std::map<const Node*, uint32_t> entry_value;
    // Cost 0, because an entry's own translation keeps its cost in default_value and longer
    // phrases carry theirs in their own values.
    for (size_t i = 0; i < chained.size(); ++i) entry_value[chained[i]] = PackedValue(numbers[i], 0);
    // A child that continues must lead to its n-gram entry, or longer phrases through it could not
    // be reached; any other child gives its translation directly.
    auto value_of = [&](const Node* node) {
      auto it = entry_value.find(node);
      return it != entry_value.end() ? it->second : node->value;
    };
    for (size_t i = 0; i < chained.size(); ++i) {
      // The default is the translation of the phrase that ends at this node, or 0 if it is only a
      // prefix. For a lexicon with "a" and "a b", the entry of "a" has the value of "a" as default
      // and maps "b" to the value of "a b".
      ngrams[i].default_value = chained[i]->value;
      for (auto& [word, value] : ngrams[i].next) value = value_of(chained[i]->next[word].get());
    }
    last_target = from.AddNgrams(ngram_type, ngrams, {both.Ref(src_words), from.Ref(phrases)});
    if (!from.status().ok()) return from.status();
    // First words with continuations now point to their entry. This must follow the loop above,
    // which still needs the word's own value for default_value.
    for (const auto& [word, child] : root.next) {
      auto it = entry_value.find(child.get());
      if (it != entry_value.end()) child->value = it->second;
    }
  }

  // A source word without a translation of its own passes through as
  // itself (a word without any value would read as "translates to
  // nothing" and vanish from the translation).
  std::map<uint32_t, uint32_t> translations;
  const SegmentRef words = both.Ref(src_words);
  // Covers the whole half-open number range of the source words, including words that occur only
  // as targets of the other direction.
  for (uint32_t word = words.firstnum; word < words.nextnum; ++word) {
    translations[word] = PackedValue(kIdentityTarget, 0);
  }
  // Replaces the identity only where a value exists; words that only occur inside longer phrases
  // keep passing through.
  for (const auto& [word, child] : root.next) {
    if (child->value != 0) translations[word] = child->value;
  }
  const uint16_t translate_type = english_source ? kTranslatesLangA : kTranslatesLangB;
  from.AddTranslates(translate_type, words.firstnum, words.nextnum, translations,
                     {both.Ref(src_words), from.Ref(last_target)});

  absl::StatusOr<std::vector<lm_image::Ngram>> arpa = lm_image::ParseArpa(lm_arpa);
  if (!arpa.ok()) return arpa.status();
  lm_image::LmImageOptions lm_options;  // padding 8: segment version 1.1
  absl::StatusOr<lm_image::LmImageParts> lm_parts = lm_image::BuildLmImage(*arpa, lm_options);
  if (!lm_parts.ok()) return lm_parts.status();
  const std::string lm = lm_image::SerializeLmImage(*lm_parts, lm_options.padding_factor);
  // The version set here holds for the payloads that follow, so it is put back to 1.0 after the
  // decoder options.
  from.SetSegmentVersion(1, 1);
  from.AddPayload(parity_trg == 0 ? kTargetLangModelLangA : kTargetLangModelLangB, 257, lm,
                  {{}, from.Ref(last_target)});
  // Needs the finished language model, whose order limits the n-gram order. The last argument and
  // the reordering payload below depend on the same test, so the options name a reordering step
  // only if a model is included.
  from.AddPayload(parity_src == 0 ? kDecoderOptionsLangA : kDecoderOptionsLangB, 257,
                  DecoderOptionsText(DemoDecoderOptions(
                      english_source, static_cast<int>(lm_parts->max_order), !reordering.empty())));
  from.SetSegmentVersion(1, 0);
  if (!reordering.empty()) {
    from.AddPayload(parity_src == 0 ? kReorderModelLangA : kReorderModelLangB, 256, reordering);
  }
  return from.status();
}

// The words of one language: the sources of one direction and the targets
// of the other, each once.
std::vector<std::string> WordsOf(const std::vector<PhraseEntry>& as_source,
                                 const std::vector<PhraseEntry>& as_target) {
  std::set<std::string> words;
  auto add = [&](const std::string& text) {
    for (absl::string_view w : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
      // Words that cannot be encoded are left out of the list; the set removes repeats and fixes
      // the order, so equal inputs give equal lists.
      if (Encodable(std::string(w))) words.insert(std::string(w));
    }
  };
  for (const PhraseEntry& e : as_source) add(e.source);
  for (const PhraseEntry& e : as_target) add(e.target);
  return {words.begin(), words.end()};
}

}  // namespace

absl::StatusOr<std::vector<PhraseEntry>> ParseLexicon(const std::string& text) {
  std::vector<PhraseEntry> entries;
  int line_number = 0;
  for (absl::string_view line : absl::StrSplit(text, '\n', absl::SkipEmpty())) {
    ++line_number;
    std::vector<absl::string_view> fields = absl::StrSplit(line, '\t');
    PhraseEntry e;
    // Exactly three fields: source, target and cost. The cost is unsigned, so a negative number is
    // refused, and one bad line rejects the whole lexicon.
    if (fields.size() != 3 || fields[0].empty() || fields[1].empty() ||
        !absl::SimpleAtoi(fields[2], &e.cost)) {
      return absl::InvalidArgumentError(absl::StrCat("bad phrase entry on line ", line_number));
    }
    e.source = std::string(fields[0]);
    e.target = std::string(fields[1]);
    entries.push_back(std::move(e));
  }
  return entries;
}

// Accepts words of 1 to 64 UTF-8 bytes whose characters are all visible Latin-1. Decodes by hand,
// as only one-byte and two-byte sequences can qualify: "ñ" is C3 B1, giving 0xF1, and passes,
// while "€" starts with E2 and fails.
bool Encodable(const std::string& word) {
  if (word.empty() || word.size() > 64) return false;
  for (size_t i = 0; i < word.size();) {
    const auto c = static_cast<unsigned char>(word[i]);
    uint32_t cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < word.size() &&
               (static_cast<unsigned char>(word[i + 1]) & 0xC0) == 0x80) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(word[i + 1]) & 0x3Fu);
      i += 2;
    } else {
      return false;  // beyond U+07FF, hence beyond Latin-1
    }
    // Refuses controls and the space, then DEL up to the no-break space, then everything above
    // Latin-1.
    if (cp < 0x21 || (cp >= 0x7F && cp <= 0xA0) || cp > 0xFF) return false;
  }
  return true;
}

// Reads three kinds of tab-separated lines: "classes N", "swap A B" and "word W CLASS". The
// classes line has to precede the others, since num_classes is 0 until then and every class number
// would be out of range.
absl::StatusOr<std::string> ReorderingModelImage(const std::string& text) {
  int num_classes = 0;
  std::vector<std::pair<int, int>> swaps;
  std::map<std::string, int64_t> classes;
  int line_number = 0;
  for (absl::string_view line : absl::StrSplit(text, '\n', absl::SkipEmpty())) {
    ++line_number;
    const std::vector<absl::string_view> fields = absl::StrSplit(line, '\t');
    int a = -1, b = -1;
    bool ok = false;
    if (fields[0] == "classes" && fields.size() == 2) {
      ok = absl::SimpleAtoi(fields[1], &num_classes) && num_classes > 0 && num_classes < 64;
    } else if (fields[0] == "swap" && fields.size() == 3) {
      ok = absl::SimpleAtoi(fields[1], &a) && absl::SimpleAtoi(fields[2], &b) && a >= 0 &&
           b >= 0 && a < num_classes && b < num_classes;
      if (ok) swaps.emplace_back(a, b);
    } else if (fields[0] == "word" && fields.size() == 3 && !fields[1].empty()) {
      ok = absl::SimpleAtoi(fields[2], &a) && a >= 0 && a < num_classes;
      if (ok) {
        std::string word(fields[1]);
        // The first class given to a spelling wins, as emplace does not overwrite. A word starting
        // with a-z is also entered capitalized, so "casa" covers "Casa" unless that was listed
        // earlier; a first letter such as "ñ" gets no capitalized twin.
        classes.emplace(word, a);
        if (word[0] >= 'a' && word[0] <= 'z') {
          word[0] = static_cast<char>(word[0] - 'a' + 'A');
          classes.emplace(word, a);
        }
      }
    }
    if (!ok) {
      return absl::InvalidArgumentError(absl::StrCat("bad reordering model line ", line_number));
    }
  }
  return reordering_model::WriteReorderingModel(reordering_model::ClassPairSwapModel(
      {classes.begin(), classes.end()}, num_classes, swaps));
}

tavik::DecoderOptions DemoDecoderOptions(bool english_source, int lm_order, bool reordering) {
  tavik::DecoderOptions options = TextModeDecoderOptions(
      english_source ? i18n::languages::ENGLISH : i18n::languages::SPANISH,
      english_source ? i18n::languages::SPANISH : i18n::languages::ENGLISH);
  // Index 0 exists because TextModeDecoderOptions adds exactly one mode entry.
  tavik::DecoderModeOptions* text = options.mutable_mode_options(0);
  text->set_pt_weight(1.0f);
  // The language model's three values: the cost (-log10 p) of the target
  // words, the context words it dropped, the words it does not know.
  text->add_lm_weight(-0.5f);
  text->add_lm_weight(-0.1f);
  text->add_lm_weight(-1.0f);
  // A model of order 5 is used as 3, one of order 2 stays at 2.
  text->set_ngram_order(std::min(lm_order, 3));
  text->set_jump_width(0);
  text->set_beamsize_cardinality(8);
  text->set_beamsize_coverage(8);
  // Overwrites the to-do derived from the source language, which is empty for English and Spanish.
  text->set_preproc_todo(reordering ? (english_source ? "upp_noseg:reorder_mobile_sort_enes"
                                                      : "upp_noseg:reorder_mobile_sort_esen")
                                    : "upp_noseg");
  return options;
}

absl::StatusOr<DemoPackageFiles> BuildDemoPackageFiles(const DemoInputs& inputs) {
  MergedDictWriter both("en", "es");
  MergedDictWriter from_en("en", "es");
  MergedDictWriter from_es("en", "es");
  EncodingSpec encoding;
  encoding.builddate = 20220615;  // the dictionary data's date
  both.AddEncoding(encoding);
  // Each list joins the sources of one direction with the targets of the other, so one numbering
  // serves both directions. Both lists must be complete before AddDirection looks up numbers in
  // them.
  const SegmentId en = both.AddWords(kSharedWordsLangA, WordsOf(inputs.en_es, inputs.es_en));
  const SegmentId es = both.AddWords(kSharedWordsLangB, WordsOf(inputs.es_en, inputs.en_es));
  if (!both.status().ok()) return both.status();
  // Each direction takes the language model of its target: Spanish when translating from English.
  if (absl::Status s = AddDirection(both, en, es, true, inputs.en_es, inputs.lm_es_arpa,
                                    inputs.reorder_en_es, from_en);
      !s.ok()) {
    return s;
  }
  if (absl::Status s = AddDirection(both, es, en, false, inputs.es_en, inputs.lm_en_arpa,
                                    inputs.reorder_es_en, from_es);
      !s.ok()) {
    return s;
  }
  // The update file is required; this package patches nothing.
  MergedDictWriter update("en", "es");
  DemoPackageFiles files;
  for (auto [writer, out] : {std::pair{&both, &files.both}, std::pair{&from_en, &files.from_en},
                             std::pair{&from_es, &files.from_es}, std::pair{&update, &files.update}}) {
    absl::StatusOr<std::string> bytes = writer->Build();
    if (!bytes.ok()) return bytes.status();
    *out = *std::move(bytes);
  }
  return files;
}

// Reads and checks every table before the zip is written, so a malformed input leaves no new
// package behind. All data files read here are required; only neural_model_dir may be empty.
absl::Status BuildDemoPackage(const std::filesystem::path& data_dir,
                              const std::filesystem::path& out_dir,
                              const std::filesystem::path& neural_model_dir) {
  DemoInputs inputs;
  for (auto [name, lexicon] : {std::pair{"lex_en_es.tsv", &inputs.en_es},
                               std::pair{"lex_es_en.tsv", &inputs.es_en}}) {
    absl::StatusOr<std::string> text = ReadFile(data_dir / name);
    if (!text.ok()) return text.status();
    absl::StatusOr<std::vector<PhraseEntry>> entries = ParseLexicon(*text);
    if (!entries.ok()) return absl::InvalidArgumentError(absl::StrCat(name, ": ", entries.status().message()));
    *lexicon = *std::move(entries);
  }
  for (auto [name, arpa] : {std::pair{"lm_en.arpa", &inputs.lm_en_arpa},
                            std::pair{"lm_es.arpa", &inputs.lm_es_arpa}}) {
    absl::StatusOr<std::string> text = ReadFile(data_dir / name);
    if (!text.ok()) return text.status();
    *arpa = *std::move(text);
  }
  for (auto [name, image] : {std::pair{"reorder_en_es.tsv", &inputs.reorder_en_es},
                             std::pair{"reorder_es_en.tsv", &inputs.reorder_es_en}}) {
    absl::StatusOr<std::string> text = ReadFile(data_dir / name);
    if (!text.ok()) return text.status();
    absl::StatusOr<std::string> model = ReorderingModelImage(*text);
    if (!model.ok()) return absl::InvalidArgumentError(absl::StrCat(name, ": ", model.status().message()));
    *image = *std::move(model);
  }
  absl::StatusOr<DemoPackageFiles> files = BuildDemoPackageFiles(inputs);
  if (!files.ok()) return files.status();
  // Parsed here for its index and to reject a bad table; the package carries both the text and the
  // index.
  absl::StatusOr<std::string> word_classes = ReadFile(data_dir / kSpanishWordClassesName);
  if (!word_classes.ok()) return word_classes.status();
  // The table's index, which the engine reads in place of its lines.
  absl::StatusOr<translating::native_app::mergeddict::WordClasses> classes =
      translating::native_app::mergeddict::WordClasses::Parse(*word_classes);
  if (!classes.ok()) {
    return absl::InvalidArgumentError(
        absl::StrCat(kSpanishWordClassesName, ": ", classes.status().message()));
  }

  // How each language's text writes its words, checked as the engine reads
  // them, and each table's index, which the engine reads in place of its
  // lines.
  std::vector<std::pair<std::string, std::string>> word_cases;
  // Adds two files per language, the text under its own name and the index under the same stem
  // with another suffix.
  for (const char* language : {"en", "es"}) {
    const std::string stem =
        absl::StrCat(translating::native_app::mergeddict::kWordCasesFilePrefix, language);
    const std::string name = stem + translating::native_app::mergeddict::kWordCasesFileSuffix;
    absl::StatusOr<std::string> text = ReadFile(data_dir / name);
    if (!text.ok()) return text.status();
    const absl::StatusOr<translating::native_app::mergeddict::WordCases> cases =
        translating::native_app::mergeddict::WordCases::Parse(*text);
    if (!cases.ok()) {
      return absl::InvalidArgumentError(absl::StrCat(name, ": ", cases.status().message()));
    }
    word_cases.emplace_back(name, *std::move(text));
    word_cases.emplace_back(stem + translating::native_app::mergeddict::kWordCaseIndexFileSuffix,
                            std::string(cases->index()));
  }

  ModelPackageWriter package(kDemoModelName);
  const std::string prefix = "merged_dict_en_es_25_";
  package.AddFile(prefix + "both.bin", files->both)
      .AddFile(prefix + "from_en.bin", files->from_en)
      .AddFile(prefix + "from_es.bin", files->from_es)
      .AddFile(prefix + "update.bin", files->update)
      .AddFile(kSpanishWordClassesName, *word_classes)
      .AddFile(kSpanishWordClassIndexName, std::string(classes->index()));
  for (const auto& [name, text] : word_cases) package.AddFile(name, text);
  // An empty path builds the package without neural files.
  if (!neural_model_dir.empty()) {
    absl::StatusOr<std::vector<std::pair<std::string, std::string>>> neural =
        NeuralPackageFiles(neural_model_dir.string());
    if (!neural.ok()) return neural.status();
    for (const auto& [name, bytes] : *neural) package.AddFile(name, bytes);
  }
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  // The zip comes before the profile, which records its hash and size.
  absl::StatusOr<PackageFile> zip =
      package.WriteTo(out_dir / (std::string(kDemoModelName) + ".zip"));
  if (!zip.ok()) return zip.status();
  return ModelProfileWriter()
      .AddPackage(kDemoModelName, kDemoRevision, zip->sha256, zip->size)
      .WriteIntoBundle(out_dir / "resources");
}

}  // namespace demo_package
}  // namespace tools
