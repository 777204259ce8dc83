/*
 * Turns ASCII apostrophes before vowels into ʻokinas as the finishing step for a token. The
 * replacement is first made throughout the word, then its first character is put back unless the
 * result is on the word list for the processor's language. The lists are built once and shared by
 * all processors.
 */
#include "nlp/postproc/legacy/polynesian_postprocessing.h"

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "glog/logging.h"
#include "nlp/postproc/legacy/polynesian_postprocessing_okina_whitelist.h"
#include "re2/re2.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace legacy_postproc {
namespace {

constexpr absl::string_view kOkina = "\xCA\xBB";  // U+02BB

}  // namespace

PolynesianPostProcessor::PolynesianPostProcessor(const Language& language)
    : LatinPostProcessor(language) {}

PolynesianPostProcessor::~PolynesianPostProcessor() = default;

// The raw text is the only input; whatever the token text held before is overwritten.
bool PolynesianPostProcessor::FinishPostProcessing(::Token* token) const {
  const std::string normalized =
      NormalizeApostrophesToOkinas(token->raw_string_);
  token->SetString(normalized);
  token->SetRawString(normalized);
  return true;
}

std::string PolynesianPostProcessor::NormalizeApostrophesToOkinas(
    const std::string& s) const {
  static const RE2* const kApostropheBeforeVowel = new RE2("'([aeiouAEIOU])");
  std::string r = s;
  RE2::GlobalReplace(&r, *kApostropheBeforeVowel, "\xCA\xBB\\1");
  // Both conditions together mean that the replacement converted the first character; a word that
  // already began with an ʻokina is left alone. In Hawaiian, "'Aina" is looked up as "ʻaina",
  // found, and stays converted, while "'em" gives "ʻem", is not found, and gets its apostrophe
  // back. ʻOkinas further inside the word are kept.
  if (!s.empty() && s[0] == '\'' && absl::StartsWith(r, kOkina)) {
    if (GetWhitelist()->count(absl::AsciiStrToLower(r)) == 0) {
      r.replace(0, kOkina.size(), "'");
      VLOG_USER_TEXT << r << " is not on ʻokina-initial whitelist, so the initial"
              << " apostrophe in " << s << " was not converted to an ʻokina";
    }
  }
  if (r != s) VLOG_USER_TEXT << "ʻOkina normalization changed " << s << " into " << r;
  return r;
}

const std::set<absl::string_view>* PolynesianPostProcessor::GetWhitelist()
    const {
  struct Whitelists {
    Whitelists()
        : hawaiian(InitializeWhitelist(kHawaiianOkinaInitialWords)),
          samoan(InitializeWhitelist(kSamoanOkinaInitialWords)),
          empty(new std::set<absl::string_view>()) {
      LOG(INFO) << "Loaded " << hawaiian->size() << " Hawaiian words and "
                << samoan->size()
                << " Samoan words into okina-initial whitelists.";
    }
    const std::set<absl::string_view>* const hawaiian;
    const std::set<absl::string_view>* const samoan;
    const std::set<absl::string_view>* const empty;
  };
  // Built on the first call and never freed. Initialisation of a function-local static is
  // thread-safe, and the sets are only read afterwards.
  static const Whitelists* const whitelists = new Whitelists;
  if (language_ == i18n::languages::HAWAIIAN) return whitelists->hawaiian;
  if (language_ == i18n::languages::SAMOAN) return whitelists->samoan;
  LOG(ERROR) << "PolynesianPostProcessor used for a language other than "
                "Hawaiian or Samoan.";
  // With the empty set, initial apostrophes stay as they are, while those inside a word are still
  // converted.
  return whitelists->empty;
}

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {
REGISTER_NLP_COMPONENT(PostprocComponent, PolynesianPostprocessor);
}  // namespace nlp
