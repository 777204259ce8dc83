#include "nlp/plimm/translit/hmm/hmm_translit_model.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/types/optional.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/input_normalizer_interface.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "nlp/plimm/translit/api/translit_util.h"
#include "nlp/plimm/translit/hmm/content_provider_by_file_handle.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "util/utf8/unicode_props.h"
#include "util/utf8/unilib.h"

namespace translit {
namespace api {
namespace {

namespace proto = ::i18n_input::transliteration::proto;
using ::i18n_input::transliteration::TransliteratorFactory;

// The romanizers write Latin script: every HMM model goes to English.
constexpr char kTargetLanguage[] = "en";
constexpr char kSchemeFormat[] = "binary";
// The places a window of a long run is tried for a cut, back from its end.
constexpr size_t kCutTries = 8;

}  // namespace

HMMTranslitModel::HMMTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                                   absl::string_view rapid_response, int top_k,
                                   absl::string_view service)
    : TranslitModelInterface(language, config, rapid_response, top_k, service,
                             /*accepts_whole_text=*/false) {}

HMMTranslitModel::~HMMTranslitModel() {
  absl::MutexLock lock(&mu_);
  transliterator_.reset();
}

proto::TransliteratorFactoryConfig HMMTranslitModel::BuildFactoryConfig(
    absl::string_view language, const TranslitModelConfig& config) {
  proto::TransliteratorFactoryConfig factory_config;
  proto::TransliteratorConfig* model = factory_config.add_transliterator_config();
  model->set_source_language(std::string(language));
  model->set_target_language(kTargetLanguage);
  model->set_transliterator_type(proto::HMM_DECODER);
  proto::HmmDecoderOptions* options = model->mutable_hmm_decoder_options();
  bool has_data_scheme;
  if (!config.model_path.empty()) {
    options->set_model_dir(config.model_path);
    has_data_scheme = translating::offline::vaultra::FileUtils::GetInstance()
                          .Exists(JoinPath({config.model_path, kHMMDataSchemeFileName}))
                          .ok();
  } else {
    has_data_scheme = config.resource_to_file_handle_map.contains(kHMMDataSchemeFileName);
  }
  if (has_data_scheme) {
    options->set_data_scheme_file(kHMMDataSchemeFileName);
    options->set_data_scheme_format(kSchemeFormat);
  }
  options->set_setting_scheme_file(kHMMSettingSchemeFileName);
  options->set_setting_scheme_format(kSchemeFormat);
  options->set_int_option(4);
  return factory_config;
}

std::string HMMTranslitModel::JoinCandidatePieces(absl::string_view best,
                                                  absl::string_view separator) {
  std::string joined;
  for (absl::string_view piece : absl::StrSplit(best, ' ', absl::SkipEmpty())) {
    if (piece.size() >= 2 && piece.back() == '_') piece.remove_suffix(1);
    if (!joined.empty()) absl::StrAppend(&joined, separator);
    absl::StrAppend(&joined, piece);
  }
  return joined;
}

bool HMMTranslitModel::WritesWordsApart(absl::string_view language) {
  return language == "zh" || absl::StartsWith(language, "zh-") || absl::StartsWith(language, "zh_");
}

namespace {

// How a piece of the output meets its neighbours when words are written
// apart: a word (pinyin, Latin letters, digits) takes a space on each side
// next to a word or a mark that takes one; a closing mark (". , : ; ! ?"
// and closing brackets and quotes) joins what it follows and takes a space
// after; an opening mark joins what follows it and takes a space before;
// anything else (other symbols, white space) joins both sides.
enum class Side { kJoins, kSpaced };

struct OutputPiece {
  std::string text;
  Side left;
  Side right;
  // From Chinese text or its punctuation: spaces are only ever written next
  // to such a piece, never between two pieces of the text's own Latin
  // script, which keep the spacing they have ("3.5", "e.g.").
  bool chinese;
};

// The Latin form of a punctuation mark of Chinese text, and how it meets
// its neighbours; nullptr when `c` is none.
const char* LatinPunctuation(char32 c, Side* left, Side* right) {
  *left = Side::kJoins;
  *right = Side::kSpaced;
  switch (c) {
    case 0x3002: return ".";   // 。
    case 0xFF0E: return ".";
    case 0xFF61: return ".";   // halfwidth 。
    case 0xFF0C: return ",";   // ，
    case 0x3001: return ",";   // 、
    case 0xFF64: return ",";   // halfwidth 、
    case 0xFF1A: return ":";   // ：
    case 0xFF1B: return ";";   // ；
    case 0xFF01: return "!";   // ！
    case 0xFF1F: return "?";   // ？
    case 0x2026: return "...";  // …
    case 0x201D: return "\"";  // ”
    case 0x2019: return "'";   // ’
    case 0x300D: return "\"";  // 」
    case 0x300F: return "\"";  // 』
    case 0x300B: return "\"";  // 》
    case 0x3009: return "\"";  // 〉
    case 0xFF09: return ")";   // ）
    case 0x3011: return "]";   // 】
    case 0xFF3D: return "]";   // ］
    default: break;
  }
  *left = Side::kSpaced;
  *right = Side::kJoins;
  switch (c) {
    case 0x201C: return "\"";  // “
    case 0x2018: return "'";   // ‘
    case 0x300C: return "\"";  // 「
    case 0x300E: return "\"";  // 『
    case 0x300A: return "\"";  // 《
    case 0x3008: return "\"";  // 〈
    case 0xFF08: return "(";   // （
    case 0x3010: return "[";   // 【
    case 0xFF3B: return "[";   // ［
    default: break;
  }
  return nullptr;
}

// ASCII marks as they meet their neighbours next to Chinese text.
void AsciiSides(char c, Side* left, Side* right) {
  *left = *right = Side::kJoins;
  if (std::strchr(".,:;!?)]}", c) != nullptr) {
    *right = Side::kSpaced;
  } else if (std::strchr("([{", c) != nullptr) {
    *left = Side::kSpaced;
  }
}

// The pieces of a run that is not decoded: full-width punctuation in its
// Latin form, letters and digits as words, the rest as it is.
void AddPassedPieces(absl::string_view run, std::vector<OutputPiece>* pieces) {
  size_t pos = 0;
  while (pos < run.size()) {
    char32 c = 0;
    const int n = UniLib::DecodeStrict(run.data() + pos, static_cast<int>(run.size() - pos), &c);
    const absl::string_view bytes = run.substr(pos, n);
    pos += n;
    Side left, right;
    if (const char* latin = LatinPunctuation(c, &left, &right)) {
      pieces->push_back({latin, left, right, /*chinese=*/true});
      continue;
    }
    if (c == 0x3000) {  // the ideographic space
      pieces->push_back({" ", Side::kJoins, Side::kJoins, /*chinese=*/true});
      continue;
    }
    const bool word = UnicodeProps::IsLetter(c) || (c >= '0' && c <= '9') ||
                      UnicodeProps::GetScriptNum(c) == UScript_Inherited;
    if (word) {
      left = right = Side::kSpaced;
    } else if (c < 0x80) {
      AsciiSides(static_cast<char>(c), &left, &right);
    } else {
      left = right = Side::kJoins;
    }
    // Letters and digits in a row, and marks in a row that meet alike, make
    // one piece.
    if (!pieces->empty() && !pieces->back().chinese && word &&
        pieces->back().left == Side::kSpaced && pieces->back().right == Side::kSpaced) {
      absl::StrAppend(&pieces->back().text, bytes);
      continue;
    }
    pieces->push_back({std::string(bytes), left, right, /*chinese=*/false});
  }
}

}  // namespace

absl::Status HMMTranslitModel::Load() {
  absl::Status status = TranslitModelInterface::Load();
  if (!status.ok()) return status;

  std::unique_ptr<const i18n_input::transliteration::ContentProviderInterface> provider;
  if (config_.model_path.empty()) {
    provider = std::make_unique<ContentProviderByFileHandle>(config_.resource_to_file_handle_map);
  }
  factory_ =
      TransliteratorFactory::Create(BuildFactoryConfig(language_, config_), std::move(provider));
  const std::string pair = absl::StrCat("(", language_, ",", kTargetLanguage, ")");
  if (factory_ == nullptr) {
    return absl::InternalError(absl::StrCat(
        "Failed to build the HMM transliterator factory for the language pair: ", pair));
  }
  proto::TransliteratorOptions options;
  options.set_source_language(language_);
  options.set_target_language(kTargetLanguage);
  options.set_transliterator_type(proto::HMM_DECODER);
  absl::StatusOr<std::unique_ptr<i18n_input::transliteration::TransliteratorInterface>> created =
      factory_->CreateTransliteratorOrError(options);
  const std::string source =
      config_.model_path.empty() ? "the package's file handles" : config_.model_path;
  if (!created.ok()) {
    // A pair the front end did not load at all: its schemes did not enrol.
    const bool not_enrolled = absl::IsNotFound(created.status());
    return absl::InternalError(absl::StrCat(
        "Failed to load the HMM model of the language pair: ", pair, " from ", source, ": ",
        not_enrolled ? absl::StrCat("its scheme files or the data files they name are missing "
                                    "or unreadable",
                                    UnavailableFiles())
                     : created.status().message()));
  }
  std::unique_ptr<i18n_input::transliteration::TransliteratorInterface> transliterator =
      std::move(*created);
  status = CheckDecoderLimits(ReadSettingScheme());
  if (!status.ok()) return status;
  {
    absl::MutexLock lock(&mu_);
    transliterator_ = std::move(transliterator);
  }
  status = CheckTestWords();
  if (!status.ok()) {
    absl::MutexLock lock(&mu_);
    transliterator_.reset();
  }
  return status;
}

absl::Status HMMTranslitModel::CheckTestWords() const {
  const absl::optional<std::string> bytes = ReadPackageFile(kHMMTestWordsFileName);
  if (!bytes.has_value()) return absl::OkStatus();  // a data set without them
  const std::string model =
      absl::StrCat("The HMM model of the language '", language_, "' does not read ");
  int number = 0;
  int checked = 0;
  for (absl::string_view line : absl::StrSplit(*bytes, '\n')) {
    ++number;
    if (line.empty()) continue;
    const std::vector<absl::string_view> fields = absl::StrSplit(line, '\t');
    if (fields.size() != 2 || fields[0].empty() || fields[1].empty() ||
        UnromanizedLetters(fields[1]) > 0) {
      return absl::DataLossError(absl::StrCat(model, "its test words: ", kHMMTestWordsFileName,
                                              " line ", number,
                                              " is not a word, a tab and its romanization"));
    }
    const std::string romanized = ApplyModel(fields[0]);
    if (romanized != fields[1]) {
      return absl::DataLossError(absl::StrCat(
          model, "its own test words: ", kHMMTestWordsFileName, " line ", number, " reads \"",
          fields[0], "\" as \"", fields[1], "\", the model as \"", romanized, "\""));
    }
    ++checked;
  }
  if (checked == 0) {
    return absl::DataLossError(
        absl::StrCat(model, "its test words: ", kHMMTestWordsFileName, " holds none"));
  }
  return absl::OkStatus();
}

absl::optional<std::string> HMMTranslitModel::ReadPackageFile(const std::string& name) const {
  if (config_.model_path.empty()) {
    const auto it = config_.resource_to_file_handle_map.find(name);
    if (it == config_.resource_to_file_handle_map.end() || it->second == nullptr) {
      return absl::nullopt;
    }
    return std::string(it->second->data(), it->second->length());
  }
  absl::StatusOr<std::vector<uint8_t>> bytes =
      translating::offline::vaultra::FileUtils::GetInstance().Read(
          JoinPath({config_.model_path, name}));
  if (!bytes.ok()) return absl::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::string HMMTranslitModel::UnavailableFiles() const {
  std::vector<std::string> unavailable;
  const auto read = [this](const std::string& name) { return ReadPackageFile(name); };
  const auto note = [&unavailable](const std::string& name, const absl::optional<std::string>& bytes) {
    if (!bytes.has_value()) {
      unavailable.push_back(absl::StrCat(name, " (missing)"));
    } else if (bytes->empty()) {
      unavailable.push_back(absl::StrCat(name, " (empty)"));
    }
  };
  note(kHMMSettingSchemeFileName, read(kHMMSettingSchemeFileName));
  const absl::optional<std::string> data_scheme = read(kHMMDataSchemeFileName);
  i18n_input::engine::hmm::proto::DataScheme scheme;
  if (data_scheme.has_value() &&
      scheme.ParseFromArray(data_scheme->data(), static_cast<int>(data_scheme->size()))) {
    for (const auto& item : scheme.data_info()) {
      // The package's own files: in the directory, or among the handles.
      if (config_.model_path.empty() ||
          item.location_type() == i18n_input::engine::hmm::proto::RELATIVE_PATH_LOCATION) {
        note(item.location(), read(item.location()));
      }
    }
  }
  if (unavailable.empty()) return "";
  return absl::StrCat(": ", absl::StrJoin(unavailable, ", "));
}

std::string HMMTranslitModel::ReadSettingScheme() const {
  if (config_.model_path.empty()) {
    const auto it = config_.resource_to_file_handle_map.find(kHMMSettingSchemeFileName);
    if (it == config_.resource_to_file_handle_map.end() || it->second == nullptr) return "";
    return std::string(it->second->data(), it->second->length());
  }
  absl::StatusOr<std::vector<uint8_t>> bytes =
      translating::offline::vaultra::FileUtils::GetInstance().Read(
          JoinPath({config_.model_path, kHMMSettingSchemeFileName}));
  if (!bytes.ok()) return "";
  return std::string(bytes->begin(), bytes->end());
}

absl::Status HMMTranslitModel::CheckDecoderLimits(absl::string_view setting_scheme) const {
  i18n_input::engine::hmm::proto::SettingScheme scheme;
  // The front end has enrolled the same bytes, so they parse.
  scheme.ParseFromArray(setting_scheme.data(), static_cast<int>(setting_scheme.size()));
  const i18n_input::engine::hmm::proto::DecoderSetting& setting = scheme.decoder_setting();
  const struct {
    const char* name;
    int32_t value;
  } kLimits[] = {
      {"the input length limit (max_input_length)", setting.max_input_length()},
      {"the input lattice's in-edge limit (input_lattice_max_in_edges)",
       setting.input_lattice_max_in_edges()},
      {"the token lattice's in-edge limit (token_lattice_max_in_edges)",
       setting.token_lattice_max_in_edges()},
      {"the state lattice's in-edge limit (state_lattice_max_in_edges)",
       setting.state_lattice_max_in_edges()},
      {"the Viterbi paths kept (viterbi_nbest)", setting.viterbi_nbest()},
      {"the states kept per vertex (max_states_per_vertex)", setting.max_states_per_vertex()},
      // At 0 every candidate of more than one word is dropped: a text would
      // be answered by its first piece alone.
      {"the candidates of several words (max_viterbi_candidates_before_multi_state)",
       setting.max_viterbi_candidates_before_multi_state()},
  };
  const std::string model =
      absl::StrCat("The HMM model of the language '", language_, "' can romanize nothing: ");
  for (const auto& limit : kLimits) {
    if (limit.value <= 0) {
      return absl::FailedPreconditionError(
          absl::StrCat(model, "its decoder setting leaves ", limit.name, " at ", limit.value));
    }
  }
  const std::string& token_decoder = setting.token_decoder_setting().token_decoder_name();
  if (!i18n_input::engine::hmm::TokenDecoderBaseRegisterer::IsValidName(token_decoder)) {
    return absl::FailedPreconditionError(
        absl::StrCat(model, "its decoder setting names no known token decoder (\"",
                     absl::CHexEscape(token_decoder), "\")"));
  }
  const std::string& normalizer = setting.input_normalizer_name();
  if (!normalizer.empty() &&
      !i18n_input::engine::hmm::InputNormalizerRegisterer::IsValidName(normalizer)) {
    return absl::FailedPreconditionError(
        absl::StrCat(model, "its decoder setting names no known input normalizer (\"",
                     absl::CHexEscape(normalizer), "\")"));
  }
  if (setting.sub_state_decoder_size() == 0) {
    return absl::FailedPreconditionError(
        absl::StrCat(model, "its decoder setting names no state decoder (sub_state_decoder)"));
  }
  if (scheme.decoding_dictionary_data_setting().item_size() == 0) {
    return absl::FailedPreconditionError(absl::StrCat(
        model, "its setting scheme names no decoding dictionary "
               "(decoding_dictionary_data_setting)"));
  }
  return absl::OkStatus();
}

std::vector<HMMTranslitModel::Run> HMMTranslitModel::CutIntoRuns(absl::string_view text) {
  std::vector<Run> runs;
  int run_script = -1;  // the script of the open run of letters; -1: none
  size_t pos = 0;
  while (pos < text.size()) {
    char32 c = 0;
    const int n = UniLib::DecodeStrict(text.data() + pos, static_cast<int>(text.size() - pos), &c);
    const UnicodeScript script = UnicodeProps::GetScriptNum(c);
    // Marks join what they follow; Latin letters, digits, punctuation,
    // symbols and ill-formed bytes (U+FFFD, Common) pass as they are.
    int wanted;
    if (script == UScript_Inherited && !runs.empty()) {
      wanted = runs.back().decode ? run_script : -1;
    } else if (script == UScript_Common || script == UScript_Latin ||
               script == UScript_Inherited || !UnicodeProps::IsLetter(c)) {
      wanted = -1;
    } else {
      wanted = script;
    }
    const bool decode = wanted != -1;
    if (runs.empty() || runs.back().decode != decode || (decode && wanted != run_script)) {
      runs.push_back({text.substr(pos, n), decode});
    } else {
      Run& last = runs.back();
      last.text = absl::string_view(last.text.data(), last.text.size() + n);
    }
    run_script = wanted;
    pos += n;
  }
  return runs;
}

std::string HMMTranslitModel::DecodePiece(absl::string_view piece) const {
  const std::string best = transliterator_->Transliterate(piece);
  if (best.empty()) {
    // User text: only at the highest verbosity, and escaped.
    VLOG(5) << absl::CHexEscape(piece) << " doesn't have decoded results for HMM model.";
    return std::string(piece);
  }
  return JoinCandidatePieces(best, WritesWordsApart(language_) ? " " : "");
}

std::string HMMTranslitModel::DecodeRun(absl::string_view run) const {
  if (transliterator_->FitsInput(run)) return DecodePiece(run);
  // The character boundaries of the run.
  std::vector<size_t> ends;
  for (size_t pos = 0; pos < run.size();) {
    char32 c = 0;
    pos += UniLib::DecodeStrict(run.data() + pos, static_cast<int>(run.size() - pos), &c);
    ends.push_back(pos);
  }
  const absl::string_view separator = WritesWordsApart(language_) ? " " : "";
  std::string output;
  absl::string_view glue = "";  // what goes before the next answer
  size_t done = 0;  // characters answered
  while (done < ends.size()) {
    const size_t begin = done == 0 ? 0 : ends[done - 1];
    const size_t remaining = ends.size() - done;
    // The characters from `from` up to `to` of those not yet answered.
    const auto part = [&](size_t from, size_t to) {
      const size_t start = from == 0 ? begin : ends[done + from - 1];
      return run.substr(start, ends[done + to - 1] - start);
    };
    const auto prefix = [&](size_t count) { return part(0, count); };
    // The longest prefix that fits: doubling until one does not, then
    // bisecting; each step tests a prefix no longer than twice the answer,
    // so a long run costs no more than its length over again.
    size_t fits = 0;
    size_t fails = remaining + 1;
    for (size_t count = 1;; count = std::min(2 * count, remaining)) {
      if (!transliterator_->FitsInput(prefix(count))) {
        fails = count;
        break;
      }
      fits = count;
      if (count == remaining) break;
    }
    while (fails - fits > 1) {
      const size_t middle = fits + (fails - fits) / 2;
      if (transliterator_->FitsInput(prefix(middle))) {
        fits = middle;
      } else {
        fails = middle;
      }
    }
    if (fits == 0) {
      // Not even one character fits: it stays as it is.
      absl::StrAppend(&output, glue, prefix(1));
      glue = "";
      ++done;
      continue;
    }
    std::string answer = DecodePiece(prefix(fits));
    size_t cut = fits;
    // What goes between this answer and the next: the separator where the
    // answer was cut at a word's end and its words are written apart.
    absl::string_view glue_next = "";
    if (fits < remaining) {
      // The window ends inside the run, maybe inside a word whose end it
      // cannot see. Keep only what it reads before the last place where its
      // answer is the answers of its two sides joined (a word ends there,
      // and no sound change or reading depends on what lies across), and
      // read on from there, so that every word is read as a whole. Only
      // the back half of the window is searched, a few places at most;
      // without such a place the window is cut at its end.
      const size_t last_try = std::max<size_t>(fits / 2, fits > kCutTries ? fits - kCutTries : 1);
      for (size_t k = fits - 1; k >= last_try; --k) {
        std::string left = DecodePiece(prefix(k));
        if (!absl::StartsWith(answer, left)) continue;
        absl::string_view right = absl::string_view(answer).substr(left.size());
        // A data set whose words end in a space has one there when a word
        // ends; one whose words are glued has none.
        const bool spaced = !separator.empty() && absl::ConsumePrefix(&right, separator);
        if (DecodePiece(part(k, fits)) != right) continue;
        glue_next = spaced ? separator : "";
        answer = std::move(left);
        cut = k;
        break;
      }
    }
    absl::StrAppend(&output, glue, answer);
    glue = glue_next;
    done += cut;
  }
  return output;
}

std::string HMMTranslitModel::ApplyModel(absl::string_view text) const {
  absl::MutexLock lock(&mu_);
  if (transliterator_ == nullptr) return std::string(text);
  std::string output;
  if (!WritesWordsApart(language_)) {
    for (const Run& run : CutIntoRuns(text)) {
      if (run.decode) {
        absl::StrAppend(&output, DecodeRun(run.text));
      } else {
        absl::StrAppend(&output, run.text);
      }
    }
    return output;
  }
  std::vector<OutputPiece> pieces;
  for (const Run& run : CutIntoRuns(text)) {
    if (run.decode) {
      pieces.push_back({DecodeRun(run.text), Side::kSpaced, Side::kSpaced, /*chinese=*/true});
    } else {
      AddPassedPieces(run.text, &pieces);
    }
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && (pieces[i - 1].chinese || pieces[i].chinese) &&
        pieces[i - 1].right == Side::kSpaced && pieces[i].left == Side::kSpaced) {
      output += ' ';
    }
    absl::StrAppend(&output, pieces[i].text);
  }
  return output;
}

REGISTER_TRANSLIT_MODEL(HMMTranslitModel);

}  // namespace api
}  // namespace translit
