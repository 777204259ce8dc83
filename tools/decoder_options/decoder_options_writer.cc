/*
 * Serializes decoder options behind a decimal length prefix and builds the default options of a
 * language pair, choosing the preprocessing from the source language alone.
 */
#include "tools/decoder_options/decoder_options_writer.h"

namespace tools {

// The length counts serialized bytes, not characters, and the bytes may themselves contain ':', so
// only the first colon separates. An empty message gives "0:".
std::string DecoderOptionsText(const tavik::DecoderOptions& options) {
  const std::string bytes = options.SerializeAsString();
  return std::to_string(bytes.size()) + ":" + bytes;
}

std::string SourcePreprocTodo(i18n::languages::Language source) {
  switch (source) {
    case i18n::languages::CHINESE:
    case i18n::languages::CHINESE_T:
    case i18n::languages::JAPANESE:
    case i18n::languages::THAI:
      return "upp";
    case i18n::languages::KOREAN:
      return "upp_noseg";
    default:
      return "";
  }
}

tavik::DecoderOptions TextModeDecoderOptions(i18n::languages::Language source,
                                             i18n::languages::Language target) {
  tavik::DecoderOptions options;
  options.set_src_lang(source);
  options.set_trg_lang(target);
  tavik::DecoderModeOptions* text = options.add_mode_options();
  text->set_mode(tavik::TEXT);
  text->set_preproc_todo(SourcePreprocTodo(source));
  return options;
}

}  // namespace tools
