// The registered implementation of the Chinese script converter
// ("C2CConverter021606"): a greedy left-to-right walk over a run of Chinese
// letters that converts a pair of characters through the pair table of the
// direction where the pair is listed, and other characters one by one
// through the single-character table.
//
// The output is exactly as long as the input: only three-byte characters
// are looked up (single keys of 3 bytes, pair keys of 6) and every value has
// the length of its key; other characters are copied. A pair that matches
// consumes its second character, which then cannot begin a pair with the
// character after it. A pair may map to itself, which keeps both characters
// from the single-character table in that context.
//
// Tables are loaded when the converter is built and used in place; the
// converter is immutable afterwards and may serve concurrent calls.
#ifndef I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_C2C_CONVERTER_021606_H_
#define I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_C2C_CONVERTER_021606_H_

#include <cstddef>
#include <memory>

#include "i18n/cjk/c2c/base/c2c_converter_interface.h"
#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/c2c_dictionary.h"
#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/sorted_array_bt.h"

namespace c2c_021606_production {

class C2CConverter021606 : public C2CConverterInterface {
 public:
  // Over the compiled-in tables; the argument is not used.
  explicit C2CConverter021606(const char* unused);
  // Over the tables of another table of contents with the same four names
  // (small tables in tests). The data must outlive the converter.
  static std::unique_ptr<C2CConverter021606> CreateFromToc(const FileToc* toc);

  // Fails (false) when the capacity *out_len is below in_len or the
  // direction is neither SC2TC nor TC2SC; otherwise writes in_len bytes.
  bool Convert(const char* in, size_t in_len, char* out, size_t* out_len,
               C2CDirection direction) const override;
  using C2CConverterInterface::Convert;

 private:
  enum Slot { kSc2tcUnigram, kSc2tcBigram, kTc2scUnigram, kTc2scBigram };

  C2CConverter021606() = default;
  // Loads every entry of the table of contents into its slot. A name other
  // than the four, a missing table, a corrupt table or one whose key and
  // value sizes do not fit its slot ends the process with the assertion
  // report.
  void LoadTables(const FileToc* toc);

  std::unique_ptr<SortedArrayBT> tables_[4];
};

}  // namespace c2c_021606_production

#endif  // I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_C2C_CONVERTER_021606_H_
