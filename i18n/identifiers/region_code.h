// Region codes: two-letter region codes and three-digit area codes, and the
// converter between their texts and values.
#ifndef I18N_IDENTIFIERS_REGION_CODE_H_
#define I18N_IDENTIFIERS_REGION_CODE_H_

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/container/node_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/identifiers/code_converter.h"

namespace i18n_identifiers {

// A region subtag packed into four bytes: up to three characters, zero
// padded, so the value reads as a zero-terminated text.
class RegionCode {
 public:
  // Walks the table of known region codes; returns "ZZ" once it is used up.
  class Iterator {
   public:
    RegionCode Next();

   private:
    int32_t position_ = 0;
  };

  // The unknown region, "ZZ".
  RegionCode() : RegionCode("ZZ") {}
  // Packs the first (at most three) characters of `chars`.
  explicit RegionCode(absl::string_view chars) {
    std::memset(bytes_, 0, sizeof(bytes_));
    std::memcpy(bytes_, chars.data(), chars.size() < 3 ? chars.size() : 3);
  }

  static RegionCode Unknown() { return RegionCode(); }
  // Number of codes in the region table.
  static int NumCodes();

  // The characters up to the first zero byte; the view lives as long as
  // this value.
  absl::string_view text() const {
    return absl::string_view(bytes_, strnlen(bytes_, 3));
  }
  std::string ToString() const { return std::string(text()); }

  friend bool operator==(const RegionCode& a, const RegionCode& b) {
    return std::memcmp(a.bytes_, b.bytes_, 3) == 0;
  }
  friend bool operator!=(const RegionCode& a, const RegionCode& b) {
    return !(a == b);
  }
  template <typename H>
  friend H AbslHashValue(H h, const RegionCode& code) {
    return H::combine(std::move(h), code.bytes_[0], code.bytes_[1],
                      code.bytes_[2]);
  }
  friend std::ostream& operator<<(std::ostream& os, const RegionCode& code) {
    return os << code.text();
  }

 private:
  char bytes_[4];
};

// Converts between region texts (any ASCII case) and RegionCode values, and
// knows when region codes entered and left use.
class CanonicalRegionConverter
    : public CodeConverter<RegionCode, absl::string_view> {
 public:
  static constexpr char kDefaultRegionCodeStartDate[] = "19741215";

  // The process-wide converter, built on first use and never destroyed.
  static const CanonicalRegionConverter& GetSingleton();

  CanonicalRegionConverter();

  // The canonical text; "ZZ" for a code outside the table. The view is
  // valid for the life of the converter.
  absl::string_view ToOther(const RegionCode& code) const override;
  // The code of a known text (case-insensitive, "UK" is "GB"); "ZZ" else.
  RegionCode FromOther(absl::string_view other) const override;
  ConversionStatus GetStatusFromOther(absl::string_view other) const override;
  // NON_CANONICAL for the withdrawn codes, CANONICAL for any other value.
  ConversionStatus GetStatus(const RegionCode& code) const override;
  RegionCode GetUnknown() const override { return RegionCode(); }

  // The date (YYYYMMDD) on which the code came into use, or
  // kDefaultRegionCodeStartDate.
  std::string GetCanonicalDate(const RegionCode& code) const;
  // The date on which the code went out of use, or an empty text.
  std::string GetNoncanonicalDate(const RegionCode& code) const;

 private:
  absl::flat_hash_map<RegionCode, std::string> canonical_dates_;
  absl::flat_hash_map<RegionCode, std::string> noncanonical_dates_;
  absl::flat_hash_map<std::string, RegionCode> map_from_other_;
  absl::node_hash_map<RegionCode, std::string> map_to_other_;
  absl::flat_hash_set<RegionCode> noncanonical_codes_;
  const std::string* unknown_text_ = nullptr;
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_REGION_CODE_H_
