// The type_words program as a person runs it over the data sets this build
// made (and over a small one of its own): one line a word with its first
// candidates and the next words after the words committed, from arguments
// or standard input, its usage on --help and clear refusals.
#include <filesystem>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/data_set_test_utils.h"
#include "tools/testing/command.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

// Its own namespace: the folder's tests build as one unit.
namespace i18n_input::engine::hmm::data_sets::type_words {
namespace {

using tools::CommandOutcome;

// Runs type_words with `arguments` (shell words) and `input` on standard
// input.
CommandOutcome TypeWords(const std::string& arguments, const std::string& input = "") {
  return tools::RunCommand("env -u GLOG_minloglevel -u GLOG_v " TYPE_WORDS_PATH " " + arguments,
                           input);
}

std::string DataDir(const std::string& engine) { return "--data-dir='" + EngineDir(engine) + "'"; }

// Words typed into an engine's data set, and what type_words commits.
struct CommittedCase {
  const char* engine;
  const char* words;
  const char* committed;
};

// Types each case's words with --committed and expects its commits, with
// no error.
void ExpectCommitted(const std::vector<CommittedCase>& cases) {
  for (const CommittedCase& c : cases) {
    SCOPED_TRACE(c.words);
    const CommandOutcome outcome = TypeWords(DataDir(c.engine) + " --committed " + c.words);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.committed);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(TypeWordsTest, OneLineAWord) {
  const struct {
    std::string arguments;
    const char* input;
    const char* out;
  } kCases[] = {
      // A completion, a correction, a word typed right (the corrections are
      // other words) and what follows the words committed.
      {DataDir(kEnglishEngine) + " becau teh thank", "",
       "becau: because, beau, beat | because: the, of, it\n"
       "teh: the, ten, she | because the: given, error, password\n"
       "thank: thanks, think, thanksgiving | the thank: you\n"},
      {DataDir(kEnglishEngine) + " thank yuo for teh", "",
       "thank: thanks, think, thanksgiving | thank: you\n"
       "yuo: you, but, out | thank you: for, can, have\n"
       "for: form, forever, forty | you for: filling, the, a\n"
       "teh: the, ten, she | for the: current, creation, given\n"},
      // Lines of standard input without WORD arguments; the folder may end
      // with a slash. A word typed without its accent.
      {DataDir(kSpanishEngine) + "/", "gracia\ncsaa\ntambien\n",
       "gracia: gracias, tracia, graciado | -\n"
       "csaa: casa, cada, esta | casa: de, y, incorrecto\n"
       "tambien: también, cambien | casa también: se, pueden, puede\n"},
      // A word typed without its accent is committed as the word, and the
      // next words follow it; a word typed right stays as typed ("esta",
      // not "está").
      {DataDir(kSpanishEngine) + " tambien es esta", "",
       "tambien: también, cambien | también: se, pueden, puede\n"
       "es: el, en, se | también es: necesario, posible, cero\n"
       "esta: está, ésta, estas | es esta: versión, política, opción\n"},
      {DataDir(kSpanishEngine) + "/", "no\nse\npeude\n",
       "no: yo, lo, nos | no: es, está, se\n"
       "se: sé, si, es | no se: puede, pudo, pueden\n"
       "peude: puede, pude, desde | se puede: abrir, crear, usar\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = TypeWords(c.arguments, c.input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.out);
    // A normal run logs nothing.
    EXPECT_EQ(outcome.err, "");
  }
}

// A word the spelling dictionary accepts is committed as typed: the forms
// its affix rules make (plurals, participles, contractions), also as a
// sentence's first word with a capital; a word mistyped is committed as its
// correction.
TEST(TypeWordsTest, WordsTypedRightAreCommittedAsTyped) {
  const struct {
    const char* engine;
    const char* words;  // a line each
    const char* committed;
  } kCases[] = {
      {kEnglishEngine, "it's\nplugins\ninterfaces\nFix\nIt's\nteh\n",
       "it's\nplugins\ninterfaces\nFix\nIt's\nthe\n"},
      {kSpanishEngine, "diseñada\nDiseñada\nEl\nFallo\nejecuta\npeude\n",
       "diseñada\nDiseñada\nEl\nFallo\nejecuta\npuede\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words);
    const CommandOutcome outcome = TypeWords(DataDir(c.engine) + " --committed", c.words);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.committed);
    EXPECT_EQ(outcome.err, "");
  }
}

// A copy of the English data set with one model file damaged is refused
// with the file's name and what is wrong with it, not typed into without it.
TEST(TypeWordsTest, ADamagedDataSetIsRefusedByName) {
  const struct {
    const char* name;
    const char* file;
    bool truncate;  // else the file is deleted
    const char* what;
  } kCases[] = {
      {"truncated language model", "words.lm", true, " bytes): [LoudsNgramModelReader] "},
      {"no dictionary", "words.dict", false, ": the file does not exist"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tools::TempDir dir("type_words_test_damaged");
    const std::filesystem::path copy = dir.path() / kEnglishEngine;
    std::filesystem::copy(EngineDir(kEnglishEngine), copy);
    const std::filesystem::path file = copy / c.file;
    if (c.truncate) {
      std::filesystem::resize_file(file, std::filesystem::file_size(file) / 3);
    } else {
      std::filesystem::remove(file);
    }
    const CommandOutcome outcome = TypeWords("--data-dir='" + copy.string() + "' becau");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    const size_t at = outcome.err.find("type_words: the data set in ");
    ASSERT_NE(at, std::string::npos) << outcome.err;
    const size_t named = outcome.err.find(file.string(), at);
    ASSERT_NE(named, std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(c.what, named), std::string::npos) << outcome.err;
  }
}

// A correction alphabet of more distinct letters than a correction model
// takes refuses the data set as a damaged model file does: exit status 1
// and what is wrong, not words typed without their corrections.
TEST(TypeWordsTest, AnAlphabetOfTooManyLettersRefusesTheDataSet) {
  tools::TempDir dir("type_words_test_alphabet");
  const std::filesystem::path copy = dir.path() / kEnglishEngine;
  std::filesystem::copy(EngineDir(kEnglishEngine), copy);
  proto::SettingScheme settings;
  ASSERT_TRUE(settings.ParseFromString(tools::ReadFile(copy / kSettingSchemeFile)));
  proto::CorrectionModelSetting* model = settings.mutable_decoder_setting()
                                             ->mutable_corrector_setting()
                                             ->mutable_correction_model_setting();
  // The letters a to z and 300 of the Cyrillic and Greek blocks' code points.
  std::string letters = model->correction_chars();
  for (char32_t c = 0x400; c < 0x400 + 300; ++c) {
    letters += static_cast<char>(0xC0 | (c >> 6));
    letters += static_cast<char>(0x80 | (c & 0x3F));
  }
  model->set_correction_chars(letters);
  tools::WriteFile(copy / kSettingSchemeFile, settings.SerializeAsString());

  const CommandOutcome outcome = TypeWords("--data-dir='" + copy.string() + "' teh");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_THAT(outcome.err,
              ::testing::HasSubstr("type_words: the data set in " + copy.string() +
                                   " does not load: The engine en cannot be created: The "
                                   "correction alphabet of the correction model "
                                   "LatinCorrectionModel has more than 256 distinct letters"));
}

// What follows " | " in each line: the context and its next words.
std::string Predictions(const std::string& out) {
  std::string predictions;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    const size_t bar = line.find(" | ");
    predictions += (bar == std::string::npos ? "?" : line.substr(bar + 3)) + "\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return predictions;
}

// A small data set whose prediction model has other next words after "big"
// when "the" or "a" comes before it: the words typed are one text, each
// committed as typed when the lexicon holds it (even when the prediction
// model does not: "blue") and as its correction when not ("teh"), and the
// last two committed words are the context.
TEST(TypeWordsTest, PredictsAfterTheLastTwoCommittedWords) {
  tools::TempDir dir("type_words_test");
  const std::string arpa = R"(\data\
ngram 1=10
ngram 2=6
ngram 3=2

\1-grams:
-99.0000	<s>	-0.3000
-1.0000	</s>
-2.0000	<unk>
-0.8000	the	-0.3000
-0.9000	a	-0.3000
-1.0000	big	-0.3000
-1.2000	sea
-1.2500	car
-1.1000	sky
-1.3000	red

\2-grams:
-0.3000	the big	-0.2000
-0.3000	a big	-0.2000
-0.2000	big sky
-0.6000	big sea
-0.7000	big car
-0.9000	big red

\3-grams:
-0.1000	the big sea
-0.1000	a big car

\end\
)";
  tools::WriteFile(dir.path() / "words.txt", "the\na\nbig\nsea\ncar\nsky\nred\nblue\n");
  tools::WriteFile(dir.path() / "model.arpa", arpa);
  const std::string data = dir.path().string();
  const tools::CommandOutcome built =
      tools::RunCommand("'" INPUT_ENGINE_DATA_PATH "' --latin small '" + data + "/words.txt' '" +
                        data + "/model.arpa' '" + data + "/model.arpa' '" + data + "'");
  ASSERT_EQ(built.status, 0) << built.err;

  const struct {
    const char* words;
    const char* predictions;
  } kCases[] = {
      {"the big", "the: big\nthe big: sea, sky, car\n"},
      {"a big", "a: big\na big: car, sky, sea\n"},
      // The model lacks "blue": after "blue big", "big" alone.
      {"blue big", "-\nbig: sky, sea, car\n"},
      // "teh" is no word of the lexicon: "the" is committed.
      {"teh big sea", "the: big\nthe big: sea, sky, car\n-\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words);
    const CommandOutcome outcome = TypeWords("--data-dir='" + data + "/small' " + c.words);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(Predictions(outcome.out), c.predictions) << outcome.out;
  }
}

// The word list's forms that neither its headwords nor the language model
// hold, on a data set of its own: each is a word when typed as spelled
// ("hundreds", "Paris's"), committed as typed, but no correction of a
// mistyped word ("hundresd", "hoises") nor completion of a word begun
// ("hundre"), as the headwords are. A name typed in lower case is
// committed as the name. A word two keyboard slips from a likely word is
// committed as that word ("hoises": a key beside "u" in its row, an "s"
// put in beside the "e" above it).
TEST(TypeWordsTest, TheListsOtherFormsAreWordsOnlyAsTyped) {
  tools::TempDir dir("type_words_test_forms");
  const std::string arpa = R"(\data\
ngram 1=7

\1-grams:
-99.0000	<s>	-0.3000
-1.0000	</s>
-3.0000	<unk>
-1.0000	hundred
-1.2000	grew
-1.5000	Paris
-1.3000	house

\end\
)";
  tools::WriteFile(dir.path() / "words.txt", "hundred\ngrew\nParis\nhouse\n");
  tools::WriteFile(dir.path() / "forms.txt",
                   "hundred\nhundreds\ngrew\nParis\nParis's\nhouse\nhouses\n");
  tools::WriteFile(dir.path() / "model.arpa", arpa);
  const std::string data = dir.path().string();
  const tools::CommandOutcome built = tools::RunCommand(
      "'" INPUT_ENGINE_DATA_PATH "' --latin small '" + data + "/words.txt' '" + data +
      "/forms.txt' '" + data + "/model.arpa' '" + data + "/model.arpa' '" + data + "'");
  ASSERT_EQ(built.status, 0) << built.err;

  const struct {
    const char* typed;
    const char* corrections;
    const char* committed;
  } kCases[] = {
      {"hundreds", "hundred", "hundreds"}, {"Paris's", "-", "Paris's"},
      {"houses", "house", "houses"},       {"hundresd", "hundred", "hundred"},
      {"hoises", "house", "house"},        {"hundre", "hundred", "hundred"},
      {"paris", "Paris", "Paris"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    const std::string data_dir = "--data-dir='" + data + "/small' ";
    const CommandOutcome line = TypeWords(data_dir + "\"" + c.typed + "\"");
    EXPECT_EQ(line.status, 0);
    EXPECT_EQ(line.out.substr(0, line.out.find(" | ")),
              std::string(c.typed) + ": " + c.corrections);
    const CommandOutcome committed = TypeWords(data_dir + "--committed \"" + c.typed + "\"");
    EXPECT_EQ(committed.out, std::string(c.committed) + "\n");
  }
}

// Names and technical words, on a data set of its own whose present-day
// text (the prediction model's) uses "debian" and "sed" as spelled: such a
// word is committed as typed, also with a capital first letter, though a
// word of the list is one edit or an accent away ("debían", "set"); a word
// that the text shows but far less often than a word of the list it is
// one slip from ("tambien") is still corrected, as is one that the text
// shows less often than with its accents ("version" beside "versión", even
// not far less often). A word typed with a capital inside a sentence is a
// name, committed as typed.
TEST(TypeWordsTest, NamesAndTechnicalWordsAreCommittedAsTyped) {
  tools::TempDir dir("type_words_test_names");
  const std::string model = R"(\data\
ngram 1=9

\1-grams:
-99.0000	<s>	-0.3000
-1.0000	</s>
-3.0000	<unk>
-0.8000	the
-1.2000	también
-1.3000	house
-1.4000	debian
-1.5000	debían
-1.5000	set

\end\
)";
  const std::string text = R"(\data\
ngram 1=13

\1-grams:
-99.0000	<s>	-0.3000
-1.0000	</s>
-3.0000	<unk>
-0.8000	the
-1.0000	debian
-1.1000	también
-1.5000	house
-1.8000	set
-2.1000	sed
-2.0000	versión
-2.5000	version
-4.0000	tambien
-5.0000	rare

\end\
)";
  tools::WriteFile(dir.path() / "words.txt", "the\ntambién\nhouse\ndebían\nset\nversión\n");
  tools::WriteFile(dir.path() / "model.arpa", model);
  tools::WriteFile(dir.path() / "text.arpa", text);
  const std::string data = dir.path().string();
  const tools::CommandOutcome built =
      tools::RunCommand("'" INPUT_ENGINE_DATA_PATH "' --latin small '" + data + "/words.txt' '" +
                        data + "/model.arpa' '" + data + "/text.arpa' '" + data + "'");
  ASSERT_EQ(built.status, 0) << built.err;

  const struct {
    const char* words;
    const char* committed;
  } kCases[] = {
      {"debian Debian sed tambien", "debian\nDebian\nsed\ntambién\n"},
      {"the Hoise hoise", "the\nHoise\nhouse\n"},
      {"the version", "the\nversión\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words);
    const CommandOutcome outcome =
        TypeWords("--data-dir='" + data + "/small' --committed " + c.words);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.committed);
    EXPECT_EQ(outcome.err, "");
  }
}

// On the data sets the build makes, in sentences: names typed with a
// capital inside a sentence stay as typed, as do the names and technical
// words that present-day text uses as spelled, also in lower case; a word
// with a capital at the start of a sentence (the first word, or after a
// full stop, which is no word to correct) is corrected as any other.
TEST(TypeWordsTest, NamesInSentencesAreCommittedAsTyped) {
  ExpectCommitted({
      {kSpanishEngine, "Instala Python en Debian con debian y python",
       "Instala\nPython\nen\nDebian\ncon\ndebian\ny\npython\n"},
      {kEnglishEngine, "the frontend of the Frontend", "the\nfrontend\nof\nthe\nFrontend\n"},
      {kEnglishEngine, "Teh teh . Teh the Teh", "the\nthe\n.\nthe\nthe\nTeh\n"},
  });
}

// On the data sets the build makes, in sentences: a technical word that
// the lexicon lacks and of which no correction, with the slips it assumes,
// is likelier than such a word meant as typed (none differs from it only
// in its accents, nor is it the first correction completing it with at
// most two letters) is committed as typed; a word one slip from a word of
// the lexicon, or a word begun, is still corrected. No correction offered
// is a word that
// only the older texts of the words' model use ("pythón", "pythones",
// "pithon" for "python").
TEST(TypeWordsTest, TechnicalWordsNoLikelySlipMakesAreCommittedAsTyped) {
  ExpectCommitted({
      {kEnglishEngine, "run nmcli or vimrun on teh bootfile",
       "run\nnmcli\nor\nvimrun\non\nthe\nbootfile\n"},
      {kEnglishEngine, "the lsblk and netstat of teh", "the\nlsblk\nand\nnetstat\nof\nthe\n"},
      {kSpanishEngine, "usa nmcli y polkit con csaa", "usa\nnmcli\ny\npolkit\ncon\ncasa\n"},
      {kSpanishEngine, "el netstat de smarthost peude", "el\nnetstat\nde\nsmarthost\npuede\n"},
      {kEnglishEngine, "the indep and retrans of becau",
       "the\nindep\nand\nretrans\nof\nbecause\n"},
      {kSpanishEngine, "usa flex con csaa", "usa\nflex\ncon\ncasa\n"},
  });
  const struct {
    const char* engine;
    const char* typed;
    const char* line;  // before " | "
  } kOffers[] = {
      {kSpanishEngine, "python", "python: -"},
      {kEnglishEngine, "python", "python: pythons, Python, pythoness"},
  };
  for (const auto& c : kOffers) {
    SCOPED_TRACE(c.typed);
    const CommandOutcome outcome = TypeWords(DataDir(c.engine) + " " + c.typed);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find(" | ")), c.line);
  }
}

// On the data sets the build makes: a misspelling of two keyboard slips
// (a letter doubled and another left out, two letters swapped and another
// doubled) is committed as the word meant; a command or name that no
// likely keyboard slip makes of a word stays as typed, at a sentence's
// start as inside one: "htop" is "stop" or "http" only through a key far
// from the one meant, "strace" is "strafe" only through a key in the row
// above, less likely than a command the lexicon lacks, and "arping" would
// be a coarse word or "spring", two slips away but through its first
// letter. A name with a capital after its first letter is never corrected
// to a word without one, also as a sentence's first word. Misspellings of
// two slips that the engine offers no correction for are committed as the
// word meant, from the lexicon's words two slips away; a word of its own
// made of a word and two letters or more ("reimported"), a short command
// ("ddp") and a small-letter word that only a name is near ("jw", "Jew")
// stay as typed.
TEST(TypeWordsTest, SlipsWeighCorrectionsAgainstWordsMeantAsTyped) {
  ExpectCommitted({
      {kEnglishEngine, "tommorow reccomend acctaully", "tomorrow\nrecommend\nactually\n"},
      {kSpanishEngine, "cennta faillia", "cuenta\nfamilia\n"},
      {kEnglishEngine, "tranfering inteligance diffence progarming",
       "transferring\nintelligence\ndifference\nprogramming\n"},
      {kSpanishEngine, "petsnoal litretaura", "personal\nliteratura\n"},
      {kEnglishEngine, "reimported ddp jw", "reimported\nddp\njw\n"},
      {kEnglishEngine, "htop shows the strace of arping . htop and teh",
       "htop\nshows\nthe\nstrace\nof\narping\n.\nhtop\nand\nthe\n"},
      {kEnglishEngine, "NumPy runs . WireGuard and digiKam . digiKam",
       "NumPy\nruns\n.\nWireGuard\nand\ndigiKam\n.\ndigiKam\n"},
      {kSpanishEngine, "Redis y NumPy . Redis usa peude",
       "Redis\ny\nNumPy\n.\nRedis\nusa\npuede\n"},
  });
}

// A word that present-day text uses as spelled though a word of the list
// one slip away is far more probable there, on a data set of its own: one
// the text shows after three different words or more (a Kneser-Ney
// unigram of three contexts costs log10(3) less than one of a single
// context, the least probable word) and no more than a thousand times less
// often than that word is written so on purpose ("systemd" beside
// "system"), and committed as typed; one the text shows after fewer words
// ("sistem") or far less often ("thex" beside "the", five thousand times)
// is a slip, corrected. A word the text shows right after a slash or a
// full stop (a piece of a path or file name: "/ usr", "notes . txt") is
// kept too, though the text shows it after that word alone.
TEST(TypeWordsTest, WordsTheTextUsesAsSpelledBesideALikelierWordAreKept) {
  tools::TempDir dir("type_words_test_spelled");
  const std::string model = R"(\data\
ngram 1=9

\1-grams:
-99.0000	<s>	-0.3000
-1.0000	</s>
-3.0000	<unk>
-0.8000	the
-0.9000	to
-1.5000	system
-1.6000	file
-1.7000	use
-1.7000	text

\end\
)";
  const std::string text = R"(\data\
ngram 1=18
ngram 2=3

\1-grams:
-99.0000	<s>	-0.3000
-1.0000	</s>
-3.0000	<unk>
-0.8000	the
-0.6000	to
-2.0000	system
-2.1000	file
-2.0000	use
-2.0000	text
-1.5000	/	-0.3000
-1.5000	.	-0.3000
-4.3000	systemd
-4.9000	sistem
-4.5000	thex
-5.0000	usr
-5.0000	txt
-5.0000	tex
-5.0000	rare

\2-grams:
-0.5000	/ usr
-0.5000	. txt
-0.5000	the tex

\end\
)";
  tools::WriteFile(dir.path() / "words.txt", "the\nto\nsystem\nfile\nuse\ntext\n");
  tools::WriteFile(dir.path() / "model.arpa", model);
  tools::WriteFile(dir.path() / "text.arpa", text);
  const std::string data = dir.path().string();
  const tools::CommandOutcome built =
      tools::RunCommand("'" INPUT_ENGINE_DATA_PATH "' --latin small '" + data + "/words.txt' '" +
                        data + "/model.arpa' '" + data + "/text.arpa' '" + data + "'");
  ASSERT_EQ(built.status, 0) << built.err;
  const CommandOutcome outcome = TypeWords(
      "--data-dir='" + data + "/small' --committed the systemd sistem thex file usr txt tex");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "the\nsystemd\nsystem\nthe\nfile\nusr\ntxt\ntext\n");
  EXPECT_EQ(outcome.err, "");
}

