// The value types of model delivery: which model (ZRVRemoteModel), where and
// what to download (ZRVRemoteModelInfo), and over which networks
// (ZRVModelDownloadConditions).
#ifndef TOOLKIT_MODEL_ZRV_REMOTE_MODEL_H_
#define TOOLKIT_MODEL_ZRV_REMOTE_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "toolkit/core/zrv_component.h"

// Whether to download over cellular networks and as a background transfer.
class ZRVModelDownloadConditions {
 public:
  // Cellular access allowed, no background downloading.
  ZRVModelDownloadConditions() : ZRVModelDownloadConditions(true, false) {}
  ZRVModelDownloadConditions(bool allowsCellularAccess, bool allowsBackgroundDownloading)
      : allows_cellular_access_(allowsCellularAccess),
        allows_background_downloading_(allowsBackgroundDownloading) {}

  bool allowsCellularAccess() const { return allows_cellular_access_; }
  void setAllowsCellularAccess(bool allows) { allows_cellular_access_ = allows; }
  bool allowsBackgroundDownloading() const { return allows_background_downloading_; }
  void setAllowsBackgroundDownloading(bool allows) { allows_background_downloading_ = allows; }

  std::shared_ptr<ZRVModelDownloadConditions> copy() const {
    return std::make_shared<ZRVModelDownloadConditions>(*this);
  }

  bool isEqual(const ZRVModelDownloadConditions* other) const;
  bool operator==(const ZRVModelDownloadConditions& other) const { return isEqual(&other); }
  bool operator!=(const ZRVModelDownloadConditions& other) const { return !isEqual(&other); }
  size_t hash() const;
  // "allowsCellularAccess: 1, allowsBackgroundDownloading: 0".
  std::string description() const;

 private:
  bool allows_cellular_access_;
  bool allows_background_downloading_;
};

// A downloadable model: its remote name, the identifier its downloads and
// records are stored under, and the protocol that selects the model-manager
// component responsible for it.
class ZRVRemoteModel {
 public:
  // The identifier starts as the name.
  ZRVRemoteModel(std::string name, const ZRVProtocol* protocol);
  virtual ~ZRVRemoteModel() = default;

  ZRVRemoteModel(const ZRVRemoteModel&) = delete;
  ZRVRemoteModel& operator=(const ZRVRemoteModel&) = delete;

  const std::string& name() const { return name_; }
  std::string identifier() const;
  void setIdentifier(std::string identifier);
  const ZRVProtocol* protocol() const { return protocol_; }

  // The same object, or one of the receiver's class (or a subclass) with
  // equal name and identifier (empty texts being equal) and the very same
  // protocol.
  bool isEqual(const ZRVRemoteModel* other) const;
  // The identifier's hash XOR 0x0F0F0F0F.
  size_t hash() const;
  // "name: <name>".
  virtual std::string description() const;

 protected:
  // Whether `other` is an object of this object's class or of a subclass.
  virtual bool isKindOfReceiverClass(const ZRVRemoteModel& other) const;

 private:
  const std::string name_;
  const ZRVProtocol* const protocol_;
  mutable std::mutex mu_;
  std::string identifier_;
};

// Hash and equality of models held by shared pointers, for unordered sets.
struct ZRVRemoteModelHash {
  size_t operator()(const std::shared_ptr<ZRVRemoteModel>& model) const {
    return model == nullptr ? 0 : model->hash();
  }
};
struct ZRVRemoteModelEqual {
  bool operator()(const std::shared_ptr<ZRVRemoteModel>& a,
                  const std::shared_ptr<ZRVRemoteModel>& b) const {
    if (a == nullptr || b == nullptr) return a == b;
    return a->isEqual(b.get());
  }
};

// A remote model with download conditions of its own.
class ZRVMutableRemoteModel : public ZRVRemoteModel {
 public:
  using ZRVRemoteModel::ZRVRemoteModel;

  std::optional<ZRVModelDownloadConditions> initialConditions() const;
  void setInitialConditions(std::optional<ZRVModelDownloadConditions> conditions);

 protected:
  bool isKindOfReceiverClass(const ZRVRemoteModel& other) const override;

 private:
  mutable std::mutex conditions_mu_;
  std::optional<ZRVModelDownloadConditions> initial_conditions_;
};

// What to download for a model. Built once, then shared read-only.
class ZRVRemoteModelInfo {
 public:
  using Dictionary = std::map<std::string, std::string>;

  ZRVRemoteModelInfo(std::optional<std::string> name, std::optional<std::string> downloadURL,
                     std::optional<std::string> sha256Hash);

  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& downloadURL() const { return download_url_; }
  // 64 lower-case hexadecimal digits.
  const std::optional<std::string>& sha256Hash() const { return sha256_hash_; }

  // Package size in bytes.
  const std::optional<int64_t>& size() const { return size_; }
  void setSize(std::optional<int64_t> size) { size_ = size; }
  const std::optional<Dictionary>& inferenceInfo() const { return inference_info_; }
  void setInferenceInfo(std::optional<Dictionary> info) { inference_info_ = std::move(info); }
  // Header fields set on every download request.
  const std::optional<Dictionary>& requestHeaders() const { return request_headers_; }
  void setRequestHeaders(std::optional<Dictionary> headers) { request_headers_ = std::move(headers); }
  // Tried once after an HTTP-status failure of the primary address.
  const std::optional<std::string>& fallbackDownloadURL() const { return fallback_download_url_; }
  void setFallbackDownloadURL(std::optional<std::string> url) {
    fallback_download_url_ = std::move(url);
  }

  // Name, URL and hash present and equal; the other properties equal or both
  // absent.
  bool isEqual(const ZRVRemoteModelInfo* other) const;
  size_t hash() const;
  std::string description() const;

 private:
  std::optional<std::string> name_;
  std::optional<std::string> download_url_;
  std::optional<std::string> sha256_hash_;
  std::optional<int64_t> size_;
  std::optional<Dictionary> inference_info_;
  std::optional<Dictionary> request_headers_;
  std::optional<std::string> fallback_download_url_;
};

#endif  // TOOLKIT_MODEL_ZRV_REMOTE_MODEL_H_
