// The tree of feature descriptors that a feature-extraction text (FEL)
// parses into, and its text form.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_DESCRIPTORS_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_DESCRIPTORS_H_

#include <memory>
#include <string>
#include <vector>

namespace nlp_brell {
namespace mobile {

// A named parameter of a feature: name=value.
class Parameter {
 public:
  const std::string& name() const { return name_; }
  void set_name(const std::string& name) { name_ = name; }
  const std::string& value() const { return value_; }
  void set_value(const std::string& value) { value_ = value; }

 private:
  std::string name_;
  std::string value_;
};

// One node: a feature function's registered type, an optional explicit name,
// a positional argument, named parameters and nested features.
class FeatureFunctionDescriptor {
 public:
  FeatureFunctionDescriptor() = default;
  FeatureFunctionDescriptor(const FeatureFunctionDescriptor&) = delete;
  FeatureFunctionDescriptor& operator=(const FeatureFunctionDescriptor&) =
      delete;

  const std::string& type() const { return type_; }
  void set_type(const std::string& type) { type_ = type; }
  const std::string& name() const { return name_; }
  void set_name(const std::string& name) { name_ = name; }
  int argument() const { return argument_; }
  void set_argument(int argument) { argument_ = argument; }

  int parameter_size() const { return static_cast<int>(parameters_.size()); }
  const Parameter& parameter(int i) const { return parameters_[i]; }
  Parameter* add_parameter() {
    parameters_.emplace_back();
    return &parameters_.back();
  }

  int feature_size() const { return static_cast<int>(features_.size()); }
  const FeatureFunctionDescriptor& feature(int i) const {
    return *features_[i];
  }
  FeatureFunctionDescriptor* add_feature() {
    features_.push_back(std::make_unique<FeatureFunctionDescriptor>());
    return features_.back().get();
  }

  // The FEL text of this node and its nested features.
  std::string DebugString() const;

 private:
  std::string type_;
  std::string name_;
  int argument_ = 0;
  std::vector<Parameter> parameters_;
  std::vector<std::unique_ptr<FeatureFunctionDescriptor>> features_;
};

// The top-level features of one extractor.
class FeatureExtractorDescriptor {
 public:
  FeatureExtractorDescriptor() = default;
  FeatureExtractorDescriptor(const FeatureExtractorDescriptor&) = delete;
  FeatureExtractorDescriptor& operator=(const FeatureExtractorDescriptor&) =
      delete;

  int feature_size() const { return static_cast<int>(features_.size()); }
  const FeatureFunctionDescriptor& feature(int i) const {
    return *features_[i];
  }
  FeatureFunctionDescriptor* mutable_feature(int i) {
    return features_[i].get();
  }
  FeatureFunctionDescriptor* add_feature() {
    features_.push_back(std::make_unique<FeatureFunctionDescriptor>());
    return features_.back().get();
  }

  // Every top-level feature's FEL text followed by "\n".
  std::string DebugString() const;

 private:
  std::vector<std::unique_ptr<FeatureFunctionDescriptor>> features_;
};

// Appends the type and, when the argument is not 0 or there are parameters,
// "(argument,name=\"value\",...)". The explicit name is never written.
void ToFELFunction(const FeatureFunctionDescriptor& function,
                   std::string* output);

// Appends ToFELFunction, then "." and the only nested feature while there is
// exactly one, or " { " nested features " } " when there are several.
void ToFEL(const FeatureFunctionDescriptor& function, std::string* output);

// Appends every top-level feature followed by "\n".
void ToFEL(const FeatureExtractorDescriptor& extractor, std::string* output);

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_DESCRIPTORS_H_
