// Types English or Spanish words into the HMM engine over a data set the
// build made, through the engine's own interface, and prints what a keyboard
// would offer; for trying the engine by hand.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/typed_candidates.h"
#include "util/logging/command_line.h"

namespace {

namespace hmm = ::i18n_input::engine::hmm;

constexpr char kUser[] = "default_user_id";
constexpr int kCount = 3;

constexpr char kUsage[] =
    R"(usage: type_words --data-dir=DIR [--committed] [--] [WORD...]
       type_words --help

Types each WORD (or, without any, each line of standard input) letter by
letter into the HMM engine over the data set in DIR (as the build makes
them: input_engine_data/en or input_engine_data/es in the build tree), and
writes one line for it:

  WORD: its first corrections | CONTEXT: the next words

The corrections are the words of the data set's lexicon the engine offers
in place of WORD, corrections and completions, the word as typed left out
("-" when there are none). The words are one text: each is committed as a
keyboard commits it, as typed when the data set's lexicon holds it (the
words of its word list, and the names and technical words its text uses as
spelled), when it begins with a capital inside a sentence (a name), when
it is a token of code (it holds characters other than letters and inner
apostrophes or hyphens: "--version", "v2", "/usr/bin"), when it is its
first correction, of four letters or more and not ending in "s", with an
"s" after it (a plural the lexicon lacks: "filesystems"); else as the
correction likeliest with the typing slips it assumes (a key beside the
one meant, a letter doubled, left out or swapped weigh least, a key far
from it most; the corrections are the engine's and, for a word of five
letters or more, the lexicon's words two slips or so away that keep its
first letter), when that is likelier than a word the lexicon lacks meant
as typed (a name or technical word: "htop"), never as a word without a
capital after its first letter for one with ("NumPy") nor as a coarse
word not typed, else as typed.
A sentence begins with the first word and after a word or mark that ends
with ".", "!", "?" or an ellipsis. The next words are those the
engine predicts after CONTEXT, the last two words committed (the last one
alone when the model has nothing after both; "-" when it has nothing after
that either).

With --committed, each line is only the word committed for WORD. After
"--" every argument is a WORD, also one that begins with "-" ("-v").

A byte that is not UTF-8 is typed as U+FFFD, with a warning on standard
error.
)";

int Usage(std::ostream& out, int status) {
  out << kUsage;
  return status;
}

std::string Words(const std::vector<std::string>& words) {
  return words.empty() ? "-" : absl::StrJoin(words, ", ");
}

// The words before the next one that the data sets' trigram models read.
constexpr size_t kContextWords = 2;

// The line of `typed`, after the words committed before it (`committed`,
// to which its own is added): the whole line, or the committed word alone
// when `committed_only`.
std::string Line(hmm::HmmEngine* engine,
                 const std::vector<const hmm::DictionaryInterface*>& lexicon,
                 const std::string& typed, bool committed_only,
                 std::vector<std::string>* committed) {
  // Types the word; the candidate list it leaves is read below.
  hmm::data_sets::TypedCandidates(engine, typed, kCount);
  const std::vector<hmm::data_sets::Correction> corrections =
      hmm::data_sets::RankedCorrections(engine, lexicon, typed, kCount);
  const bool sentence_start = committed->empty() || hmm::data_sets::BeginsSentence(committed->back());
  committed->push_back(hmm::data_sets::CommittedWord(lexicon, typed, corrections, sentence_start));
  if (committed_only) return committed->back();
  std::vector<std::string> words;
  for (const hmm::data_sets::Correction& c : corrections) words.push_back(c.word);
  std::string line = typed + ": " + Words(words) + " | ";
  if (committed->size() > kContextWords) committed->erase(committed->begin());
  // A model has nothing after a context that holds a word it lacks: then the
  // last word alone.
  for (size_t words = committed->size(); words >= 1; --words) {
    const std::vector<std::string> context(committed->end() - words, committed->end());
    const std::vector<std::string> next = hmm::data_sets::PredictedWords(engine, context, kCount);
    if (!next.empty()) return line + absl::StrJoin(context, " ") + ": " + Words(next);
  }
  return line + "-";
}

}  // namespace

