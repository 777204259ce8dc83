/*
 * Gives live byte ranges a text handle and turns that text back into the buffer. Register refuses
 * unsuitable buffers, lets the shared handle registry number the rest and puts a fixed prefix
 * before the number. Find reverses this: it checks the prefix, parses the number and asks the same
 * handle registry for the buffer.
 */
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
  // Eleven bytes take (11 + 7) / 8 + 1 = 3 words; the added word gives even an empty copy an
  // address.
  char* data = reinterpret_cast<char*>(storage->data());
  // An empty view may hold a null pointer, which memcpy must not receive even for zero bytes.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return std::make_shared<ModelBuffer>(std::move(storage),
                                       absl::string_view(data, bytes.size()));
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
  util::SharedHandleRegistry<ModelBuffer>::Registration registration =
      buffers_.Register(std::move(buffer));
  // Built before the registration is moved from on the next line.
  std::string text = absl::StrCat(kHandlePrefix, registration.handle());
  return ModelBufferRegistration(std::move(registration), std::move(text));
}

absl::StatusOr<std::shared_ptr<const ModelBuffer>> ModelBufferRegistry::Find(
    absl::string_view handle) const {
  uint64_t id = 0;
  // Rebuilding the text leaves one spelling per handle: "model-buffer-01" parses as 1, but
  // rebuilds as "model-buffer-1" and is refused.
  if (!absl::StartsWith(handle, kHandlePrefix) ||
      !absl::SimpleAtoi(handle.substr(kHandlePrefix.size()), &id) ||
      absl::StrCat(kHandlePrefix, id) != handle) {
    return absl::InvalidArgumentError(
        absl::StrCat("'", handle, "' is not a model buffer handle"));
  }
  std::shared_ptr<const ModelBuffer> found = buffers_.Find(id);
  if (found == nullptr) {
    return absl::NotFoundError(
        absl::StrCat("No model buffer is registered under '", handle, "'"));
  }
  return found;
}

}  // namespace mobile
}  // namespace nlp_brell
