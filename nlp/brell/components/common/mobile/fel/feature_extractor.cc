/*
 * Looks up typed parameters in a function's descriptor, builds the names that feature types and
 * workspaces carry, and runs the extractor steps that need no template arguments. Parse fills the
 * descriptor tree and then creates the functions, which keep pointers into that tree. Once Init
 * has made the feature types, InitializeFeatureTypes collects and numbers them; the extractor
 * holds bare pointers, while a type given to set_feature_type stays owned by its function.
 */
#include "nlp/brell/components/common/mobile/fel/feature_extractor.h"

#include "nlp/brell/components/common/mobile/fel/fel_parser.h"
#include "nlp/brell/components/common/mobile/lite_strings.h"

namespace nlp_brell {
namespace mobile {

template <>
const char* const RegisterableClass<SentenceFeature>::kRegistryName =
    "sentence+index feature function";

void GenericFeatureFunction::GetFeatureTypes(
    std::vector<FeatureType*>* types) const {
  if (feature_type_ != nullptr) types->push_back(feature_type_.get());
}

FeatureType* GenericFeatureFunction::GetFeatureType() const {
  if (feature_type_ != nullptr) return feature_type_.get();
  std::vector<FeatureType*> types;
  GetFeatureTypes(&types);
  // Several types are ambiguous and give null, just as no type does.
  return types.size() == 1 ? types[0] : nullptr;
}

std::string GenericFeatureFunction::GetParameter(
    const std::string& name, const std::string& default_value) const {
  for (int i = 0; i < descriptor_->parameter_size(); ++i) {
    if (descriptor_->parameter(i).name() == name) {
      return descriptor_->parameter(i).value();
    }
  }
  return default_value;
}

int GenericFeatureFunction::GetIntParameter(const std::string& name,
                                            int default_value) const {
  // The empty default makes a missing parameter and an explicitly empty one look alike.
  const std::string text = GetParameter(name, "");
  if (text.empty()) return default_value;
  int value;
  if (!LiteAtoi(text, &value)) {
    BRELL_LOG(NONFATAL_ERROR) << "Unable to parse '" << text
                              << "' as int for parameter " << name;
    return default_value;
  }
  return value;
}

bool GenericFeatureFunction::GetBoolParameter(const std::string& name,
                                              bool default_value) const {
  const std::string text = GetParameter(name, "");
  if (text.empty()) return default_value;
  if (text == "true") return true;
  if (text == "false") return false;
  BRELL_LOG(NONFATAL_ERROR) << "Illegal value '" << text
                            << "' for bool parameter " << name;
  return default_value;
}

std::string GenericFeatureFunction::FunctionName() const {
  std::string text;
  ToFELFunction(*descriptor_, &text);
  return text;
}

std::string GenericFeatureFunction::SubPrefix() const {
  // In offset(1).offset(-1).test-index the middle function has the prefix offset(1) and hands on
  // offset(1).offset(-1).
  return prefix_.empty() ? FunctionName() : prefix_ + "." + FunctionName();
}

std::string GenericFeatureFunction::name() const {
  // An explicit name drops the prefix, so equal explicit names at different depths give equal
  // results.
  if (!descriptor_->name().empty()) return descriptor_->name();
  std::string text;
  if (!prefix_.empty()) LiteStrAppend(&text, prefix_, ".");
  ToFEL(*descriptor_, &text);
  return text;
}

void GenericFeatureFunction::set_feature_type(FeatureType* feature_type) {
  // Checked before the reset, because replacing a type would free one that an extractor's list may
  // point to.
  BRELL_CHECK((feature_type_) == (nullptr));
  feature_type_.reset(feature_type);
}

bool GenericFeatureExtractor::Parse(const std::string& source) {
  FELParser parser;
  if (!parser.Parse(source, &descriptor_)) {
    BRELL_LOG(ERROR) << "Error parsing the FEL spec " << source;
    return false;
  }
  // An unregistered top-level name also gives false, but without the message above.
  return InitializeFeatureFunctions();
}

bool GenericFeatureExtractor::InitializeFeatureTypes() {
  // Cleared so that a repeated call does not list the types twice.
  feature_types_.clear();
  GetFeatureTypes(&feature_types_);
  for (size_t i = 0; i < feature_types_.size(); ++i) {
    FeatureType* type = feature_types_[i];
    type->set_base(static_cast<FeatureValue>(i));
    const FeatureValue size = type->GetDomainSize();
    if (size < 0) {
      BRELL_LOG(ERROR) << "Illegal domain size for feature " << type->name()
                       << ": " << size;
      return false;
    }
  }
  return true;
}

}  // namespace mobile
}  // namespace nlp_brell
