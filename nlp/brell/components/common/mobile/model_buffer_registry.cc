#include "nlp/brell/components/common/mobile/model_buffer_registry.h"

#include <cstring>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"

namespace nlp_brell {
namespace mobile {
namespace {

constexpr absl::string_view kHandlePrefix = "model-buffer-";

}  // namespace

std::shared_ptr<const ModelBuffer> ModelBuffer::Copy(absl::string_view bytes) {
  // 64-bit words put the first byte on an 8-aligned address.
  auto storage =
      std::make_shared<std::vector<uint64_t>>((bytes.size() + 7) / 8 + 1);
  char* data = reinterpret_cast<char*>(storage->data());
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return std::make_shared<ModelBuffer>(std::move(storage),
                                       absl::string_view(data, bytes.size()));
}

ModelBufferRegistration::ModelBufferRegistration(
    ModelBufferRegistration&& other) noexcept
    : registry_(other.registry_), handle_(std::move(other.handle_)) {
  other.registry_ = nullptr;
}

ModelBufferRegistration& ModelBufferRegistration::operator=(
    ModelBufferRegistration&& other) noexcept {
  if (this != &other) {
    if (registry_ != nullptr) registry_->Unregister(handle_);
    registry_ = other.registry_;
    handle_ = std::move(other.handle_);
    other.registry_ = nullptr;
  }
  return *this;
}

ModelBufferRegistration::~ModelBufferRegistration() {
  if (registry_ != nullptr) registry_->Unregister(handle_);
}

ModelBufferRegistry& ModelBufferRegistry::Global() {
  static ModelBufferRegistry* const registry = new ModelBufferRegistry;
  return *registry;
}

absl::StatusOr<ModelBufferRegistration> ModelBufferRegistry::Register(
    std::shared_ptr<const ModelBuffer> buffer) {
  if (buffer == nullptr || buffer->bytes().empty()) {
    return absl::InvalidArgumentError("An empty model buffer cannot be registered");
  }
  if (reinterpret_cast<uintptr_t>(buffer->bytes().data()) % kRequiredAlignment !=
      0) {
    return absl::InvalidArgumentError(
        "Model buffers must start at an 8-aligned address");
  }
  absl::MutexLock lock(&mutex_);
  std::string handle = absl::StrCat(kHandlePrefix, next_id_++);
  buffers_.emplace(handle, std::move(buffer));
  return ModelBufferRegistration(this, std::move(handle));
}

absl::StatusOr<std::shared_ptr<const ModelBuffer>> ModelBufferRegistry::Find(
    absl::string_view handle) const {
  uint64_t id = 0;
  if (!absl::StartsWith(handle, kHandlePrefix) ||
      !absl::SimpleAtoi(handle.substr(kHandlePrefix.size()), &id) ||
      absl::StrCat(kHandlePrefix, id) != handle) {
    return absl::InvalidArgumentError(
        absl::StrCat("'", handle, "' is not a model buffer handle"));
  }
  absl::MutexLock lock(&mutex_);
  auto it = buffers_.find(std::string(handle));
  if (it == buffers_.end()) {
    return absl::NotFoundError(
        absl::StrCat("No model buffer is registered under '", handle, "'"));
  }
  return it->second;
}

void ModelBufferRegistry::Unregister(const std::string& handle) {
  std::shared_ptr<const ModelBuffer> buffer;
  absl::MutexLock lock(&mutex_);
  auto it = buffers_.find(handle);
  if (it == buffers_.end()) return;
  buffer = std::move(it->second);
  buffers_.erase(it);
}

}  // namespace mobile
}  // namespace nlp_brell
