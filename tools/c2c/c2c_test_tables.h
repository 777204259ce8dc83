// Small Chinese conversion tables for tests: a converter implementation
// over tables written from a few rows, so that a test (of the converter, of
// the conversion component or of the engine) can pin exactly what each
// character and pair converts to:
//
//   c2c_tools::C2CTestRows rows;
//   rows.sc2tc_unigram = {{"发", "發"}};
//   rows.sc2tc_bigram = {{"头发", "頭髮"}};
//   C2CConverter converter(c2c_tools::C2CTestConverter::Create(rows).value());
#ifndef TOOLS_C2C_C2C_TEST_TABLES_H_
#define TOOLS_C2C_C2C_TEST_TABLES_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "i18n/cjk/c2c/base/c2c_converter_interface.h"
#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/c2c_converter_021606.h"
#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/c2c_dictionary.h"
#include "tools/c2c/sorted_array_bt_writer.h"

namespace c2c_tools {

// UTF-8 rows: single characters of three bytes, pairs of two such
// characters.
struct C2CTestRows {
  TableRows sc2tc_unigram;
  TableRows sc2tc_bigram;
  TableRows tc2sc_unigram;
  TableRows tc2sc_bigram;
};

// The four table images with a table of contents over them.
class C2CTestDictionary {
 public:
  // InvalidArgument for rows of the wrong sizes (see WriteSortedArrayBT).
  static absl::StatusOr<std::unique_ptr<C2CTestDictionary>> Create(
      const C2CTestRows& rows);

  const c2c_021606_production::FileToc* toc() const { return toc_; }

 private:
  C2CTestDictionary() = default;

  std::string images_[4];
  c2c_021606_production::FileToc toc_[5] = {};
};

// The registered implementation over a C2CTestDictionary it owns.
class C2CTestConverter : public C2CConverterInterface {
 public:
  static absl::StatusOr<std::unique_ptr<C2CTestConverter>> Create(
      const C2CTestRows& rows);

  bool Convert(const char* in, size_t in_len, char* out, size_t* out_len,
               C2CDirection direction) const override {
    return converter_->Convert(in, in_len, out, out_len, direction);
  }
  using C2CConverterInterface::Convert;

 private:
  C2CTestConverter() = default;

  std::unique_ptr<C2CTestDictionary> dictionary_;
  std::unique_ptr<c2c_021606_production::C2CConverter021606> converter_;
};

}  // namespace c2c_tools

#endif  // TOOLS_C2C_C2C_TEST_TABLES_H_
