/*
 * Implements the value behavior of download conditions, remote models and model infos: equality,
 * hashing and text descriptions. Overloaded helpers hash and print optional fields, so an absent
 * field has a fixed form in both. A remote model's identifier starts as its name and can change
 * later, so it is read and written under a lock, as are the initial conditions of the mutable
 * model. Each hash draws only on fields that the matching isEqual compares, and the two must be
 * changed together.
 */
#include "toolkit/model/zrv_remote_model.h"

#include <functional>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "toolkit/common/zrv_utilities.h"

namespace {

// XORed into the hash of each of the three types. XOR with a constant is reversible, so it adds no
// collisions.
constexpr size_t kHashMask = 0x0F0F0F0F;

size_t HashOf(const std::optional<std::string>& value) {
  return value.has_value() ? std::hash<std::string>()(*value) : 0;
}

size_t HashOf(const std::optional<int64_t>& value) {
  return value.has_value() ? std::hash<int64_t>()(*value) : 0;
}

size_t HashOf(const std::optional<ZRVRemoteModelInfo::Dictionary>& value) {
  if (!value.has_value()) return 0;
  size_t h = value->size();
  for (const auto& [key, entry] : *value) {
    // The shift keeps key and entry from being interchangeable: without it, a pair with equal key
    // and entry would cancel to 0. Multiplying by 31 makes the result depend on the order of
    // iteration.
    h = h * 31 + (std::hash<std::string>()(key) ^ (std::hash<std::string>()(entry) << 1));
  }
  return h;
}

std::string Describe(const std::optional<std::string>& value) {
  return value.has_value() ? *value : "(null)";
}

std::string Describe(const std::optional<int64_t>& value) {
  return value.has_value() ? absl::StrCat(*value) : "(null)";
}

std::string Describe(const std::optional<ZRVRemoteModelInfo::Dictionary>& value) {
  if (!value.has_value()) return "(null)";
  std::string out = "{";
  for (const auto& [key, entry] : *value) absl::StrAppend(&out, " ", key, " = ", entry, ";");
  // Each entry brings its own leading space and semicolon, so a=1 and b=2 give "{ a = 1; b = 2;
  // }", while an empty dictionary gives "{}".
  return out + (value->empty() ? "}" : " }");
}

}  // namespace

// ZRVModelDownloadConditions

bool ZRVModelDownloadConditions::isEqual(const ZRVModelDownloadConditions* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  return allows_cellular_access_ == other->allows_cellular_access_ &&
         allows_background_downloading_ == other->allows_background_downloading_;
}

size_t ZRVModelDownloadConditions::hash() const {
  // A boxed flag hashes to its value.
  return static_cast<size_t>(allows_cellular_access_) ^
         static_cast<size_t>(allows_background_downloading_) ^ kHashMask;
}

std::string ZRVModelDownloadConditions::description() const {
  return absl::StrFormat("allowsCellularAccess: %d, allowsBackgroundDownloading: %d",
                         allows_cellular_access_ ? 1 : 0,
                         allows_background_downloading_ ? 1 : 0);
}

// ZRVRemoteModel

ZRVRemoteModel::ZRVRemoteModel(std::string name, const ZRVProtocol* protocol)
    : name_(std::move(name)), protocol_(protocol), identifier_(name_) {}

std::string ZRVRemoteModel::identifier() const {
  // Returns a copy made under the lock; a reference could be read while setIdentifier replaces the
  // string.
  std::lock_guard<std::mutex> lock(mu_);
  return identifier_;
}

void ZRVRemoteModel::setIdentifier(std::string identifier) {
  std::lock_guard<std::mutex> lock(mu_);
  // Also changes hash() and the outcome of isEqual(), so a model that serves as a key in a hashed
  // collection should keep its identifier.
  identifier_ = std::move(identifier);
}

// A plain model accepts any other model; subclasses narrow this through the override that isEqual
// calls.
bool ZRVRemoteModel::isKindOfReceiverClass(const ZRVRemoteModel&) const { return true; }

