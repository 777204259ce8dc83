// Fuzz target of the universal tokenizer: any bytes, with the engine's two
// to-dos. Every output token must be the bytes of the input its span names,
// spans must not overlap or run backwards, and the URL and address tests
// must answer without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preprocessor2.h"
#include "nlp/preproc/upp2/utilities.h"

namespace {

using nlp::universal_preprocessor::Token;
using nlp::universal_preprocessor::UniversalPreprocessor2;
using nlp::universal_preprocessor::UPP2Utilities;

constexpr const char* kTodos[] = {
    "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:"
    "num:symbolsep:symbolmisc:symbolcons:contractions_light:dates:"
    "brell_segment:",
    "long:tags:left:finalpunct:emoticons:right:punctseq:symboldquot:"
    "symbolbrack:units:num:ampersand:symbolsep:symbolmisc:symbolcons:"
    "contractions:dates:placeholder:upp1_hyphen_splitter",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
  for (const char* todo : kTodos) {
    std::vector<Token> tokens;
    if (!upp->SafeTokenize(i18n::languages::UNKNOWN_LANGUAGE, todo, input,
                           &tokens)
             .ok()) {
      abort();
    }
    int32_t previous_end = 0;
    for (const Token& token : tokens) {
      if (token.GetBegin() < previous_end || token.GetEnd() < token.GetBegin() ||
          static_cast<size_t>(token.GetEnd()) > input.size() ||
          input.compare(token.GetBegin(), token.GetEnd() - token.GetBegin(),
                        token.text) != 0) {
        abort();
      }
      previous_end = token.GetEnd();
    }
  }
  UPP2Utilities::IsValidUrl(input);
  UPP2Utilities::IsValidAddress(input);
  return 0;
}
