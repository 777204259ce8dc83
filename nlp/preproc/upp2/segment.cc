/*
 * Cuts tokens of scripts written without spaces into words or characters. Tokenize judges the
 * token's script and passes its text to the word segmenter or to the character loop; both join
 * their answer with spaces for TextToTokens to turn into pieces. The byte count of the pieces is
 * then checked against the token. An empty piece list means the token stays as it is, which is how
 * refusals and failures are reported.
 */
#include "nlp/preproc/upp2/segment.h"

#include <glog/logging.h>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/strip.h"
#include "i18n/utf8/encoding_utils.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/upp2/script_rules.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace universal_preprocessor {

// Referenced by the tokenizer so that linking it keeps these registrations.
extern const int kSegmentLinked;
// The extern declaration above gives this constant external linkage; a const defined without it
// would be private to this file.
const int kSegmentLinked = 1;

BRELLSlimSegmenter::BRELLSlimSegmenter()
    : BRELLSlimSegmenter(
          std::make_unique<nlp_brell::mobile::SegmenterForTranslate>()) {}

BRELLSlimSegmenter::BRELLSlimSegmenter(
    std::unique_ptr<nlp_brell::mobile::SegmenterInterface> segmenter)
    : segmenter_(std::move(segmenter)) {
  // A null segmenter is accepted: valid_ stays false and Segment returns before it touches the
  // pointer.
  valid_ = segmenter_ != nullptr && segmenter_->is_valid();
  if (!valid_) {
    LOG(ERROR) << "Invalid segmenter: most likely, missing / corrupted model "
                  "data; see earlier error logs. Text of unsegmented scripts "
                  "is left uncut.";
  }
}

const BRELLSlimSegmenter* BRELLSlimSegmenter::GetInstance() {
  static const BRELLSlimSegmenter* const kInstance = new BRELLSlimSegmenter;
  return kInstance;
}

void BRELLSlimSegmenter::Segment(const std::string& text,
                                 std::vector<std::string>* tokens) const {
  CHECK(tokens != nullptr) << "tokens != nullptr";
  tokens->clear();
  if (!valid_) return;
  VLOG(2) << "Segmenting " << text.size() << " bytes";
  VLOG_USER_TEXT << "Using BRELL slim segmenter on text: " << text;
  std::vector<std::unique_ptr<nlp_brell::mobile::Token>> words;
  segmenter_->Tokenize(text, &words);
  for (const auto& word : words) tokens->push_back(word->word());
  VLOG(2) << tokens->size() << " words";
  VLOG_USER_TEXT << absl::StrJoin(*tokens, " ");
}

registry::NameRegistry<SegmenterFactory>& SegmenterRegistry() {
  static auto* const kRegistry =
      new registry::NameRegistry<SegmenterFactory>("SegmenterInterface");
  return *kRegistry;
}

namespace {

// Runs during static initialization, which is why the registry is a function-local static: it
// exists by the first Register call. The factories are lambdas, which puts off building the
// segmenter until one is called; all four names give the same instance.
const bool kSegmentersRegistered = [] {
  for (const char* name : {"CHINESE_BRELL_SLIM", "JAPANESE_BRELL_SLIM",
                           "KOREAN_BRELL_SLIM", "THAI_BRELL_SLIM"}) {
    SegmenterRegistry().Register(
        name,
        []() -> const SegmenterInterface* {
          return BRELLSlimSegmenter::GetInstance();
        },
        __FILE__, __LINE__);
  }
  return true;
}();

// The script a token is judged by: that of its first code point whose
// script is not Common, the kana and Bopomofo counting as Han; Common when
// there is none.
UnicodeScript TokenScript(absl::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32 c = 0;
    const int n = EncodingUtils::DecodeUTF8Char(
        text.data() + i, static_cast<int>(text.size() - i), &c);
    // At least one byte is skipped even when decoding fails, or the loop would not end.
    i += n > 0 ? n : 1;
    const UnicodeScript script = GetUnicodeScript(c);
    // With '3' and '(' being Common, "(3月" is judged by 月 and gives Han.
    if (script != UScript_Common) return GetScriptGroup(script);
  }
  return UScript_Common;
}

