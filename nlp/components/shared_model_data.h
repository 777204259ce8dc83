// Model bytes that components of this process take by reference instead of
// as text inside their spec.
//
// A component spec can carry a model only as text (Base32 in a data item),
// so a spec grows with its model, and the framework copies a spec many
// times over while it parses, caches and nests it: tens of times the model
// in all for one that is large. A program that already holds the bytes
// (a mapped model file) registers them here and names them in the component
// spec by the registration's name, which the component looks up while it
// initializes.
//
// Names are unique in the process and never reused; each holds 64 random
// bits as well, so that text written beforehand (a package's own component
// specs) cannot name bytes registered by something else. A registration
// ends when its handle is destroyed; what Find returned stays valid, since
// it shares the ownership of the bytes. Thread-safe.
#ifndef NLP_COMPONENTS_SHARED_MODEL_DATA_H_
#define NLP_COMPONENTS_SHARED_MODEL_DATA_H_

#include <memory>
#include <string>
#include <utility>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace nlp {

class SharedModelData {
 public:
  // Registered bytes and what keeps them alive.
  struct Bytes {
    std::shared_ptr<const void> owner;
    absl::string_view data;
  };

  // Keeps the name registered while it lives.
  class Registration {
   public:
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    const std::string& name() const { return name_; }

   private:
    friend class SharedModelData;
    explicit Registration(std::string name) : name_(std::move(name)) {}
    std::string name_;
  };

  // Registers `data`, which `owner` keeps alive, under a new name.
  static std::unique_ptr<Registration> Register(std::shared_ptr<const void> owner,
                                                absl::string_view data);
  // The bytes registered under `name`; NotFound when no registration of
  // that name is alive.
  static absl::StatusOr<Bytes> Find(absl::string_view name);
};

}  // namespace nlp

#endif  // NLP_COMPONENTS_SHARED_MODEL_DATA_H_
