/*
 * Configures the CJK spacing rules for Japanese: the constructor turns attachment of ASCII runs on
 * and installs the table that TokenIsASCIILike consults, and no spacing method is overridden.
 */
#include "nlp/postproc/legacy/japanese_postprocessing.h"

#include "nlp/postproc/internal/ascii_utf8_utils.h"

namespace nlp {
namespace legacy_postproc {

JapanesePostProcessor::JapanesePostProcessor(const Language& language)
    : CJKPostProcessor(language, /*attach_ascii_runs=*/true) {
  unicode_map_ = ASCIIUTF8Utils::JapaneseAsciiToUTF8Map();
}

JapanesePostProcessor::~JapanesePostProcessor() = default;

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {
REGISTER_NLP_COMPONENT(PostprocComponent, JapanesePostprocessor);
}  // namespace nlp