// On the data sets the build makes, in sentences: technical words that the
// present-day text uses as spelled, one slip from a far likelier word
// ("systemd", "udp", "perl", "dns"), or in paths and file names ("usr",
// "txt", "sbin"), are committed as typed; mistyped words are still
// corrected.
TEST(TypeWordsTest, TechnicalWordsOneSlipFromALikelierWordAreCommittedAsTyped) {
  ExpectCommitted({
      {kEnglishEngine, "the systemd and udp with ldd of teh",
       "the\nsystemd\nand\nudp\nwith\nldd\nof\nthe\n"},
      {kEnglishEngine, "the md on lp and yuo", "the\nmd\non\nlp\nand\nyou\n"},
      {kSpanishEngine, "el perl y dns con locale peude",
       "el\nperl\ny\ndns\ncon\nlocale\npuede\n"},
      {kSpanishEngine, "usa sub y ram con csaa", "usa\nsub\ny\nram\ncon\ncasa\n"},
      {kEnglishEngine, "the usr and txt of teh", "the\nusr\nand\ntxt\nof\nthe\n"},
      {kSpanishEngine, "el usr y sbin con peude", "el\nusr\ny\nsbin\ncon\npuede\n"},
  });
}

// On the data sets the build makes, in sentences: the plural of a word of
// the lexicon that the word list lacks, its "s" after it ("filesystems",
// "ioctls"), is committed as typed; a short word with an "s" after it
// ("thes") is a slip, corrected.
TEST(TypeWordsTest, PluralsOfTechnicalWordsAreCommittedAsTyped) {
  ExpectCommitted({
      {kEnglishEngine, "the filesystems and ioctls of datagrams thes teh",
       "the\nfilesystems\nand\nioctls\nof\ndatagrams\nthe\nthe\n"},
      {kSpanishEngine, "los ioctls y clústers con peude",
       "los\nioctls\ny\nclústers\ncon\npuede\n"},
  });
}

