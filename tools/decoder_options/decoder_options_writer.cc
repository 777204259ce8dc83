#include "tools/decoder_options/decoder_options_writer.h"

namespace tools {

std::string DecoderOptionsText(const tavik::DecoderOptions& options) {
  const std::string bytes = options.SerializeAsString();
  return std::to_string(bytes.size()) + ":" + bytes;
}

tavik::DecoderOptions TextModeDecoderOptions(i18n::languages::Language source,
                                             i18n::languages::Language target) {
  tavik::DecoderOptions options;
  options.set_src_lang(source);
  options.set_trg_lang(target);
  options.add_mode_options()->set_mode(tavik::TEXT);
  return options;
}

}  // namespace tools
