/*
 * Builds Chinese conversion tables in memory from a few rows and runs the production converter
 * over them. The dictionary writes one image per table and fills a table of contents with pointers
 * into those images, so it has to outlive whatever reads them. The converter therefore takes
 * ownership of the dictionary first and only then opens the production converter on its table of
 * contents.
 */
#include "tools/c2c/c2c_test_tables.h"

#include <array>
#include <cstring>
#include <utility>

namespace c2c_tools {

absl::StatusOr<std::unique_ptr<C2CTestDictionary>> C2CTestDictionary::Create(
    const C2CTestRows& rows) {
  using c2c_021606_production::kSc2tcBigramName;
  using c2c_021606_production::kSc2tcUnigramName;
  using c2c_021606_production::kTc2scBigramName;
  using c2c_021606_production::kTc2scUnigramName;
  const std::array<std::pair<const char*, const TableRows*>, 4> tables = {{
      {kSc2tcUnigramName, &rows.sc2tc_unigram},
      {kSc2tcBigramName, &rows.sc2tc_bigram},
      {kTc2scUnigramName, &rows.tc2sc_unigram},
      {kTc2scBigramName, &rows.tc2sc_bigram},
  }};
  // Allocated before the loop because entries point into images_: moving a short string afterwards
  // could move its bytes and leave entry.data dangling.
  std::unique_ptr<C2CTestDictionary> dictionary(new C2CTestDictionary);
  for (size_t i = 0; i < tables.size(); ++i) {
    // Single characters are three bytes, pairs six.
    const size_t bytes = i % 2 == 0 ? 3 : 6;
    absl::StatusOr<std::string> image =
        WriteSortedArrayBT(*tables[i].second, bytes, bytes);
    if (!image.ok()) return image.status();
    dictionary->images_[i] = *std::move(image);
    c2c_021606_production::FileToc& entry = dictionary->toc_[i];
    entry.name = tables[i].first;
    entry.data = dictionary->images_[i].data();
    entry.size = dictionary->images_[i].size();
    const std::array<unsigned char, 16> digest =
        Md5Digest(dictionary->images_[i]);
    std::memcpy(entry.md5digest, digest.data(), digest.size());
  }
  return dictionary;
}

absl::StatusOr<std::unique_ptr<C2CTestConverter>> C2CTestConverter::Create(
    const C2CTestRows& rows) {
  absl::StatusOr<std::unique_ptr<C2CTestDictionary>> dictionary =
      C2CTestDictionary::Create(rows);
  if (!dictionary.ok()) return dictionary.status();
  std::unique_ptr<C2CTestConverter> converter(new C2CTestConverter);
  // Moving the unique_ptr leaves the dictionary at its address, so the pointers in its toc stay
  // valid.
  converter->dictionary_ = *std::move(dictionary);
  converter->converter_ =
      c2c_021606_production::C2CConverter021606::CreateFromToc(
          converter->dictionary_->toc());
  return converter;
}

}  // namespace c2c_tools
