/*
 * Picks a decoder wrapper in two steps, from the config's type to a name and from the name to a
 * registered constructor. Each step has its own logged failure, which tells a type without a
 * wrapper from a wrapper that is not linked in. The default for transliterator creation with a
 * reason is here too.
 */
#include "i18n/input/transliteration/internal/decoder_wrapper_interface.h"

#include <glog/logging.h>

#include "absl/strings/str_cat.h"

namespace i18n_input {
namespace transliteration {

std::string LanguagePairText(absl::string_view source, absl::string_view target) {
  return absl::StrCat("(", source, ",", target, ")");
}

// The default branch also takes numbers outside the enum, and Create treats the empty name as a
// failure.
std::string DecoderWrapperName(proto::TransliteratorType type) {
  switch (type) {
    case proto::HMM_DECODER:
      return "HmmDecoderWrapper";
    case proto::DUAL_DECODER:
      return "DualDecoderWrapper";
    default:
      return "";
  }
}

absl::StatusOr<std::unique_ptr<TransliteratorInterface>>
DecoderWrapperInterface::CreateTransliteratorOrError(absl::string_view source,
                                                     absl::string_view target) {
  // This default calls CreateTransliterator, so a subclass that builds that method on this one
  // must override this one as well, or the two call each other without end.
  std::unique_ptr<TransliteratorInterface> transliterator = CreateTransliterator(source, target);
  if (transliterator == nullptr) {
    return absl::NotFoundError(
        absl::StrCat("No transliterator for the language pair: ", LanguagePairText(source, target)));
  }
  return transliterator;
}

std::unique_ptr<DecoderWrapperInterface> DecoderWrapperInterface::Create(
    const proto::TransliteratorConfig& config, const ContentProviderInterface* provider) {
  const std::string name = DecoderWrapperName(config.transliterator_type());
  if (name.empty()) {
    LOG(ERROR) << "Fail to find the decoder wrapper type name for the type: "
               << static_cast<int>(config.transliterator_type());
    return nullptr;
  }
  if (!DecoderWrapperRegisterer::IsValidName(name)) {
    LOG(ERROR) << "There is no decoder wrapper registered with name : " << name << ".";
    return nullptr;
  }
  return DecoderWrapperRegisterer::CreateByName(name, provider);
}

}  // namespace transliteration
}  // namespace i18n_input
