// Script codes: a small number per writing system, converted to and from the
// four-letter script subtags of language tags.
#ifndef I18N_IDENTIFIERS_SCRIPT_CODE_H_
#define I18N_IDENTIFIERS_SCRIPT_CODE_H_

#include <cstdint>

#include "absl/strings/string_view.h"
#include "i18n/identifiers/code_converter.h"
#include "unicode/uscript.h"

namespace i18n_identifiers {

// Values 0 to 200 follow ICU's UScriptCode order with 0 and 103 exchanged:
// 0 is Zzzz (unknown) and 103 is Zyyy (common).
using ScriptCode = uint8_t;

inline constexpr ScriptCode kScriptUnknown = 0;   // Zzzz
inline constexpr ScriptCode kScriptLatin = 25;    // Latn
inline constexpr ScriptCode kScriptCommon = 103;  // Zyyy
inline constexpr int kNumScriptCodes = 201;
// Inside a LanguageCode: the tag has no script subtag.
inline constexpr ScriptCode kNoScript = 201;

class ScriptCodeConverter : public CaseNormalizingStringConverter<ScriptCode> {
 public:
  static constexpr char kWellFormedPattern[] = "[a-zA-Z]{4}";

  // The process-wide instance; built once, never destroyed.
  static const ScriptCodeConverter& GetSingleton();

  ScriptCodeConverter();

  // ILL_FORMED unless the text is four ASCII letters; CANONICAL for a known
  // script in any case; UNKNOWN otherwise.
  ConversionStatus GetStatusFromOther(absl::string_view other) const override;
  // CANONICAL for 0 to 200, ILL_FORMED otherwise.
  ConversionStatus GetStatus(const ScriptCode& code) const override;
  ScriptCode GetUnknown() const override { return kScriptUnknown; }
};

}  // namespace i18n_identifiers

namespace i18n_utils {

// 0 (Zzzz) for ICU's Zzzz (103) and for a value outside 0..200, 103 for
// ICU's Zyyy (0), otherwise the same number. Takes an int (a UScriptCode
// converts to it) so that any number read from elsewhere can be checked.
i18n_identifiers::ScriptCode ScriptCodeFromUScriptCode(int code);
// The inverse of ScriptCodeFromUScriptCode.
UScriptCode UScriptCodeFromScriptCode(i18n_identifiers::ScriptCode code);

}  // namespace i18n_utils

#endif  // I18N_IDENTIFIERS_SCRIPT_CODE_H_
