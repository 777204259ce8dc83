/*
 * Keeps a fixed table of region texts and builds lookup maps from it that turn texts into
 * RegionCode values and back, with a status and dates of use. The converter's constructor walks
 * the table through RegionCode::Iterator, then adds the withdrawn set, the UK alias and the dates,
 * resolving its rows through the text map that was filled first. After construction the const
 * methods only read these maps. A value without an entry falls back to the text ZZ, the status
 * CANONICAL, the default start date or an empty end date.
 */
#include "i18n/identifiers/region_code.h"

#include "absl/strings/ascii.h"

namespace i18n_identifiers {
namespace {

// 277 two-letter codes in alphabetical order, then 31 area codes in numeric
// order. Withdrawn and special codes are included: being listed here is what
// makes a region text known.
constexpr const char* kAllRegionCodes[] = {
    "AC", "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AN", "AO", "AQ", "AR", "AS", "AT",
    "AU", "AW", "AX", "AZ", "BA", "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL",
    "BM", "BN", "BO", "BQ", "BR", "BS", "BT", "BU", "BV", "BW", "BY", "BZ", "CA", "CC",
    "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CP", "CQ", "CR", "CS",
    "CU", "CV", "CW", "CX", "CY", "CZ", "DD", "DE", "DG", "DJ", "DK", "DM", "DO", "DZ",
    "EA", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "EU", "EZ", "FI", "FJ", "FK", "FM",
    "FO", "FR", "FX", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM", "GN",
    "GP", "GQ", "GR", "GS", "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU",
    "IC", "ID", "IE", "IL", "IM", "IN", "IO", "IQ", "IR", "IS", "IT", "JE", "JM", "JO",
    "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA", "LB",
    "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD", "ME", "MF",
    "MG", "MH", "MK", "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT", "MU", "MV",
    "MW", "MX", "MY", "MZ", "NA", "NC", "NE", "NF", "NG", "NI", "NL", "NO", "NP", "NR",
    "NT", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL", "PM", "PN", "PR",
    "PS", "PT", "PW", "PY", "QA", "QO", "QU", "RE", "RO", "RS", "RU", "RW", "SA", "SB",
    "SC", "SD", "SE", "SG", "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "SS",
    "ST", "SU", "SV", "SX", "SY", "SZ", "TA", "TC", "TD", "TF", "TG", "TH", "TJ", "TK",
    "TL", "TM", "TN", "TO", "TP", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "UN",
    "US", "UY", "UZ", "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "XA", "XB",
    "XC", "XK", "YD", "YE", "YT", "YU", "ZA", "ZM", "ZR", "ZW", "ZZ", "001", "002", "003",
    "005", "009", "011", "013", "014", "015", "017", "018", "019", "021", "029", "030", "034", "035",
    "039", "053", "054", "057", "061", "142", "143", "145", "150", "151", "154", "155", "202", "419",
};
constexpr int kNumAllRegionCodes = sizeof(kAllRegionCodes) / sizeof(kAllRegionCodes[0]);
// 277 two-letter codes and 31 area codes make 308. Adding or removing a code means changing this
// number and the positions the tests expect.
static_assert(kNumAllRegionCodes == 308, "region table size");

// Each text here must also be in kAllRegionCodes, because the constructor looks it up with at(),
// which fails on a missing key. AN and QU have no row in kNonCanonicalDates, so they are
// NON_CANONICAL with an empty end date.
constexpr const char* kNonCanonicalRegions[] = {
    "AN", "BU", "CS", "DD", "FX", "NT", "QU", "SU", "TP", "YD", "YU", "ZR",
};

struct RegionDate {
  const char* region;
  const char* date;
};

// A code without a row starts at kDefaultRegionCodeStartDate. A code may be in both date tables:
// CS starts on 20030723 here and ends on 20061005 below.
constexpr RegionDate kCanonicalDates[] = {
    {"TP", "19751128"}, {"MM", "19891205"}, {"HR", "19910626"},
    {"BA", "19920615"}, {"BY", "19920615"}, {"AM", "19920615"},
    {"AZ", "19920615"}, {"EE", "19920615"}, {"KZ", "19920615"},
    {"KG", "19920615"}, {"LV", "19920615"}, {"LT", "19920615"},
    {"LT", "19920615"}, {"MD", "19920615"}, {"RU", "19920615"},
    {"TJ", "19920615"}, {"TM", "19920615"}, {"UZ", "19920615"},
    {"GE", "19920828"}, {"SI", "19930615"}, {"CZ", "19930615"},
    {"SK", "19930615"}, {"FX", "19930618"}, {"YT", "19930716"},
    {"MK", "19930716"}, {"GS", "19930723"}, {"PS", "19991001"},
    {"CD", "19970714"}, {"TL", "20020520"}, {"CS", "20030723"},
    {"RS", "20061005"}, {"ME", "20061005"}, {"BL", "20070921"},
    {"MF", "20070921"},
};

constexpr RegionDate kNonCanonicalDates[] = {
    {"BU", "19891205"}, {"YD", "19900814"}, {"DD", "19901030"},
    {"SU", "19920830"}, {"NT", "19930712"}, {"FX", "19970714"},
    {"ZR", "19970714"}, {"TP", "20020520"}, {"YU", "20030204"},
    {"CS", "20061005"},
};

// Judges the shape only, not membership: QM and 999 pass, Q1 and 1234 do not. Letters of either
// case pass, so the text need not be folded first.
bool IsWellFormedRegion(absl::string_view text) {
  if (text.size() == 2) {
    return absl::ascii_isalpha(text[0]) && absl::ascii_isalpha(text[1]);
  }
  if (text.size() == 3) {
    return absl::ascii_isdigit(text[0]) && absl::ascii_isdigit(text[1]) &&
           absl::ascii_isdigit(text[2]);
  }
  return false;
}

}  // namespace

RegionCode RegionCode::Iterator::Next() {
  // position_ stops at 308, so further calls keep returning ZZ. ZZ is also a real entry at index
  // 276, so a loop must count with NumCodes() rather than stop at the first ZZ.
  if (position_ >= kNumAllRegionCodes) return RegionCode();
  return RegionCode(kAllRegionCodes[position_++]);
}

int RegionCode::NumCodes() { return kNumAllRegionCodes; }

const CanonicalRegionConverter& CanonicalRegionConverter::GetSingleton() {
  // A function-local static is initialized once even when first calls run concurrently.
  static const CanonicalRegionConverter* const converter =
      new CanonicalRegionConverter();
  return *converter;
}

CanonicalRegionConverter::CanonicalRegionConverter() {
  RegionCode::Iterator it;
  for (int i = 0; i < kNumAllRegionCodes; ++i) {
    const RegionCode code = it.Next();
    map_from_other_[std::string(code.text())] = code;
    map_to_other_[code] = std::string(code.text());
  }
  for (const char* region : kNonCanonicalRegions) {
    noncanonical_codes_.insert(map_from_other_.at(region));
  }
  // Added after the table loop and to this map only: UK reads as GB, while ToOther still gives GB
  // for that code.
  map_from_other_["UK"] = RegionCode("GB");
  for (const RegionDate& row : kCanonicalDates) {
    canonical_dates_[map_from_other_.at(row.region)] = row.date;
  }
  for (const RegionDate& row : kNonCanonicalDates) {
    noncanonical_dates_[map_from_other_.at(row.region)] = row.date;
  }
  // ZZ is in the table, so at() finds it. The pointer stays good because node_hash_map does not
  // move its values when it grows.
  unknown_text_ = &map_to_other_.at(RegionCode());
}

absl::string_view CanonicalRegionConverter::ToOther(
    const RegionCode& code) const {
  auto found = map_to_other_.find(code);
  // Both branches name strings stored in the map, so the returned view never refers to a
  // temporary.
  return found == map_to_other_.end() ? *unknown_text_ : found->second;
}

RegionCode CanonicalRegionConverter::FromOther(absl::string_view other) const {
  // The keys are upper case, so the text is folded before the lookup: gb is looked up as GB.
  auto found = map_from_other_.find(absl::AsciiStrToUpper(other));
  return found == map_from_other_.end() ? GetUnknown() : found->second;
}

ConversionStatus CanonicalRegionConverter::GetStatusFromOther(
    absl::string_view other) const {
  const std::string upper = absl::AsciiStrToUpper(other);
  auto found = map_from_other_.find(upper);
  if (found == map_from_other_.end()) {
    // Shape matters only for texts the map lacks. ZZ is listed, so it gets CANONICAL here, not
    // UNKNOWN.
    return IsWellFormedRegion(other) ? UNKNOWN : ILL_FORMED;
  }
  // The map has already turned UK into GB, whose own status is CANONICAL, so the alias has to be
  // recognized by its text.
  if (upper == "UK") return NON_CANONICAL;
  return GetStatus(found->second);
}

ConversionStatus CanonicalRegionConverter::GetStatus(
    const RegionCode& code) const {
  return noncanonical_codes_.contains(code) ? NON_CANONICAL : CANONICAL;
}

std::string CanonicalRegionConverter::GetCanonicalDate(
    const RegionCode& code) const {
  auto found = canonical_dates_.find(code);
  return found == canonical_dates_.end() ? kDefaultRegionCodeStartDate
                                         : found->second;
}

std::string CanonicalRegionConverter::GetNoncanonicalDate(
    const RegionCode& code) const {
  auto found = noncanonical_dates_.find(code);
  return found == noncanonical_dates_.end() ? std::string() : found->second;
}

}  // namespace i18n_identifiers
