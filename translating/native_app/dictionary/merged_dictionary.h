// One loaded language pair of the engine: its package files, its copy of the
// DictSpec it was built from, and the translation of requests against it.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICTIONARY_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICTIONARY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/mergeddictpaths.h"
#include "translating/native_app/dictionary/mergeddictstate.h"
#include "translating/native_app/dictionary/package.h"
#include "translating/offline/service/dict_spec.pb.h"
#include "translating/offline/service/translate.pb.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// Result of initialising and cross-checking loaded dictionary data: 0 is
// success, anything else a failure (the value is logged).
using DictErr = int;

// What a slot of the DictionaryManager holds: a MergedDictionary, or a
// stand-in with the same behaviour where a test needs one.
class MergedDictionaryInterface {
 public:
  virtual ~MergedDictionaryInterface() = default;

  // The DictSpec this dictionary was built from.
  virtual const offline::service::DictSpec& spec() const = 0;

  // 0 loaded; 1 a required package file is missing or unreadable; 2 a file
  // is empty or fails its checksum, or the loaded data fails initialisation.
  virtual int Load() = 0;
  virtual int Unload() = 0;
  // Takes the rule-file paths of `spec` (fields 8 to 10) and reads the
  // rapid-response rule files again, keeping everything else loaded. False
  // when not loaded, or when a rule file could not be read (the pair then
  // translates without those rules).
  virtual bool ReloadRapidResponseRules(const offline::service::DictSpec& spec) = 0;

  virtual bool IsFullyLoaded() const = 0;
  // Whether the loaded pair is the pair of the two service codes, in either
  // direction; an empty code stands for this dictionary's own language.
  virtual bool IsFullyLoaded(absl::string_view source, absl::string_view target) const = 0;

  // A response with only `result` RESULT_ERROR_NOT_READY when not loaded,
  // with only RESULT_ERROR_INVALID_ARGUMENT when the text is not UTF-8, and
  // with only RESULT_ERROR_CORRUPTED when the neural path failed and the
  // package has no phrase-based path to take over.
  virtual offline::service::TranslateResponse DoTranslate(
      const offline::service::TranslateRequest& request) const = 0;
  // One translation per input into `outputs` (not null unless `inputs` is
  // empty), sentences split; false when not loaded or an input is not
  // UTF-8. No inputs: true, `outputs` untouched.
  virtual bool DoTranslate(const std::vector<absl::string_view>& inputs,
                           const DecoderWorkerOption& option,
                           std::vector<std::string>* outputs) const = 0;
};

class MergedDictionary : public MergedDictionaryInterface {
 public:
  // Load codes.
  static constexpr int kLoaded = 0;
  static constexpr int kMissingFile = 1;
  // Also the code of a failed initialisation or cross-check of the data.
  static constexpr int kBadData = 2;

  // Names the package files from the DictSpec's languages and version, in
  // its dictionary directory or its first package's file map. Nothing is
  // read until Load.
  explicit MergedDictionary(const offline::service::DictSpec& spec);
  ~MergedDictionary() override;

  MergedDictionary(const MergedDictionary&) = delete;
  MergedDictionary& operator=(const MergedDictionary&) = delete;

  const offline::service::DictSpec& spec() const override { return spec_; }

  // Loads again when already loaded (with a warning).
  int Load() override;
  int LoadExistingFiles();
  DictErr InitAndCrosscheckLoadedDictForPkgFileIds(const std::vector<int>& package_file_ids);

  // The dictionary build date for log lines: the lexicon's when there is
  // one, else from the header of the first package file when it holds a
  // well-formed one, else 0.
  uint32_t GetBuildDateCarefully() const;

  bool IsFullyLoaded() const override { return fully_loaded_; }
  bool IsFullyLoaded(absl::string_view source, absl::string_view target) const override;

  // Not loaded afterwards; the package bytes are dropped, and the engine
  // state forgets everything that pointed into them. Returns the first
  // non-zero result of the files' Unload, else 0.
  int Unload() override;
  bool ReloadRapidResponseRules(const offline::service::DictSpec& spec) override;

  offline::service::TranslateResponse DoTranslate(
      const offline::service::TranslateRequest& request) const override;
  bool DoTranslate(const std::vector<absl::string_view>& inputs,
                   const DecoderWorkerOption& option,
                   std::vector<std::string>* outputs) const override;

  const PackageFile& GetPackageFile(PackageFileType type) const;
  const MergedDictState& state() const { return state_; }

  // The pair as package languages ("zh-Hans" reads "zh").
  const std::string& source_language() const { return source_language_; }
  const std::string& target_language() const { return target_language_; }
  // The same two in the order the package names them.
  std::string GetLang1() const;
  std::string GetLang2() const;

 private:
  // Locates the pair's files for the engine state: in the dictionary
  // directory, or in the packages the DictSpec lists.
  void InitMergedDictState();

  offline::service::DictSpec spec_;
  std::string source_language_;
  std::string target_language_;
  // False when a language code or the version cannot name a file safely;
  // such a dictionary names no files and never loads.
  bool names_usable_ = true;
  std::vector<std::unique_ptr<PackageFile>> package_files_;
  MergedDictState state_;
  bool fully_loaded_ = false;
};

// What ExtractDictionaryZipFile found: the two languages and the version of
// the dictionary, and the directory it was extracted into.
struct ExtractedDictionaryInfo {
  std::string lang1;
  std::string lang2;
  std::string version;
  std::string dictionary_dir;
};

// Unpacks a downloaded dictionary zip into `destination_dir` (which must
// exist) and finds its dictionary: the first entry named
// "dict.<l1>_<l2>_<version>/merged_dict_<l1>_<l2>_<version>_both.bin", each
// part letters, digits and "-" only. Returns 0 (filling `info` when given),
// 10 when the destination does not exist, 1 when the zip does not, and 2
// when the zip cannot be unpacked or holds no such entry.
int ExtractDictionaryZipFile(absl::string_view destination_dir, absl::string_view zip_path,
                             ExtractedDictionaryInfo* info);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICTIONARY_H_
