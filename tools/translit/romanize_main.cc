// Romanizes text with the romanizer that the built-in configuration selects
// for a language, as the dictionary engine does (same service, same engines);
// for checking romanizers by hand.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "nlp/plimm/translit/api/translit_model_factory.h"
#include "nlp/plimm/translit/api/translit_util.h"
#include "nlp/plimm/translit/api/uniform_model.h"
#include "util/logging/command_line.h"
#include "util/module/module.h"

namespace {

// The dictionary engine's service.
constexpr char kService[] = "translate_ondevice";

constexpr char kUsage[] =
    R"(usage: romanize [--model-dir=DIR] LANGUAGE [TEXT...]
       romanize --help

Writes each TEXT (or, without any, each line of standard input) in Latin
script on a line of its own, with the romanizer that the built-in
configuration selects for LANGUAGE (e.g. "ja", "hi", "ru"): the ICU rules,
the Japanese engine, a finite-state model or the HMM decoder ("ko", "zh").
A byte that is not UTF-8 is read as U+FFFD, with a warning on standard
error.

A romanization that leaves letters in their own script (Hangul, Han, ...)
is written as it came out, and standard error says which text and how many
letters the romanizer left, as a language package tells a request in its
transliteration errors; the exit status is then 1, once every text is
written.

Engines that read model files read them from DIR; by default from
romanizer_models/LANGUAGE beside this program, where the build puts the
Japanese data set ("ja"), a Devanagari model for Hindi ("hi") and the
Korean and Chinese data sets ("ko", "zh").
)";

// Returns `status` so that a caller can print the text and leave main in one statement: standard
// output with 0 for --help, standard error with 2 for a bad command line.
int Usage(std::ostream& out, int status) {
  out << kUsage;
  return status;
}

}  // namespace

// The exit status is 0 when every text came out romanized, 1 when the language or its models are
// refused or letters were left, and 2 for a wrong command line.
int main(int argc, char** argv) {
  util_logging::InitCommandLineLogging(argv[0]);
  std::string model_dir;
  int arg = 1;
  // Options count only before LANGUAGE: the loop stops at the first argument without a leading
  // '-', so a later TEXT such as "-5" is romanized, not refused.
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    const std::string option = argv[arg];
    if (option == "--help" || option == "-h") return Usage(std::cout, 0);
    // The prefix is 12 characters long, so "--model-dir=" with nothing after it ends up as an
    // unknown option. An empty model_dir below thus means that the option was not given.
    if (option.rfind("--model-dir=", 0) == 0 && option.size() > 12) {
      model_dir = option.substr(12);
    } else {
      std::cerr << "romanize: unknown option " << option << "\n";
      return Usage(std::cerr, 2);
    }
  }
  if (arg >= argc) return Usage(std::cerr, 2);
  const std::string language = argv[arg++];

  using translit::api::TranslitModelFactory;
  if (!TranslitModelFactory::IsRomanizerSupported(language, kService)) {
    // The configuration's own words for why: not configured, or its engine
    // is not in this program.
    translit::api::ModelBuilder builder;
    builder.SetLanguage(language)->SetService(kService);
    std::cerr << "romanize: no romanizer for '" << language
              << "': " << builder.Instance()->GetEngineName().status().message() << "\n";
    return 1;
  }
  if (TranslitModelFactory::RomanizerNeedsModelFiles(language, kService)) {
    if (model_dir.empty()) {
      model_dir = util::ModulePathBesideProgram("romanizer_models") + "/" + language;
    }
    // Only the directory itself is checked here; a missing or damaged file inside it comes back in
    // the status of CompactRomanizer.
    if (!std::filesystem::is_directory(model_dir)) {
      std::cerr << "romanize: the romanizer of '" << language << "' reads model files: none at "
                << model_dir << " (name their directory with --model-dir=DIR)\n";
      return 1;
    }
  } else {
    model_dir.clear();  // the ICU engine reads none
  }
  absl::StatusOr<std::unique_ptr<const translit::api::TranslitModel>> romanizer =
      TranslitModelFactory::CompactRomanizer(language, kService, /*rapid_response=*/"", model_dir,
                                             /*resource_to_file_handle=*/{});
  if (!romanizer.ok()) {
    std::cerr << "romanize: " << romanizer.status() << "\n";
    return 1;
  }
  // A byte that is not UTF-8 is romanized as U+FFFD, with a warning; a
  // romanization that left letters unromanized is written, and said.
  bool all_romanized = true;
  // Letters left over do not stop the run: all_romanized can only go from true to false, so one
  // such text settles the exit status while the later ones are still written.
  const auto romanize = [&](const std::string& where, absl::string_view bytes) {
    const std::string text = util_logging::WellFormedText("romanize", where, bytes, std::cerr);
    const std::string romanized = (*romanizer)->GetTransliteration(text);
    std::cout << romanized << "\n";
    // The check reads the result, not the input: for ko, "서울 北京" gives "seoul 北京", and the 2 Han
    // letters still there are reported.
    const std::string error = translit::api::UnromanizedLettersError(language, romanized);
    if (!error.empty()) {
      std::cout.flush();
      std::cerr << "romanize: " << where << ": " << error << "\n";
      all_romanized = false;
    }
  };
  if (arg < argc) {
    // The number is the index in argv, where LANGUAGE counts too: in "romanize ko A B", A is
    // argument 2, and a --model-dir in front makes it argument 3.
    for (; arg < argc; ++arg) romanize("argument " + std::to_string(arg), argv[arg]);
  } else {
    int number = 0;
    for (std::string line; std::getline(std::cin, line);) {
      romanize("line " + std::to_string(++number) + " of standard input", line);
    }
  }
  return all_romanized ? 0 : 1;
}