// Options "chinese_segmenter", "japanese_segmenter", "korean_segmenter" and
// "thai_segmenter" name the segmenter of each language: the language's
// segmenter in the registry is "<LANGUAGE>_<value>".
bool IsSegmenterOption(absl::string_view name, absl::string_view* language) {
  *language = name;
  // ConsumeSuffix shortens the view in place: "thai_segmenter" leaves "thai". On a false return
  // the view may hold some other name, so it is meaningful only after true.
  if (!absl::ConsumeSuffix(language, "_segmenter")) return false;
  return *language == "chinese" || *language == "japanese" ||
         *language == "korean" || *language == "thai";
}

class UniversalPreprocSegment : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override {
    // Reset so that a second Initialize does not keep the earlier choice.
    use_char_segmenter_ = false;
    absl::string_view language;
    for (const auto& option : ComponentUtilities::ParseOptions(options, ':')) {
      if (option.first == "use_char_segmenter") {
        if (!absl::SimpleAtob(option.second, &use_char_segmenter_)) {
          return absl::InvalidArgumentError(absl::StrCat(
              "strings::safe_strtob(value, &use_char_segmenter_): '",
              option.second, "'"));
        }
      } else if (IsSegmenterOption(option.first, &language)) {
        const std::string name =
            absl::StrCat(absl::AsciiStrToUpper(language), "_", option.second);
        // The value BRELL_SLIM for thai_segmenter looks up "THAI_BRELL_SLIM". The lookup only
        // decides whether to warn; Tokenize does not use the name.
        if (!SegmenterRegistry().Find(name).has_value()) {
          LOG(WARNING) << "unknown segmenter: '" << name << "'";
        }
      } else {
        LOG(WARNING) << "unknown argument: '" << option.first << "'";
      }
    }
    return absl::OkStatus();
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    const UnicodeScript script = TokenScript(t);
    if (use_char_segmenter_) {
      if (!IsSegmentingScript(script)) return;
      ProcessWithCharSegmenter(t, new_tokens);
    } else {
      // Lao, Tibetan, Myanmar and Khmer are cut only by the character segmenter. Kana needs no
      // case here because TokenScript already returns its group, Han.
      if (script != UScript_Thai && script != UScript_Hangul &&
          script != UScript_Han) {
        return;
      }
      ProcessWithBRELLSegmenter(t, new_tokens);
    }
    size_t total = 0;
    for (Token& piece : *new_tokens) {
      piece.is_fixed = true;
      total += piece.text.size();
    }
    // A 9-byte token cut into 6 and 3 bytes passes; pieces adding up to 8 are dropped and the
    // token stays whole.
    if (total != t.size()) new_tokens->clear();
  }

  static void ProcessWithBRELLSegmenter(const std::string& text,
                                        std::vector<Token>* new_tokens) {
    std::vector<std::string> words;
    // Built on the first token of a script it cuts: text in other scripts
    // never pays for the model.
    BRELLSlimSegmenter::GetInstance()->Segment(text, &words);
    if (words.empty()) {
      // An invalid segmenter (logged at its construction) or an answer
      // without words: the token stays as it is.
      return;
    }
    TextToTokens(absl::StrJoin(words, " "), new_tokens);
  }

  static void ProcessWithCharSegmenter(absl::string_view text,
                                       std::vector<Token>* new_tokens) {
    std::vector<std::string> pieces;
    bool previous_digit = false;
    for (size_t i = 0; i < text.size();) {
      char32 c = 0;
      int n = EncodingUtils::DecodeUTF8Char(
          text.data() + i, static_cast<int>(text.size() - i), &c);
      if (n <= 0) n = 1;
      // Only ASCII digits form runs: "a12b" gives "a", "12" and "b", while a full-width digit
      // takes three bytes and stands alone.
      const bool digit = n == 1 && text[i] >= '0' && text[i] <= '9';
      if (digit && previous_digit) {
        // previous_digit is set only after a piece was added, so back() exists.
        pieces.back().append(text.data() + i, n);
      } else {
        pieces.emplace_back(text.substr(i, n));
      }
      previous_digit = digit;
      i += n;
    }
    TextToTokens(absl::StrJoin(pieces, " "), new_tokens);
  }

 private:
  bool use_char_segmenter_ = false;
};

}  // namespace

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocSegment);

}  // namespace universal_preprocessor
}  // namespace nlp