int main(int argc, char** argv) {
  util_logging::InitCommandLineLogging(argv[0]);
  std::string dir;
  bool committed_only = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    const std::string option = argv[arg];
    if (option == "--") {
      ++arg;
      break;
    }
    if (option == "--help" || option == "-h") return Usage(std::cout, 0);
    if (option.rfind("--data-dir=", 0) == 0 && option.size() > 11) {
      dir = option.substr(11);
    } else if (option == "--committed") {
      committed_only = true;
    } else {
      std::cerr << "type_words: unknown option " << option << "\n";
      return Usage(std::cerr, 2);
    }
  }
  if (dir.empty()) return Usage(std::cerr, 2);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

  // The engine id is the data set's folder name.
  const std::string data_scheme = dir + "/" + hmm::data_sets::kDataSchemeFile;
  const std::string setting_scheme = dir + "/" + hmm::data_sets::kSettingSchemeFile;
  if (::access(data_scheme.c_str(), R_OK) != 0 || ::access(setting_scheme.c_str(), R_OK) != 0) {
    std::cerr << "type_words: no data set in " << dir << " (it holds "
              << hmm::data_sets::kDataSchemeFile << " and " << hmm::data_sets::kSettingSchemeFile
              << ")\n";
    return 1;
  }
  const std::string name = dir.substr(dir.find_last_of('/') + 1);
  hmm::HmmEngineFactory factory;
  std::string refused;
  if (!hmm::EnrollDataSchemeFromFile(data_scheme, hmm::BINARY_SCHEME_FILE, dir,
                                     factory.GetDataManager())) {
    refused = data_scheme + " cannot be enrolled";
  } else if (!hmm::EnrollSettingSchemeFromFile(setting_scheme, hmm::BINARY_SCHEME_FILE, name,
                                               kUser, factory.GetSettingManager())) {
    refused = setting_scheme + " cannot be enrolled";
  }
  if (!refused.empty()) {
    std::cerr << "type_words: the data set in " << dir << " does not load: " << refused << "\n";
    return 1;
  }
  absl::StatusOr<std::unique_ptr<hmm::HmmEngine>> engine =
      factory.CreateEngineOrError(name, kUser);
  if (!engine.ok()) {
    // Names the files that do not load and what is wrong with them.
    std::cerr << "type_words: the data set in " << dir
              << " does not load: " << engine.status().message() << "\n";
    return 1;
  }
  if (!(*engine)->initialized()) {
    std::cerr << "type_words: the data set in " << dir << " does not load\n";
    return 1;
  }

  // The lexicon, to tell a word typed right from one to correct: the word
  // dictionary and, where the data set has one, that of the other forms.
  std::vector<hmm::TypedDataModel<hmm::DictionaryInterface>> dictionaries;
  std::vector<const hmm::DictionaryInterface*> lexicon;
  for (const char* id : {hmm::data_sets::kDictionaryFile, hmm::data_sets::kFormsDictionaryFile}) {
    dictionaries.emplace_back(factory.GetDataManager(), id, "dictionary");
    if (dictionaries.back()) lexicon.push_back(dictionaries.back().get());
  }
  std::vector<std::string> committed;
  // A byte that is not UTF-8 is typed as U+FFFD, with a warning.
  if (arg < argc) {
    for (; arg < argc; ++arg) {
      const std::string word = util_logging::WellFormedText(
          "type_words", "argument " + std::to_string(arg), argv[arg], std::cerr);
      std::cout << Line(engine->get(), lexicon, word, committed_only, &committed) << "\n";
    }
    return 0;
  }
  int number = 0;
  for (std::string line; std::getline(std::cin, line);) {
    const std::string word = util_logging::WellFormedText(
        "type_words", "line " + std::to_string(++number) + " of standard input",
        absl::StripAsciiWhitespace(line), std::cerr);
    std::cout << Line(engine->get(), lexicon, word, committed_only, &committed) << "\n";
  }
  return 0;
}
