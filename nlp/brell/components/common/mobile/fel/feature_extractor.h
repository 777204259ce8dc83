// Feature functions and feature extractors.
//
// A feature extractor is built from a feature-extraction text: one feature
// function per descriptor, created by name through the registry of its
// family, then set up and initialized from the task context, after which it
// reports its feature types and fills feature vectors. The framework is
// generic over the object that features look at (a sentence, a parser state)
// and the extra arguments they take (the focus token index).
//
// Life cycle of an extractor: Parse (functions exist), Setup (parameters
// read, nested functions built), Init (feature types created and numbered),
// RequestWorkspaces; then per object: WorkspaceSet::Reset, Preprocess, and
// any number of ExtractFeatures. Evaluation never changes the functions, so
// one extractor serves several threads, each with its own workspace set.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_EXTRACTOR_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_EXTRACTOR_H_

#include <memory>
#include <string>
#include <vector>

#include "nlp/brell/components/common/mobile/feature_types.h"
#include "nlp/brell/components/common/mobile/fel/feature_descriptors.h"
#include "nlp/brell/components/common/mobile/fel/workspace.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/common/mobile/registry.h"
#include "nlp/brell/components/common/mobile/sentence.pb.h"
#include "nlp/brell/components/common/mobile/task_context.h"

namespace nlp_brell {
namespace mobile {

class GenericFeatureExtractor;

class GenericFeatureFunction {
 public:
  // "No value".
  static constexpr FeatureValue kNone = -1;

  GenericFeatureFunction() = default;
  virtual ~GenericFeatureFunction() = default;
  GenericFeatureFunction(const GenericFeatureFunction&) = delete;
  GenericFeatureFunction& operator=(const GenericFeatureFunction&) = delete;

  virtual bool Setup(TaskContext* context) {
    (void)context;
    return true;
  }
  virtual bool Init(TaskContext* context) {
    (void)context;
    return true;
  }
  virtual void RequestWorkspaces(WorkspaceRegistry* registry) {
    (void)registry;
  }
  // Appends the function's own type, when it has one.
  virtual void GetFeatureTypes(std::vector<FeatureType*>* types) const;
  // The own type, else the single type GetFeatureTypes reports, else null.
  virtual FeatureType* GetFeatureType() const;

  // The value of the first descriptor parameter `name`, else the default.
  std::string GetParameter(const std::string& name,
                           const std::string& default_value) const;
  // Empty gives the default; text that does not parse logs and gives it.
  int GetIntParameter(const std::string& name, int default_value) const;
  // Empty gives the default; "true"/"false"; anything else logs and gives
  // the default.
  bool GetBoolParameter(const std::string& name, bool default_value) const;

  // The descriptor's own FEL text without nested features: offset(-1).
  std::string FunctionName() const;
  // The prefix handed to nested functions.
  std::string SubPrefix() const;
  // The explicit name, else prefix + "." + the descriptor's FEL text. Feature
  // types and workspaces are named with it.
  std::string name() const;

  // Takes ownership; a second type is a failed check.
  void set_feature_type(FeatureType* feature_type);
  FeatureType* feature_type() const { return feature_type_.get(); }

  const std::string& prefix() const { return prefix_; }
  void set_prefix(const std::string& prefix) { prefix_ = prefix; }
  const FeatureFunctionDescriptor* descriptor() const { return descriptor_; }
  void set_descriptor(const FeatureFunctionDescriptor* descriptor) {
    descriptor_ = descriptor;
  }
  GenericFeatureExtractor* extractor() const { return extractor_; }
  void set_extractor(GenericFeatureExtractor* extractor) {
    extractor_ = extractor;
  }
  int argument() const { return descriptor_->argument(); }

