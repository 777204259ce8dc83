/*
 * Turns feature values into readable names, with one rule per feature type, and settles when a
 * type is built whether its values carry a weight.
 */
#include "nlp/brell/components/common/mobile/feature_types.h"

namespace nlp_brell {
namespace mobile {

FeatureType::FeatureType(const std::string& name)
    : name_(name),
      is_continuous_(name.find("continuous") != std::string::npos) {}

std::string NumericFeatureType::GetFeatureValueName(
    FeatureValue value) const {
  if (value < 0) return std::string();
  return std::to_string(value);
}

std::string ByteFeatureType::GetFeatureValueName(FeatureValue value) const {
  if (value == 256) return "<NULL>";
  return std::string(1, static_cast<char>(value & 0xFF));
}

std::string BinaryFeatureType::GetFeatureValueName(FeatureValue value) const {
  if (value == 0) return off_;
  if (value == 1) return on_;
  return std::string();
}

// The root value is tested first, so it wins even where the base type has its own name for that
// number.
std::string RootFeatureType::GetFeatureValueName(FeatureValue value) const {
  if (value == root_value_) return "<ROOT>";
  return base_type_.GetFeatureValueName(value);
}

}  // namespace mobile
}  // namespace nlp_brell
