// Feature values, feature types and feature vectors: what the feature
// functions of a small model produce and its embedding network reads.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURE_TYPES_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURE_TYPES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace nlp_brell {
namespace mobile {

// A feature value: normally a row index in [0, domain size). For a
// continuous type (name containing "continuous") the low 32 bits are the row
// and the high 32 bits the bits of a float weight.
using FeatureValue = int64_t;

// The kinds of values of one feature. Owned by the feature function that
// creates it.
class FeatureType {
 public:
  explicit FeatureType(const std::string& name);
  virtual ~FeatureType() = default;

  FeatureType(const FeatureType&) = delete;
  FeatureType& operator=(const FeatureType&) = delete;

  virtual std::string GetFeatureValueName(FeatureValue value) const = 0;
  virtual FeatureValue GetDomainSize() const = 0;

  const std::string& name() const { return name_; }
  // The type's index among the types of its extractor (its slot in the
  // embedding space); 0 until the extractor numbers its types.
  FeatureValue base() const { return base_; }
  void set_base(FeatureValue base) { base_ = base; }
  bool is_continuous() const { return is_continuous_; }

 private:
  const std::string name_;
  FeatureValue base_ = 0;
  const bool is_continuous_;
};

class NumericFeatureType : public FeatureType {
 public:
  NumericFeatureType(const std::string& name, FeatureValue size)
      : FeatureType(name), size_(size) {}

  // The decimal text; empty for negative values.
  std::string GetFeatureValueName(FeatureValue value) const override;
  FeatureValue GetDomainSize() const override { return size_; }

 private:
  const FeatureValue size_;
};

// Bytes 0..255 and 256 for "no byte".
class ByteFeatureType : public NumericFeatureType {
 public:
  explicit ByteFeatureType(const std::string& name)
      : NumericFeatureType(name, 257) {}

  // "<NULL>" for 256, else the byte of the low 8 bits.
  std::string GetFeatureValueName(FeatureValue value) const override;
};

class BinaryFeatureType : public FeatureType {
 public:
  BinaryFeatureType(const std::string& name, const std::string& off,
                    const std::string& on)
      : FeatureType(name), off_(off), on_(on) {}

  std::string GetFeatureValueName(FeatureValue value) const override;
  FeatureValue GetDomainSize() const override { return 2; }

 private:
  const std::string off_;
  const std::string on_;
};

// A base type extended by one root value.
class RootFeatureType : public FeatureType {
 public:
  // `base_type` is not owned and must outlive this type.
  RootFeatureType(const std::string& name, const FeatureType& base_type,
                  FeatureValue root_value)
      : FeatureType(name), base_type_(base_type), root_value_(root_value) {}

  std::string GetFeatureValueName(FeatureValue value) const override;
  FeatureValue GetDomainSize() const override {
    return base_type_.GetDomainSize() + 1;
  }

 private:
  const FeatureType& base_type_;
  const FeatureValue root_value_;
};

// An ordered list of (feature type, value) pairs.
class FeatureVector {
 public:
  struct Element {
    Element() = default;
    Element(const FeatureType* t, FeatureValue v) : type(t), value(v) {}
    const FeatureType* type = nullptr;
    FeatureValue value = 0;
  };

  void add(const FeatureType* type, FeatureValue value) {
    elements_.emplace_back(type, value);
  }
  int size() const { return static_cast<int>(elements_.size()); }
  void clear() { elements_.clear(); }
  void reserve(int n) { elements_.reserve(n); }
  const FeatureType* type(int i) const { return elements_[i].type; }
  FeatureValue value(int i) const { return elements_[i].value; }
  const Element& element(int i) const { return elements_[i]; }

 private:
  std::vector<Element> elements_;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEATURE_TYPES_H_
