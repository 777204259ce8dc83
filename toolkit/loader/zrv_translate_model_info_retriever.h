// Describes a translate package from the model profiles in the app's
// resource bundle: "profiles_r29.json" in "ZarvoTranslate_resource.bundle",
// whose "PKG_HIGH" member holds, per model name, the package revision
// ("RV"), SHA-256 ("HASH") and size ("SZ"). The revision names the download
// URLs on the model server's edge (primary) and origin (fallback) hosts;
// while no server address is configured the description has no URLs, which
// is enough to recognise an installed package offline.
#ifndef TOOLKIT_LOADER_ZRV_TRANSLATE_MODEL_INFO_RETRIEVER_H_
#define TOOLKIT_LOADER_ZRV_TRANSLATE_MODEL_INFO_RETRIEVER_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/download/zrv_model_downloader.h"
#include "toolkit/download/zrv_usage_event_logger.h"

class ZRVTranslateModelInfoRetriever
    : public ZRVModelInfoRetrieverInterop,
      public std::enable_shared_from_this<ZRVTranslateModelInfoRetriever> {
 public:
  static constexpr char kResourceBundleName[] = "ZarvoTranslate_resource";
  static constexpr char kProfilesResourceName[] = "profiles_r29";
  static constexpr char kFormatVersion[] = "v5";
  static constexpr char kUserAgentHeader[] = "User-Agent";
  static constexpr char kUserAgent[] = "TRANSLATE_RUV5_TEST_1";

  ZRVTranslateModelInfoRetriever(std::string translateModelName, std::string remoteModelName,
                                 std::shared_ptr<ZRVUsageEventLogger> logger);

  // Reads the profile on the global queue and answers on `callbackQueue`.
  // The remote model is not consulted: the retriever works from its names.
  // Requests made while the profile is being read are answered together by
  // one more reading once it is done (a burst of translations waiting for
  // their first load would otherwise read and parse the file once each).
  void retrieveModelInfo(const std::shared_ptr<ZRVRemoteModel>& remoteModel,
                         std::shared_ptr<platform::DispatchQueue> callbackQueue,
                         Completion completion) override;

  // The profile object of `modelName`, or none when the file is missing,
  // unparsable or has no such object.
  std::optional<nlohmann::json> modelProfileFromJSON(const std::string& modelName) const;

  // `format` with its three "%@" filled with "v5", `revision` and the model
  // name.
  std::string downloadURLWithFormat(const std::string& format, const std::string& revision) const;

  // The download URL formats on the configured hosts (see
  // ZRVModelServerSettings); none while the host is not configured.
  static std::optional<std::string> edgeDownloadURLFormat();
  static std::optional<std::string> originDownloadURLFormat();

  const std::string& translateModelName() const { return translate_model_name_; }
  const std::string& remoteModelName() const { return remote_model_name_; }

 private:
  // The info, or the error that stops the retrieval.
  ZRVRemoteModelInfoPtr BuildModelInfo(platform::ErrorPtr* error) const;

  // Reads the profile for the waiting requests until none is left.
  void AnswerWaiting();

  const std::string translate_model_name_;
  const std::string remote_model_name_;
  const std::shared_ptr<ZRVUsageEventLogger> logger_;

  struct Waiting {
    std::shared_ptr<platform::DispatchQueue> queue;
    Completion completion;
  };
  std::mutex mu_;
  // Requests not yet taken by a reading, and whether one is under way.
  std::vector<Waiting> waiting_;
  bool reading_ = false;
};

#endif  // TOOLKIT_LOADER_ZRV_TRANSLATE_MODEL_INFO_RETRIEVER_H_
