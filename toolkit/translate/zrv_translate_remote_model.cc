/*
 * Builds the identity of a translate model from a language tag. The tag is normalized once, in the
 * public constructor, and the private one derives the remote name from the result and hands it to
 * the base class. Name building and name parsing share one prefix, so a remote name made here can
 * be split again into its model name.
 */
#include "toolkit/translate/zrv_translate_remote_model.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"

namespace {

constexpr char kTranslatePrefix[] = "translate";

}  // namespace

std::shared_ptr<ZRVTranslateRemoteModel> ZRVTranslateRemoteModel::translateRemoteModelWithLanguage(
    const std::string& languageTag) {
  return std::make_shared<ZRVTranslateRemoteModel>(languageTag);
}

ZRVTranslateRemoteModel::ZRVTranslateRemoteModel(const std::string& languageTag)
    : ZRVTranslateRemoteModel(ZRVTranslateNormalizeLanguageTag(languageTag), 0) {}

// The unnamed int only keeps this overload apart from the public one. The base class is
// initialized first, so the name is computed from `language` before it is moved into the member.
ZRVTranslateRemoteModel::ZRVTranslateRemoteModel(std::optional<ZRVTranslateLanguage> language, int)
    : ZRVRemoteModel(remoteModelNameForLanguage(language),
                     ZRVProtocol::Of<ZRVTranslateModelManagerInterop>()),
      language_(std::move(language)) {}

std::string ZRVTranslateRemoteModel::translateModelNameForLanguage(
    const std::optional<ZRVTranslateLanguage>& language) {
  const std::optional<std::string> code = ZRVTranslateInternalLanguageCodeForLanguage(language);
  // The engine code is compared, not the language: "he" becomes "iw", which follows "en" and gives
  // "en_iw". English is not less than itself and falls through to "en_en".
  const std::string english = "en";
  // An absent code orders before "en".
  if (code.has_value() && english < *code) return absl::StrCat(english, "_", *code);
  return absl::StrCat(code.value_or("(null)"), "_", english);
}

std::string ZRVTranslateRemoteModel::remoteModelNameForLanguage(
    const std::optional<ZRVTranslateLanguage>& language) {
  return absl::StrCat(kTranslatePrefix, ":", translateModelNameForLanguage(language));
}

std::optional<std::string> ZRVTranslateRemoteModel::translateModelNameFromRemoteModelName(
    const std::string& remoteModelName) {
  std::vector<std::string> parts = absl::StrSplit(remoteModelName, ':');
  if (parts.size() != 2 || parts[0] != kTranslatePrefix) return std::nullopt;
  return parts[1];
}

std::string ZRVTranslateRemoteModel::description() const {
  return absl::StrCat("ZRVTranslateRemoteModel Language: ", language_.value_or("(null)"));
}

bool ZRVTranslateRemoteModel::isKindOfReceiverClass(const ZRVRemoteModel& other) const {
  return dynamic_cast<const ZRVTranslateRemoteModel*>(&other) != nullptr;
}
