// The registry of live model buffers: how a component spec names model
// bytes that already lie in memory (a segment of a loaded package) without
// writing their address into the spec string.
//
// The engine registers the bytes and writes the handle text into the
// component spec string; the component that reads it looks the handle up
// and keeps a shared reference to the buffer for as long as it lives:
//
//   auto buffer = std::make_shared<ModelBuffer>(package, segment_bytes);
//   absl::StatusOr<ModelBufferRegistration> registration =
//       ModelBufferRegistry::Global().Register(buffer);
//   spec += "model_data_handle=" + registration->handle();
//   ...
//   absl::StatusOr<std::shared_ptr<const ModelBuffer>> found =
//       ModelBufferRegistry::Global().Find(handle);   // in the component
//
// A handle names only a buffer registered in this process and still
// registered; any other text is refused, so a spec string can never make the
// engine read memory it does not own. Handles are never reused. The
// registry is guarded by a mutex and may be used from any thread.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_MODEL_BUFFER_REGISTRY_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_MODEL_BUFFER_REGISTRY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "util/registry/shared_handle_registry.h"

namespace nlp_brell {
namespace mobile {

// A read-only byte range and the object that keeps it alive.
class ModelBuffer {
 public:
  // Views `bytes`, which `owner` (may be null for static data) keeps alive.
  ModelBuffer(std::shared_ptr<const void> owner, absl::string_view bytes)
      : owner_(std::move(owner)), bytes_(bytes) {}

  // A buffer owning a copy of `bytes`, whose first byte is 8-aligned.
  static std::shared_ptr<const ModelBuffer> Copy(absl::string_view bytes);

  absl::string_view bytes() const { return bytes_; }

 private:
  std::shared_ptr<const void> owner_;
  absl::string_view bytes_;
};

class ModelBufferRegistry;

// Keeps a buffer registered while it lives; movable.
class ModelBufferRegistration {
 public:
  // The text that names the buffer in a spec string.
  const std::string& handle() const { return text_; }

 private:
  friend class ModelBufferRegistry;
  ModelBufferRegistration(util::SharedHandleRegistry<ModelBuffer>::Registration registration,
                          std::string text)
      : registration_(std::move(registration)), text_(std::move(text)) {}

  util::SharedHandleRegistry<ModelBuffer>::Registration registration_;
  std::string text_;
};

class ModelBufferRegistry {
 public:
  // Model images are read in place and their readers expect 8-byte
  // alignment of the first byte.
  static constexpr uintptr_t kRequiredAlignment = 8;

  // The process-wide registry, never destroyed.
  static ModelBufferRegistry& Global();

  ModelBufferRegistry() = default;
  ModelBufferRegistry(const ModelBufferRegistry&) = delete;
  ModelBufferRegistry& operator=(const ModelBufferRegistry&) = delete;

  // Registers the buffer until the registration is destroyed.
  // InvalidArgument for a null or empty buffer and for one whose first byte
  // is not 8-aligned.
  absl::StatusOr<ModelBufferRegistration> Register(
      std::shared_ptr<const ModelBuffer> buffer);

  // The buffer a handle names. InvalidArgument for a text that is no
  // handle of this registry, NotFound for a handle no longer registered.
  absl::StatusOr<std::shared_ptr<const ModelBuffer>> Find(
      absl::string_view handle) const;

 private:
  util::SharedHandleRegistry<ModelBuffer> buffers_;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_MODEL_BUFFER_REGISTRY_H_
