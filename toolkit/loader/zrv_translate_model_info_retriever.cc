/*
 * Turns a model's entry in the bundled profile file into a download description with hash, size,
 * headers and URLs. Requests collect in a list under a lock; the first one starts a reader on the
 * global queue, which takes the whole list, reads the profile once and answers each request on its
 * own queue, until the list is empty. Missing server addresses only leave the URLs out, while a
 * missing revision or hash fails the request. The object must be owned by a shared_ptr, since the
 * reader is started through weak_from_this.
 */
#include "toolkit/loader/zrv_translate_model_info_retriever.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "absl/strings/str_format.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/loader/zrv_model_server_settings.h"

using platform::ErrorPtr;

namespace {

constexpr char kEdgePath[] = "/modeldl/translate/offline/%@/high/r%@/%@.zip";
constexpr char kOriginPath[] = "/translate/offline/%@/high/r%@/%@.zip";

// A JSON number as its decimal text: integers (also those written with a
// fraction of zero) without a fraction, other numbers as JSON prints them.
std::string NumberText(const nlohmann::json& number) {
  // Covers unsigned integers too, which the JSON library also reports as integers.
  if (number.is_number_integer()) return number.dump();
  double value = number.get<double>();
  // A revision written 4.0 becomes "4", giving r4 in the URL rather than r4.0, while 4.5 stays
  // "4.5". The bound of 1e15 keeps the cast well inside int64_t; larger values are printed by the
  // JSON library.
  if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<int64_t>(value));
  }
  return number.dump();
}

std::optional<int64_t> NumberAsInt64(const nlohmann::json& number) {
  if (number.is_number_unsigned()) {
    uint64_t v = number.get<uint64_t>();
    // Unsigned values above the int64_t maximum do not fit the result, so they count as no size.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (number.is_number_integer()) return number.get<int64_t>();
  double v = number.get<double>();
  // The limit lies just below 2^63, about 9.223e18, so the cast cannot overflow; a fraction is cut
  // off, 201.7 becoming 201.
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return std::nullopt;
  return static_cast<int64_t>(v);
}

}  // namespace

ZRVTranslateModelInfoRetriever::ZRVTranslateModelInfoRetriever(
    std::string translateModelName, std::string remoteModelName,
    std::shared_ptr<ZRVUsageEventLogger> logger)
    : translate_model_name_(std::move(translateModelName)),
      remote_model_name_(std::move(remoteModelName)),
      logger_(std::move(logger)) {}

std::optional<std::string> ZRVTranslateModelInfoRetriever::edgeDownloadURLFormat() {
  std::optional<std::string> base = ZRVModelServerSettings::edgeBaseURL();
  if (!base.has_value()) return std::nullopt;
  return *base + kEdgePath;
}

std::optional<std::string> ZRVTranslateModelInfoRetriever::originDownloadURLFormat() {
  std::optional<std::string> base = ZRVModelServerSettings::originBaseURL();
  if (!base.has_value()) return std::nullopt;
  return *base + kOriginPath;
}