 private:
  GenericFeatureExtractor* extractor_ = nullptr;
  const FeatureFunctionDescriptor* descriptor_ = nullptr;
  std::unique_ptr<FeatureType> feature_type_;
  std::string prefix_;
};

// A feature of an OBJ with extra arguments ARGS (the focus index).
template <class OBJ, class... ARGS>
class FeatureFunction : public GenericFeatureFunction,
                        public RegisterableClass<FeatureFunction<OBJ, ARGS...>> {
 public:
  using Self = FeatureFunction<OBJ, ARGS...>;

  // Fills workspaces with values computed once per object.
  virtual void Preprocess(WorkspaceSet* workspaces, OBJ* object) const {
    (void)workspaces;
    (void)object;
  }

  // Appends the function's value(s); by default Compute's value unless it is
  // kNone.
  virtual void Evaluate(const WorkspaceSet& workspaces, const OBJ& object,
                        ARGS... args, FeatureVector* result) const {
    const FeatureValue value = Compute(workspaces, object, args...);
    if (value != kNone) result->add(feature_type(), value);
  }

  virtual FeatureValue Compute(const WorkspaceSet& workspaces,
                               const OBJ& object, ARGS... args) const {
    (void)workspaces;
    (void)object;
    ((void)args, ...);
    return kNone;
  }

  // A new function of the descriptor's type, owned by the caller, or null
  // when the type is not registered.
  static Self* Instantiate(GenericFeatureExtractor* extractor,
                           const FeatureFunctionDescriptor* descriptor,
                           const std::string& prefix) {
    Self* function = Self::Create(descriptor->type());
    if (function != nullptr) {
      function->set_extractor(extractor);
      function->set_descriptor(descriptor);
      function->set_prefix(prefix);
    }
    return function;
  }
};

// A feature with nested features of class NES, built at Setup.
template <class NES, class OBJ, class... ARGS>
class NestedFeatureFunction : public FeatureFunction<OBJ, ARGS...> {
 public:
  using NestedFeature = NES;

  // A description without nested features (they come from model files) is
  // refused here rather than failing the check in GetFeatureTypes.
  bool Setup(TaskContext* context) override {
    const FeatureFunctionDescriptor* fd = this->descriptor();
    if (fd->feature_size() == 0) {
      BRELL_LOG(ERROR) << this->name()
                       << ": Nested features require nested features to be "
                          "defined.";
      return false;
    }
    const std::string sub_prefix = this->SubPrefix();
    for (int i = 0; i < fd->feature_size(); ++i) {
      NES* function =
          NES::Instantiate(this->extractor(), &fd->feature(i), sub_prefix);
      if (function == nullptr) return false;
      nested_.emplace_back(function);
    }
    for (auto& function : nested_) {
      if (!function->Setup(context)) return false;
    }
    return SetupNested(context);
  }

  bool Init(TaskContext* context) override {
    for (auto& function : nested_) {
      if (!function->Init(context)) return false;
    }
    return InitNested(context);
  }

  void RequestWorkspaces(WorkspaceRegistry* registry) override {
    for (auto& function : nested_) function->RequestWorkspaces(registry);
  }

  void GetFeatureTypes(std::vector<FeatureType*>* types) const override {
    BRELL_CHECK(!nested_.empty())
        << "Nested features require nested features to be defined.";
    for (const auto& function : nested_) function->GetFeatureTypes(types);
  }

  virtual bool SetupNested(TaskContext* context) {
    (void)context;
    return true;
  }
  virtual bool InitNested(TaskContext* context) {
    (void)context;
    return true;
  }

 protected:
  std::vector<std::unique_ptr<NES>> nested_;
};

// A nested feature whose nested features are of its own object and
// arguments; preprocessing is forwarded to them.
template <class OBJ, class... ARGS>
class MetaFeatureFunction
    : public NestedFeatureFunction<FeatureFunction<OBJ, ARGS...>, OBJ,
                                   ARGS...> {
 public:
  void Preprocess(WorkspaceSet* workspaces, OBJ* object) const override {
    for (const auto& function : this->nested_) {
      function->Preprocess(workspaces, object);
    }
  }
};

// A locator: evaluates its nested features at a new focus computed by
// DER::UpdateFocus(workspaces, object, focus).
template <class DER, class OBJ, class... ARGS>
class FeatureLocator;

template <class DER, class OBJ>
class FeatureLocator<DER, OBJ, int> : public MetaFeatureFunction<OBJ, int> {
 public:
  void GetFeatureTypes(std::vector<FeatureType*>* types) const override {
    BRELL_CHECK(this->feature_type() == nullptr)
        << "FeatureLocators should not have an intrinsic type.";
    MetaFeatureFunction<OBJ, int>::GetFeatureTypes(types);
  }

  void Evaluate(const WorkspaceSet& workspaces, const OBJ& object, int focus,
                FeatureVector* result) const override {
    const int new_focus =
        static_cast<const DER*>(this)->UpdateFocus(workspaces, object, focus);
    for (const auto& function : this->nested_) {
      function->Evaluate(workspaces, object, new_focus, result);
    }
  }

