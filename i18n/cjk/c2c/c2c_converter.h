// Conversion of Chinese text between Simplified and Traditional characters.
//
// C2CConverter is what callers hold (the translation engine converts whole
// strings with ConvertString; the "PreprocC2C" preprocessing component
// converts token texts). It picks an implementation by registered name
// (i18n/cjk/c2c/base/c2c_converter_interface.h), cuts the text into runs of
// Chinese letters and other text, copies the other text and hands only the
// runs of Chinese letters to the implementation.
//
// Construction with a name (or the flag --c2c_converter, whose default
// "C2CConverter021606" is the one registered implementation) treats a bad
// name as a programming error and stops the process: a null name, a name
// with more than one "+" argument, or a name nobody registered. A name of
// exactly six digits stands for "C2CConverterBTWrapper+<digits>", which is
// not registered. Tests and callers with tables of their own pass an
// implementation directly (tools/c2c/c2c_test_tables.h builds one over a
// few rows).
//
// Text is repaired before conversion: every byte at which no well-formed
// UTF-8 character starts becomes a space. Sizes are size_t throughout.
//
// The converter is immutable after construction and may serve concurrent
// calls.
#ifndef I18N_CJK_C2C_C2C_CONVERTER_H_
#define I18N_CJK_C2C_C2C_CONVERTER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "absl/flags/declare.h"
#include "i18n/cjk/c2c/base/c2c_converter_interface.h"
#include "i18n/identifiers/language_code.h"
#include "i18n/languages/language.pb.h"

ABSL_DECLARE_FLAG(std::string, c2c_converter);

class C2CConverter {
 public:
  // With the implementation named by --c2c_converter.
  C2CConverter();
  explicit C2CConverter(const char* module_and_version);
  // With the given implementation (not null).
  explicit C2CConverter(std::unique_ptr<C2CConverterInterface> implementation);
  virtual ~C2CConverter() = default;
  C2CConverter(const C2CConverter&) = delete;
  C2CConverter& operator=(const C2CConverter&) = delete;

  // Selects the implementation "Name" or "Name+argument".
  void Initialize(const char* module_and_version);

  // On entry *out_len is the capacity of `out`; on success it is the number
  // of bytes written. False, with an error log, when the capacity is below
  // in_len; false for empty input or capacity, and when the implementation
  // fails or the output does not fit.
  virtual bool Convert(const char* in, size_t in_len, char* out,
                       size_t* out_len, C2CDirection direction) const;

  // Converts in place with an output capacity of 6 * size + 1; on failure
  // the text stays unchanged and false is returned.
  bool ConvertString(std::string* text, C2CDirection direction) const;
  // CHINESE_T converts Traditional to Simplified, CHINESE Simplified to
  // Traditional; any other language leaves the text unchanged and gives
  // true. A null text stops the process.
  bool ConvertString(std::string* text,
                     i18n::languages::Language language) const;
  // By the Chinese script of the code (its own or its likely script):
  // Traditional Han converts to Simplified, Simplified Han to Traditional;
  // codes of other languages or scripts leave the text unchanged and give
  // true. A null text stops the process.
  bool ConvertString(std::string* text,
                     const i18n_identifiers::LanguageCode& code) const;

 private:
  std::unique_ptr<C2CConverterInterface> implementation_;
};

#endif  // I18N_CJK_C2C_C2C_CONVERTER_H_