bool ZRVRemoteModel::isEqual(const ZRVRemoteModel* other) const {
  if (other == this) return true;
  if (other == nullptr || !isKindOfReceiverClass(*other)) return false;
  // Each identifier() call takes and releases one model's lock before the next, so two threads
  // that compare the same pair in opposite order cannot deadlock. Protocols are compared by
  // address.
  return ZRVAreStringsEqualOrBothEmpty(name_, other->name_) &&
         ZRVAreStringsEqualOrBothEmpty(identifier(), other->identifier()) &&
         protocol_ == other->protocol_;
}

// Uses the identifier alone, so models that differ only in name or protocol share a hash and are
// told apart by isEqual. Must not be called with mu_ held, because identifier() locks it.
size_t ZRVRemoteModel::hash() const { return std::hash<std::string>()(identifier()) ^ kHashMask; }

std::string ZRVRemoteModel::description() const { return "name: " + name_; }

// ZRVMutableRemoteModel

std::optional<ZRVModelDownloadConditions> ZRVMutableRemoteModel::initialConditions() const {
  std::lock_guard<std::mutex> lock(conditions_mu_);
  return initial_conditions_;
}

void ZRVMutableRemoteModel::setInitialConditions(
    std::optional<ZRVModelDownloadConditions> conditions) {
  std::lock_guard<std::mutex> lock(conditions_mu_);
  // An empty optional clears the conditions.
  initial_conditions_ = std::move(conditions);
}

bool ZRVMutableRemoteModel::isKindOfReceiverClass(const ZRVRemoteModel& other) const {
  // Accepts subclasses of the mutable model too. For a plain model the cast gives null, so isEqual
  // on a mutable receiver returns false.
  return dynamic_cast<const ZRVMutableRemoteModel*>(&other) != nullptr;
}

// ZRVRemoteModelInfo

ZRVRemoteModelInfo::ZRVRemoteModelInfo(std::optional<std::string> name,
                                       std::optional<std::string> downloadURL,
                                       std::optional<std::string> sha256Hash)
    : name_(std::move(name)),
      download_url_(std::move(downloadURL)),
      sha256_hash_(std::move(sha256Hash)) {}

bool ZRVRemoteModelInfo::isEqual(const ZRVRemoteModelInfo* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  auto present_and_equal = [](const std::optional<std::string>& a,
                              const std::optional<std::string>& b) {
    // Two absent values do not count as equal here. Two separate infos that both lack a name, URL
    // or hash therefore differ, and such an info equals only itself.
    return a.has_value() && b.has_value() && *a == *b;
  };
  return present_and_equal(name_, other->name_) &&
         present_and_equal(download_url_, other->download_url_) &&
         present_and_equal(sha256_hash_, other->sha256_hash_) &&
         ZRVAreEqualOrBothNil(size_, other->size_) &&
         ZRVAreEqualOrBothNil(inference_info_, other->inference_info_) &&
         ZRVAreEqualOrBothNil(request_headers_, other->request_headers_) &&
         ZRVAreEqualOrBothNil(fallback_download_url_, other->fallback_download_url_);
}

size_t ZRVRemoteModelInfo::hash() const {
  // An absent field contributes 0 and leaves the result as it is. XOR ignores position, so the
  // same text in two string fields cancels out; that can cause a collision but never gives equal
  // infos different hashes.
  return HashOf(name_) ^ HashOf(download_url_) ^ HashOf(sha256_hash_) ^ HashOf(size_) ^
         HashOf(inference_info_) ^ HashOf(request_headers_) ^ HashOf(fallback_download_url_) ^
         kHashMask;
}

std::string ZRVRemoteModelInfo::description() const {
  return absl::StrCat("name: ", Describe(name_), ", downloadURL: ", Describe(download_url_),
                      ", sha256Hash: ", Describe(sha256_hash_), ", size: ", Describe(size_),
                      ", inferenceInfo: ", Describe(inference_info_),
                      ", requestHeaders: ", Describe(request_headers_),
                      ", fallbackDownloadURL: ", Describe(fallback_download_url_));
}
