/*
 * Takes over the Latin rule set unchanged and settles, at construction, whether the danda table is
 * used.
 */
#include "nlp/postproc/legacy/danda_postprocessing.h"

#include "nlp/postproc/internal/ascii_utf8_utils.h"

namespace nlp {
namespace legacy_postproc {

DandaPostProcessor::DandaPostProcessor(const Language& language)
    : LatinPostProcessor(language) {
  // For Marathi, unicode_map_ stays as the base constructor left it.
  if (language != i18n::languages::MARATHI) {
    unicode_map_ = ASCIIUTF8Utils::DandaAsciiToUTF8Map();
  }
}

DandaPostProcessor::~DandaPostProcessor() = default;

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {
REGISTER_NLP_COMPONENT(PostprocComponent, DandaPostprocessor);
}  // namespace nlp
