// The family of converters between the engine's small code values (scripts,
// regions, currencies, language codes) and their text forms.
#ifndef I18N_IDENTIFIERS_CODE_CONVERTER_H_
#define I18N_IDENTIFIERS_CODE_CONVERTER_H_

#include <string>

#include "absl/container/node_hash_map.h"
#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "absl/strings/string_view.h"
#include "glog/logging.h"

namespace i18n_identifiers {

// How well a text or a code is known to a converter, from worst to best.
enum ConversionStatus {
  ILL_FORMED = 0,     // not of the form of a code
  UNKNOWN = 1,        // well-formed, but not a code the converter knows
  SPECIAL = 2,        // a special-purpose code (pseudo-locales)
  NON_CANONICAL = 3,  // known, but another code is preferred
  CANONICAL = 4,
};

// The interface shared by all code converters. `Text` is what ToOther hands
// out: a view into the converter's own tables for the table-driven
// converters, an owned string where the text belongs to the code itself.
// `OtherArg` is how FromOther takes the other side: a text view for the
// text converters, the value itself (an enum, an ICU locale) for others.
template <typename Code, typename Text, typename OtherArg = absl::string_view>
class CodeConverter {
 public:
  virtual Text ToOther(const Code& code) const = 0;
  virtual Code FromOther(OtherArg other) const = 0;
  virtual ConversionStatus GetStatusFromOther(OtherArg other) const = 0;
  virtual ConversionStatus GetStatus(const Code& code) const = 0;
  virtual Code GetUnknown() const = 0;
  virtual ~CodeConverter() = default;
};

// A converter backed by two maps, text -> code and code -> text. The maps
// are node-based so that the views ToOther returns stay valid.
template <typename Code>
class BasicCodeConverter : public CodeConverter<Code, absl::string_view> {
 public:
  absl::string_view ToOther(const Code& code) const override {
    auto result = map_to_other_.find(code);
    if (result == map_to_other_.end()) {
      result = map_to_other_.find(this->GetUnknown());
      CHECK(result != map_to_other_.end())
          << "code converter has no unknown in mapping";
    }
    return result->second;
  }

  Code FromOther(absl::string_view other) const override {
    auto found = map_from_other_.find(other);
    return found == map_from_other_.end() ? this->GetUnknown() : found->second;
  }

  // Stores text -> code and code -> text; a later Add for the same code
  // replaces the text ToOther gives.
  virtual void Add(absl::string_view other, const Code& code) {
    map_from_other_[std::string(other)] = code;
    map_to_other_[code] = std::string(other);
  }
  virtual bool ContainsOther(absl::string_view other) const {
    return map_from_other_.contains(other);
  }
  virtual bool ContainsNorvaleCode(const Code& code) const {
    return map_to_other_.contains(code);
  }

 protected:
  absl::node_hash_map<std::string, Code> map_from_other_;
  absl::node_hash_map<Code, std::string> map_to_other_;
};

// Case modes of CaseNormalizingStringConverter.
enum class CaseMode {
  kUpper = 0,        // "USD"
  kCapitalized = 1,  // "Latn"
  kLower = 2,        // "latn"
};

// A BasicCodeConverter whose texts are compared in one ASCII case mode.
template <typename Code>
class CaseNormalizingStringConverter : public BasicCodeConverter<Code> {
 public:
  explicit CaseNormalizingStringConverter(CaseMode mode) : mode_(mode) {}

  Code FromOther(absl::string_view other) const override {
    if (other.empty() || !IsAscii(other)) return this->GetUnknown();
    return BasicCodeConverter<Code>::FromOther(Normalize(other));
  }

  void Add(absl::string_view other, const Code& code) override {
    BasicCodeConverter<Code>::Add(Normalize(other), code);
  }

  // The text in this converter's case mode. A non-ASCII text is returned
  // unchanged.
  std::string Normalize(absl::string_view other) const {
    std::string result(other);
    for (char c : other) {
      if (static_cast<unsigned char>(c) >= 128) {
        LOG(ERROR) << "Non-ASCII identifier code: "
                   << absl::CHexEscape(absl::string_view(&c, 1));
        return result;
      }
    }
    switch (mode_) {
      case CaseMode::kUpper:
        absl::AsciiStrToUpper(&result);
        break;
      case CaseMode::kLower:
        absl::AsciiStrToLower(&result);
        break;
      case CaseMode::kCapitalized:
        absl::AsciiStrToLower(&result);
        if (!result.empty()) result[0] = absl::ascii_toupper(result[0]);
        break;
    }
    return result;
  }

  CaseMode case_mode() const { return mode_; }

 private:
  static bool IsAscii(absl::string_view text) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 128) return false;
    }
    return true;
  }

  CaseMode mode_;
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_CODE_CONVERTER_H_