// Tokens of code are committed as typed, though a word is one slip from
// the letters in them: options ("-v", "--version"), words with digits
// ("v2", "utf8"), paths, file names and settings; the words around them
// are corrected as ever. After "--" an argument that begins with "-" is a
// word typed, not an option of type_words ("-h").
TEST(TypeWordsTest, TokensOfCodeAreCommittedAsTyped) {
  ExpectCommitted({
      {kEnglishEngine, "run -v or v2 of /usr/bin in mode=fast and teh",
       "run\n-v\nor\nv2\nof\n/usr/bin\nin\nmode=fast\nand\nthe\n"},
      {kEnglishEngine, "the -n of sytem.conf or --verison",
       "the\n-n\nof\nsytem.conf\nor\n--verison\n"},
      {kSpanishEngine, "usa -v o --version con utf8 y peude",
       "usa\n-v\no\n--version\ncon\nutf8\ny\npuede\n"},
      {kSpanishEngine, "el fichreo fichreo.txt", "el\nfichero\nfichreo.txt\n"},
      {kEnglishEngine, "-- --verison -h teh", "--verison\n-h\nthe\n"},
  });
}

// A byte that is not UTF-8 is typed as U+FFFD, with a warning that says
// where; the word is committed as typed (no word of the lexicon holds it)
// and the words after it are typed as ever.
TEST(TypeWordsTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const struct {
    std::string arguments;
    const char* input;
    const char* out;
    const char* err;
  } kCases[] = {
      {DataDir(kEnglishEngine) + " \"$(printf 'the\\303')\" teh", "",
       "the\xEF\xBF\xBD: the, they, then | -\n"
       "teh: the, ten, she | the: current, file, user\n",
       "type_words: warning: argument 2 is not valid UTF-8: 1 byte sequence replaced by "
       "U+FFFD\n"},
      {DataDir(kSpanishEngine) + " --committed", "peude\n\xff\xfe\nabrri\n",
       "puede\n\xEF\xBF\xBD\xEF\xBF\xBD\nabrir\n",
       "type_words: warning: line 2 of standard input is not valid UTF-8: 2 byte sequences "
       "replaced by U+FFFD\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = TypeWords(c.arguments, c.input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST(TypeWordsTest, UsageAndRefusals) {
  tools::TempDir empty("type_words_test");
  const struct {
    std::string arguments;
    int status;
    const char* out;  // a piece of standard output
    const char* err;  // a piece of standard error
  } kCases[] = {
      {"--help", 0, "usage: type_words --data-dir=DIR [--committed] [--] [WORD...]", ""},
      {"becau", 2, "", "usage: type_words"},
      {"--data=x becau", 2, "", "type_words: unknown option --data=x"},
      {"--data-dir='" + empty.path().string() + "' becau", 1, "",
       "type_words: no data set in "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = TypeWords(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.out.find(c.out), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    if (c.status != 0) {
      EXPECT_EQ(outcome.out, "");
    }
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm::data_sets::type_words