  FeatureValue Compute(const WorkspaceSet& workspaces, const OBJ& object,
                       int focus) const override {
    if (this->nested_.empty()) return GenericFeatureFunction::kNone;
    const int new_focus =
        static_cast<const DER*>(this)->UpdateFocus(workspaces, object, focus);
    return this->nested_[0]->Compute(workspaces, object, new_focus);
  }
};

// Turns a feature of OBJ without arguments into a focus for nested features
// that take one: DER::GetFocus(workspaces, object) gives it.
template <class DER, class OBJ, class... ARGS>
class FeatureAddFocusLocator;

template <class DER, class OBJ>
class FeatureAddFocusLocator<DER, OBJ, int>
    : public NestedFeatureFunction<FeatureFunction<OBJ, int>, OBJ> {
 public:
  void Preprocess(WorkspaceSet* workspaces, OBJ* object) const override {
    for (const auto& function : this->nested_) {
      function->Preprocess(workspaces, object);
    }
  }

  void Evaluate(const WorkspaceSet& workspaces, const OBJ& object,
                FeatureVector* result) const override {
    const int focus =
        static_cast<const DER*>(this)->GetFocus(workspaces, object);
    for (const auto& function : this->nested_) {
      function->Evaluate(workspaces, object, focus, result);
    }
  }

  FeatureValue Compute(const WorkspaceSet& workspaces,
                       const OBJ& object) const override {
    if (this->nested_.empty()) return GenericFeatureFunction::kNone;
    const int focus =
        static_cast<const DER*>(this)->GetFocus(workspaces, object);
    return this->nested_[0]->Compute(workspaces, object, focus);
  }
};

class GenericFeatureExtractor {
 public:
  GenericFeatureExtractor() = default;
  virtual ~GenericFeatureExtractor() = default;
  GenericFeatureExtractor(const GenericFeatureExtractor&) = delete;
  GenericFeatureExtractor& operator=(const GenericFeatureExtractor&) = delete;

  // Parses `source` into the descriptor and instantiates the top-level
  // functions. False (after "Error parsing the FEL spec " and the source) on
  // a syntax error, or when a feature name is not registered.
  bool Parse(const std::string& source);

  const FeatureExtractorDescriptor& descriptor() const { return descriptor_; }
  FeatureExtractorDescriptor* mutable_descriptor() { return &descriptor_; }

  // The feature types of all functions, depth-first in descriptor order.
  virtual void GetFeatureTypes(std::vector<FeatureType*>* types) const = 0;

  // Number of feature types; valid after Init.
  int feature_types() const { return static_cast<int>(feature_types_.size()); }
  const FeatureType* feature_type(int index) const {
    return feature_types_[index];
  }

 protected:
  virtual bool InitializeFeatureFunctions() = 0;

  // Numbers the types (base = position) and rejects negative domain sizes.
  bool InitializeFeatureTypes();

 private:
  FeatureExtractorDescriptor descriptor_;
  std::vector<FeatureType*> feature_types_;
};

template <class OBJ, class... ARGS>
class FeatureExtractor : public GenericFeatureExtractor {
 public:
  using Function = FeatureFunction<OBJ, ARGS...>;

  bool Setup(TaskContext* context) {
    for (auto& function : functions_) {
      if (!function->Setup(context)) return false;
    }
    return true;
  }

  bool Init(TaskContext* context) {
    for (auto& function : functions_) {
      if (!function->Init(context)) return false;
    }
    return InitializeFeatureTypes();
  }

  void RequestWorkspaces(WorkspaceRegistry* registry) {
    for (auto& function : functions_) function->RequestWorkspaces(registry);
  }

  void Preprocess(WorkspaceSet* workspaces, OBJ* object) const {
    for (const auto& function : functions_) {
      function->Preprocess(workspaces, object);
    }
  }

  // Appends the features of `object`; the caller clears `result` first.
  void ExtractFeatures(const WorkspaceSet& workspaces, const OBJ& object,
                       ARGS... args, FeatureVector* result) const {
    result->reserve(feature_types());
    for (const auto& function : functions_) {
      function->Evaluate(workspaces, object, args..., result);
    }
  }

  void GetFeatureTypes(std::vector<FeatureType*>* types) const override {
    for (const auto& function : functions_) function->GetFeatureTypes(types);
  }

 protected:
  bool InitializeFeatureFunctions() override {
    const FeatureExtractorDescriptor& fd = descriptor();
    for (int i = 0; i < fd.feature_size(); ++i) {
      Function* function = Function::Instantiate(this, &fd.feature(i), "");
      if (function == nullptr) return false;
      functions_.emplace_back(function);
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<Function>> functions_;
};

// The sentence features with a focus index ("sentence+index feature
// function").
using SentenceFeature = FeatureFunction<Sentence, int>;
using SentenceExtractor = FeatureExtractor<Sentence, int>;

template <>
const char* const RegisterableClass<SentenceFeature>::kRegistryName;

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_EXTRACTOR_H_