std::string ZRVTranslateModelInfoRetriever::downloadURLWithFormat(
    const std::string& format, const std::string& revision) const {
  const std::string arguments[] = {kFormatVersion, revision, translate_model_name_};
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // Placeholders are filled by position: version, revision, model name. With revision 3 and
    // de_en the edge path becomes /modeldl/translate/offline/v5/high/r3/de_en.zip. Inserted text
    // is not scanned again, and a fourth placeholder would be copied as it stands.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@' && next < 3) {
      out += arguments[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::optional<nlohmann::json> ZRVTranslateModelInfoRetriever::modelProfileFromJSON(
    const std::string& modelName) const {
  std::shared_ptr<const platform::Bundle> main =
      platform::Bundle::bundleForClass<ZRVTranslateModelInfoRetriever>();
  if (main == nullptr) return std::nullopt;
  std::optional<platform::Bundle::Path> bundle_path =
      main->pathForResource(kResourceBundleName, "bundle");
  if (!bundle_path.has_value()) return std::nullopt;
  std::shared_ptr<const platform::Bundle> bundle = platform::Bundle::bundleWithPath(*bundle_path);
  if (bundle == nullptr) return std::nullopt;
  std::optional<platform::Bundle::Path> file = bundle->pathForResource(kProfilesResourceName, "json");
  if (!file.has_value()) return std::nullopt;
  std::optional<std::string> text = platform::FileManager::ReadFile(*file, nullptr);
  if (!text.has_value()) return std::nullopt;
  // With exceptions off, a syntax error gives a discarded value, which the next line turns into
  // none.
  nlohmann::json document = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  auto packages = document.find("PKG_HIGH");
  if (packages == document.end() || !packages->is_object()) return std::nullopt;
  auto profile = packages->find(modelName);
  if (profile == packages->end() || !profile->is_object()) return std::nullopt;
  return *profile;
}

ZRVRemoteModelInfoPtr ZRVTranslateModelInfoRetriever::BuildModelInfo(ErrorPtr* error) const {
  const std::string& name = translate_model_name_;
  std::optional<nlohmann::json> profile = modelProfileFromJSON(name);
  if (!profile.has_value()) {
    *error = zrv_internalMLErrorWithDescription(absl::StrFormat(
        "Model profile was not found from JSON or JSON could not be parsed for model %s.", name));
    return nullptr;
  }
  auto rv = profile->find("RV");
  // Only a JSON number will do: the text "3" is refused like a missing revision.
  if (rv == profile->end() || !rv->is_number()) {
    *error = zrv_internalMLErrorWithDescription(
        absl::StrFormat("Model revision was not found from JSON for model %s.", name));
    return nullptr;
  }
  auto hash = profile->find("HASH");
  // An empty digest could never be checked, so it counts as missing.
  if (hash == profile->end() || !hash->is_string() || hash->get<std::string>().empty()) {
    *error = zrv_internalMLErrorWithDescription(
        absl::StrFormat("Model hash was not found from JSON for model %s.", name));
    return nullptr;
  }
  // Without a server the package is still described: an installed one is
  // recognised by its hash offline, and only a transfer needs the addresses.
  std::optional<std::string> edge = edgeDownloadURLFormat();
  std::optional<std::string> origin = originDownloadURLFormat();
  const std::string revision = NumberText(*rv);
  std::optional<std::string> url;
  if (edge.has_value()) url = downloadURLWithFormat(*edge, revision);
  auto info =
      std::make_shared<ZRVRemoteModelInfo>(remote_model_name_, url, hash->get<std::string>());
  // originBaseURL gives the edge address when no origin is set, so both URLs can point to one
  // host; an origin without an edge gets no URL at all.
  if (edge.has_value() && origin.has_value()) {
    info->setFallbackDownloadURL(downloadURLWithFormat(*origin, revision));
  }
  auto size = profile->find("SZ");
  if (size != profile->end() && size->is_number()) info->setSize(NumberAsInt64(*size));
  info->setRequestHeaders(ZRVRemoteModelInfo::Dictionary{{kUserAgentHeader, kUserAgent}});
  return info;
}

void ZRVTranslateModelInfoRetriever::retrieveModelInfo(
    const std::shared_ptr<ZRVRemoteModel>& /*remoteModel*/,
    std::shared_ptr<platform::DispatchQueue> callbackQueue, Completion completion) {
  if (!completion) return;
  if (callbackQueue == nullptr) callbackQueue = platform::MainQueue();
  {
    std::lock_guard<std::mutex> lock(mu_);
    waiting_.push_back({std::move(callbackQueue), std::move(completion)});
    // The flag is set and cleared under the same lock as the list, so a request either finds a
    // reader that will still see it or starts one itself.
    if (reading_) return;
    reading_ = true;
  }
  std::weak_ptr<ZRVTranslateModelInfoRetriever> weak = weak_from_this();
  // A block not yet run does not keep the retriever alive; once running, self holds it until the
  // list is empty.
  platform::GlobalQueue()->async([weak] {
    if (std::shared_ptr<ZRVTranslateModelInfoRetriever> self = weak.lock()) self->AnswerWaiting();
  });
}

void ZRVTranslateModelInfoRetriever::AnswerWaiting() {
  for (;;) {
    // Each request is answered by a reading begun after it was made.
    std::vector<Waiting> answered;
    {
      std::lock_guard<std::mutex> lock(mu_);
      answered.swap(waiting_);
      if (answered.empty()) {
        reading_ = false;
        return;
      }
    }
    ErrorPtr error;
    ZRVRemoteModelInfoPtr info = BuildModelInfo(&error);
    for (Waiting& request : answered) {
      if (logger_ != nullptr) {
        // Logged once per request, not per reading. BuildModelInfo sets the error exactly when it
        // returns no info, so testing the error is enough.
        logger_->logEvent(error ? "model_info_failed" : "model_info_retrieved",
                          {{"model", translate_model_name_}});
      }
      request.queue->async(
          [completion = std::move(request.completion), info, error] { completion(info, error); });
    }
  }
}
